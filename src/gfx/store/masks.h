// Masks, planes and alpha channels: combining masks by the script's mask
// modes, filling and deriving masks, expanding masks into 8-bit planes,
// combining 8-bit planes by plane mode, scaling alpha, polygon fills, the
// upkeep of a drawing target's alpha channel or palette pixels after a draw,
// and 1-bit glyphs drawn in one colour. A raw source (data with its row
// bytes) may stand in for a mask bitmap where the signature offers one.
#pragma once

#include <cstdint>

#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_planes.h"

// A mask given as bitmap or as raw bits with their row length.
struct qvMaskSource {
  qvBitmap *bitmap;
  const uint8_t *raw;
  int raw_row_bytes;
};

void bmp_combine_mask(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height, int mode,
                      const uint8_t *raw, int raw_row_bytes);
// What a source bit s does to a destination bit d under a mask mode.
bool gfx_combine_mask_bit(int mode, bool d, bool s);
void bmp_mask_fill_rect(qvBitmap *mask, int x, int y, int width, int height, int mode);
void bmp_mask_from_pen(qvBitmap *plane, int sx, int sy, qvBitmap *mask, int dx, int dy, int width, int height, int mode,
                       int sense, int pen);
void bmp_mask_to_plane(qvBitmap *mask, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                       uint8_t value);
void bmp_fill_plane_masked(qvBitmap *mask, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                           uint8_t value, const uint8_t *raw, int raw_row_bytes);
void bmp_fill_plane_rect(qvBitmap *plane, int x, int y, int width, int height, uint8_t value);
void bmp_blit_plane(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height, int mode,
                    uint32_t param);
void bmp_blit_plane_clipped(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                            int src_width, int src_height, int dst_width, int dst_height, int mode, uint32_t param);
// Clips like bmp_blit_plane_clipped: 0 when nothing is left.
bool bmp_clip_plane_rect(int &sx, int &sy, int &dx, int &dy, int &width, int &height, int src_width, int src_height,
                         int dst_width, int dst_height);
void bmp_scale_alpha(qvBitmap *src, qvBitmap *dst, int height, int intensity);
void bmp_fill_polygon_plane(qvBitmap *mask, const qvPoint *points, int count, int32_t *crossings);

// The target's extra plane after a draw: palette pixels are remapped from
// the RGB source, an alpha channel gets 255 (RGB drawn or VANILLACOPY) or
// the alpha intensity.
struct qvPlaneUpdate {
  const uint32_t *palette;
  int depth;
  bool is_palette;
  bool rgb_drawn;
  int dither;
};
void bmp_update_plane_masked(qvBitmap *src, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                             qvBitmap *mask, const qvPlaneUpdate &update);
void bmp_update_plane_rect(qvBitmap *src, int sx, int sy, qvBitmap *plane, int dx, int dy, int width, int height,
                           const qvPlaneUpdate &update);
void bmp_draw_mask_colored(qvBitmap *mask, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                           uint32_t colour, const uint8_t *raw, int raw_row_bytes);
