// Kernels that combine, fill and derive 8-bit planes (alpha channels,
// palette pixels) and 1-bit masks (most significant bit first). Buffers are
// base pointers with their row length in bytes; the caller has clipped.
#pragma once

#include <cstdint>

// Plane modes of gfx_plane_combine (s source, d destination, p parameter).
enum : int {
  PLANE_COPY = 0,
  PLANE_COPY_SET = 1,
  PLANE_INVERT_SET = 2,
  PLANE_FULL_SET = 3,
  PLANE_SCALE_SET = 4,
  PLANE_INVERT_BOTH = 5,
  PLANE_CONST_SET = 6,
  PLANE_AND = 7,
  PLANE_MATCH_KEY = 8,
  PLANE_ALPHA_UNION = 9,
  PLANE_KEYED_COPY = 10,
  PLANE_KEYED_CONST = 11,
  PLANE_SECOND_SET = 12,
};

// Mask modes (mask from pens, and the plotter's mask output).
enum : int {
  MASKVISIBLE = 0,
  MASKINVISIBLE = 1,
  MASKVANILLACOPY = 2,
  MASKXOR = 3,
  MASKAND = 4,
  MASKOR = 5,
};

struct qvPoint {
  int32_t x, y;
};

// Combines a rectangle of the source plane into the destination by plane
// mode; mode 12 reads the second plane at the rectangle's (column, row).
void gfx_plane_combine(const uint8_t *src, int sx, int sy, uint8_t *dst, int dx, int dy, int width, int height,
                       int src_pitch, int dst_pitch, int mode, uint32_t param, const uint8_t *second, int second_pitch);
// Mode 1 (PLANE_COPY_SET) over a rectangle given by its first bytes: every
// byte of the source that is not 0 replaces the destination's. The two must
// not overlap.
void gfx_plane_copy_nonzero(const uint8_t *src, int src_pitch, uint8_t *dst, int dst_pitch, int width, int height);
void gfx_plane_fill_rect(uint8_t *plane, int x, int y, int width, int height, int pitch, uint8_t value);
// Stores the byte wherever the mask bit at (mx + column, my + row) is set.
void gfx_plane_fill_masked(const uint8_t *mask, int mx, int my, int mask_row_bytes, uint8_t *plane, int px, int py,
                           int plane_pitch, int width, int height, uint8_t value);
// dst = intensity x src / 255 over pitch x height bytes.
void gfx_plane_scale(const uint8_t *src, uint8_t *dst, uint8_t intensity, int pitch, int height);
// Changes mask bits from palette pens by mask mode: a pixel is visible when
// its pen differs from the key pen (equals it with invert set).
void gfx_mask_from_pens(const uint8_t *pens, int px, int py, int pen_pitch, uint8_t *mask, int mx, int my,
                        int mask_row_bytes, int width, int height, int mask_mode, int key_pen, bool invert);
// Scan-line fill of the closed polygon into a cleared mask of the given
// rows; spans are clipped to the mask. crossings holds at least count
// entries.
void gfx_fill_polygon_mask(uint8_t *mask, int row_bytes, int rows, int32_t *crossings, const qvPoint *points,
                           int count);

// A shaped clip applied to the rectangle (x, y, width, height): the clip bit
// of pixel (x + column, y + row) is at (column + clip_dx, row + clip_dy) of
// the clip mask. With a source plane each destination byte becomes the
// source byte (clip bit set) or the fill byte; without one each destination
// mask bit becomes the clip bit, ANDed with the second mask's bit (same row
// bytes as the destination) when one is given.
struct qvClipMaskJob {
  const uint8_t *clip;
  int clip_row_bytes, clip_dx, clip_dy;
  uint8_t *dst;
  int dst_pitch;
  const uint8_t *src;  // source plane, or null for mask mode
  int src_pitch;
  const uint8_t *second_mask;
  int x, y, width, height;
  uint8_t fill;
};
void gfx_apply_clip_mask(const qvClipMaskJob &job);
