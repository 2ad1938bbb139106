// What the transition benchmarks share: a record of an effect over a
// borrowed image, drawing into an explicit target through the off-screen
// display, as the transitions do without a window.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "display/pictures/draw_image.h"
#include "fx/effect_table.h"
#include "fx/transition.h"

// A record of the effect at its normal speed, initialised (state 0); the
// image is borrowed: clear `image` (and any borrowed old picture) before
// fx_free_transition.
inline qvTransition *bench_fx_record(int32_t effect, const qvImage &image, qvImage *target) {
  auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
  t->effect = effect;
  t->step = t->speed = FX_NORMALSPEED;
  t->renderer = fx_effect_renderer(effect);
  t->free_private = fx_effect(effect)->free_private;
  t->image = image;
  t->target_bitmap = target;
  t->display_width = target->width;
  t->display_height = target->height;
  t->draw_flags = DRAWF_OFFSCREEN | DRAWF_NOSPRITES | DRAWF_NOCLIPREGION;
  return t;
}
