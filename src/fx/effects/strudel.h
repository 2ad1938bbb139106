// STRUDEL (138): the old picture and the new image twisted together in a
// whirl that winds up to a full turn half-way and unwinds again while the
// mix moves from the old picture to the new image.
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

int32_t fx_render_strudel(qvTransition *t, int32_t *done);
void fx_free_strudel(qvTransition *t, int32_t completed);
