// Colour gradients: the stop cursor that gives the colour at a 16.16
// position along a list of colour stops, and the renderer that fills a
// rectangle of a locked buffer with a linear, radial or conical gradient.
#pragma once

#include <cstdint>

#include "runtime/applet/decl_records.h"

struct qvBitmap;

enum : int32_t {
  GRADIENT_LINEAR = 2,
  GRADIENT_RADIAL = 3,
  GRADIENT_CONICAL = 4,
};

// Whether the renderer draws a style; it leaves pixels alone for any other.
inline bool gfx_gradient_style_known(int32_t style) { return style >= GRADIENT_LINEAR && style <= GRADIENT_CONICAL; }

enum : int32_t {
  GRADIENT_SPREAD_REPEAT = 1,
  GRADIENT_SPREAD_PAD = 2,
  GRADIENT_SPREAD_REFLECT = 3,  // any other value: black outside the stops
};

// One stop: a 16.16 position (the gradient runs from 0 to 0x10000) and
// 16-bit channels (the 8-bit value times 257).
struct qvGradientCursorStop {
  int32_t position;
  uint16_t red, green, blue;
};

// The cached interval [left, right) around the last position looked up,
// with its two colours as 8-bit channels (red and blue packed as
// red << 16 | blue) and the weight step of about 2^24 / span.
struct qvGradientCursor {
  uint32_t left_green;
  uint32_t left_rb;
  uint32_t right_green;
  uint32_t right_rb;
  int32_t left;
  int32_t right;
  int32_t step;
  const qvGradientCursorStop *stops;
  int32_t stop_count;
  int32_t spread;
  int32_t reset;  // set: look the stops up at the next colour
};

void gfx_gradient_find_stops(qvGradientCursor *cursor, int32_t position);
// 0x00RRGGBB and RGB565 of the colour at the position.
uint32_t gfx_gradient_color32(qvGradientCursor *cursor, int32_t position);
uint32_t gfx_gradient_color16(qvGradientCursor *cursor, int32_t position);

// The 16.16 positions of the pixels of one row of a width x height
// rectangle (`positions` holds width entries); false for a style other than
// LINEAR, RADIAL and CONICAL.
bool gfx_gradient_positions(const qvGradient &gradient, int width, int height, int row, int32_t *positions);

// Fills width x height pixels at (x, y) of a buffer of 2- or 4-byte pixels
// (pitch in pixels) with the gradient. A style other than LINEAR, RADIAL
// and CONICAL, or another pixel size, writes nothing.
void gfx_render_gradient(void *pixels, int bytes_per_pixel, int format, int x, int y, int width, int height, int pitch,
                         const qvGradient &gradient);

// The same into a rectangle of a bitmap (clipped to it). Nothing without a
// bitmap; 0 or ERR_LOCKBMAP.
int32_t bmp_fill_gradient(qvBitmap *bitmap, int x, int y, int width, int height, const qvGradient *gradient);
