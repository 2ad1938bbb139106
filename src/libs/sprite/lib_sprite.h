// The sprite library: its command table, registration at start-up and
// clean-up at shutdown.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands,
// the sprite list and the sprites' image slot. 0 or ERR_MEM.
int32_t sprite_register(qvVmState *L);
// Shutdown: every sprite.
void sprite_free_all(qvVmState *L);

extern const qvCommandEntry lib_sprite_commands[];
