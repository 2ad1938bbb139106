// The image of a layer as a transition reveals it: what the compositor
// would draw for it, cut to the part the layer shows.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvImage;
struct qvLayer;
struct qvTransition;

// The layer's image set for a transition (RGB or palette pixels, mask,
// alpha, palette, depth and pen, size) into the record's `image`, with the
// ownership flags of what was made for it: the part a BRUSHPART, BGPICPART
// or VIDEO layer shows, or the whole rendered image. 0 or an error code.
int32_t fx_fetch_layer_image(qvTransition *t, qvLayer *layer);
// A TEXTOUT layer shown up to one of its text frames (not the whole text).
bool fx_layer_at_text_frame(const qvLayer *layer);
// The box of what such a layer's image shows (its mask or alpha); false
// when nothing shows.
bool fx_text_frame_bounds(const qvImage &image, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
