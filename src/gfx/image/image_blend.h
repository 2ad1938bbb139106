// Mixing a source image over a destination rectangle at an opacity (brush
// mixing, layer transparency, cross-fades): onto RGB bitmaps through the
// mix kernels or the alpha blits, onto palette pixels through the palette
// builder.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"

struct qvMixJob {
  const void *src;  // pixels in the destination's format, or pens
  void *dst;
  int sx, sy, dx, dy, width, height;
  int src_pitch;  // pixels, or bytes for pens
  int dst_pitch;
  int reserved1;
  int opacity;              // 0-255
  int format;               // the destination's
  int src_bytes_per_pixel;  // 1 for pens
  const uint8_t *src_mask;  // the source row's mask bits, or NULL
  int src_mask_row_bytes;
  const uint32_t *palette;  // 256 ARGB colours of the pens
  int reserved2;
  int transparent_pen;
};

// Each channel becomes s + (((255 - opacity) x (d - s)) >> 8); pens equal
// to the transparent pen and pixels outside the mask are left.
void gfx_mix32(const qvMixJob &job);
void gfx_mix16(const qvMixJob &job);

// Draws the source (RGB pixels with optional mask or alpha channel, palette
// pixels with their palette, or only an alpha channel painted in the colour
// given as the transparent pen) over the destination: its RGB pixels when
// it has no palette pixels, else its pens through its palette and depth.
// 0, ERR_LOCKBMAP, ERR_ALLOCALPHA or the palette builder's error.
int gfx_blend_image(const qvImage &dst, const qvImage &src, int src_pen, int dx, int dy, int sx, int sy, int width,
                    int height, int opacity, bool own_palette, int reserved, int dither);
