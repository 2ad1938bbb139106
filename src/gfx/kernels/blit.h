// The blit core: the operations on RGB bitmaps that every layer above
// draws through. Each first offers the work to the active display adapter
// when the adapter announces it, and otherwise locks the bitmaps and runs
// the 16- or 32-bit kernel chosen by the destination's bytes per pixel.
// Software paths clip every rectangle to the locked bitmaps.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"

struct qvBlendJob;

// A script colour for the adapter: with force or an adapter of inverted
// alpha, a top byte t becomes 255 - t (0 becomes 0xFF); else unchanged.
uint32_t gfx_adapter_color(uint32_t colour, bool force);

void bmp_blit(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height);
void bmp_blit_any(qvBitmap *src_rgb, qvBitmap *src_plane, int sx, int sy, qvBitmap *dst_rgb, qvBitmap *dst_plane,
                  int dx, int dy, int width, int height);
// The mask has the source's geometry.
void bmp_blit_masked(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                     qvBitmap *mask);
void bmp_blit_alpha_any(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                        qvBitmap *alpha);
// Software only; kernel 0 blend, 1 copy where alpha, 2 composite over the
// second plane (the destination's alpha). Without a source the colour is
// blended.
void bmp_blit_alpha(qvBitmap *src, int sx, int sy, qvBitmap *dst, int dx, int dy, int width, int height,
                    qvBitmap *alpha, qvBitmap *second, int kernel, uint32_t colour);

// The kernel calls of the software paths on locked buffers.
struct qvBlitBuffers {
  const void *src;
  void *dst;
  int sx, sy, dx, dy, width, height;
  int src_pitch, dst_pitch;  // in pixels
  const uint8_t *plane;      // mask bits or alpha bytes
  int plane_row_bytes;
  const uint8_t *second;  // the destination's alpha
  int second_row_bytes;
  int format;
  int bytes_per_pixel;
  uint32_t colour;  // script colour, converted for the kernel
};
void gfx_copy_rect_buf(const qvBlitBuffers &b);
void gfx_copy_rect_masked_buf(const qvBlitBuffers &b);
void gfx_blend_rect_buf(const qvBlitBuffers &b, int kernel);

void bmp_fill_rect(qvBitmap *bitmap, int x, int y, int width, int height, uint32_t colour);
// Only 16- and 32-bit formats are filled; opacity below 255 tints towards the colour.
void gfx_fill_rect_buf(void *pixels, int x, int y, int width, int height, uint32_t colour, int opacity, int pitch,
                       int format);
// value is a mask mode with is_mask, else a colour.
void bmp_write_pixel(qvBitmap *bitmap, int x, int y, uint32_t value, bool is_mask);
void bmp_draw_line(qvBitmap *bitmap, int x1, int y1, int x2, int y2, uint32_t colour);
// A one-pixel line through the plotter; the picture's size bounds it.
void gfx_line_buf(void *pixels, int x1, int y1, int x2, int y2, uint32_t colour, int opacity, int format, int pitch,
                  int width, int height, int bytes_per_pixel);
uint32_t bmp_read_pixel(qvBitmap *bitmap, int x, int y, bool is_mask);
// 0xRRGGBB of the locked bitmap's pixel (formats 0-13).
uint32_t gfx_read_pixel_rgb(const qvBitmapLock *lock, int x, int y);

// New arrays (os_free them), NULL on failure.
uint32_t *bmp_read_rgb_rect(qvBitmap *bitmap, int x, int y, int width, int height, int lock_flags);
uint32_t *bmp_to_argb_array(qvBitmap *rgb, int x, int y, int width, int height, qvBitmap *mask, qvBitmap *alpha,
                            qvBitmap *pixels, const uint32_t *palette, int pen, int32_t replacement, int lock_flags);
// stride in pixels. 0, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA or
// ERR_LOCKBMAP (the new bitmaps freed again).
int bmp_from_argb(const uint32_t *values, int32_t key, int width, int height, int stride, bool try_loaders, int flags,
                  void *extra, qvBitmap **out_rgb, qvBitmap **out_mask, qvBitmap **out_alpha);
void bmp_write_argb(const uint32_t *values, int sx, int sy, int stride_bytes, qvBitmap *bitmap, int dx, int dy,
                    int width, int height);
qvBitmap *bmp_alpha_from_argb(const uint32_t *values, int width, int height, int stride);

// Repeats a texture over the rectangle; see bmp_tile in blit.cpp.
struct qvTile {
  // The texture (lent): its RGB pixels, or its palette pixels with the
  // palette, or only its size when `raw` holds the values; its width and
  // height are the tile's.
  qvImage texture;
  int start_x, start_y;
  const uint32_t *raw;  // or raw 32-bit values
  int raw_stride;       // in values
};
void bmp_tile(qvBitmap *dst, qvBitmap *dst_plane, uint32_t *raw_dst, int x, int y, int width, int height,
              const qvTile &tile);

// An image part copied into 32-bit pixels.
struct qvImagePart {
  const void *src;
  int src_pitch;  // in pixels
  int src_bytes_per_pixel;
  uint32_t *dst;
  int dst_pitch;
  const uint8_t *src_mask;
  int src_mask_row_bytes;
  uint8_t *dst_mask;
  int dst_mask_row_bytes;
  const uint8_t *src_alpha;
  int src_alpha_row_bytes;
  uint8_t *dst_alpha;
  int dst_alpha_row_bytes;
  const uint32_t *palette;  // the source is palette pens
  int transparent_pen;
  int dst_format;
};
// 0 when the height is below 1, else 1.
int gfx_copy_part32(const qvImagePart &part, int sx, int sy, int width, int height, int dx, int dy);
