// The record's shared arithmetic (the step and frame count every renderer
// derives from its speed) and the crop of a layer's placement a run takes
// and gives back.
#include "fx/transition.h"

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"

int32_t fx_step_size(int32_t speed, int32_t size, int32_t normal, int32_t fast, int32_t slow) {
  int32_t divisor = 0;
  switch (speed) {
    case FX_NORMALSPEED:
      divisor = normal;
      break;
    case FX_FASTSPEED:
      divisor = fast;
      break;
    case FX_SLOWSPEED:
      divisor = slow;
      break;
    default:
      return speed > 0 ? speed : 1;
  }
  const int32_t step = divisor > 0 ? size / divisor : 1;
  return step < 1 ? 1 : step;
}

int32_t fx_frame_count(int32_t distance, int32_t step, int32_t no_extra) {
  if (distance <= 0) return 1;
  if (step < 1) step = 1;  // a zero step would never arrive
  const int32_t frames = distance / step + (distance % step != 0 ? 1 : 0);
  return no_extra != 0 ? frames : frames + 1;
}

void fx_drop_layer_caches(qvTransition *t) {
  if (t->layer == nullptr) return;
  layer_drop_effect_caches(t->layer, (t->borderfx != 0 || t->cropped != 0) ? (1 | 2 | 4) : (1 | 4));
}

void fx_crop_layer_placement(qvTransition *t) {
  qvLayerExtra *p = t->layer->shown;
  t->x += t->crop_x;
  t->y += t->crop_y;
  t->saved_layer_width = p->width;
  t->saved_layer_height = p->height;
  p->x += t->crop_x;
  p->y += t->crop_y;
  p->width = t->image.width;
  p->height = t->image.height;
  // From now on there is a crop to take back.
  t->crop_undone = 0;
}
