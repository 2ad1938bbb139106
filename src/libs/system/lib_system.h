// The system library: its command and constant tables, registration at
// start-up and freeing at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands as
// global functions and the constants, registers the timer list and installs
// the error-handler services. 0 or an error code.
int32_t system_register(qvVmState* L);
// Shutdown: frees the timers and releases the error function.
void system_free_all(qvVmState* L);

// The commands built so far, in the library's table order, ended by a NULL
// name.
extern const qvCommandEntry lib_system_commands[];
extern const qvConstantEntry lib_system_constants[];
