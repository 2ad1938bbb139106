// Collision tests: whether two things on the screen touch, by their
// rectangles or pixel by pixel through masks, alpha channels, transparent
// pens and shaped clip regions; and the one-point test of layer buttons.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvClipRegion;
struct qvLayer;
struct qvVmState;

// One object of a test: its rectangle in output-picture pixels and the
// image whose planes say which of its pixels are solid (mask, alpha
// channel, or palette pixels through the transparent pen; none: solid
// everywhere; the image is borrowed). Planes are read from (src_x, src_y);
// a shaped clip region's mask is read relative to the region's own place.
struct qvCollisionObject {
  int32_t x, y, width, height;
  qvImage image;
  int32_t src_x, src_y;
  const qvClipRegion *clip;
};

// Touching edges do not collide.
bool layer_rects_collide(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                         int32_t h2);
// 1 when the two overlap in at least one pixel solid in both, else 0 (also
// when a plane cannot be locked). Every read stays inside both planes.
int32_t layer_pixel_collision(const qvCollisionObject &a, const qvCollisionObject &b);
// The layer as the compositor shows it: its shown rectangle cut to its
// clip region, its current images. 0, ERR_WRONGUSAGE (NOOBJECT, no images).
int32_t layer_collision_object(qvVmState *L, qvLayer *layer, qvCollisionObject *out);
// Whether the output-picture point falls on the layer's shown rectangle
// and its clip region, and with `pixel_exact` on one of its solid pixels.
bool layer_point_hits(qvVmState *L, qvLayer *layer, int32_t x, int32_t y, bool pixel_exact);
