// Convolution filters, oil paint, the blurred masks of shadows and glows and
// the two-valued planes of palette images, on bitmaps and planes.
#pragma once

#include <cstdint>

#include "gfx/filters/convolve.h"
#include "gfx/store/bitmap.h"

// Runs the kind (CONVOLVE_*) on the bitmap's pixels and/or the plane. A
// negative radius is 0, and a radius of 0 takes sigma 1. 0, ERR_LOCKBMAP,
// or ERR_MEM with the image unchanged.
int gfx_convolve(int kind, qvBitmap *bitmap, qvBitmap *plane, int width, double radius, double sigma, int height,
                 qvBitmapLock *lock);
int gfx_oil_paint(qvBitmap *bitmap, int width, int height, double radius);

// A new alpha channel of (width + 2r) x (height + 2r), r = (int)radius,
// holding the blurred shape of the source rectangle (palette pixels, alpha
// channel, mask, or the whole rectangle) at (r, r); null on failure (a
// lock, or memory for the mask or its blur).
qvBitmap *gfx_make_shadow_mask(qvBitmap *alpha, qvBitmap *mask, qvBitmap *pens, int transparent_pen, double radius,
                               double sigma, int x, int y, int width, int height, uint8_t value, bool harden,
                               bool second_blur);
// A new palette-kind plane: the value where the pen differs from `pen`, a
// filler elsewhere (1, or 0 when the value is 0); all value with pen -1.
qvBitmap *gfx_plane_from_pen(qvBitmap *pens, int pen, int width, int height, uint8_t value);
