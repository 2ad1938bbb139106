// Test pictures made pixel by pixel: a software RGB image whose pixel
// (x, y) is colour(x, y), opaque (its fourth byte 0xFF). The colour is asked
// for row by row, left to right, so a generator with a state gives the same
// picture every time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"

// A new image (the caller frees it); its pixels are left as allocated when
// the bitmap cannot be locked.
template <class Colour>
qvImage qv_test_rgb_image(int32_t width, int32_t height, Colour colour) {
  qvImage image{};
  image.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  image.width = width;
  image.height = height;
  image.depth = 24;
  qvScopedLock lock(image.rgb, 0);
  if (!lock) return image;
  auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * lock.lock.pitch + x] = 0xFF000000u | colour(x, y);
  return image;
}
