// Shape points are 16.16 fixed-point values carried in doubles.
#pragma once

inline constexpr double ONE = 65536.0;  // one pixel
