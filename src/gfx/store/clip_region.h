// Clip regions: the rectangle, optionally shaped by a 1-bit mask, that
// limits drawing into the output picture while it is active, and the
// scratch plane into which the draw routine combines a region's mask with a
// picture's mask, alpha channel or pens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/store/bitmap.h"
#include "runtime/registry/registry.h"

constexpr int32_t CLIPREGION_TYPE = 35;

struct qvClipRegion {
  qvObjectHeader header;        // type 35
  int32_t x, y, width, height;  // in output-picture pixels
  qvBitmap *mask;               // width x height, or NULL for a plain rectangle
  int32_t detached;             // freed by the script while layers still use it
  int32_t locked;
  int32_t transformed;  // 1 only in the copies that layers make
};

// The scratch buffer's first size, made when the first shaped region is.
constexpr size_t GFX_CLIP_SCRATCH_START = 240000;

// Makes the scratch buffer when there is none: 0 or ERR_MEM.
int32_t gfx_clip_scratch_create(void);
// The scratch plane shaped as a `kind` plane (BMP_KIND_ALPHA, _MASK or
// _PALETTE) of width x height with rows of row_bytes; the buffer is freed
// and made anew (not copied) when it is too small. NULL when memory runs
// out. The contents are whatever the last use left.
qvBitmap *gfx_clip_scratch_plane(int32_t kind, int32_t width, int32_t height, int32_t row_bytes);
// Shutdown: frees the buffer.
void gfx_clip_scratch_free(void);
