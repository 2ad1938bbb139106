// The integer square root the palette builder's colour distances and the
// swirl and ripple distance tables share. Inline: the swirl takes one per
// pixel.
#pragma once

#include <cmath>
#include <cstdint>

// floor(sqrt(x)) for x >= 0, -1 for x < 0.
inline int32_t gfx_isqrt(int32_t x) {
  if (x < 0) return -1;
  // The double root is within one of the exact one for every int32; the
  // integer steps make it exact.
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(x)));
  while (r * r > x) --r;
  while ((r + 1) * (r + 1) <= x) ++r;
  return static_cast<int32_t>(r);
}
