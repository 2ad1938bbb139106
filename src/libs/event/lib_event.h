// The event library: its command and constant tables, registration at
// start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: clears the global
// handler slots, enters the commands and constants, takes over the seam
// that waits for the event library (the per-line hook) and starts the
// watcher of the X connections' sockets. 0 or an error code.
//
// The platform's event wait, poll and intervals and the input queue's
// payload release are the event library's through the program's wiring.
int32_t event_register(qvVmState *L);
// Shutdown: frees the queued events, the message port and the handler
// slots' references, stops the socket watcher and gives the seams back.
void event_free_all(qvVmState *L);

// The X11 driver's quit flag (its display layer's quit_flag and
// set_quit_flag slots, filled by the program's wiring): the VM's abort
// flag, which ends the run.
int event_quit_flag(void);
void event_set_quit_flag(void);

// The platform's event wait: ends at once with ERR_USERABORT when the run
// must stop, else the event pump's wait.
int event_platform_wait(qvVmState *state, int flags);

extern const qvCommandEntry lib_event_commands[];
extern const qvConstantEntry lib_event_constants[];
// Answers GetAttribute for event handlers, intervals and timeouts.
void evt_install_attributes(void);
