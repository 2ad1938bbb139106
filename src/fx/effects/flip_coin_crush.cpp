/*
 * Draws transitions whose frames are whole pictures rescaled to rectangles worked out from one
 * pixel counter. A call with state 0 has to come first: it allocates the private block, settles
 * the step and sets the frame count. State 1 then draws the counter's frame and moves the counter
 * on by a step, while state 2 derives the counter from the frame number. The flip-coin also keeps
 * its last rectangle, so that fill_uncovered can colour what the shrinking picture left before
 * draw_into draws the new one.
 */
#include "fx/effects/effects.h"

#include <algorithm>
#include <cstdlib>

#include "fx/effects/renderer_block.h"
#include "fx/layer_work.h"

namespace {

// The flip-coin's private block.
struct qvFlipCoinState {
  int32_t counter;  // progress in pixels
  // The rectangle the picture took at the last frame of the first half.
  int32_t last_x, last_y, last_width, last_height;
};

// 123 has no name here: fx_render_crush handles it in its default case, growing the image from the
// bottom edge.
enum : int32_t {
  CRUSHLEFT = 120,
  CRUSHRIGHT = 121,
  CRUSHTOP = 122,
  VFLIPCOIN = 124,
  VLOWFLIPCOIN = 125,
  HFLIPCOIN = 126,
  HLOWFLIPCOIN = 127,
};

struct Crush {
  int32_t counter;
};

struct Rect {
  int32_t x, y, w, h;
};

// The strips the turning picture uncovered since the last frame, each one
// line into the new rectangle, which the picture then covers.
void fill_uncovered(qvTransition *t, const qvFlipCoinState &f, const Rect &r, uint32_t colour, int32_t pen,
                    int32_t mode) {
  switch (t->effect) {
    case VFLIPCOIN:
      // With 200 rows shrinking to 170, r.y is 15: this strip fills rows 0 to 15 and the next one
      // rows 184 to 199.
      fx_fill_rect(t, f.last_x, f.last_y, f.last_width, r.y - f.last_y + 1, colour, pen, mode);
      fx_fill_rect(t, f.last_x, r.y + r.h - 1, f.last_width, f.last_y + f.last_height - (r.y + r.h) + 1, colour, pen,
                   mode);
      break;
    case VLOWFLIPCOIN:
      // The bottom edge stays put, so one strip is enough: going from 170 to 140 of 200 rows fills
      // rows 30 to 59.
      fx_fill_rect(t, 0, f.last_y, f.last_width, f.last_height - r.h, colour, pen, mode);
      break;
    case HFLIPCOIN:
      fx_fill_rect(t, f.last_x, f.last_y, r.x - f.last_x + 1, f.last_height, colour, pen, mode);
      fx_fill_rect(t, r.x + r.w - 1, f.last_y, f.last_x + f.last_width - (r.x + r.w) + 1, f.last_height, colour, pen,
                   mode);
      break;
    default:
      fx_fill_rect(t, f.last_x, 0, f.last_width - r.w, f.last_height, colour, pen, mode);
      break;
  }
}

// The whole picture scaled to the rectangle.
int32_t draw_into(qvTransition *t, const qvImage &picture, const Rect &r, int32_t mode) {
  return fx_draw_scaled(t, picture, 0, 0, t->image.width, t->image.height, r.w, r.h, r.x, r.y, mode);
}

}  // namespace

int32_t fx_render_flipcoin(qvTransition *t, int32_t *done) {
  const int32_t w = t->image.width, h = t->image.height;
  const bool across = t->effect == HFLIPCOIN || t->effect == HLOWFLIPCOIN;
  const int32_t r = across ? w : h;
  if (t->state == 0) {
    qvFlipCoinState *f = nullptr;
    if (int32_t rc = fx_new_block(t, &f)) return rc;
    f->last_width = w;
    f->last_height = h;
    // A step below 1 would leave the counter standing still and the run would never finish.
    t->step = std::max(fx_step_size(t->step, r, 60, 30, 120), 1);
    if (t->parameter == FX_RANDOMPARAMETER) t->parameter = 0;
    f->counter = t->step;
    // The counter runs to 2 * r, r for each half, and the first frame already stands one step in.
    t->frames = fx_frame_count(2 * r - t->step, t->step, 0);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  auto &f = fx_block<qvFlipCoinState>(t);
  return fx_draw_frame_or_jump(t, [&] {
    if (t->state == 2) f.counter = t->step * t->frame;
    int32_t c = f.counter;
    if (c >= 2 * r) {
      *done = 1;
      c = 2 * r;  // the last frame shows the image at its own size
    }
    // Shrinks to the middle of the run and grows after it: with r = 200, c = 30 gives 170 and c =
    // 390 gives 190. At c = r the floor of 1 keeps a line to draw.
    const int32_t s = std::max(std::abs(r - c), 1);
    Rect rect{0, 0, w, h};
    switch (t->effect) {
      case VFLIPCOIN:
        rect = {0, (h - s) / 2, w, s};
        break;
      case VLOWFLIPCOIN:
        rect = {0, h - s, w, s};
        break;
      case HFLIPCOIN:
        rect = {(w - s) / 2, 0, s, h};
        break;
      default:
        rect = {w - s, 0, s, h};
        break;
    }
    const bool first_half = c <= r;
    // Bit 1 stands for the old picture and bit 2 for the image; the second half no longer draws
    // the old one.
    fx_refresh_emulated(t, first_half ? 3 : 2);
    const qvImage &picture = first_half ? t->old_image : t->image;
    const auto colour = static_cast<uint32_t>(t->parameter);
    const int32_t pen = fx_fill_pen(picture, colour);
    const int32_t mode = fx_blit_mode(t);
    // A jump can't rely on the last rectangle, so it colours the whole area first.
    if (t->state == 2) fx_fill_rect(t, 0, 0, w, h, colour, pen, 8);
    if (first_half) {
      // Must run before the last rectangle is overwritten below.
      if (t->state == 1) fill_uncovered(t, f, rect, colour, pen, mode);
      f.last_x = rect.x;
      f.last_y = rect.y;
      f.last_width = rect.w;
      f.last_height = rect.h;
    }
    if (int32_t rc = draw_into(t, picture, rect, mode)) return rc;
    f.counter += t->step;
    return 0;
  });
}

int32_t fx_render_crush(qvTransition *t, int32_t *done) {
  const int32_t w = t->image.width, h = t->image.height;
  const bool across = t->effect == CRUSHLEFT || t->effect == CRUSHRIGHT;
  const int32_t r = across ? w : h;
  if (t->state == 0) {
    Crush *c = nullptr;
    if (int32_t rc = fx_new_block(t, &c)) return rc;
    t->step = std::max(fx_step_size(t->step, r, 60, 30, 120), 1);
    c->counter = t->step;
    // One picture length, not two: the image only grows.
    t->frames = fx_frame_count(r - t->step, t->step, 0);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Crush &crush = fx_block<Crush>(t);
  return fx_draw_frame_or_jump(t, [&] {
    if (t->state == 2) crush.counter = t->step * t->frame;
    int32_t c = crush.counter;
    if (c >= r) {
      *done = 1;
      c = r;
    }
    // The image takes c lines at its edge, the old picture the rest.
    Rect image{0, 0, w, h}, old{0, 0, w, h};
    // The two rectangles share the area without overlap. With w = 200 and a step of 30, the first
    // CRUSHLEFT frame gives the image columns 0 to 29 and the old picture the other 170; the
    // seventh clamps 210 to 200 and leaves the old picture a width of 0.
    switch (t->effect) {
      case CRUSHLEFT:
        image = {0, 0, c, h};
        old = {c, 0, w - c, h};
        break;
      case CRUSHRIGHT:
        image = {w - c, 0, c, h};
        old = {0, 0, w - c, h};
        break;
      case CRUSHTOP:
        image = {0, 0, w, c};
        old = {0, c, w, h - c};
        break;
      default:
        image = {0, h - c, w, c};
        old = {0, 0, w, h - c};
        break;
    }
    fx_refresh_emulated(t, 3);
    const int32_t mode = fx_blit_mode(t);
    if (int32_t rc = draw_into(t, t->image, image, mode)) return rc;
    if (int32_t rc = draw_into(t, t->old_image, old, mode)) return rc;
    crush.counter += t->step;
    return 0;
  });
}
