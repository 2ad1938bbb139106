// Drawing one laid-out fragment into the target's planes: the glyphs, the
// run drawing's own bold, italic and underline, then shadow, border (edge)
// and the text itself in RGB pixels, alpha channel, 1-bit mask or pens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"
#include "text/layout/text_layout.h"
#include "text/render/text_planes.h"

// The scratch planes of the run drawing: the glyphs as 1-bit masks (plain,
// and with bold and italic applied) and as 8-bit coverage (or a colour
// font's pens), with the sums for borders and shadows. They are as large as
// one fragment's glyph area grown by the effect margins and are cleared
// only where a fragment needs.
struct qvTextDrawWork {
  qvBitmap *glyphmask;
  qvBitmap *glyphmask2;
  qvBitmap *coverage;
  qvTextAccumulator acc;
};

// One rendering: the image the fragments go into, lent by the caller (its
// RGB pixels may be absent; the alpha channel takes the opacity, the mask
// the bits and the palette pixels the pens), where the fragments land in
// it, and the scratch planes. The render core fills it once per rendering.
struct qvTextDrawTarget {
  qvImage image;
  int32_t clipwidth, clipheight;
  int32_t originx, originy;  // subtracted from fragment positions
  int32_t antialias;
  qvTextDrawWork work;
};

// Allocates the scratch planes for glyph areas up to width x height and
// effects reaching `margin` pixels (the accumulator's when a border first
// needs them); 0 or ERR_MEM. text_free_draw_work frees them (also after a
// failure).
int32_t text_alloc_draw_work(qvTextDrawWork *work, int32_t width, int32_t height, int32_t margin);
void text_free_draw_work(qvTextDrawWork *work);

// Draws the fragment with its pen position at (x, y); the left bearing
// (zero or negative) moves the glyph area left so that ink left of the pen
// position lands inside it. 0 or the font's error.
int32_t text_draw_run(qvTextDrawTarget *target, const qvTextFragment *fragment, int32_t x, int32_t y,
                      int32_t leftbearing, const char *text, size_t length, int32_t encoding, int32_t align);

// Puts a 1-bit glyph image into the target at (x, y): the colour's RGB
// where bits are set, then the opacity (255 minus the colour's top byte)
// into the alpha channel, or else the pen into the pens, or else the bits
// into the target's mask. Clipped to the planes and the clip size.
void text_draw_glyph_mask(const qvTextPlane &glyphs, const qvTextRgb *rgb, const qvTextPlane *mask,
                          const qvTextPlane *alpha, const qvTextPlane *pens, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint32_t colour, int32_t pen);
