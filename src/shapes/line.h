// Lines and arrowheads: the line core that Line and line layers draw with.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/image/draw_tags.h"
#include "shapes/shape_request.h"

struct qvVmState;

enum : int32_t {
  ARROWHEAD_NONE = 0,
  ARROWHEAD_SINGLE = 1,
  ARROWHEAD_DOUBLE = 2,
};

// Passed by value to draw_line.
struct qvLineRequest {
  int32_t min_x, min_y;
  int32_t x1, y1, x2, y2;
  uint32_t colour;  // transparency in the top byte
  int32_t thickness;
  int32_t arrowhead;
  int32_t palette_mode;
  qvDisplayOptions options;
  qvDisplayStyle style;
  int32_t flags;
};

// Draws the line with the style's ANTIALIAS bit; a thick arrow line is
// drawn as one polygon of kind LINE and sets the style's fill to
// FILLCOLOR. 0, ERR_WRONGUSAGE for an arrowhead outside 0..2, or the
// renderer's errors.
int32_t draw_line(qvVmState *L, qvDrawStyle *style, qvLineRequest line);
// A LINE layer's line (thin, or thick without arrowheads) drawn again
// under its options' matrix into an image of its own, opaque (the layer
// holds the transparency); *x, *y the image's corner.
struct qvShapeImage;
int32_t draw_line_layer_image(const qvDrawStyle &style, qvLineRequest line, qvShapeImage *image, int32_t *x,
                              int32_t *y);

// The outline of a thick arrow line: its points relative to its bounding
// box's corner (*x, *y), closed with the first point, and the box's size.
void draw_arrow_points(const qvLineRequest &line, std::vector<qvPointD> *out, int32_t *x, int32_t *y, int32_t *width,
                       int32_t *height);
// The arrowhead triangle at (x2, y2) of the line from (x1, y1): side
// point, tip, side point into points[index..index + 2]; length
// 3 t / sin(w / 2), the side points truncated to whole pixels.
void draw_arrowhead_points(double x1, double y1, double x2, double y2, double opening, int index, qvPointD *points,
                           double thickness);
// Clips the segment to min <= x <= max; false when it lies wholly outside.
// Swapping the coordinates clips in y.
bool draw_clip_segment_x(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2, int32_t min, int32_t max);
