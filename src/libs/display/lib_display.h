// The display library: its command and constant tables, registration at
// start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: creates the display
// list mutex, installs the display seams, enters the commands and
// constants and registers the display list. 0, ERR_SEMAPHORE or ERR_MEM.
int32_t display_register(qvVmState *L);
// Shutdown: frees every display and the list mutex.
void display_free_all(qvVmState *L);

extern const qvCommandEntry lib_display_commands[];
extern const qvConstantEntry lib_display_constants[];
