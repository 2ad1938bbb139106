// The cross-fade's private block, which its tests and benchmarks look
// into, and its layer-mode preparation.
#pragma once

#include <cstdint>

#include "fx/effects/warp_blend.h"

struct qvTransition;

struct qvCrossfadeState {
  int32_t level;             // 0..255, raised by the step each frame
  int32_t hardware;          // the adapter fades
  int32_t start_x, start_y;  // layer mode, adapter path: where the placement was
  qvBitmap *work_rgb;
  qvBitmap *composed;  // adapter path: the new image over the old picture
  qvBitmap *work_palette_pixels;
  qvBitmap *opacity;  // layer mode, RGB placement
  int32_t snapshot_count;
  qvFxLayerItem *snapshot;      // the layers under it when the path was chosen
  qvFxLayerItem *snapshot_now;  // the same taken again each frame
};

// The layer-mode preparation: the image copied into the work set and, for
// an RGB placement, the image's opacity plane made. 0 or ERR_MEM.
int32_t fx_crossfade_prepare_layer(qvTransition *t);
