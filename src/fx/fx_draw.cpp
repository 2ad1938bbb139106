#include "fx/fx_draw.h"

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/draw_image.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "fx/layer_mode.h"
#include "fx/transition.h"

namespace {

qvFxRectHook rect_hook;

// The one place the transitions hand a rectangle to the draw-picture
// routine.
void draw_direct(qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  qvDrawImage d{};
  d.src = t->image;
  d.src_x = sx;
  d.src_y = sy;
  if (t->target_bitmap != nullptr) d.dst = *t->target_bitmap;
  d.dst.width = t->display_width;
  d.dst.height = t->display_height;
  d.x = t->x + sx;
  d.y = t->y + sy;
  d.width = width;
  d.height = height;
  d.flags = t->draw_flags;
  d.transparent_pen = img_pen(t->image);
  d.palette_mode = -1;
  d.pen = -1;
  d.dither_mode = -1;
  const qvBGPic *shown = disp_globals().output;
  d.clip = shown != nullptr ? shown->clip : nullptr;
  disp_draw_image(d);
}

}  // namespace

void fx_set_rect_hook(qvFxRectHook hook) { rect_hook = hook; }

void fx_begin_frame(qvTransition *t) {
  if (t->layer == nullptr) return;
  t->layer->hidden = 0;
  t->layer->deferred = 0;
}

void fx_copy_rect(qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  if (rect_hook != nullptr) rect_hook(t, sx, sy, width, height);
  if (width <= 0 || height <= 0) return;
  if (t->layer_mode != 0 && t->layer != nullptr) {
    fx_layer_blit(t->image, sx, sy, fx_work_set(t), sx, sy, width, height, t, fx_copy_mode(t));
    return;
  }
  draw_direct(t, sx, sy, width, height);
}

uint32_t fx_copy_mode(const qvTransition *t) {
  uint32_t mode = t->reverse != 0 ? uint32_t{FXBLIT_COVERAGE} : 0u;
  if (t->silent != 0 || t->layer_effects != 0 || t->back_buffer_only != 0) mode |= FXBLIT_NO_PRESENT;
  return mode;
}

int32_t fx_end_frame(qvTransition *t) {
  int32_t rc = 0;
  qvDisplay *display = disp_globals().current;
  const bool layer_mode = t->layer_mode != 0 && t->layer != nullptr;
  if (t->silent == 0 && display != nullptr && layer_mode) {
    if (t->layer_effects != 0 || t->back_buffer_only != 0) {
      rc = fx_layer_present(t, fx_work_set(t), 0, 0, t->x, t->y, t->image.width, t->image.height, FXBLIT_BACK_BUFFER);
    } else if (t->present_full != 0 && display->bgpic != nullptr) {
      rc = gfx_blit_to_display(display->pic2.rgb, 0, 0, display, 0, 0, t->display_width, t->display_height,
                               display->pic2.pixels, display->bgpic->palette, GFX_BLIT_WHOLE_WHEN_SCALED);
    }
  } else if (t->silent == 0 && display != nullptr && t->target_bitmap == nullptr) {
    if (t->back_buffer_only != 0 && t->present_full == 0) {
      rc = gfx_refresh_display_rect(t->vm, t->x, t->y, display, t->x, t->y, t->image.width, t->image.height);
    } else if (t->present_full != 0) {
      const uint32_t *palette = display->bgpic != nullptr ? display->bgpic->shown->palette : nullptr;
      rc = gfx_blit_to_display(display->back.rgb, 0, 0, display, 0, 0, t->display_width, t->display_height,
                               display->back.pixels, palette, 0);
    }
  }
  ++t->frame;
  return rc;
}
