// The layers library: its command table, registration at start-up (the
// seams the runtime, the system library, the graphics core and the image
// display routine leave for layers) and clean-up at shutdown.
//
// No command sets a layer's group; layer_set_group is the core's call for
// it.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed. 0 or ERR_MEM.
int32_t layers_register(qvVmState *L);
// Shutdown: every stack, the library's box list and the seams.
void layers_free_all(qvVmState *L);

extern const qvCommandEntry lib_layers_commands[];
