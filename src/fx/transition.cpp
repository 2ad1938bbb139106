#include "fx/transition.h"

#include "fx/fx_draw.h"

#include <cstdlib>
#include <utility>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_position.h"
#include "display/window/display_geometry.h"
#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/fx_lock.h"
#include "fx/layer_mode.h"
#include "platform/os/os_thread.h"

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

void fx_free_sources(qvTransition *t) {
  qvImage &i = t->image;
  if (t->owns_source != 0 && i.rgb != nullptr) bmp_free_rgb(i.rgb);
  if (t->owns_mask != 0 && i.mask != nullptr) bmp_free_mask(i.mask);
  if (t->owns_alpha != 0 && i.alpha != nullptr) bmp_free_alpha(i.alpha);
  if (t->owns_palette_pixels != 0 && i.pixels != nullptr) bmp_free_palette(i.pixels);
  if (t->owns_palette != 0 || i.owns_palette) os_free(i.palette);
  i.rgb = i.mask = i.alpha = i.pixels = nullptr;
  i.palette = nullptr;
  i.owns_palette = false;
  t->owns_source = t->owns_mask = t->owns_alpha = t->owns_palette_pixels = t->owns_palette = 0;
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

namespace {

// The crop of the placement taken back; the images swapped back too when
// the crop replaced them.
void undo_crop(qvTransition *t, bool swap_images) {
  qvLayerExtra *p = t->layer->shown;
  p->x -= t->crop_x;
  p->y -= t->crop_y;
  p->width = t->saved_layer_width;
  p->height = t->saved_layer_height;
  if (swap_images && t->crop_images != 0) {
    std::swap(p->image.rgb, t->image.rgb);
    std::swap(p->image.mask, t->image.mask);
    std::swap(p->image.alpha, t->image.alpha);
    // Only an image of the placement's own size is ever cut.
    p->image.width = p->width;
    p->image.height = p->height;
  }
  fx_drop_layer_caches(t);
  t->crop_undone = 1;
}

// The work set goes and the layer is as it was before the effect (or
// removed, or ready for the restarted command).
void restore_prepared_layer(qvTransition *t) {
  qvLayer *layer = t->layer;
  fx_free_layer_cache_sets(layer);
  if (t->transparency_changed != 0) layer->transparency = t->saved_transparency;
  if (layer->type == LAYER_VIDEO || layer->type == LAYER_BRUSHPART || layer->type == LAYER_BGPICPART) {
    layer->shown->partx = t->saved_source_x;
    layer->shown->party = t->saved_source_y;
  } else if (t->cropped != 0 && t->crop_undone == 0) {
    undo_crop(t, false);
  }
  // A layer drawn through a transformed or rescaled copy gets its copy
  // back: the work set took that copy's place.
  const bool transformed = layer->shown != layer->base;
  if (t->bgpicemu != 0) layer->fx_busy = 0;
  if (t->remove_layer != 0) {
    layer_remove(t->vm, layer, false, nullptr, nullptr, true);
    t->layer = nullptr;
  } else if (t->reposition_layer != 0) {
    layer->hidden = 1;
    layer_set_position(t->vm, layer, nullptr, KEEPPOSITION, KEEPPOSITION, 0, nullptr);
    layer_retransform(t->vm, layer);
    layer->hidden = t->kind == FXKIND_LAYER ? 1 : 0;
    layer_set_position(t->vm, layer, nullptr, KEEPPOSITION, KEEPPOSITION, 0, nullptr);
  } else if (transformed) {
    layer_retransform(t->vm, layer);
  }
  t->layer_prepared = 0;
}

}  // namespace

void fx_restore_layer(qvTransition *t) {
  if (t->layer == nullptr) return;
  if (t->layer_prepared != 0) {
    restore_prepared_layer(t);
    return;
  }
  if (t->cropped != 0 && t->crop_undone == 0) undo_crop(t, true);
}

void fx_free_transition(qvTransition *t, int32_t completed) {
  if (t == nullptr) return;
  fx_restore_layer(t);
  fx_unlock_object(t);
  if (t->layer != nullptr && completed == 0 && t->finished == 0 && t->kind == FXKIND_LAYER) t->layer->hidden = 1;
  if (t->private_data != nullptr) {
    if (t->free_private != nullptr) t->free_private(t, completed);
    std::free(t->private_data);
    t->private_data = nullptr;
  }
  fx_free_sources(t);
  img_free(&t->old_image);
  img_free(&t->bg_old);
  fx_free_draw_scratch();
  if (t->work_mask != nullptr) bmp_free_mask(t->work_mask);
  if (t->work_alpha != nullptr) bmp_free_alpha(t->work_alpha);
  t->work_mask = t->work_alpha = nullptr;
  if (t->layer != nullptr) {
    if (t->reverse != 0) fx_drop_layer_caches(t);
    t->layer->fx_shadow_level = 0;
    t->layer->fx_border_level = 0;
    t->layer->fx_native_border = 0;
    if (completed == 0 && t->vm != nullptr) layer_refresh(t->vm, t->layer, false);
  }
  std::free(t);
}
