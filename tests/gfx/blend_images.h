// The destination and source images of a blend, over planes a test holds
// (lent, not freed with the image).
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

inline qvImage blend_target(qvBitmap *rgb, qvBitmap *pens, const uint32_t *palette, int depth) {
  qvImage image = img_of_planes(rgb, pens, nullptr, nullptr);
  image.palette = const_cast<uint32_t *>(palette);
  image.depth = depth;
  return image;
}

inline qvImage blend_source(qvBitmap *rgb, qvBitmap *mask, qvBitmap *alpha, qvBitmap *pens, const uint32_t *palette) {
  qvImage image = img_of_planes(rgb, pens, mask, alpha);
  image.palette = const_cast<uint32_t *>(palette);
  return image;
}
