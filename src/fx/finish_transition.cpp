// The end of a run that reached its last frame (or was broken off) before
// the record is freed: what happens to the layer by the run's kind, and the
// capture of the composed picture under a box that flattening and the old
// picture need.
#include <algorithm>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "fx/fx_alloc.h"
#include "fx/fx_lock.h"
#include "fx/transition.h"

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
