// The calls the network core makes to the layers above it: the event
// library's queue, whose events naming a closed network object are purged.
//
// The network core reaches the layers above it only through this table, so
// it builds and runs without them. Every slot always holds a function: its
// default, named beside it, is what happens when the event library is
// absent. The program's wiring installs the table once at start-up; tests
// install a copy of net_services() with their slots changed and call
// net_services_reset() between cases. Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;

struct qvNetServices {
  // Drops the queued events of a type that name a closed object (a
  // connection, server or UDP object). Default: there is no queue, nothing
  // to drop.
  void (*purge_events)(qvVmState *L, int32_t type, const void *object);
};

// Installs a whole table: take a copy of net_services(), change your slots
// and install it, so that installing one slot never resets another. A NULL
// slot takes its default.
void net_install_services(const qvNetServices *services);
// The table in force; every slot holds a function.
const qvNetServices *net_services(void);
// Puts the default of every slot back (tests call it between cases).
void net_services_reset(void);
