// Palette bitmaps: palette pixels drawn onto RGB bitmaps, other palette
// pixels and alpha channels, RGB pixels and colours mapped to pens, and one
// colour painted through an 8-bit coverage plane.
#pragma once

#include <cstdint>

#include "gfx/store/bitmap.h"

enum : int {
  PALETTEMODE_PEN = 0,
  PALETTEMODE_REMAP = 1,
  DITHERMODE_NONE = 0,
  DITHERMODE_FLOYDSTEINBERG = 1,
};

// 0 or the quantiser's error.
int bmp_remap_to_palette(qvBitmap *src_rgb, qvBitmap *mask, qvBitmap *alpha, qvBitmap *src_pixels, int sx, int sy,
                         qvBitmap *dst, int dx, int dy, int width, int height, const uint32_t *src_palette, int pen,
                         const uint32_t *dst_palette, int depth, int dither, bool keep, int32_t *remap_out);
int bmp_fill_palette_through_plane(qvBitmap *plane, int sx, int sy, qvBitmap *dst, int dx, int dy, int width,
                                   int height, const uint32_t *palette, int depth, uint32_t colour);
void bmp_blit_palette_to_rgb(qvBitmap *src_pixels, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                             const uint32_t *palette, int pen, qvBitmap *mask);
// selector: bit 0 the destination is an alpha channel, bit 1 an RGB
// destination was drawn, bit 2 keep the source's pen order.
void bmp_blit_palette(qvBitmap *src_pixels, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                      const uint32_t *src_palette, const uint32_t *dst_palette, int depth, int pen, int selector,
                      int palette_mode, int dither, qvBitmap *mask, int32_t *remap_out);

// Coverage colouring: the coverage is raw data when given, else the plane.
struct qvCoverageArgs {
  uint32_t colour;
  int mode;
  qvBitmap *mask;
  int extra1;
  const uint16_t *extra2;
  qvBitmap *extra3;  // the destination's alpha channel
  qvBitmap *second;  // replaces the colour pixel by pixel
  const uint8_t *raw;
  int raw_row_bytes;
};
void bmp_blend_color_through_alpha(qvBitmap *coverage, int sx, int sy, qvBitmap *dst, int dx, int dy, int width,
                                   int height, const qvCoverageArgs &args);
// Many mode-1 blends of raw coverage in one colour into one bitmap (the
// glyphs of a run): each draws what bmp_blend_color_through_alpha draws,
// but an ARGB32 target is locked once for all of them and its rows are
// blended without a job per glyph. Other targets take the one-by-one path.
class qvCoverageRun {
 public:
  qvCoverageRun(qvBitmap *dst, uint32_t colour);
  ~qvCoverageRun();
  qvCoverageRun(const qvCoverageRun &) = delete;
  qvCoverageRun &operator=(const qvCoverageRun &) = delete;
  // The rectangle is already clipped to the bitmap.
  void blend(const uint8_t *raw, int raw_row_bytes, int sx, int sy, int dx, int dy, int width, int height);

 private:
  qvBitmap *dst_;
  uint32_t colour_;
  qvBitmapLock lock_{};
  uint32_t pixel_ = 0;
  bool rows_ = false;  // the ARGB32 pixels are locked
};
void bmp_blend_color_through_alpha_clipped(qvBitmap *coverage, int sx, int sy, qvBitmap *dst, int dx, int dy, int width,
                                           int height, int src_width, int src_height, int dst_width, int dst_height,
                                           const qvCoverageArgs &args);
