// The direct box path: a plain untransformed box filled straight into the
// current output, without any image.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/draw_tags.h"
#include "shapes/shape_request.h"

struct qvVmState;

constexpr int32_t BOX_DRAWN = 1003;

// The box as it was clipped: each flag says that clipping cut that edge.
struct qvClippedRect {
  int32_t x1, y1, x2, y2;  // inclusive
  bool cut_left, cut_top, cut_right, cut_bottom;
  bool empty;
};
// Cuts the box to the rectangle (x, y, width, height), remembering the cut
// edges.
qvClippedRect draw_clip_rect_edges(int64_t x, int64_t y, int64_t width, int64_t height, int32_t clip_x, int32_t clip_y,
                                   int32_t clip_width, int32_t clip_height);

// A request whose paint fields are set, positioned in the output. 1003 when
// it drew the box (or nothing of it is visible on the display), 0 when it
// declines and the caller makes an image.
int32_t draw_box_pixels(qvVmState *L, const qvShapeRequest &request, const qvDisplayStyle *style);
