// The integer square root the palette builder's colour distances and the
// swirl and ripple distance tables share.
#pragma once

#include <cstdint>

// floor(sqrt(x)) for x >= 0, -1 for x < 0.
int32_t gfx_isqrt(int32_t x);
