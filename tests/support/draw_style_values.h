// Values the drawing commands' tests pass: colours, the position constants
// (#CENTER) and the form style flags.
#pragma once

#include <cstdint>

#include "gfx/kernels/geometry.h"

inline constexpr uint32_t RED = 0xFF0000, BLUE = 0x0000FF, LIME = 0x00FF00;
inline constexpr int NORMAL = 1, ANTIALIAS = 16, SHADOW = 32, BORDER = 64;
