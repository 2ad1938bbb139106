// The layer compositor: rebuilds any rectangle of a background picture
// from the picture itself and its layer stack (shadow, border and content
// of every visible layer, bottom up). The single place where layers
// become pixels; every layer change ends in layer_refresh,
// layer_refresh_rect or layer_compose_rect for the damaged rectangle.
// layer_compose_rect and layer_refresh_display_rect are declared with the
// display's refresh (display_refresh.h).
//
// Main thread only. The caches (filtered copy, border and shadow images)
// live in the placement records and are rebuilt lazily.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvBGPic;
struct qvBitmap;
struct qvClipRegion;
struct qvLayer;
struct qvLayerExtra;
struct qvVmState;

// Flags of layer_compose_rect beyond the display's (4, 8, 16).
enum : int32_t {
  LAYER_COMPOSE_NO_SPRITES = 1,
  LAYER_COMPOSE_NO_LAYERS = 2,
  LAYER_COMPOSE_BACKGROUND_ONLY = 32,
  // Every layer over the whole rectangle in turn, the stack walked: the
  // plain way the single pass over bands is checked against.
  LAYER_COMPOSE_PER_LAYER = 64,
};

// What a layer draws (layer_get_images): the image is borrowed (its
// planes and palette stay its holder's), with the pen drawn see-through.
struct qvLayerImageSet {
  qvImage image;
  bool filtered;  // the filtered copy (already cut to a part)
};
// The image's transparent pen, -1 for none.
inline int32_t layer_image_pen(const qvImage &image) { return image.has_transparent_pen ? image.transparent_pen : -1; }
// Sets it from a pen, -1 (or any value outside the pens) for none.
inline void layer_set_image_pen(qvImage *image, int32_t pen) {
  image->has_transparent_pen = pen >= 0 && pen <= 255;
  image->transparent_pen = static_cast<uint8_t>(image->has_transparent_pen ? pen : 0);
}
enum : int32_t {
  LAYER_IMAGES_FILTERED = 1,
  LAYER_IMAGES_TRANSFORMED = 2,
};
// 0 or ERR_WRONGUSAGE for a kind without images (or an object gone).
int32_t layer_get_images(qvVmState *L, qvLayer *layer, qvLayerExtra *p, int32_t frame, int32_t which,
                         qvLayerImageSet *out);

// Recomposes the layer's bounds (fast: the direct path when the layer is
// opaque, unmasked and uncovered). The layer's box is taken again for the
// box index (layer_index.h).
int32_t layer_refresh(qvVmState *L, qvLayer *layer, bool fast);
// Shown at once while the display is the output; collected on the
// display's dirty list while its picture is selected; else nothing. The
// change behind it may be any, so the box index is dropped.
int32_t layer_refresh_rect(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height);
// The same for a change the box index was told of, which keeps it.
int32_t layer_refresh_tracked_rect(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height);
// The box everything the layer draws lies in (content, border and shadow),
// told from what it already knows: false when its filtered copy or border
// is still to be made, since making them may change the box. Nothing is
// made here.
bool layer_reach(const qvLayer *layer, const qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
// Content, border and shadow rectangles united.
void layer_get_bounds(qvVmState *L, qvLayer *layer, qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width,
                      int32_t *height);
void layer_border_rect(const qvLayer *layer, const qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width,
                       int32_t *height);
void layer_shadow_rect(const qvLayer *layer, const qvLayerExtra *p, int32_t *x, int32_t *y, int32_t *width,
                       int32_t *height);
// No visible layer above has a content rectangle strictly overlapping.
bool layer_is_unobscured(const qvBGPic *pic, const qvLayer *layer);
// Bits 1 shadow, 2 border, 4 filtered copies; every distinct placement.
void layer_drop_effect_caches(qvLayer *layer, int32_t which);

// Rectangle utilities. Inclusive corners overlap when touching; position
// and size overlap only strictly. Edges are summed in 64 bits: a rectangle
// may reach past the int32 range, and a result that does not fit is cut to
// it (layer_clamp32).
inline int32_t layer_clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
inline bool layer_boxes_overlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t X1, int32_t Y1, int32_t X2,
                                int32_t Y2) {
  return X2 >= x1 && y2 >= Y1 && x2 >= X1 && Y2 >= y1;
}
bool layer_rects_overlap(int32_t x, int32_t y, int32_t w, int32_t h, int32_t X, int32_t Y, int32_t W, int32_t H);
// Cuts (x, y, w, h) to (X, Y, W, H); an empty result has w or h <= 0.
void layer_clip_rect(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t *x, int32_t *y, int32_t *w, int32_t *h);
void layer_rect_union(int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t X, int32_t Y, int32_t W, int32_t H);
void layer_clip_to_region(const qvClipRegion *region, int32_t *x, int32_t *y, int32_t *sx, int32_t *sy, int32_t *w,
                          int32_t *h);
