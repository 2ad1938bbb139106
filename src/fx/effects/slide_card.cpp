#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"
#include "fx/layer_work.h"

namespace {

enum : int32_t { SLIDELEFT = 101, SLIDERIGHT = 102, SLIDETOP = 103, CARDTOP = 111 };

struct Slide {
  int32_t counter;         // progress in pixels
  int32_t last_x, last_y;  // where the old picture was drawn last
};

struct Card {
  int32_t counter;
};

// Slow steps are capped so that a slide or card never jumps.
constexpr int32_t kMaxStep = 30;

// The counter a call draws: its own in a frame, the one of `frame` frames
// in a jump.
int32_t counter_of(qvTransition *t, int32_t *counter) {
  if (t->state == 2) *counter = t->step * t->frame;
  return *counter;
}

}  // namespace

int32_t fx_render_slide(qvTransition *t, int32_t *done) {
  const int32_t w = t->image.width, h = t->image.height;
  const bool across = t->effect == SLIDELEFT || t->effect == SLIDERIGHT;
  const int32_t f = across ? w : h;
  if (t->state == 0) {
    Slide *s = nullptr;
    if (int32_t rc = fx_new_block(t, &s)) return rc;
    if (t->parameter == FX_RANDOMPARAMETER) t->parameter = 0;
    t->step = std::clamp(fx_step_size(t->step, f, 60, 30, 120), 1, kMaxStep);
    s->counter = t->step;
    t->frames = fx_frame_count(2 * f - t->step, t->step, 0);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Slide &s = fx_block<Slide>(t);
  const int32_t step = t->step;
  return fx_draw_frame_or_jump(t, [&] {
    int32_t c = counter_of(t, &s.counter);
    const bool last = c >= 2 * f;
    if (last) {
      c = s.counter = 2 * f;
      *done = 1;
    }
    // Where the moving picture lies and how much of it is still inside.
    int32_t ox = 0, oy = 0, inside_w = w, inside_h = h;
    switch (t->effect) {
      case SLIDELEFT:
        ox = c <= w ? c : 2 * w - c;
        inside_w = w - ox;
        break;
      case SLIDERIGHT:
        ox = c <= w ? -c : c - 2 * w;
        if (c <= w) inside_w = w - c;
        break;
      case SLIDETOP:
        oy = c <= h ? c : 2 * h - c;
        inside_h = h - oy;
        break;
      default:
        oy = c <= h ? -c : c - 2 * h;
        if (c <= h) inside_h = h - c;
        break;
    }
    const bool first_half = c <= f;
    fx_refresh_emulated(t, first_half ? 3 : 2);
    const uint32_t colour = static_cast<uint32_t>(t->parameter);
    const int32_t pen = fx_fill_pen(first_half ? t->old_image : t->image, colour);
    const int32_t mode = fx_blit_mode(t);
    if (t->state == 2) fx_fill_rect(t, 0, 0, w, h, colour, pen, 8);
    if (last) {
      fx_draw_picture(t, t->image, 0, 0, w, h, 0, 0, mode);
    } else if (first_half) {
      // The strip the old picture uncovered since the last frame.
      if (t->state == 1) {
        switch (t->effect) {
          case SLIDELEFT:
            fx_fill_rect(t, s.last_x, s.last_y, step, h, colour, pen, mode);
            break;
          case SLIDERIGHT:
            fx_fill_rect(t, w - c, 0, step, h, colour, pen, mode);
            break;
          case SLIDETOP:
            fx_fill_rect(t, s.last_x, s.last_y, w, step, colour, pen, mode);
            break;
          default:
            fx_fill_rect(t, 0, h - c, w, step, colour, pen, mode);
            break;
        }
      }
      if (inside_w > 0 && inside_h > 0) fx_draw_picture(t, t->old_image, 0, 0, w, h, ox, oy, mode);
    } else if (inside_w > 0 && inside_h > 0) {
      // The image slides over the coloured area: no fill.
      fx_draw_picture(t, t->image, 0, 0, w, h, ox, oy, mode);
    }
    s.last_x = ox;
    s.last_y = oy;
    s.counter = c + step;
    return 0;
  });
}

int32_t fx_render_card(qvTransition *t, int32_t *done) {
  const int32_t w = t->image.width, h = t->image.height;
  if (t->state == 0) {
    Card *card = nullptr;
    if (int32_t rc = fx_new_block(t, &card)) return rc;
    // The step is measured on the larger side, the distance is the height.
    t->step = std::clamp(fx_step_size(t->step, std::max(w, h), 60, 30, 120), 1, kMaxStep);
    card->counter = t->step;
    t->frames = fx_frame_count(h - t->step, t->step, 0);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Card &card = fx_block<Card>(t);
  return fx_draw_frame_or_jump(t, [&] {
    int32_t c = counter_of(t, &card.counter);
    if (c >= h) {
      c = card.counter = h;
      *done = 1;
    }
    // An upper band of u rows from row s1 of one picture, and the rest from
    // row s2 of the other below it. The bands turn at the rounded-up half:
    // on an odd height the turned bands at the lower half would start one
    // row outside their picture and leave the row at the split undrawn.
    const int32_t h2 = h - h / 2;
    const qvImage *upper = &t->image, *lower = &t->old_image;
    int32_t s1 = 0, u = 0, s2 = 0, b = 0;
    if (t->effect == CARDTOP) {
      u = c;
      b = h - c;
      s1 = c < h2 ? c : h - c;
      s2 = c < h2 ? 0 : 2 * c - h;
    } else {
      std::swap(upper, lower);
      u = h - c;
      b = c;
      s1 = c < h2 ? c : h - c;
      s2 = c < h2 ? h - 2 * c : 0;
    }
    fx_refresh_emulated(t, 3);
    const int32_t mode = fx_blit_mode(t);
    fx_draw_picture(t, *upper, 0, s1, w, u, 0, 0, mode);
    fx_draw_picture(t, *lower, 0, s2, w, b, 0, u, mode);
    card.counter += t->step;
    return 0;
  });
}
