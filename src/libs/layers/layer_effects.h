// The effect images of layers: the filtered copy, the border image drawn
// around a layer's content and the blurred shadow mask, all cached in the
// placement record by the compositor, which asks for them through the layer
// services (the program's wiring puts these builders there); and the
// installation of the draw tags' filter parser while the layers library is
// loaded.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvBitmap;
struct qvDisplayOptions;
struct qvLayer;
struct qvLayerExtra;
struct qvVmState;

// How far the left edge of a width x height rectangle grown by `size` on
// every side lies from the rectangle's own left edge once both are
// transformed about their common centre by the options' matrix: the border
// thickness the transform makes of `size`.
int32_t layer_calc_margin(const qvDisplayOptions &options, int32_t width, int32_t height, int32_t size);

// The border image of the placement by the image method: the content's
// shape (the filtered and transformed images) grown by the border
// thickness, at the border colour's opacity, moved by the layer's geometry
// filters; fills the placement's border fields. 0 or ERR_MEM.
int32_t layer_make_border(qvVmState *L, qvLayer *layer, qvLayerExtra *p);

// An 8-bit shadow mask of (width + 2r) x (height + 2r), r = int(radius),
// from a shape that is an alpha channel, a mask or (anything else) the whole
// rectangle, blurred with the radius and sigma at the opacity; NULL when
// memory runs out.
qvBitmap *layer_make_shadow_mask(qvBitmap *shape, int32_t width, int32_t height, double radius, double sigma,
                                 int32_t opacity);

// The filtered copy of the placement (its geometry filters applied to the
// transformed images) into p's flt image: 0 or an error code.
int32_t layer_make_filtered(qvVmState *L, qvLayer *layer, qvLayerExtra *p);
