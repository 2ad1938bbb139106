// Each byte with its bits in the opposite order. A mask row gives a byte's
// first column its highest bit; vector lane masks and compare results count
// the first column as the lowest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::array<uint8_t, 256> kGfxReversedBits = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int k = 0; k < 8; ++k) r |= ((b >> k) & 1) << (7 - k);
    t[static_cast<std::size_t>(b)] = static_cast<uint8_t>(r);
  }
  return t;
}();
