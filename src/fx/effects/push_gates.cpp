#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"

namespace {

enum : int32_t { PUSHLEFT = 78, PUSHRIGHT = 79, PUSHTOP = 80, PUSHBOTTOM = 81 };

enum class Axis { columns, rows };

struct Push {
  int32_t pos;  // how far the image has travelled
};

// The inner edges of the two moving halves, in lines from the top or left.
struct Gate {
  int32_t upper, lower;
};

int32_t size_along(const qvTransition *t, Axis axis) { return axis == Axis::rows ? t->image.height : t->image.width; }

// Draws lines [a, b) of the picture whole across at line p of the area.
void draw_lines(qvTransition *t, const qvImage &picture, Axis axis, int32_t a, int32_t b, int32_t p, int32_t mode) {
  if (axis == Axis::rows)
    fx_draw_picture(t, picture, 0, a, t->image.width, b - a, 0, p, mode);
  else
    fx_draw_picture(t, picture, a, 0, b - a, t->image.height, p, 0, mode);
}

void draw_whole(qvTransition *t, const qvImage &picture, int32_t x, int32_t y) {
  fx_draw_picture(t, picture, 0, 0, t->image.width, t->image.height, x, y, 8);
}

}  // namespace

int32_t fx_render_push(qvTransition *t, int32_t *done) {
  const int32_t w = t->image.width, h = t->image.height;
  const int32_t size = t->effect == PUSHTOP || t->effect == PUSHBOTTOM ? h : w;
  if (t->state == 0) {
    Push *p = nullptr;
    if (int32_t rc = fx_new_block(t, &p)) return rc;
    t->step = std::max(fx_step_size(t->step, size, 40, 10, 100), 1);
    p->pos = t->step;
    t->frames = fx_frame_count(size - t->step, t->step, 0);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Push &p = fx_block<Push>(t);
  const int32_t s = t->step;
  return fx_draw_frame_or_jump(
      t,
      [&] {
        if (t->state == 2) p.pos = s * t->frame;
        fx_refresh_emulated(t, 3);
        if (p.pos >= size) {
          p.pos = size;
          *done = 1;
        }
        switch (t->effect) {
          case PUSHLEFT:
            draw_whole(t, t->image, p.pos - w, 0);
            draw_whole(t, t->old_image, p.pos, 0);
            break;
          case PUSHRIGHT:
            draw_whole(t, t->image, w - p.pos, 0);
            draw_whole(t, t->old_image, -p.pos, 0);
            break;
          case PUSHTOP:
            draw_whole(t, t->image, 0, p.pos - h);
            draw_whole(t, t->old_image, 0, p.pos);
            break;
          default:
            draw_whole(t, t->image, 0, h - p.pos);
            draw_whole(t, t->old_image, 0, -p.pos);
            break;
        }
        p.pos += s;
        return 0;
      },
      fx_end_frame_whole);
}

namespace {

// The old picture's halves slide apart from the middle line; the image
// shows between them. A frame draws only the image's new lines next to the
// two inner edges, a jump the image between them whole.
int32_t open_gate(qvTransition *t, int32_t *done, Axis axis) {
  const int32_t size = size_along(t, axis), half = size / 2, half_up = half + (size & 1);
  if (t->state == 0) {
    Gate *g = nullptr;
    if (int32_t rc = fx_new_block(t, &g)) return rc;
    t->step = std::max(fx_step_size(t->step, size, 80, 30, 200), 1);
    g->upper = half_up - t->step;
    g->lower = size + t->step - half_up;
    t->frames = fx_frame_count(half_up - t->step, t->step, 0);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Gate &g = fx_block<Gate>(t);
  const int32_t s = t->step;
  const bool jump = t->state == 2;
  // A jump presents nothing, whichever way the gate opens.
  const int32_t quiet = t->silent != 0 || t->back_buffer_only != 0 ? 8 : 0;
  return fx_draw_frame_or_jump(t, [&](qvFxEndFrame &end) {
    if (jump) {
      const int32_t v = s * t->frame;
      g.upper = half_up - v;
      g.lower = v + size - half_up;
    }
    if (g.lower >= size || g.upper <= 0) {
      g.lower = size;
      g.upper = 0;
      *done = 1;
    }
    // An image composed again is drawn whole between the halves, and the
    // frame shown whole at its end.
    const bool refreshed = (fx_refresh_emulated(t, 3) & 2) != 0;
    const bool whole = jump || refreshed;
    const int32_t halves_mode = whole ? 8 : quiet;
    if (whole) draw_lines(t, t->image, axis, g.upper, g.lower + 1, g.upper, 8);
    draw_lines(t, t->old_image, axis, 0, half, g.upper - half, halves_mode);
    if (!whole) {
      draw_lines(t, t->image, axis, g.upper, g.upper + s, g.upper, quiet);
      draw_lines(t, t->image, axis, g.lower - s, g.lower, g.lower - s, quiet);
    }
    draw_lines(t, t->old_image, axis, half, size, g.lower, halves_mode);
    g.upper -= s;
    g.lower += s;
    if (refreshed) end = fx_end_frame_whole;
    return 0;
  });
}

// The image's halves slide in from the two edges over the old picture and
// meet in the middle.
int32_t close_gate(qvTransition *t, int32_t *done, Axis axis) {
  const int32_t size = size_along(t, axis), half = size / 2, rest = size - half;
  if (t->state == 0) {
    Gate *g = nullptr;
    if (int32_t rc = fx_new_block(t, &g)) return rc;
    t->step = std::max(fx_step_size(t->step, size, 80, 30, 200), 1);
    g->lower = size - t->step;
    g->upper = t->step;
    t->frames = fx_frame_count(half - t->step, t->step, 0);
    // The work images start as the old picture, which the halves cover.
    if (t->layer_mode != 0) draw_lines(t, t->old_image, axis, 0, size, 0, 8);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Gate &g = fx_block<Gate>(t);
  const int32_t s = t->step;
  const int32_t quiet = t->silent != 0 || t->back_buffer_only != 0 ? 8 : 0;
  return fx_draw_frame_or_jump(t, [&](qvFxEndFrame &end) {
    if (t->state == 2) {
      draw_lines(t, t->old_image, axis, 0, size, 0, 8);
      const int32_t v = s * t->frame;
      g.lower = size - v;
      g.upper = v;
    }
    if (rest >= g.lower || g.upper >= half) {
      g.lower = rest;
      g.upper = half;
    }
    // An old picture composed again is put back between the halves, and
    // the frame shown whole at its end.
    const bool refreshed = (fx_refresh_emulated(t, 3) & 1) != 0;
    if (refreshed) draw_lines(t, t->old_image, axis, g.upper, g.lower + 1, g.upper, 8);
    const int32_t mode = t->state == 2 || refreshed ? 8 : quiet;
    if (g.lower == rest && g.upper == half) {
      *done = 1;
      draw_lines(t, t->image, axis, 0, size, 0, mode);
    } else {
      draw_lines(t, t->image, axis, 0, half, g.upper - half, mode);
      draw_lines(t, t->image, axis, half, size, g.lower, mode);
    }
    g.upper += s;
    g.lower -= s;
    if (refreshed) end = fx_end_frame_whole;
    return 0;
  });
}

}  // namespace

int32_t fx_render_hopengate(qvTransition *t, int32_t *done) { return open_gate(t, done, Axis::rows); }
int32_t fx_render_vopengate(qvTransition *t, int32_t *done) { return open_gate(t, done, Axis::columns); }
int32_t fx_render_hclosegate(qvTransition *t, int32_t *done) { return close_gate(t, done, Axis::rows); }
int32_t fx_render_vclosegate(qvTransition *t, int32_t *done) { return close_gate(t, done, Axis::columns); }
