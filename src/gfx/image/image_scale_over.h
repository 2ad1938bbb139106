// A whole image with a mask, scaled nearest neighbour and laid over a
// picture in one pass (the masked scale kernel): what img_scale without
// smoothing and a copy of the scaled image through its scaled mask give,
// without making the scaled image.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

// Whether img_scale_over takes `from` over `under`: an RGB image whose only
// transparency is its mask (no alpha channel, no transparent pen), in
// memory, and an RGB picture, both with 32-bit pixels.
bool img_scale_over_fits(const qvImage &from, const qvImage &under);

// Scales the whole of `from` to new_width x new_height as img_scale does
// without smoothing and writes it to (0, 0) of `to` (an RGB image at least
// that size, which may be `under` itself) through the scaled mask: where it
// is clear, `to` takes the pixel of `under` at (ux, uy) plus the pixel's
// place instead. A new size of 0 or less writes nothing. 0, or
// ERR_LOCKBMAP (nothing written) when the images are not as
// img_scale_over_fits asks, `to` is smaller or not of their pixel format,
// or the rectangle of `under` does not lie inside it.
int32_t img_scale_over(const qvImage &from, const qvImage &under, int32_t ux, int32_t uy, const qvImage &to,
                       int32_t new_width, int32_t new_height);
