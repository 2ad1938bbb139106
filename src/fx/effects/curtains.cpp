#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"

namespace {

// Lines run along the axis the effect draws across: rows span the whole
// width, columns the whole height.
enum class Axis { columns, rows };

struct OpenCurtain {
  int32_t up, down;
};

struct CloseCurtain {
  int32_t first, last;
};

struct Reveal {
  int32_t pos;
};

struct Lines {
  int32_t unused;
  int32_t m;  // twice the frame number
};

struct TwoLines {
  int32_t odd, even;
};

int32_t size_along(const qvTransition *t, Axis axis) { return axis == Axis::rows ? t->image.height : t->image.width; }

// Draws lines first..last inclusive across the whole image.
void copy_lines(qvTransition *t, Axis axis, int32_t first, int32_t last) {
  if (axis == Axis::rows)
    fx_copy_rect(t, 0, first, t->image.width, last - first + 1);
  else
    fx_copy_rect(t, first, 0, last - first + 1, t->image.height);
}

int32_t open_curtain(qvTransition *t, int32_t *done, Axis axis) {
  const int32_t size = size_along(t, axis);
  if (t->state == 0) {
    OpenCurtain *c = nullptr;
    if (int32_t rc = fx_new_block(t, &c)) return rc;
    c->up = size / 2;
    c->down = size / 2 - 1;
    // Under 4 lines the strips are one line each.
    t->step = std::min(fx_step_size(t->step, size, 140, 60, 320), size / 4);
    t->frames = fx_frame_count(size - t->step - size / 2, t->step + 1, 0);
    return 0;
  }
  if (t->state != 1) return 0;
  OpenCurtain &c = fx_block<OpenCurtain>(t);
  const int32_t s = t->step;
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) {
      c.up = size / 2;
      c.down = size / 2 - 1;
    }
    if (c.down >= size - s - 1) {
      c.down = size - s - 1;
      *done = 1;
    }
    if (c.up - s < 0) c.up = s;
    copy_lines(t, axis, c.down, c.down + s);
    copy_lines(t, axis, c.up - s, c.up);
    c.up -= s + 1;
    c.down += s + 1;
  });
}

int32_t close_curtain(qvTransition *t, int32_t *done, Axis axis) {
  const int32_t size = size_along(t, axis);
  if (t->state == 0) {
    CloseCurtain *c = nullptr;
    if (int32_t rc = fx_new_block(t, &c)) return rc;
    c->last = size - 1;
    int32_t s = fx_step_size(t->step, size, 140, 60, 320);
    if (s > size / 2) s = 1;
    t->step = s;
    t->frames = fx_frame_count(size / 2, s + 1, 0);
    return 0;
  }
  if (t->state != 1) return 0;
  CloseCurtain &c = fx_block<CloseCurtain>(t);
  const int32_t s = t->step;
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) {
      c.first = 0;
      c.last = size - 1;
    }
    if (c.first >= size / 2) {
      c.first = size / 2;
      *done = 1;
    }
    copy_lines(t, axis, c.first, c.first + s);
    // Below 0 the lower strip's lines are all drawn already.
    if (c.last - s >= 0) copy_lines(t, axis, c.last - s, c.last);
    c.first += s + 1;
    c.last -= s + 1;
  });
}

// The reveals grow one band from the leading edge (`forward`: left or top)
// or from the trailing one.
int32_t reveal(qvTransition *t, int32_t *done, Axis axis, bool forward) {
  const int32_t size = size_along(t, axis);
  if (t->state == 0) {
    Reveal *r = nullptr;
    if (int32_t rc = fx_new_block(t, &r)) return rc;
    int32_t s = fx_step_size(t->step, size, 70, 30, 200);
    if (s > size / 2) {
      // A band one column wide on an image of one column would start left
      // of it and never be drawn; the row reveals clamp to half the height,
      // which gives 0 there.
      s = axis == Axis::columns ? std::clamp(size - 1, 0, 1) : size / 2;
    }
    t->step = s;
    t->frames = fx_frame_count(size - s - 1, s + 1, 0);
    r->pos = forward ? 0 : size - 1;
    return 0;
  }
  if (t->state != 1) return 0;
  Reveal &r = fx_block<Reveal>(t);
  const int32_t s = t->step;
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) r.pos = forward ? 0 : size - 1;
    if (forward) {
      if (r.pos >= size - s - 1) {
        r.pos = size - s - 1;
        *done = 1;
      }
      copy_lines(t, axis, r.pos, r.pos + s);
      r.pos += s + 1;
    } else {
      if (s >= r.pos) {
        r.pos = s;
        *done = 1;
      }
      copy_lines(t, axis, r.pos - s, r.pos);
      r.pos -= s + 1;
    }
  });
}

// One line a frame: the even lines forward, then the last line twice and
// every other line back down to 1. The speed is not read.
int32_t single_lines(qvTransition *t, int32_t *done, Axis axis) {
  const int32_t size = size_along(t, axis);
  if (t->state == 0) {
    Lines *l = nullptr;
    if (int32_t rc = fx_new_block(t, &l)) return rc;
    t->frames = fx_frame_count(2 * size, 2, 0);
    return 0;
  }
  if (t->state != 1) return 0;
  Lines &l = fx_block<Lines>(t);
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) l.m = 0;
    if (l.m == 2 * size) *done = 1;
    int32_t line = l.m;
    if (line >= size) {
      line = std::max(2 * size + 1 - l.m, 0);
      if (line >= size) line = size - 1;
    }
    copy_lines(t, axis, line, line);
    l.m += 2;
  });
}

// Two lines a frame: the even ones forward and the odd ones backward.
int32_t two_lines(qvTransition *t, int32_t *done, Axis axis) {
  const int32_t size = size_along(t, axis);
  const int32_t last_odd = size - (size & 1) - 1;
  if (t->state == 0) {
    TwoLines *l = nullptr;
    if (int32_t rc = fx_new_block(t, &l)) return rc;
    l->odd = last_odd;
    t->frames = fx_frame_count(size, 2, 0);
    return 0;
  }
  if (t->state != 1) return 0;
  TwoLines &l = fx_block<TwoLines>(t);
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) {
      l.odd = last_odd;
      l.even = 0;
    }
    if (l.even >= size) {
      *done = 1;
      l.odd = std::max(l.odd, 0);
      l.even = size - 1;
    } else if (l.odd < 0) {
      l.odd = 0;
    }
    copy_lines(t, axis, l.even, l.even);
    copy_lines(t, axis, l.odd, l.odd);
    l.even += 2;
    l.odd -= 2;
  });
}

}  // namespace

int32_t fx_render_vopencurtain(qvTransition *t, int32_t *done) { return open_curtain(t, done, Axis::columns); }
int32_t fx_render_hopencurtain(qvTransition *t, int32_t *done) { return open_curtain(t, done, Axis::rows); }
int32_t fx_render_vclosecurtain(qvTransition *t, int32_t *done) { return close_curtain(t, done, Axis::columns); }
int32_t fx_render_hclosecurtain(qvTransition *t, int32_t *done) { return close_curtain(t, done, Axis::rows); }
int32_t fx_render_revealleft(qvTransition *t, int32_t *done) { return reveal(t, done, Axis::columns, true); }
int32_t fx_render_revealright(qvTransition *t, int32_t *done) { return reveal(t, done, Axis::columns, false); }
int32_t fx_render_revealtop(qvTransition *t, int32_t *done) { return reveal(t, done, Axis::rows, true); }
int32_t fx_render_revealbottom(qvTransition *t, int32_t *done) { return reveal(t, done, Axis::rows, false); }
int32_t fx_render_vlines2(qvTransition *t, int32_t *done) { return two_lines(t, done, Axis::columns); }
int32_t fx_render_hlines2(qvTransition *t, int32_t *done) { return two_lines(t, done, Axis::rows); }
int32_t fx_render_hlines(qvTransition *t, int32_t *done) { return single_lines(t, done, Axis::rows); }
int32_t fx_render_vlines(qvTransition *t, int32_t *done) { return single_lines(t, done, Axis::columns); }
