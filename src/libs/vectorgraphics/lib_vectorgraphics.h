// The vectorgraphics library: its command and constant tables, its
// registration and its clean-up.
#pragma once

#include <cstdint>

#include "vm/vm.h"

extern const qvCommandEntry lib_vectorgraphics_commands[];
extern const qvConstantEntry lib_vectorgraphics_constants[];

int32_t vec_lib_init(qvVmState *L);
void vec_lib_cleanup(qvVmState *L);
