// Copy, fill, mask-colouring, ARGB-writing, palette and RGB-reading kernels.
// They work on caller-locked buffers: a buffer is its base pointer and its
// pitch in pixels (masks and 8-bit planes: bytes); the caller has clipped
// every rectangle; a width or height of 0 or less does nothing. None
// allocates. Each has a 32-bit member (formats 10-13) and a 16-bit member
// (formats 0-7).
#pragma once

#include <cstdint>

struct qvRect {
  int32_t x, y, width, height;
};

void gfx_copy_rect32(const uint32_t *src, int sx, int sy, uint32_t *dst, int dx, int dy, int width, int height,
                     int src_pitch, int dst_pitch);
void gfx_copy_rect16(const uint16_t *src, int sx, int sy, uint16_t *dst, int dx, int dy, int width, int height,
                     int src_pitch, int dst_pitch);

// Copies a pixel only where the mask bit at (sx + column, sy + row) is set:
// the mask is indexed like the source.
void gfx_copy_masked32(const uint32_t *src, int sx, int sy, uint32_t *dst, int dx, int dy, int width, int height,
                       int src_pitch, int dst_pitch, const uint8_t *mask, int mask_row_bytes);
void gfx_copy_masked16(const uint16_t *src, int sx, int sy, uint16_t *dst, int dx, int dy, int width, int height,
                       int src_pitch, int dst_pitch, const uint8_t *mask, int mask_row_bytes);
// gfx_copy_masked32 with the vector build of one instruction-set level (0
// SSE2, 2 AVX-512, as qv_vector_level counts them; 1 runs the SSE2 one),
// for the tests that hold each build to the per-pixel rule; the caller
// checks that the processor runs it.
void gfx_copy_masked32_build(const uint32_t *src, int sx, int sy, uint32_t *dst, int dx, int dy, int width, int height,
                             int src_pitch, int dst_pitch, const uint8_t *mask, int mask_row_bytes, int level);

// A copy and a masked copy over it in one pass: each pixel of the
// destination rectangle is the source's where the mask bit at the source
// position is set, else the one below at the same place of `under`; the
// `left` pixels before each row and the `right` after it are copied from
// below alone (the copy's rectangle reaching past the masked one's).
struct qvCopyOverJob {
  const uint32_t *src;
  int sx, sy, src_pitch;
  const uint8_t *mask;  // indexed like the source
  int mask_row_bytes;
  const uint32_t *under;
  int ux, uy, under_pitch;
  uint32_t *dst;
  int dx, dy, dst_pitch;
  int width, height;
  int left, right;
};
void gfx_copy_over_masked32(const qvCopyOverJob &job);
// The same with the vector build of one level, as gfx_copy_masked32_build.
void gfx_copy_over_masked32_build(const qvCopyOverJob &job, int level);

// The value is already in the buffer's format.
void gfx_fill_rect32(uint32_t *pixels, int pitch, int x, int y, int width, int height, uint32_t value);
void gfx_fill_rect16(uint16_t *pixels, int pitch, int x, int y, int width, int height, uint16_t value);

// Stores the colour (in the buffer's format) wherever the mask bit at
// (mx + column, my + row) is set: the glyphs of bitmap fonts.
void gfx_draw_mask_color32(const uint8_t *mask, uint32_t *dst, int mx, int my, int dx, int dy, int width, int height,
                           int mask_row_bytes, int dst_pitch, uint32_t colour);
void gfx_draw_mask_color16(const uint8_t *mask, uint16_t *dst, int mx, int my, int dx, int dy, int width, int height,
                           int mask_row_bytes, int dst_pitch, uint16_t colour);

// Converts each ARGB32 value of the array to the destination format.
void gfx_write_argb32(const uint32_t *argb, uint32_t *dst, int ax, int ay, int dx, int dy, int width, int height,
                      int argb_pitch, int dst_pitch, int format);
void gfx_write_argb16(const uint32_t *argb, uint16_t *dst, int ax, int ay, int dx, int dy, int width, int height,
                      int argb_pitch, int dst_pitch, int format);

// Palette drawing. pens and pixels point at the rectangle's first pixel;
// the optional planes are indexed by the rectangle's column and row (the
// clip mask from its own bit offset). Mask and alpha outputs are only ever
// set, so they start cleared. A transparent pen of -1 matches no pen.
struct qvPaletteJob {
  const uint8_t *pens;
  void *pixels;  // uint16_t or uint32_t by the member called
  int width, height;
  int pitch;          // destination, in pixels
  int pen_row_bytes;  //
  int transparent_pen;
  int format;
  const uint32_t *palette;  // 256 ARGB entries
  const uint8_t *clip_mask;
  int clip_bit_offset, clip_row_bytes;
  uint8_t *mask_out;
  int mask_out_row_bytes;
  uint8_t *alpha_out;
  int alpha_out_pitch;
};
void gfx_palette_to_rgb32(const qvPaletteJob &job);
void gfx_palette_to_rgb16(const qvPaletteJob &job);

// Reads the rectangle of formats 4 and 10-13 into packed 32-bit values, row
// after row without gaps: format 4 widened, 10 copied, 11 byte-reversed
// (alpha kept), 12 and 13 without alpha. Other formats are left to the
// caller's pixel-by-pixel reader.
void gfx_read_rgb_rect_kernel(const void *pixels, uint32_t *out, const qvRect &rect, int pitch, int bytes_per_pixel,
                              int format);

// The top byte of every value into an 8-bit plane.
void gfx_copy_argb_alpha_bytes(const uint32_t *argb, int width, int height, int argb_pitch, uint8_t *alpha,
                               int alpha_pitch);
