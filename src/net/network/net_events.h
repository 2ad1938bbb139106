// The network library's side of the event pump: one walk over the UDP
// objects, the servers and the connections, in that order, asking each node
// whether its event is due. The per-node polls are the polls of the network
// core's services table (net_services.h), which the program's wiring fills
// with the sockets' polls below; by default nothing is ever due.
#pragma once

#include <cstdint>

#include "net/network/net_objects.h"
#include "net/network/net_services.h"

// Event types of the network events, as the event library numbers them.
enum : int32_t {
  NET_EVENT_CONNECT = 14,
  NET_EVENT_DISCONNECT = 15,
  NET_EVENT_RECEIVE_DATA = 16,
  NET_EVENT_RECEIVE_UDP = 17,
};

// The sockets' polls, the ones the program runs with. The
// poll-first form (the default) asks poll() once over every connection's
// socket at the start of the connection walk and peeks only those it
// reports readable, hung up or in error; the other form peeks every socket.
// Both queue the same events.
extern const qvNetPolls net_socket_polls;
int net_poll_udp_data(qvUdpObject *udp);
int net_poll_connect(qvServer *server, qvConnectionNode **out_client);
int net_poll_receive_data(qvConnectionNode *node);
int net_poll_disconnect(qvConnectionNode *node);
void net_set_poll_first(bool on);

using qvNetEventSinkFn = int32_t (*)(int32_t type, void *object, void *object2);
// Hands every due event whose bit (1 << type) is in `wanted` to the sink:
// 0, or the sink's first error.
int32_t net_poll_network(uint32_t wanted, qvNetEventSinkFn sink);
