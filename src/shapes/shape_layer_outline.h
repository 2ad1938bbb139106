// The outline of a shape layer grown by a border or shadow size, made from
// the shape itself so that the effect stays sharp when the layer is turned
// or the display scales its layers.
//
// Main thread only.
#pragma once

#include <cstdint>

#include <vector>
#include "gfx/image/image.h"

#include "shapes/shape_request.h"

struct qvBitmap;

// What a shape layer keeps of its shape to render it again.
struct qvShapeLayerRecord {
  int32_t kind;  // SHAPE_
  int32_t width, height;
  int32_t radius_x, radius_y;
  int32_t start_angle, end_angle, clockwise;
  int32_t corners[4];
  std::vector<qvPointD> points;  // polygons and polygon lines
  qvDrawStyle style;             // the style it was drawn with
  int32_t palette_mode;
};

struct qvShapeLayerOutlineJob {
  const qvShapeLayerRecord *shape;
  qvTransform matrix;  // the layer's
  double anchor_x, anchor_y;
  // The display's layer scale (1, 1 when it scales no layers).
  double scale_x, scale_y;
  uint32_t colour;                  // 0xRRGGBB of the effect
  int32_t pen;                      // on palette targets
  int32_t opacity;                  // 255 opaque (and on pen targets), else 255 - transparency
  int32_t size;                     // of the border or shadow
  const uint32_t *content_palette;  // 256 entries, for PALETTEMODE_PEN
};

struct qvShapeLayerOutline {
  // How far the image reaches left of and above the shape.
  int32_t x, y;
  // 8-bit coverage as the alpha channel, or palette pixels with their
  // palette (256 entries) and transparent pen; the caller's (img_free).
  qvImage image;
  int32_t flag;  // 255 coverage; palette image: 1 pen 1 transparent, 0 pen 0
};

// 0, ERR_MEM, ERR_ALLOCALPHA, ERR_ALLOCCHUNKY or ERR_BITMAP; on failure
// nothing is returned and nothing stays allocated.
int32_t draw_render_shape_layer(const qvShapeLayerOutlineJob &job, qvShapeLayerOutline *out);
