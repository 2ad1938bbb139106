// The walk of the event pump's network step.
#include "net/network/net_events.h"

namespace {

// `type` has to be below 32 for the shift to be valid; NET_EVENT_RECEIVE_UDP (17), for instance,
// tests bit 131072.
bool wants(uint32_t wanted, int32_t type) { return (wanted & (1u << type)) != 0; }

}  // namespace

// A nonzero result from the sink ends the walk at once, so the objects after that point are not
// asked in this call.
int32_t net_poll_network(uint32_t wanted, qvNetEventSinkFn sink) {
  const qvNetPolls &polls = net_services()->polls;
  if (wants(wanted, NET_EVENT_RECEIVE_UDP)) {
    for (qvUdpObject &udp : rt_objects(*net_udp_list()))
      if (polls.udp_data(&udp) != 0)
        if (int32_t error = sink(NET_EVENT_RECEIVE_UDP, &udp, nullptr)) return error;
  }
  if (wants(wanted, NET_EVENT_CONNECT)) {
    for (qvServer &server : rt_objects(*net_server_list())) {
      qvConnectionNode *client = nullptr;
      if (polls.connect(&server, &client) != 0)
        if (int32_t error = sink(NET_EVENT_CONNECT, &server, client)) return error;
    }
  }
  const uint32_t connection_events = (1u << NET_EVENT_RECEIVE_DATA) | (1u << NET_EVENT_DISCONNECT);
  // Has to run before the loop, since it prepares the state that the per-node polls rely on; it is
  // skipped when neither connection event is wanted.
  if ((wanted & connection_events) != 0) polls.begin_connections();
  for (qvConnectionNode &node : rt_objects(*net_connection_list())) {
    // Asked before the disconnect poll, so a node with both events due hands over its data first.
    if (wants(wanted, NET_EVENT_RECEIVE_DATA) && polls.receive_data(&node) != 0)
      if (int32_t error = sink(NET_EVENT_RECEIVE_DATA, &node, nullptr)) return error;
    if (wants(wanted, NET_EVENT_DISCONNECT) && polls.disconnect(&node) != 0)
      if (int32_t error = sink(NET_EVENT_DISCONNECT, &node, nullptr)) return error;
  }
  return 0;
}
