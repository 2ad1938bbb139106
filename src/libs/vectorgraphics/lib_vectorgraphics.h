// The vectorgraphics library: its command and constant tables, its
// registration and its clean-up.
#pragma once

#include <cstdint>

#include "vm/vm.h"

extern const qvCommandEntry lib_vectorgraphics_commands[];
extern const qvConstantEntry lib_vectorgraphics_constants[];

int32_t vectorgraphics_register(qvVmState *L);
void vectorgraphics_free_all(qvVmState *L);
