#include "fx/fx_draw.h"

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/draw_image.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "fx/transition.h"

namespace {

qvFxRectHook rect_hook;

void draw_direct(qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  fx_draw_rect(t, t->image, sx, sy, t->x + sx, t->y + sy, width, height, img_pen(t->image));
}

}  // namespace

// The one place the transitions hand a rectangle to the draw-picture
// routine.
void fx_draw_rect(qvTransition *t, const qvImage &image, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t pen) {
  qvDrawImage d{};
  d.src = image;
  d.src_x = sx;
  d.src_y = sy;
  if (t->target_bitmap != nullptr) d.dst = *t->target_bitmap;
  d.dst.width = t->display_width;
  d.dst.height = t->display_height;
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.flags = t->draw_flags;
  d.transparent_pen = pen;
  d.palette_mode = -1;
  d.pen = -1;
  d.dither_mode = -1;
  const qvBGPic *shown = disp_globals().output;
  d.clip = shown != nullptr ? shown->clip : nullptr;
  disp_draw_image(d);
}

void fx_set_rect_hook(qvFxRectHook hook) { rect_hook = hook; }

void fx_begin_frame(qvTransition *t) {
  if (t->layer == nullptr) return;
  t->layer->hidden = 0;
  t->layer->deferred = 0;
}

void fx_copy_rect(qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  if (rect_hook != nullptr) rect_hook(t, sx, sy, width, height);
  if (width <= 0 || height <= 0) return;
  draw_direct(t, sx, sy, width, height);
}

int32_t fx_end_frame(qvTransition *t) {
  int32_t rc = 0;
  qvDisplay *display = disp_globals().current;
  if (t->silent == 0 && display != nullptr && t->target_bitmap == nullptr) {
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
