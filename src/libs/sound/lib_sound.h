// The sound library: registration, command table, constants and shutdown.
#pragma once

#include <cstdint>

#include "runtime/commands.h"

struct qvVmState;

extern const qvCommandEntry lib_sound_commands[];
extern const qvConstantEntry lib_sound_constants[];

int32_t sound_register(qvVmState *L);
void sound_free_all(qvVmState *L);
// The attribute hooks sound_register installs.
int snd_set_attr(qvVmState *L, uint32_t tag, intptr_t value);
int snd_get_attr(qvVmState *L, uint32_t tag, intptr_t *out);
