// The services that start-up hands to the subsystems below the runtime and
// beside it (the VM's service table, the console's message source), the
// runtime's functions that the program's wiring puts in the platform's
// services table (the requesters' questions among them), and the one list of every such slot
// with the part of the program that fills it.
//
// The VM and the platform build and run without the runtime: every slot
// holds a stand-in until its owner installs its own function. A forgotten
// installation therefore shows no error, only a quietly wrong program (byte
// order instead of collation, ISO-8859-1 names on the disk); the list lets
// a test walk the program's start-up and find such a slot.
//
// Main thread only, before worker threads start.
#pragma once

#include <span>

#include "platform/requester/requester.h"

// Fills every slot of the VM's table that start-up owns and the console's
// message source. rt_init calls it first.
void rt_install_startup_slots(void);

// The requesters' questions (the X11 driver's requester slots): the applet's
// title, NULL before an applet is loaded or when it has none, for
// notifications; and the argument count and vector the process entry kept,
// for the toolkit's initialisation (the platform's stand-in, a count of 1
// and the program's name, until the entry kept them).
const char *rt_applet_title(void);
qvProgramArguments rt_program_arguments(void);

// Keeps the argument count and vector of the process entry for the
// requester toolkit's initialisation, which may change them.
void rt_keep_program_arguments(int argc, char **argv);

// The runtime's functions for the platform's services table, which the
// program's wiring installs with the runtime's message texts, input
// queue, text mode, conversions, error-name record and catalog reader:
// the VM's abort flag (1 once the run must end), and the temporary
// directory TEMPDIR names ("/tmp" without one).
int rt_platform_abort_requested(void);
const char *rt_platform_temp_dir(void);

// Any function, for comparing what a slot holds.
using qvServiceFunction = void (*)(void);

template <typename F>
qvServiceFunction rt_service_function(F function) {
  return reinterpret_cast<qvServiceFunction>(function);
}

// The owner of start-up's slots; other owners are named by the command
// library whose registration fills the slot ("system", "event", ...) or as
// RT_SLOT_OWNER_HOST_TABLES, the plugins' host tables (command hooks and
// display adapters).
constexpr char RT_SLOT_OWNER_STARTUP[] = "start-up";
constexpr char RT_SLOT_OWNER_HOST_TABLES[] = "host tables";
// The program's own wiring in its entry, before the runtime starts.
constexpr char RT_SLOT_OWNER_PROGRAM[] = "program";

struct qvServiceSlot {
  const char *table;  // "vm_services", "qvPlatformServices", ...
  const char *slot;
  const char *owner;
  // What the slot holds now.
  qvServiceFunction (*current)(void);
  // The function start-up installs there; NULL where it is private to the
  // module that installs it (then only "no longer the stand-in" is known).
  qvServiceFunction installed;
};

// Every slot of the service tables, table by table in slot order.
std::span<const qvServiceSlot> rt_service_slots(void);
