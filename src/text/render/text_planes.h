// Plane operations of the run drawing: masks and coverage planes moved
// into the target with clipping, the accumulator that sums shifted copies
// of a coverage plane, and the dilation that thickens glyphs for borders
// and shadows (text layers use it for their edge image too).
#pragma once

#include <cstdint>

// A locked 8-bit plane or 1-bit mask with its clip size.
struct qvTextPlane {
  uint8_t *data;
  int32_t row_bytes;
  int32_t width, height;
};

// The sums of shifted coverage copies. Cells are 32-bit: (2n + 1)^2 sums of
// up to 255 pass 65535 from n = 8 on.
struct qvTextAccumulator {
  uint32_t *cells;
  uint16_t *words;  // the cells after division, for the 16-bit coverage blend
  int32_t pitch;    // in cells
  int32_t width, height;
};

// ORs a rectangle of one mask into another (both clipped; a negative
// destination position shrinks the rectangle and moves the source).
void text_combine_mask_clipped(const qvTextPlane &src, int32_t sx, int32_t sy, const qvTextPlane &dst, int32_t dx,
                               int32_t dy, int32_t width, int32_t height);
// Stores `value` wherever the mask bit is set.
void text_fill_plane_masked_clipped(const qvTextPlane &mask, int32_t sx, int32_t sy, const qvTextPlane &plane,
                                    int32_t dx, int32_t dy, int32_t width, int32_t height, uint8_t value);
// Adds the coverage rectangle into the accumulator at (ox, oy), clipped.
void text_accumulate_plane(const qvTextPlane &coverage, int32_t width, int32_t height, qvTextAccumulator &acc,
                           int32_t ox, int32_t oy);
// Writes every nonzero cell (already divided and at most 255) into the
// alpha plane at (x, y): the cell when the transparency is 0, else
// (255 - transparency) x cell / 255.
void text_alpha_from_accumulator(const qvTextAccumulator &acc, const qvTextPlane &alpha, int32_t x, int32_t y,
                                 int32_t width, int32_t height, uint32_t transparency);
// The accumulation of the dilation by n: every cell (c, r) of the area
// grown by 2n gets the sum of the coverage over the (2n + 1)-square whose
// bottom-right corner it is. Running box sums, equal to the plain sum of
// (2n + 1)^2 shifted copies (text_accumulate_box_plain). Without `add` the
// sums replace the cells of the grown area.
void text_accumulate_box(const qvTextPlane &coverage, int32_t width, int32_t height, int32_t n, qvTextAccumulator &acc,
                         bool add = true);
void text_accumulate_box_plain(const qvTextPlane &coverage, int32_t width, int32_t height, int32_t n,
                               qvTextAccumulator &acc);
// Divides the cells of the area by `divisor`, limits them to 255 and keeps
// the results as words.
void text_accumulator_divide(qvTextAccumulator &acc, int32_t width, int32_t height, int32_t divisor);

// RGB destination of the colour blends (locked pixels, clip size).
struct qvTextRgb {
  void *pixels;
  int32_t pitch;  // in pixels
  int32_t bytes_per_pixel;
  int32_t format;
  int32_t width, height;
};

// Blends `colour` (0xRRGGBB) through the coverage plane into the RGB
// pixels at (dx, dy) by coverage mode (0 hard, 1 8-bit, 2 over the alpha
// channel with `intensity`, 3 through the accumulator's words); modes 2 and
// 3 update the alpha channel as they go, also without RGB pixels.
void text_blend_coverage(const qvTextRgb *rgb, const qvTextPlane *alpha, const qvTextPlane &coverage,
                         const qvTextAccumulator *words, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width,
                         int32_t height, uint32_t colour, int32_t mode, int32_t intensity);

// The dilation: the accumulator is cleared over the area grown by 2n when
// `clear` is set; for every offset (i, j), 0 <= i, j <= 2n, the colour is
// blended (hard) through the coverage into the RGB pixels at (x + i,
// y + j); the accumulator gets the box sums, divided by 2n + 1 and limited
// to 255, and the alpha plane gets them with the transparency.
void text_dilate_plane(const qvTextPlane &coverage, qvTextAccumulator &acc, const qvTextRgb *rgb,
                       const qvTextPlane *alpha, int32_t n, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour, uint32_t transparency, bool clear);
