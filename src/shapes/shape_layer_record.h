// What a shape layer keeps of its shape: the geometry, the colour and the
// draw style it was made with, behind the layer's placement head, so that
// the layer can report it and its outline can be drawn from the shape.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer.h"
#include "shapes/shape_layer_outline.h"
#include "shapes/shape_request.h"

struct qvLayerOutline;

struct qvShapeLayerContent {
  qvLayerContent head;
  qvShapeLayerRecord shape;  // polygon points relative to (points_x, points_y)
  uint32_t colour;
  int32_t points_x, points_y;
  // LINE only: the end points where the layer stood at (points_x,
  // points_y); a moved layer moves them by as much. `ends_set`: the end
  // points were given anew and stand where they are; the next drawing of
  // the layer's own content places the layer there.
  int32_t line_x1, line_y1, line_x2, line_y2, thickness, arrowhead;
  int32_t ends_set;
  // How far the placement's image reaches left of and above the shape.
  int32_t image_dx, image_dy;
};

// The record of a request about to become a layer; NULL when memory runs
// out.
qvLayerContent *draw_make_shape_layer_content(const qvShapeRequest &request);
// The record of a shape layer's placement, or NULL.
const qvShapeLayerContent *draw_shape_layer_content(const qvLayerExtra *placement);

// Registers (or takes away) the shape kinds with the layers: their
// renderer, style fields and keys, conversions and outlines.
void draw_install_shape_layers(bool on);
// The outline the image kinds share (the layer services' image_outline):
// a filled box of the content's size, turned with the layer about the same
// anchor point as its image. ERR_WRONGUSAGE for other kinds.
int32_t draw_image_layer_outline(const qvLayer *layer, const qvLayerExtra *placement, int32_t size,
                                 qvLayerOutline *out);
