// The system library: its command and constant tables, registration at
// start-up and freeing at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands as
// global functions and the constants, registers the timer list and installs
// the error-handler services. 0 or an error code.
int32_t system_register(qvVmState* L);
// Shutdown: frees the timers with their object data, closes the script
// catalog, releases the error function and forgets the requesters' last
// directory and file.
void system_free_all(qvVmState* L);

// The 140 commands in the library's fixed order, ended by a NULL name.
extern const qvCommandEntry lib_system_commands[];
// The constants in their eleven groups, ended by a NULL name (built on the
// first call).
const qvConstantEntry* lib_system_constants(void);
// Answers GetAttribute for timers.
void sys_install_attributes(void);
