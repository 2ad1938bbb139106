// The math command library.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Called by start-up with the globals table pushed: enters the commands as
// globals, then the constants PI, NAN and INF, then seeds the pseudo-random
// generators with the time in seconds. Returns 0.
int32_t math_register(qvVmState* L);
// The library holds nothing to free; here for the one library shape.
void math_free_all(qvVmState* L);

// The 55 math commands in registration order, ended by a NULL name.
extern const qvCommandEntry lib_math_commands[];
// PI, NAN (the quiet NaN with only the highest fraction bit set) and INF.
extern const qvConstantEntry lib_math_constants[];
