// STRUDEL's private block, which its tests and benchmarks look into, and
// its layer-mode preparation.
#pragma once

#include <cstdint>

#include "gfx/filters/displace.h"

struct qvTransition;

struct qvStrudelState {
  qvBitmap *scratch_rgb;  // direct mode: each whirled frame
  qvBitmap *opacity;      // layer mode, RGB placement
  int32_t counter;        // 0..720
  qvSwirlJob map;         // owns its sine and cosine tables
};

// The layer-mode preparation: the image's opacity plane. 0 or ERR_MEM.
int32_t fx_strudel_prepare_layer(qvTransition *t);
