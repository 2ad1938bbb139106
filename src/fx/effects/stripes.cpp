#include "fx/effects/effects.h"

#include <algorithm>
#include <cstdlib>

#include "fx/effects/renderer_block.h"

namespace {

struct Stripes {
  int32_t size;
  int32_t position;
};

struct Blinds {
  int32_t size;
  int32_t whole;  // blinds that fit the image whole
  int32_t position;
};

struct Bars {
  int32_t counter;
};

struct Quarters {
  int32_t half_width, half_height;
  int32_t position;
  int32_t odd_column;
};

// The stripe size of an effect of a stripes family: a fixed one, or for
// the family's first id the parameter, drawn at random when not given. An
// image narrower than the divisor drawn gets stripes of 1.
int32_t stripe_size(const qvTransition *t, int32_t first_id, int32_t extent) {
  static constexpr int32_t kSizes[] = {2, 4, 8, 16, 32, 64};
  int32_t size = 0;
  if (t->effect != first_id) {
    size = kSizes[t->effect - first_id - 1];
  } else if (t->parameter == FX_RANDOMPARAMETER) {
    const int32_t r1 = std::rand();
    const int32_t d = std::rand() % 8 + 2;
    const int32_t range = extent / d;
    size = range > 0 ? r1 % range : 1;
  } else {
    size = t->parameter;
  }
  return size > 0 ? size : 1;
}

// State 0 of both stripe renderers over the extent they grow across.
int32_t start_stripes(qvTransition *t, int32_t first_id, int32_t extent) {
  Stripes *s = nullptr;
  if (int32_t rc = fx_new_block(t, &s)) return rc;
  s->size = stripe_size(t, first_id, extent);
  // An image one pixel across would leave no step at all.
  t->step = std::max(1, std::min(fx_step_size(t->step, extent, 70, 30, 200), extent - 1));
  t->frames = fx_frame_count(extent - t->step, t->step, 0);
  return 0;
}

// The position of this frame along `extent`, at most extent - step; *done
// when it has arrived there.
int32_t advance(int32_t *position, int32_t last, int32_t *done) {
  if (*position >= last) {
    *position = last;
    *done = 1;
  }
  return *position;
}

// State 0 of both blind renderers; the blind size comes from the effect.
int32_t start_blinds(qvTransition *t, int32_t first_id, int32_t extent) {
  Blinds *b = nullptr;
  if (int32_t rc = fx_new_block(t, &b)) return rc;
  b->size = 8 << (t->effect - first_id);
  b->whole = extent / b->size;
  t->step = std::max(1, std::min(fx_step_size(t->step, b->size, 8, 3, 20), b->size / 2));
  t->frames = fx_frame_count(b->size - t->step, t->step, 0);
  b->position = t->step;
  return 0;
}

// Both stripe renderers: stripes that grow sideways (`across`, even ones
// from the left, odd ones from the right) or downwards (even ones from the
// top, odd ones from the bottom).
int32_t stripes(qvTransition *t, int32_t *done, int32_t first_id, bool across) {
  const int32_t width = t->image.width, height = t->image.height;
  const int32_t extent = across ? width : height, other = across ? height : width;
  if (t->state == 0) return start_stripes(t, first_id, extent);
  Stripes &s = fx_block<Stripes>(t);
  const int32_t step = t->step;
  return fx_draw_frame(t, [&] {
    const int32_t at = advance(&s.position, extent - step, done);
    for (int32_t side = 0; side < other; side += 2 * s.size) {
      if (across) {
        fx_copy_rect(t, at, side, step, s.size);
        fx_copy_rect(t, extent - at - step, side + s.size, step, s.size);
      } else {
        fx_copy_rect(t, side, at, s.size, step);
        fx_copy_rect(t, side + s.size, extent - at - step, s.size, step);
      }
    }
    s.position += step;
  });
}

// Both blind renderers: blinds across the width (vertical blinds) or down
// the height (`rows`), each opening by the step per frame.
int32_t blinds(qvTransition *t, int32_t *done, int32_t first_id, bool rows) {
  const int32_t width = t->image.width, height = t->image.height;
  if (t->state == 0) return start_blinds(t, first_id, rows ? height : width);
  Blinds &b = fx_block<Blinds>(t);
  const int32_t step = t->step;
  return fx_draw_frame(t, [&] {
    const int32_t at = advance(&b.position, b.size, done);
    for (int32_t i = 0; i <= b.whole; ++i) {
      const int32_t edge = at + i * b.size - step;
      if (rows)
        fx_copy_rect(t, 0, edge, width, step);
      else
        fx_copy_rect(t, edge, 0, step, height);
    }
    b.position += step;
  });
}

}  // namespace

int32_t fx_render_hstripes(qvTransition *t, int32_t *done) { return stripes(t, done, 0, true); }

int32_t fx_render_vstripes(qvTransition *t, int32_t *done) { return stripes(t, done, 7, false); }

int32_t fx_render_vblinds(qvTransition *t, int32_t *done) { return blinds(t, done, 19, false); }

int32_t fx_render_hblinds(qvTransition *t, int32_t *done) { return blinds(t, done, 14, true); }

int32_t fx_render_bars(qvTransition *t, int32_t *done) {
  const int32_t width = t->image.width, height = t->image.height;
  if (t->state == 0) {
    Bars *b = nullptr;
    if (int32_t rc = fx_new_block(t, &b)) return rc;
    t->step = std::min(fx_step_size(t->step, 16, 16, 8, 40), 8);
    t->frames = fx_frame_count(23, t->step + 1, 0);
    return 0;
  }
  Bars &b = fx_block<Bars>(t);
  return fx_draw_frame(t, [&] {
    if (b.counter > 22) {
      b.counter = 23;
      *done = 1;
    }
    if (b.counter < 9) {
      const int32_t whole = width / 16 * 16;
      for (int32_t x = 0; x < whole; x += 16) fx_copy_rect(t, x, 0, b.counter + 1, height);
      if (width % 16 != 0) fx_copy_rect(t, whole, 0, width % 16, height);
    } else {
      const int32_t whole = height / 16 * 16;
      for (int32_t y = 0; y < whole; y += 16) fx_copy_rect(t, 0, y, width, b.counter - 7);
      if (height % 16 != 0) fx_copy_rect(t, 0, whole, width, height % 16);
    }
    b.counter += t->step + 1;
  });
}

int32_t fx_render_quarters(qvTransition *t, int32_t *done) {
  const int32_t width = t->image.width, height = t->image.height;
  if (t->state == 0) {
    Quarters *q = nullptr;
    if (int32_t rc = fx_new_block(t, &q)) return rc;
    q->half_width = width / 2;
    q->half_height = height / 2;
    q->odd_column = width % 2;
    t->step = std::min(fx_step_size(t->step, width, 70, 30, 200), height / 4);
    t->frames = fx_frame_count(height - 1 - q->half_height - t->step, t->step + 1, 0);
    return 0;
  }
  Quarters &q = fx_block<Quarters>(t);
  const int32_t step = t->step, rows = step + 1, w2 = q.half_width, h2 = q.half_height;
  return fx_draw_frame(t, [&] {
    const int32_t p = advance(&q.position, height - 1 - h2 - step, done);
    fx_copy_rect(t, 0, p, w2, rows);
    fx_copy_rect(t, 0, h2 + p, w2, rows);
    const int32_t lower = height - p - h2 - step - 1, upper = height - 1 - p - step;
    fx_copy_rect(t, w2, lower, w2, rows);
    fx_copy_rect(t, w2, upper, w2, rows);
    if (q.odd_column != 0) {
      fx_copy_rect(t, 2 * w2, lower, 1, rows);
      fx_copy_rect(t, 2 * w2, upper, 1, rows);
    }
    q.position += rows;
  });
}
