// The transition library: its command table, its effect constants,
// registration at start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands and
// the effect constants. 0.
int32_t transitionfx_register(qvVmState *L);
// Shutdown: a transition holds nothing between commands.
void transitionfx_free_all(qvVmState *L);

extern const qvCommandEntry lib_transitionfx_commands[];
// The 145 effect constants in their registration order.
extern const qvConstantEntry *const lib_transitionfx_constants;
extern const int32_t lib_transitionfx_constant_count;
