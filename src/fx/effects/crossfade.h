// The cross-fade (effect 115): the old picture blended over the new image
// at a falling opacity in equal steps. In layer mode the layer's opacity
// (or, for palette pixels, its transparency) rises while the compositor
// shows it. When a display adapter can fade composed images itself and
// nothing on the display can interfere, every frame draws the composed
// image and leaves the fade to the adapter.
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

int32_t fx_render_crossfade(qvTransition *t, int32_t *done);
void fx_free_crossfade(qvTransition *t, int32_t completed);
