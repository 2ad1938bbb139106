// Clip regions cut to the picture's quadrant and carried through a layer's
// transform: layers with a transform or on a display that scales them clip
// with a copy of their region moved and shaped the same way as their
// content.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/store/clip_region.h"
#include "runtime/transform.h"

// Cuts the part left of 0 and above 0 off the rectangle and its mask. With
// a mask: a cut gives a new mask of the visible part; an uncut one is copied
// when `copy` is set; `free_old` frees a replaced mask. 0 or ERR_ALLOCMASK.
int32_t gfx_crop_region(int32_t *x, int32_t *y, int32_t *width, int32_t *height, qvBitmap **mask, bool copy,
                        bool free_old);

// A new region record (in no list, `transformed` 1) covering what the
// region covers once every point p goes to S (o + M (p - o)): M the matrix,
// o = (origin_x, origin_y), S the scale (scale_x, scale_y). A pure positive
// scale keeps a plain rectangle (x' = int(x fx), width' = int(width fx));
// a turn, shear or mirror, or a region with a mask, gives a mask of the
// transformed shape. A matrix without an inverse gives an empty region
// (nothing shows through it). The result is cut to the quadrant. NULL when
// memory runs out.
qvClipRegion *gfx_clip_region_transform(const qvClipRegion *region, const qvTransform &matrix, double origin_x,
                                        double origin_y, double scale_x, double scale_y);
// Frees a record made above (its mask too).
void gfx_free_transformed_region(qvClipRegion *region);
