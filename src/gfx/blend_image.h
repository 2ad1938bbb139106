// Mixing a source image over a destination rectangle at an opacity: the
// layer compositor's transparency, MixBrush and the cross-fade
// transitions. Each channel becomes s + (((255 - opacity) * (d - s)) >> 8):
// opacity 255 copies the source, opacity 0 stops one step short of the
// destination.
#pragma once

#include <cstdint>

struct qvBitmap;

// The record of the mix kernels (pitches in pixels, or bytes for pens).
struct qvMixJob {
  const void *src;  // pixels in the destination's format, or pens
  void *dst;
  int sx, sy, dx, dy, width, height;
  int src_pitch, dst_pitch;
  int reserved1;
  int opacity;              // 0-255
  int format;               // of the destination
  int src_bytes_per_pixel;  // 1 for pens
  const uint8_t *mask;      // source mask rows from the source row, or NULL
  int mask_row_bytes;
  const uint32_t *palette;  // ARGB of the pens
  int reserved2;
  int transparent_pen;  // -1 none
};

// 32-bit pixels as 0x00RRGGBB (the top byte written 0); 16-bit pixels
// blend R and B in 5 bits and G as ((p & 0x7E0) >> 3), pens through the
// palette converted to RGB565.
void gfx_mix32(const qvMixJob &job);
void gfx_mix16(const qvMixJob &job);

// Blends a source (bitmap, mask, alpha channel, or palette pixels with a
// palette) over the destination at `opacity`. With only an alpha channel,
// `transparent` is the colour painted through it; with pens it is the pen
// that is skipped. 0, ERR_ALLOCALPHA, ERR_LOCKBMAP, or ERR_WRONGUSAGE for
// a palette-pixel destination.
int32_t gfx_blend_image(qvBitmap *dst, qvBitmap *dst_pixels, const uint32_t *dst_palette, int32_t dst_depth,
                        qvBitmap *src, qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels,
                        const uint32_t *src_palette, int32_t transparent, int32_t dx, int32_t dy, int32_t sx,
                        int32_t sy, int32_t width, int32_t height, int32_t opacity, int32_t own_palette,
                        int32_t reserved, int32_t dither);
