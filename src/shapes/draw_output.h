// The current output as the pixel-level drawing paths see it (the direct
// box path, Plot, ReadPixel, Cls and thin lines): the planes it holds, the
// rectangle drawing is cut to, and how a drawn rectangle of the display's
// picture buffer reaches the window.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvBGPic;
struct qvBitmap;
struct qvClipRegion;
struct qvDisplay;

struct qvDrawOutput {
  qvDisplay *display = nullptr;
  qvBGPic *picture = nullptr;
  // The display's picture buffer (RGB, or palette pixels on a palette
  // display), or the planes of a selected target, with the palette and
  // depth; lent by the display, never freed here.
  qvImage image{};
  // Drawing is cut to this rectangle: the clip region's inside the
  // picture, else the picture.
  int32_t clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
  const qvClipRegion *shaped = nullptr;  // a clip region with a mask
  bool on_display = false;               // the display's picture buffer
  bool hardware = false;                 // a video bitmap of the adapter
};

// The current output; false without a display and output picture, for a
// picture selected in layer mode, or when the output has no plane.
bool draw_find_output(qvDrawOutput *out);

// Whether the point lies inside the clip rectangle and on a set bit of a
// shaped clip region's mask (false when that mask cannot be locked).
bool draw_output_covers(const qvDrawOutput &out, int32_t x, int32_t y);

// The pen a colour is drawn with on a palette output: the draw pen in pen
// mode, else the nearest pen (0 when none is near).
uint8_t draw_output_pen(const qvDrawOutput &out, int32_t palette_mode, uint32_t draw_pen, uint32_t colour);

// A rectangle of the display's picture buffer put on the window, through
// the second buffer on an autoscaled display.
void draw_show_display_rect(const qvDrawOutput &out, int32_t x, int32_t y, int32_t width, int32_t height);
