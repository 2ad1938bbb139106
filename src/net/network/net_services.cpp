// The network core's services table and its defaults.
#include "net/network/net_services.h"

namespace {

void no_queue(qvVmState *, int32_t, const void *) {}

constexpr qvNetServices kDefaults = {no_queue};

qvNetServices services_in_force = kDefaults;

}  // namespace

void net_install_services(const qvNetServices *given) {
  if (given == nullptr) given = &kDefaults;
  services_in_force.purge_events = given->purge_events != nullptr ? given->purge_events : kDefaults.purge_events;
}

const qvNetServices *net_services(void) { return &services_in_force; }

void net_services_reset(void) { net_install_services(nullptr); }
