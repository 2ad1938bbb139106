// The draw library: command table, constant table, registration.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// The 15 commands in the library's table order, ended by a NULL name.
extern const qvCommandEntry lib_draw_commands[];
// The 30 constants, ended by a NULL name.
extern const qvConstantEntry lib_draw_constants[];

// The style at its start values, the tables filled, then the command and
// constant tables registered under "draw". 0.
int32_t draw_register(qvVmState *L);
void draw_free_all(qvVmState *L);
