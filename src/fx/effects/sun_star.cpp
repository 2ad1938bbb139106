#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"
#include "fx/effects/shape_wipe.h"
#include "fx/effects/warp_blend.h"
#include "fx/layer_work.h"
#include "gfx/kernels/geometry.h"
#include "vm/vm_number.h"

namespace {

struct Shape {
  qvFxWipe wipe;
  int32_t size;      // along the image's longer side (sun) or its width (star)
  int32_t counting;  // the sun's state 0 grows the ellipse without drawing to count the frames
};

// 361 points of the ellipse, one a degree and the first again.
constexpr int32_t kEllipsePoints = 361;
constexpr int32_t kStarPoints = 11;

// ⌊1 + size x a / b⌋, the other side of a shape of the image's proportions.
int32_t proportional(int32_t size, int32_t a, int32_t b) {
  return vm_double_to_int32(1.0 + static_cast<double>(size) * a / b);
}

int32_t start(qvTransition *t, int32_t most) {
  Shape *s = nullptr;
  if (int32_t rc = fx_new_block(t, &s)) return rc;
  const int32_t longer = std::max(t->image.width, t->image.height);
  t->step = std::min(fx_step_size(t->step, longer, 12, 6, 24), 100);
  s->size = t->step + 10;
  return fx_wipe_alloc(t, &s->wipe, most);
}

// A shape frame: filled into the wipe, shown through it over the box, and
// presented in state 1.
void show(qvTransition *t, Shape &s, qvFxMerge merge, int32_t bx, int32_t by, int32_t width, int32_t height,
          bool whole) {
  fx_wipe_fill(&s.wipe, whole);
  // Hiding a layer cuts the shape out of it.
  if (fx_hides_layer(t))
    fx_wipe_cut(t, &s.wipe);
  else
    fx_wipe_show(t, &s.wipe, merge, bx, by, width, height, t->state == 2 ? 8u : 0u);
}

// The end of a state-1 shape frame.
int32_t end_frame(qvTransition *t) { return fx_hides_layer(t) ? fx_end_work_frame(t) : fx_end_frame(t); }

// The ellipse for the current size, clipped to the image; 1 when only the
// image's corners are left: it covers the whole rectangle.
bool ellipse(qvTransition *t, Shape &s) {
  const int32_t w = t->image.width, h = t->image.height;
  const int32_t shorter = proportional(s.size, std::min(w, h), std::max(w, h));
  int32_t across = s.size, down = std::max(shorter, 3);
  if (w < h) std::swap(across, down);
  if (shorter <= 2) (w < h ? across : down) = 3;
  across += 1 - across % 2;
  down += 1 - down % 2;
  qvPoint p[kEllipsePoints];
  const int32_t n = gfx_arc_points(p, across / 2, down / 2, 0, 360);
  for (int32_t i = 0; i < n; ++i) p[i].x += (w - across) / 2, p[i].y += (h - down) / 2;
  fx_wipe_clip(t, &s.wipe, p, n);
  const qvPoint *q = s.wipe.points;
  return std::all_of(q, q + s.wipe.count,
                     [&](const qvPoint &c) { return (c.x == 0 || c.x == w - 1) && (c.y == 0 || c.y == h - 1); });
}

// The star for the current size; false when it has outgrown four times the
// image's width (the last frame).
bool star(qvTransition *t, Shape &s, int32_t *bx, int32_t *by, int32_t *across, int32_t *down) {
  const int32_t w = t->image.width, h = t->image.height, size = s.size;
  int32_t hs = size, vs = size;
  if (w < h)
    hs = std::max(1, proportional(size, w, h));
  else
    vs = std::max(1, proportional(size, h, w));
  if (hs >= 4 * w) return false;
  const int32_t x = (w - hs) / 2, y = (h - vs) / 2;
  auto of = [](double f, int32_t v) { return vm_double_to_int32(f * v); };
  const int32_t shoulder = y + of(0.375, vs);
  const qvPoint p[kStarPoints] = {
      {x, shoulder},
      {x + of(0.4, hs), shoulder},
      {x + hs / 2, y},
      {x + hs - of(0.4, hs), shoulder},
      {x + hs - 1, shoulder},
      {x + hs - of(0.3, hs), y + of(0.6, vs)},
      {x + hs - hs / 5, y + vs - 1},
      {x + hs / 2, y + vs - vs / 4},
      {x + hs / 5, y + vs - 1},
      {x + of(0.3, hs), y + of(0.6, vs)},
      {x, shoulder},
  };
  fx_wipe_clip(t, &s.wipe, p, kStarPoints);
  *bx = x, *by = y, *across = hs, *down = vs;
  return true;
}

// The star's last frame: the image whole with its own transparency, or,
// hiding a layer, nothing of it left.
void show_whole(qvTransition *t) {
  const int32_t w = t->image.width, h = t->image.height;
  qvImage *work = fx_work_images(t);
  if (work == nullptr) return fx_copy_rect(t, 0, 0, w, h);
  if (t->reverse != 0) {
    fx_layer_blit(*work, 0, 0, *work, 0, 0, w, h, t, FXBLIT_COVERAGE | FXBLIT_NO_PRESENT);
    return;
  }
  const uint32_t mode = t->state == 2 || t->silent != 0 || t->back_buffer_only != 0 ? FXBLIT_NO_PRESENT : 0u;
  fx_layer_blit(t->image, 0, 0, *work, 0, 0, w, h, t, mode);
}

// A jump draws the shape of its frame from nothing revealed.
Shape &begin_call(qvTransition *t) {
  Shape &s = fx_block<Shape>(t);
  if (t->state == 2) {
    s.size = t->step * t->frame + 10;
    if (t->rebuilding == 0) fx_reset_work(t);
    fx_wipe_clear(&s.wipe);
  }
  return s;
}

}  // namespace

int32_t fx_render_sun(qvTransition *t, int32_t *done) {
  if (t->state == 0) {
    if (int32_t rc = start(t, kEllipsePoints)) return rc;
    // The frame count is what growing the ellipse without drawing takes.
    Shape &s = fx_block<Shape>(t);
    fx_count_frames(t, fx_render_sun, &s.counting);
    s.size = t->step + 10;
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Shape &s = begin_call(t);
  const bool last = ellipse(t, s);
  if (s.counting != 0) {
    if (last) *done = 1;
    s.size += t->step;
    ++t->frame;
    return 0;
  }
  if (t->state == 1) fx_begin_frame(t);
  show(t, s, qvFxMerge::first_of, 0, 0, t->image.width, t->image.height, last);
  s.size += t->step;
  if (t->state == 2) return 0;
  if (last) *done = 1;
  return end_frame(t);
}

void fx_free_sun(qvTransition *t, int32_t) { fx_wipe_free(&fx_block<Shape>(t).wipe); }

int32_t fx_render_star(qvTransition *t, int32_t *done) {
  const int32_t w = t->image.width, h = t->image.height;
  if (t->state == 0) {
    if (int32_t rc = start(t, kStarPoints)) return rc;
    if (w >= h) {
      t->frames = fx_frame_count(4 * w - t->step - 10, t->step, 0);
    } else {
      t->frames = 1;
      for (int32_t size = t->step + 10; proportional(size, w, h) < 4 * w; size += t->step) ++t->frames;
    }
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  Shape &s = begin_call(t);
  int32_t bx = 0, by = 0, across = 0, down = 0;
  if (t->state == 1) fx_begin_frame(t);
  if (!star(t, s, &bx, &by, &across, &down)) {
    show_whole(t);
    if (t->state == 2) return 0;
    *done = 1;
    return end_frame(t);
  }
  show(t, s, qvFxMerge::pen_then_plane, std::max(bx, 0), std::max(by, 0), std::min(across, w), std::min(down, h),
       false);
  s.size += t->step;
  if (t->state == 2) return 0;
  return end_frame(t);
}

void fx_free_star(qvTransition *t, int32_t) { fx_wipe_free(&fx_block<Shape>(t).wipe); }
