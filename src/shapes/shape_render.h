// The shape renderer: one entry that turns a filled-in shape request into
// images and draws them into the current output, the shape constructors
// that choose its route, and the entry points the shape commands, shape
// layers and the text cursor call.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/draw_tags.h"
#include "shapes/shape_request.h"

struct qvVmState;

// Draw flags of the renderer (besides DRAWF_NO_DIRECT of the pen images).
enum : int32_t {
  SHAPEF_RERENDER = 0x8,     // a shape layer is rendered again
  SHAPEF_INTO_LAYER = 0x10,  // into an existing layer
};

// The vector engine's shape renderer as the draw library calls it: with
// `buffer` NULL it measures (out_width, out_height: the shape grown by
// `margin` on every side, or the stroke `thickness` wide when not
// `filled`); else it renders anti-aliased coverage into the buffer of that
// size, row 0 the top. An arc lies in the box of its full ellipse. It is
// the engine_shape slot of the shape services table (shapes/shape_services.h);
// without an engine the outline polygons are filled instead.
struct qvDrawEngineShape {
  uint8_t *buffer;
  int32_t pitch;
  int32_t kind;  // SHAPE_BOX, SHAPE_ARC, anything else an ellipse
  int32_t rx, ry;
  int32_t start, end;  // script angles
  int32_t width, height;
  int32_t direction;  // 1 clockwise
  int32_t out_width, out_height;
  int32_t margin;
  const double *transform;  // {sx, rx, ry, sy}
  const int32_t *corners;
  int32_t filled;
  int32_t thickness;
};
using qvEngineShapeFn = int32_t (*)(qvDrawEngineShape *shape);

// While the vector-graphics library's ForcePathUse is on, it draws boxes,
// circles, ellipses, arcs and polygons as temporary paths: its hook gets
// the filled-in request with the shape's draw tags (options and display
// style, either NULL for the defaults) and returns true when it took the
// shape, `result` then the drawing's code (the path_shape slot of the shape
// services table); shape layers rendered again never go through it.
using qvPathShapeFn = bool (*)(qvVmState *L, const qvShapeRequest &request, const qvDisplayOptions *options,
                               const qvDisplayStyle *style, int32_t *result);

// Whether old scripts' line-based shapes are asked for: the system
// library's switch (the line_based slot of the shape services table) or an
// applet made before version 6.
using qvLineBasedFn = bool (*)(void);
bool draw_line_based_mode(void);

// Renders the request (its display options and style given by the
// caller) into the current output. 0 or an error code.
int32_t draw_render_shape(qvVmState *L, qvShapeRequest *request, const qvDisplayOptions *options,
                          const qvDisplayStyle *style, int32_t flags);

// Renders a shape layer's request again under the options' matrix and
// anchor into an image of its own (RGB and alpha) instead of the output:
// *x, *y the image's top-left corner. 0 or an error code.
struct qvShapeImage;
int32_t draw_render_shape_image(qvVmState *L, qvShapeRequest *request, const qvDisplayOptions &options,
                                qvShapeImage *out, int32_t *x, int32_t *y);

// A new layer of the request's kind takes the image (the layer's now, also
// on failure) with the record of the request; shown at once unless hidden,
// inserted below the top or on a display that scales its layers.
int32_t draw_insert_shape_layer(qvVmState *L, const qvShapeRequest *request, const qvDisplayOptions *options,
                                qvDisplayStyle *style, qvShapeImage *image, int32_t x, int32_t y);

// With layers on, the effects the layer draws itself move from the
// request's style copy into the display style: BORDER and SHADOW with
// their settings, an outline wider than 1 pixel as a 1-pixel outline with
// a border of half the width in the shape's colour, and (unless pens are
// drawn) the colour's transparency byte.
void draw_style_to_layer_effects(qvShapeRequest *request, qvDisplayStyle *style, bool pens);

// The constructors: each checks its sizes (ERR_WRONGUSAGE), fills the
// request, chooses the route and renders. In pen mode on a palette target
// they clear ANTIALIAS in the style they were given.
struct qvShapeArgs {
  qvDrawStyle *style;
  int32_t x, y;
  uint32_t colour;
  int32_t palette_mode;
  const qvDisplayOptions *options;
  const qvDisplayStyle *display_style;
  int32_t flags;
  // A thick arrow line drawn as a polygon: its end points, thickness and
  // arrowhead, which a LINE layer keeps to draw it again.
  const int32_t *line;  // x1, y1, x2, y2, thickness, arrowhead; or NULL
};
int32_t draw_box(qvVmState *L, const qvShapeArgs &a, int32_t width, int32_t height, const int32_t corners[4]);
// Circle (kind SHAPE_CIRCLE, rx == ry) and ellipse.
int32_t draw_ellipse(qvVmState *L, const qvShapeArgs &a, int32_t kind, int32_t radius_x, int32_t radius_y);
int32_t draw_arc(qvVmState *L, const qvShapeArgs &a, int32_t radius_x, int32_t radius_y, int32_t start, int32_t end,
                 int32_t clockwise);
// Kind SHAPE_POLYGON or SHAPE_LINE; the points relative to (x, y).
int32_t draw_polygon(qvVmState *L, const qvShapeArgs &a, int32_t kind, int32_t width, int32_t height,
                     const qvPointD *points, int32_t count);
