// The anim library: its command and constant tables, registration at
// start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands
// and constants, registers the anim list and the anims' image slot, and
// installs the layers' collector of anims. 0 or ERR_MEM.
int32_t anim_register(qvVmState *L);
// Shutdown: every anim, the detached ones included; the collector taken
// back.
void anim_free_all(qvVmState *L);

extern const qvCommandEntry lib_anim_commands[];
extern const qvConstantEntry lib_anim_constants[];
// Answers GetAttribute for anims (anim_attributes.cpp).
void anim_install_attributes(void);
