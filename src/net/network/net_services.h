// The calls the network core makes to the layers above it: the event
// library's queue, whose events naming a closed network object are purged,
// and the per-object polls of the event pump's network step, which the
// network library answers from its sockets.
//
// The network core reaches the layers above it only through this table, so
// it builds and runs without them. Every slot always holds a function: its
// default, named beside it, is what happens when that library is absent.
// The program's wiring installs the table once at start-up; tests install a
// copy of net_services() (or of net_default_services()) with their slots
// changed and call net_services_reset() after. Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvUdpObject;
struct qvServer;
struct qvConnectionNode;

// The polls of the pump's walk over the network objects: each answers 1
// when the node's event is due now, else 0.
struct qvNetPolls {
  // A datagram waits on the UDP object. Default: never due.
  int (*udp_data)(qvUdpObject *udp);
  // A client waits on the server; gives the accepted client's node.
  // Default: never due, no client.
  int (*connect)(qvServer *server, qvConnectionNode **out_client);
  // Data waits on the connection. Default: never due.
  int (*receive_data)(qvConnectionNode *node);
  // The connection's peer hung up. Default: never due.
  int (*disconnect)(qvConnectionNode *node);
  // Runs once before a walk over the connections. Default: nothing.
  void (*begin_connections)(void);
};

struct qvNetServices {
  // Drops the queued events of a type that name a closed object (a
  // connection, server or UDP object). Default: there is no queue, nothing
  // to drop.
  void (*purge_events)(qvVmState *L, int32_t type, const void *object);
  // The polls of the pump's network step (each slot as above).
  qvNetPolls polls;
};

// Installs a whole table: take a copy of net_services() (or of the
// defaults), change your slots and install it, so that installing one slot
// never resets another. A NULL slot (or NULL) takes its default.
void net_install_services(const qvNetServices *services);
// The table in force; every slot holds a function.
const qvNetServices *net_services(void);
// The defaults of every slot.
const qvNetServices *net_default_services(void);
// Puts the default of every slot back (tests call it between cases).
void net_services_reset(void);
