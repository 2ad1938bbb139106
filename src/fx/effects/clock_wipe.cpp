#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"
#include "fx/effects/shape_wipe.h"

namespace {

struct Clock {
  qvFxWipe wipe;
  int32_t hand_x, hand_y;  // the hand's end on the image's border
  int32_t prev_x, prev_y;  // and where it was a frame ago
  // 0 top edge right of 12 o'clock, 1 right, 2 bottom, 3 left, 4 top left
  // of 12 o'clock, 5 back at 12 o'clock
  int32_t edge;
  int32_t turned;    // the end has turned a corner
  int32_t counting;  // state 0 moves the hand without drawing to count the frames
  int32_t whole;     // a jump draws the whole area swept since 12 o'clock
};

// The polygons have at most eight points: the centre, 12 o'clock, four
// corners, the hand and the centre again.
constexpr int32_t kMostPoints = 8;

void reset_hand(const qvTransition *t, Clock *c) {
  const int32_t cx = t->image.width / 2;
  c->hand_x = cx + t->step;
  c->hand_y = 0;
  c->prev_x = cx;
  c->prev_y = 0;
  c->edge = c->turned = 0;
}

// 1 when the hand has come back to 12 o'clock.
bool advance(const qvTransition *t, Clock *c) {
  const int32_t w = t->image.width, h = t->image.height, s = t->step, cx = w / 2;
  c->prev_x = c->hand_x;
  c->prev_y = c->hand_y;
  switch (c->edge) {
    case 0:
      c->hand_x += s;
      if (c->hand_x >= w) {
        c->hand_y = c->hand_x - w + 1;
        c->hand_x = w - 1;
        c->turned = 1;
        c->edge = 1;
      }
      break;
    case 1:
      c->hand_y += s;
      if (c->hand_y >= h) {
        c->hand_x = w - 1 + (h - 1 - c->hand_y);
        c->hand_y = h - 1;
        c->turned = 1;
        c->edge = 2;
      }
      break;
    case 2:
      c->hand_x -= s;
      if (c->hand_x < 0) {
        c->hand_y = c->hand_x + h - 1;
        c->hand_x = 0;
        c->turned = 1;
        c->edge = 3;
      }
      break;
    case 3:
      c->hand_y -= s;
      if (c->hand_y < 0) {
        c->hand_x = -c->hand_y;
        c->hand_y = 0;
        c->turned = 1;
        c->edge = 4;
      }
      break;
    case 4:
      if (cx + 1 < c->hand_x + s) {
        c->hand_x = cx + 1;
        c->edge = 5;
      } else {
        c->hand_x += s;
      }
      break;
    default:
      return true;
  }
  return false;
}

// The frame's wedge (or, for a jump, the whole swept area) filled into the
// wipe, and the image shown through it over the dirty box.
void draw(qvTransition *t, Clock &c, uint32_t blit_mode) {
  const int32_t w = t->image.width, h = t->image.height, cx = w / 2, cy = h / 2;
  qvPoint p[kMostPoints];
  int32_t n = 0;
  p[n++] = {cx, cy};
  int32_t bx = 0, by = 0;
  if (c.whole != 0) {
    p[n++] = {cx, 0};
    if (c.edge >= 1) p[n++] = {w - 1, 0};
    if (c.edge >= 2) p[n++] = {w - 1, h - 1};
    if (c.edge >= 3) p[n++] = {0, h - 1};
    if (c.edge >= 4) p[n++] = {0, 0};
    p[n++] = {c.hand_x, c.hand_y};
  } else {
    p[n++] = {c.prev_x, c.prev_y};
    const bool moved_y = c.prev_y != c.hand_y, moved_x = c.prev_x != c.hand_x;
    if (c.turned != 0 && c.edge == 1 && moved_y) {
      p[n++] = {w - 1, c.prev_y};
      p[n++] = {w - 1, c.hand_y};
    } else if (c.turned != 0 && c.edge == 2 && moved_x) {
      p[n++] = {w - 1, h - 1};
      p[n++] = {c.hand_x, h - 1};
    } else if (c.turned != 0 && c.edge == 3 && moved_y) {
      p[n++] = {0, h - 1};
      p[n++] = {0, c.hand_y};
    } else if (c.turned != 0 && c.edge == 4 && moved_x) {
      p[n++] = {0, 0};
      p[n++] = {c.hand_x, 0};
    } else {
      p[n++] = {c.hand_x, c.hand_y};
    }
    // On images below about twice the step the hand's end leaves the
    // image: the box starts inside it so that the frame is composed.
    bx = std::max(std::min({c.hand_x, c.prev_x, cx}), 0);
    by = std::max(std::min({c.hand_y, c.prev_y, cy}), 0);
  }
  p[n++] = {cx, cy};
  fx_wipe_clip(t, &c.wipe, p, n);
  // Back at 12 o'clock the circle is closed: the last frame reveals the
  // whole image.
  const bool closed = c.edge == 5;
  if (closed) bx = by = 0;
  fx_wipe_fill(&c.wipe, closed);
  // Hiding a layer cuts the swept area out of it.
  if (fx_hides_layer(t))
    fx_wipe_cut(t, &c.wipe);
  else
    fx_wipe_show(t, &c.wipe, qvFxMerge::first_of, bx, by, w - bx, h - by, blit_mode);
}

int32_t start(qvTransition *t) {
  Clock *c = nullptr;
  if (int32_t rc = fx_new_block(t, &c)) return rc;
  t->step = fx_sweep_step(t->step);
  reset_hand(t, c);
  if (int32_t rc = fx_wipe_alloc(t, &c->wipe, kMostPoints)) return rc;
  // The frame count is what turning the hand once without drawing takes.
  fx_count_frames(t, fx_render_clockwipe, &c->counting);
  reset_hand(t, c);
  return 0;
}

// The picture n frames give: the hand moved on n - 1 frames, then the whole
// area up to frame n's end drawn at once.
void jump(qvTransition *t, Clock &c) {
  const int32_t n = t->frame;
  if (t->rebuilding == 0) fx_reset_work(t);
  fx_wipe_clear(&c.wipe);
  reset_hand(t, &c);
  for (int32_t k = 1; k < n; ++k) advance(t, &c);
  if (n >= 1) {
    c.whole = 1;
    draw(t, c, 8);
    c.whole = 0;
    advance(t, &c);
  }
}

}  // namespace

int32_t fx_render_clockwipe(qvTransition *t, int32_t *done) {
  if (t->state == 0) return start(t);
  Clock &c = fx_block<Clock>(t);
  if (t->state == 2) {
    jump(t, c);
    return 0;
  }
  if (t->state != 1) return 0;
  if (c.counting != 0) {
    if (advance(t, &c)) *done = 1;
    ++t->frame;
    return 0;
  }
  fx_begin_frame(t);
  draw(t, c, 0);
  if (advance(t, &c)) *done = 1;
  // A cut changed the layer's coverage in place: nothing has shown it.
  return fx_hides_layer(t) ? fx_end_work_frame(t) : fx_end_frame(t);
}

void fx_free_clockwipe(qvTransition *t, int32_t) { fx_wipe_free(&fx_block<Clock>(t).wipe); }
