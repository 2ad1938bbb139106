// The shape request: what a shape command or a shape layer hands the shape
// renderer, and the paint fields derived from the draw style.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/readers.h"  // qvTransform
#include "shapes/draw_style.h"

// The object types of the shapes.
enum : int32_t {
  SHAPE_BOX = 14,
  SHAPE_CIRCLE = 15,
  SHAPE_ELLIPSE = 16,
  SHAPE_LINE = 17,
  SHAPE_POLYGON = 27,
  SHAPE_ARC = 31,
};

// A point as a pair of doubles: 16.16 fixed-point values (pixel x 65536)
// inside the outline builders, pixels in a request's point list.
struct qvPointD {
  double x, y;
  bool operator==(const qvPointD &) const = default;
};

constexpr int32_t DRAW_MAX_POINTS = 999;

// Zeroed before it is filled; lives for one call.
struct qvShapeRequest {
  int32_t kind;   // SHAPE_
  int32_t route;  // 1 outline polygons, 0 the direct route
  int32_t x, y;   // the shape's bounding box
  // Polygons and polygon lines: pixels relative to the bounding corner,
  // which is at (points_x, points_y).
  const qvPointD *points;
  int32_t point_count;
  int32_t points_x, points_y;
  int32_t line_x1, line_y1, line_x2, line_y2, thickness, arrowhead;  // LINE only
  int32_t width, height;
  int32_t radius_x, radius_y;
  int32_t start_angle, end_angle;  // script angles, clockwise on screen
  int32_t clockwise;
  int32_t corners[4];  // top-left, bottom-left, bottom-right, top-right; percent
  uint32_t color;      // after draw_setup_paint the low 24 bits
  // Paint fields (draw_setup_paint).
  int32_t fill_type;
  int32_t fill_transparency;
  int32_t border_on, border_size;
  uint32_t border_color;
  int32_t border_transparency;
  int32_t shadow_on, shadow_size;
  uint32_t shadow_color;
  int32_t shadow_transparency;
  uint32_t shadow_dir;
  int32_t antialias;
  // The image actually made: grown by border, shadow and outline width.
  int32_t image_x, image_y, image_width, image_height;
  int32_t palette_mode;  // PALETTEMODE_PEN or PALETTEMODE_REMAP at the call
  // The caller's style; the renderer points it at its private copy.
  qvDrawStyle *style;
  qvDrawStyle style_copy;
  // The geometry of the draw tags that the outline builders read: the
  // matrix and the anchor as fractions of the shape's size.
  qvTransform matrix;
  double anchor_x, anchor_y;
  int32_t from_layer;  // a shape layer is rendered again
};

// An identity matrix and the caller's style: what every request starts
// from.
void draw_init_request(qvShapeRequest *request, int32_t kind, qvDrawStyle *style);

// The paint fields from the request's style: the colour's top byte becomes
// the fill transparency; border and shadow only for filled shapes with
// their bit set; outside shape layers, pens in pen mode on a palette
// target are opaque.
void draw_setup_paint(qvShapeRequest *request);
