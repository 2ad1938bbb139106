// The network core's services table and its defaults.
#include "net/network/net_services.h"

namespace {

void no_queue(qvVmState *, int32_t, const void *) {}

int no_udp_data(qvUdpObject *) { return 0; }
// Clears the out parameter too, so a caller never reads an unset node.
int no_client(qvServer *, qvConnectionNode **out_client) {
  *out_client = nullptr;
  return 0;
}
int no_connection_event(qvConnectionNode *) { return 0; }
void no_walk_start(void) {}

constexpr qvNetServices kDefaults = {no_queue,
                                     {no_udp_data, no_client, no_connection_event, no_connection_event, no_walk_start}};

// Starts as a copy of the defaults, so the table can be called through before anything is
// installed.
qvNetServices services_in_force = kDefaults;

}  // namespace

// Fills the table slot by slot. A table with only connect set puts every other slot back to its
// default, whatever was installed before. Passing the table in force itself is harmless: each slot
// is copied onto itself.
void net_install_services(const qvNetServices *given) {
  if (given == nullptr) given = &kDefaults;
  services_in_force.purge_events = given->purge_events != nullptr ? given->purge_events : kDefaults.purge_events;
  const qvNetPolls &polls = given->polls;
  const qvNetPolls &none = kDefaults.polls;
  qvNetPolls &in_force = services_in_force.polls;
  in_force.udp_data = polls.udp_data != nullptr ? polls.udp_data : none.udp_data;
  in_force.connect = polls.connect != nullptr ? polls.connect : none.connect;
  in_force.receive_data = polls.receive_data != nullptr ? polls.receive_data : none.receive_data;
  in_force.disconnect = polls.disconnect != nullptr ? polls.disconnect : none.disconnect;
  in_force.begin_connections = polls.begin_connections != nullptr ? polls.begin_connections : none.begin_connections;
}

// Points at the live table, so a pointer kept by a caller sees later installs.
const qvNetServices *net_services(void) { return &services_in_force; }

const qvNetServices *net_default_services(void) { return &kDefaults; }

void net_services_reset(void) { net_install_services(nullptr); }
