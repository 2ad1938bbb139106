#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"

namespace {

struct UpAndDown {
  int32_t position;
  int32_t phase;  // the pass whose opening strips are drawn
};

struct Split {
  int32_t outer;  // the edge-side strip
  int32_t inner;  // the centre-side strip
};

struct QuadRect {
  int32_t last_width, last_height;  // the previous frame's rectangle
  int32_t position;
  int32_t base;  // the position at which the current pair of quarters started
  int32_t second_pair_started;
  int32_t second_pair;
};

struct Swiss {
  int32_t position;
  int32_t last_width, last_height;
};

int32_t longest(const qvTransition *t) { return std::max(t->image.width, t->image.height); }

// The step from the speed over the image's long side, 1 to 30 pixels.
int32_t clamped_step(const qvTransition *t, int32_t normal, int32_t fast, int32_t slow) {
  return std::clamp(fx_step_size(t->step, longest(t), normal, fast, slow), 1, 30);
}

// The short side of a rectangle whose long side is `reach`, in the image's
// proportions, at least 1.
int32_t short_side(const qvTransition *t, int32_t reach) {
  if (longest(t) <= 0) return 1;  // an empty image has no proportions
  const double ratio = static_cast<double>(std::min(t->image.width, t->image.height)) / longest(t);
  return std::max(static_cast<int32_t>(1.0 + reach * ratio), 1);
}

void copy_whole(qvTransition *t) { fx_copy_rect(t, 0, 0, t->image.width, t->image.height); }

// State 0 of the four: the zeroed block, the step and the frame count.
template <class Block>
int32_t start(qvTransition *t, int32_t step, int32_t frames) {
  Block *b = nullptr;
  if (int32_t rc = fx_new_block(t, &b)) return rc;
  t->step = step;
  t->frames = frames;
  return 0;
}

}  // namespace

int32_t fx_render_upndown(qvTransition *t, int32_t *done) {
  const int32_t width = t->image.width, height = t->image.height;
  if (t->state == 0) {
    const int32_t step = clamped_step(t, 60, 30, 120);
    return start<UpAndDown>(t, step, fx_frame_count(4 * height, step, 0));
  }
  if (t->state != 1) return 0;
  UpAndDown &u = fx_block<UpAndDown>(t);
  const int32_t step = t->step, column = width / 8 + 1;
  // The columns of each pass: one wiped downward, its neighbour upward.
  static constexpr int32_t kPairs[4][2] = {{0, 1}, {3, 2}, {4, 5}, {7, 6}};
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) u.position = u.phase = 0;
    // An image without rows has all its passes behind it at once.
    const int32_t p = u.position, pass = height > 0 ? p / height : 4, c = height > 0 ? p % height : 0;
    if (pass >= 4) {
      copy_whole(t);
      *done = 1;
      return;
    }
    const int32_t down = kPairs[pass][0] * column, up = kPairs[pass][1] * column;
    if (pass != u.phase) {
      u.phase = pass;
      fx_copy_rect(t, down, 0, column, step + 2);
      fx_copy_rect(t, up, height - step - 1, column, step + 2);
    }
    fx_copy_rect(t, down, c, column, step + 2);
    fx_copy_rect(t, up, std::max(height - c - step, 1) - 1, column, step + 2);
    u.position += step;
  });
}

int32_t fx_render_split(qvTransition *t, int32_t *done) {
  const int32_t width = t->image.width, height = t->image.height;
  const bool across = t->effect != 109;  // HSPLIT; VSPLIT opens rows
  const int32_t extent = across ? width : height;
  const int32_t quarter = extent / 4, half = extent / 2, odd = extent % 2;
  if (t->state == 0) {
    const int32_t step = clamped_step(t, 120, 60, 240);
    if (int32_t rc = start<Split>(t, step, fx_frame_count(quarter + step, step, 1))) return rc;
    fx_block<Split>(t).outer = quarter + step;
    fx_block<Split>(t).inner = quarter - step;
    return 0;
  }
  if (t->state != 1) return 0;
  Split &sp = fx_block<Split>(t);
  const int32_t step = t->step;
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) {
      sp.outer = sp.inner = quarter;
      if (quarter <= 0) {
        sp.outer = 0;
        *done = 1;
      }
    } else {
      sp.outer -= step;
      sp.inner += step;
      if (sp.outer <= 0) {
        sp.outer = 0;
        *done = 1;
      }
    }
    const int32_t o = sp.outer, i = sp.inner;
    sp.inner = std::min(sp.inner, half);
    for (int32_t at : {o, i, o + half + odd, i + half + odd}) {
      if (across)
        fx_copy_rect(t, at, 0, step, height);
      else
        fx_copy_rect(t, 0, at, width, step);
    }
    if (*done != 0) copy_whole(t);
  });
}

int32_t fx_render_quadrect(qvTransition *t, int32_t *done) {
  const int32_t width = t->image.width, height = t->image.height, m = longest(t);
  if (t->state == 0) {
    const int32_t step = clamped_step(t, 120, 60, 240);
    return start<QuadRect>(t, step, fx_frame_count(m, step, 1));
  }
  if (t->state != 1) return 0;
  QuadRect &q = fx_block<QuadRect>(t);
  const int32_t half_width = width / 2, half_height = height / 2;
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) q = QuadRect{};
    q.position += t->step;
    const int32_t v = q.position - q.base, s = short_side(t, v);
    const int32_t w = width < height ? s : v, h = width < height ? v : s;
    int32_t f = half_width, d = half_height, left = 0, top = 0;
    if (w < half_width) {
      f = w;
      d = h;
      left = (half_width - w) / 2;
      top = (half_height - h) / 2;
    }
    if (q.second_pair != 0) left += half_width;
    const int32_t g = (f - q.last_width) / 2 + 1, e = (d - q.last_height) / 2 + 1;
    // The first pair is the top-left and bottom-right quarters, the second
    // the top-right and bottom-left ones.
    const int32_t second_left = q.second_pair != 0 ? left - width % 2 - half_width : left + half_width + width % 2;
    const int32_t quarters[2][2] = {{left, top}, {second_left, top + half_height + height % 2}};
    for (const auto &corner : quarters) {
      const int32_t x = corner[0], y = corner[1];
      fx_copy_rect(t, x, y, g, d);
      fx_copy_rect(t, x + g, y, q.last_width, e);
      fx_copy_rect(t, x + f - g, y, g, d);
      fx_copy_rect(t, x + g, y + d - e, q.last_width, e);
    }
    const int32_t p = q.position;
    // A long side within one step has both pairs' starts in the first
    // frame: that frame is the last one, as the frame count says.
    if (p >= m / 2 && q.second_pair_started == 0 && p < m) {
      q.base = p;
      q.second_pair_started = q.second_pair = 1;
      q.last_width = q.last_height = 0;
    } else if (p < m) {
      q.last_width = f;
      q.last_height = d;
    } else {
      *done = 1;
      copy_whole(t);
    }
  });
}

int32_t fx_render_swiss(qvTransition *t, int32_t *done) {
  const int32_t width = t->image.width, height = t->image.height, m = longest(t);
  if (t->state == 0) {
    const int32_t step = clamped_step(t, 120, 60, 240);
    return start<Swiss>(t, step, fx_frame_count(m / 2, step, 1));
  }
  if (t->state != 1) return 0;
  Swiss &sw = fx_block<Swiss>(t);
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) sw = Swiss{};
    sw.position += t->step;
    const int32_t p = sw.position, s = short_side(t, p);
    const int32_t b = width < height ? s : p, a = width < height ? p : s;
    if (p < m / 2) {
      const int32_t lw = sw.last_width, lh = sw.last_height, dw = b - lw, dh = a - lh;
      fx_copy_rect(t, lw, 0, dw, a);  // top left
      fx_copy_rect(t, 0, lh, b, dh);
      fx_copy_rect(t, 0, height - a, b, dh);  // bottom left
      fx_copy_rect(t, lw, height - lh, dw, lh);
      fx_copy_rect(t, width - b, height - a, b, dh);  // bottom right
      fx_copy_rect(t, width - b, height - lh, dw, lh);
      fx_copy_rect(t, width - b, 0, dw, a);  // top right
      fx_copy_rect(t, width - b, lh, b, dh);
    } else {
      *done = 1;
      copy_whole(t);
    }
    sw.last_width = b;
    sw.last_height = a;
  });
}
