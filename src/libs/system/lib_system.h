// The system library: registration at start-up and freeing at shutdown.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvCommandEntry;

// The command table of the run-control and console commands (a NULL name
// ends it). The timer, date and coroutine commands keep their own tables,
// which the registration enters too.
extern const qvCommandEntry lib_system_commands[];

// Called by start-up with the globals table pushed: enters every command
// table of the library as global functions, the constants, the timer list
// and the error-handler services. 0 or an error code.
int32_t sys_register(qvVmState* L);
// Shutdown: frees the timers and releases the error function.
void lib_system_free_all(qvVmState* L);
