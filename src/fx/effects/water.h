// The water effects' private block, which their tests and benchmarks look
// into, and their layer-mode preparation.
#pragma once

#include <cstdint>

#include "gfx/filters/displace.h"

struct qvTransition;

struct qvWaterState {
  qvBitmap *work_rgb;  // direct mode: each rippled frame
  qvBitmap *opacity;   // layer mode, RGB placement
  int32_t count;       // frames drawn
  qvRippleJob ripple;  // owns its distance and sine tables
};

// The layer-mode preparation: the image's opacity plane. 0 or ERR_MEM.
int32_t fx_water_prepare_layer(qvTransition *t);
