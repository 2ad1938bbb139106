// The water effects (134-137): the old picture and the new image blend
// through concentric ripples from the centre that swell and die down; the
// last frame shows the new image undisturbed. The ids differ only in the
// wavelength.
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

int32_t fx_render_water(qvTransition *t, int32_t *done);
void fx_free_water(qvTransition *t, int32_t completed);
