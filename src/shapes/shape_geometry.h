// The geometry of the shapes: transforms of points, arcs and shape
// outlines in 16.16 fixed point, the border and shadow outlines, and the
// small helpers the renderer shares with paths, clip regions and the text
// cursor.
//
// Main thread only (the angle tables are library state).
#pragma once

#include <cstdint>
#include <vector>

#include "shapes/shape_request.h"

// The largest side of an image made from an outline: 16.16 points of
// OpenCV's drawing reach +-32767 pixels, and a miter join may move a point
// far out.
constexpr int32_t DRAW_MAX_IMAGE_SIDE = 32767;

// ---------------------------------------------------------------- transforms

bool draw_is_identity(const qvTransform &m);
// Applies the matrix about the pivot (width x fraction, height x fraction).
void draw_transform_point(const qvTransform &m, double *out_x, double *out_y, double x, double y, double width,
                          double height, double pivot_x, double pivot_y);
// Transforms 16.16 points about the pivot and returns their bounds: the
// size is max - min + 65536 with `whole_pixels`, + 1 without; `move` moves
// the points to the bounds' corner.
void draw_transform_points(const qvTransform &m, qvPointD *points, int count, bool move, double pivot_x, double pivot_y,
                           double width, double height, bool whole_pixels, double *min_x, double *min_y,
                           double *out_width, double *out_height);
// The same for integer points (results truncated, size max - min + 1).
void draw_transform_int_points(const qvTransform &m, int width, int height, int32_t *xy, double pivot_x, double pivot_y,
                               int count, bool move, int32_t *min_x, int32_t *min_y, int32_t *out_width,
                               int32_t *out_height);
// Bounds of 16.16 points (size plus one pixel), moving them to the corner.
void draw_points_bounds(qvPointD *points, int count, double *min_x, double *min_y, double *width, double *height);

// ---------------------------------------------------------------- helpers

// Left, top, right and bottom: the shadow size on the sides it reaches.
void draw_shadow_margins(int32_t size, uint32_t dir, int32_t *left, int32_t *top, int32_t *right, int32_t *bottom);
// Adds the shadow size to the height and width as the direction needs.
void draw_shadow_grow(uint32_t dir, int32_t size, int32_t *width, int32_t *height);
void draw_clamp_corners(int32_t corners[4]);
bool draw_shape_is_curved(const qvShapeRequest &request);
// The unit vector; a zero vector stays zero.
void draw_normalize_vector(double *x, double *y);
// A 16.16 value at the nearest whole pixel.
double draw_round_pixel(double v);

// ---------------------------------------------------------------- outlines

// An arc of the ellipse about (cx, cy) with radii rx, ry (16.16) between
// two builder angles (degrees, counter-clockwise on screen), each point
// transformed about the pivot (16.16) and rounded to a whole pixel, a point
// equal to its predecessor dropped. `close_centre` appends the centre when
// the span is below a full turn; `bounds` (arcs) gets the corners of the
// whole ellipse sampled with the same step. At least two points result.
struct qvArcSpec {
  double cx, cy, rx, ry;
  int64_t start, end;
  bool close_centre;
  const qvTransform *matrix;  // NULL: identity
  double pivot_x, pivot_y;
};
void draw_arc_points(const qvArcSpec &spec, std::vector<qvPointD> *out, qvPointD bounds[2]);

// Where an outline is built: moved right and down by `offset` (16.16),
// then turned by the matrix about the pivot (16.16).
struct qvShapePlace {
  double offset;
  qvTransform matrix;
  double pivot_x, pivot_y;
};

// The outline of a box, circle, ellipse or arc of the request's kind in
// 16.16, its bounding box at (0, 0) with the given size and radii before
// it is placed; polygons and polygon lines scale their point list. Curves
// are turned point by point before each point is rounded; boxes are turned
// as a whole. Arcs give the corners of their whole ellipse in `bounds`.
// Other kinds give none.
void draw_shape_points(const qvShapeRequest &request, int32_t width, int32_t height, int32_t radius_x, int32_t radius_y,
                       const qvShapePlace &place, std::vector<qvPointD> *out, qvPointD bounds[2], bool *has_bounds);

// The three outlines of a shape and the image they need.
struct qvShapeOutline {
  int32_t x, y, width, height;  // the image box (x, y in the output)
  // 16.16 points relative to the image box; border and shadow are empty
  // when off. Closed: the last point is the first.
  std::vector<qvPointD> fill, border, shadow;
};

// Builds the fill, border and shadow outlines of a request whose paint
// fields are set (draw_setup_paint), transformed by its matrix about its
// anchor, and the image box at the request's position. 0, or ERR_BITMAP
// when the image would exceed DRAW_MAX_IMAGE_SIDE on a side.
int32_t draw_build_outline(const qvShapeRequest &request, qvShapeOutline *out);

// The points of a Polygon's table (argument idx): `count` points, or with
// 0 until the first missing value (ERR_INTERNAL above 999); each value a
// number (ERR_NUMTABLEARG named "polygon"). Closed (the first point
// appended unless the last is the first) and moved by the unrounded
// minimum; the bounding box of the points rounded to whole pixels comes
// back. Raises for a wrong value type; returns its own codes.
int32_t draw_read_polygon_points(qvVmState *L, int idx, int32_t count, std::vector<qvPointD> *out, int32_t *min_x,
                                 int32_t *min_y, int32_t *width, int32_t *height);
