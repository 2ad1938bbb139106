// The background-picture library: its command table, registration at
// start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands
// and registers the picture list. 0 or ERR_MEM.
int32_t bgpic_register(qvVmState *L);
// Shutdown: frees every picture, the detached ones included.
void bgpic_free_all(qvVmState *L);

extern const qvCommandEntry lib_bgpic_commands[];
