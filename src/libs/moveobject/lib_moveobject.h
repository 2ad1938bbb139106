// The moveobject library: its command table, registration at start-up and
// clean-up at shutdown.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands
// and the effect constants. 0 or an error code.
int32_t moveobject_register(qvVmState *L);
// Shutdown: the library holds nothing of its own (asynchronous moves are
// jobs of the display core, freed with its list).
void moveobject_free_all(qvVmState *L);

extern const qvCommandEntry lib_moveobject_commands[];
extern const qvConstantEntry lib_moveobject_constants[];
