// The layers library's anim layers: the blank content of CreateLayer (one
// image, or the frames of a new anim that only layers hold), the frames of
// an anim layer's anim (ModifyLayerFrames) and the anim layer a NEXTFRAME
// entry of a move queue inserts.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvLayer;
struct qvVmState;

// CreateLayer's options.
struct qvBlankOptions {
  bool alpha = false, mask = false, clear = false;
  uint32_t color = 0;
  int32_t frames = 0;
};

// The content images of a blank layer: colour, with a mask or an alpha
// channel all visible, or all transparent when cleared. 0,
// ERR_BADDIMENSIONS, ERR_BITMAP, ERR_ALLOCMASK or ERR_ALLOCALPHA.
int32_t layers_blank_images(int32_t width, int32_t height, const qvBlankOptions &options, qvImage *out);

// CreateLayer with frames: a new anim (automatic id, kept for layers) of
// `options.frames` blank frames, shown by a new layer at (x, y) from its
// frame 1. On failure nothing is left: no frame, no anim, no layer.
int32_t layers_create_anim_layer(qvVmState *L, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const qvBlankOptions &options);
// Test seam: making frame `frame` (from 1) fails as a bitmap allocation
// does (0: none). It sits beside the loop it breaks because a real
// allocation failure in the middle of a run cannot be arranged from
// outside; unset, it costs one compare a frame.
void layers_blank_frames_fail_at(int32_t frame);

// ModifyLayerFrames on the layer: its anim made the layer's own first,
// then `count` frames inserted (or removed) at `position`. The layer keeps
// the frame it shows when that frame stays, else shows frame 1 again.
int32_t layers_modify_anim_frames(qvVmState *L, qvLayer *layer, int32_t count, int32_t position);

// A NEXTFRAME entry for an anim no layer shows: a new top layer at (x, y)
// (resolved against the anim's size) showing frame `extra` (1-based; -1
// the last; 0 the second, or the first of a one-frame anim), not drawn.
// 0, ERR_ANIMFRAME or the lookup's error.
int32_t layers_insert_next_frame(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t extra, qvLayer **out);
