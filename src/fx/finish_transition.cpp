// The end of a run and of its record: what happens to the layer by the
// run's kind once the last frame is drawn (or the run was broken off), the
// layer put back as it was before the effect, the record freed with what
// it owns, and the capture of the composed picture under a box that
// flattening and the old picture need.
#include "fx/finish_transition.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_position.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_geometry.h"
#include "display/window/display_refresh.h"
#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/fx_lock.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "platform/os/os_thread.h"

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
  if (layer_kind_has(layer->type, LAYER_TRAIT_PART_OFFSET)) {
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

void fx_finish_transition(qvTransition *t, int32_t completed) {
  fx_restore_layer(t);
  fx_unlock_object(t);
  qvLayer *layer = t->layer;
  if (layer != nullptr) {
    const bool bordered = completed != 0 && layer->border.border != 0;
    if (t->kind == FXKIND_HIDELAYER) layer->hidden = 1;
    if (t->kind == FXKIND_REMOVELAYER) {
      if (bordered) {
        layer->fx_border_level = 0;
        layer->hidden = 1;
        layer_refresh(t->vm, layer, false);
      }
      layer_remove(t->vm, layer, false, nullptr, nullptr, true);
      t->layer = nullptr;
    } else if (bordered && (t->kind == FXKIND_LAYER || t->kind == FXKIND_HIDELAYER)) {
      if (t->kind == FXKIND_HIDELAYER) layer->fx_border_level = 0;
      int32_t x = 0, y = 0, w = 0, h = 0;
      layer_get_bounds(t->vm, layer, layer->shown, &x, &y, &w, &h);
      if (t->borderfx != 0) {
        // The border drawn without the effect may reach further.
        layer_drop_effect_caches(layer, 2);
        int32_t x2 = 0, y2 = 0, w2 = 0, h2 = 0;
        layer_get_bounds(t->vm, layer, layer->shown, &x2, &y2, &w2, &h2);
        const int32_t right = std::max(x + w, x2 + w2), bottom = std::max(y + h, y2 + h2);
        x = std::min(x, x2);
        y = std::min(y, y2);
        w = right - x;
        h = bottom - y;
      }
      layer_refresh_rect(t->vm, x, y, w, h);
    }
  }
  t->finished = 1;
}

int32_t fx_capture_background(qvTransition *t, qvImage *destination, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  qvDisplay *display = disp_globals().current;
  qvBGPic *pic = display != nullptr ? display->bgpic : nullptr;
  if (pic == nullptr) return 0;
  const qvImage &shown = *pic->shown;
  const bool palette = img_is_palette(*destination);
  qvImage scratch{};
  scratch.width = shown.width;
  scratch.height = shown.height;
  scratch.depth = palette ? pic->depth : 24;
  scratch.palette = palette ? pic->palette : nullptr;
  qvBitmap *plane = nullptr;
  if (int32_t rc = fx_alloc_rgb_or_palette(shown.width, shown.height, palette, &plane)) return rc;
  (palette ? scratch.pixels : scratch.rgb) = plane;
  // A box reaching past the picture's top or left keeps its place in the
  // destination.
  int32_t dx = 0, dy = 0;
  if (x < 0) {
    dx = -x;
    width += x;
    x = 0;
  }
  if (y < 0) {
    dy = -y;
    height += y;
    y = 0;
  }
  width = std::min(width, shown.width - x);
  height = std::min(height, shown.height - y);
  int32_t rc = 0;
  if (width > 0 && height > 0) {
    rc = layer_compose_rect(t->vm, display, pic, &scratch, x, y, width, height, LAYER_COMPOSE_NO_SPRITES);
    if (rc == 0) img_blit_colour(scratch, x, y, *destination, dx, dy, width, height);
  }
  scratch.palette = nullptr;
  img_free(&scratch);
  return rc;
}
