#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"

namespace {

enum : int32_t { TURNDOWNTOP = 128, TURNDOWNBOTTOM = 129, TURNDOWNLEFT = 130 };

struct TurnDown {
  int32_t position;  // progress in pixels
};

// The geometry runs along the distance (rows for the top and bottom
// effects, columns for the others); across it every part spans the whole
// picture.
struct Along {
  qvTransition *t;
  bool rows;

  // Lines [from, from + count) of the picture scaled to `size` lines and
  // drawn at line `at`.
  int32_t scaled(const qvImage &picture, int32_t from, int32_t count, int32_t size, int32_t at, int32_t mode) const {
    const int32_t w = t->image.width, h = t->image.height;
    if (rows) return fx_draw_scaled(t, picture, 0, from, w, count, w, size, 0, at, mode);
    return fx_draw_scaled(t, picture, from, 0, count, h, size, h, at, 0, mode);
  }
  // Lines [from, from + count) of the picture drawn as they are at `at`.
  void copy(const qvImage &picture, int32_t from, int32_t count, int32_t at, int32_t mode) const {
    const int32_t w = t->image.width, h = t->image.height;
    if (rows)
      fx_draw_picture(t, picture, 0, from, w, count, 0, at, mode);
    else
      fx_draw_picture(t, picture, from, 0, count, h, at, 0, mode);
  }
};

}  // namespace

int32_t fx_render_turndown(qvTransition *t, int32_t *done) {
  const Along along{t, t->effect == TURNDOWNTOP || t->effect == TURNDOWNBOTTOM};
  const int32_t d = along.rows ? t->image.height : t->image.width;
  const int32_t half = d / 2, odd = d & 1;
  // The top and left effects unfold from the line 0 edge.
  const bool from_start = t->effect == TURNDOWNTOP || t->effect == TURNDOWNLEFT;
  if (t->state == 0) {
    TurnDown *b = nullptr;
    if (int32_t rc = fx_new_block(t, &b)) return rc;
    t->step = std::max(fx_step_size(t->step, d, 60, 30, 120), 1);
    b->position = t->step;
    t->frames = fx_frame_count(d - t->step, t->step, 0);
    // The work images start as the old picture: the half that stays still
    // in the first half is never drawn.
    if (t->layer_mode != 0) along.copy(t->old_image, 0, d, 0, 8);
    return 0;
  }
  if (t->state != 1 && t->state != 2) return 0;
  TurnDown &b = fx_block<TurnDown>(t);
  const int32_t step = t->step;
  const int32_t mode = fx_blit_mode(t);
  // The first half's parts at progress p: the image's half unfolding from
  // the edge, the old picture's same half squeezed towards the centre (on
  // the last frame of the first half the image's half is whole and the old
  // one gone).
  const int32_t from = from_start ? 0 : half;
  const auto old_part = [&](int32_t k) {
    const int32_t at = from_start ? k : half;
    const int32_t size = std::min(half - k, d - at);
    return size > 0 ? along.scaled(t->old_image, from, half, size, at, mode) : 0;
  };
  return fx_draw_frame_or_jump(t, [&] {
    if (t->state == 2) b.position = step * t->frame;
    int32_t p = b.position;
    const bool last = p >= d;
    if (last) {
      p = b.position = d;
      *done = 1;
    }
    const bool first_half = p <= half;
    // The image's half as the first half's last frame left it unfolded
    // (when the run had a first half at all).
    const auto finished_half = [&](int32_t how) {
      if (step <= half) along.copy(t->image, from, half, from_start ? 0 : d - half, how);
    };
    // The second half's part: lines [at, at + size) of the area.
    const int32_t at = from_start ? half : d - p + odd;
    const int32_t size = std::min(p - half, d - at);
    if (t->state == 2) {
      // A jump draws what the frames so far left: the old picture where no
      // frame has drawn; in the first half the previous frame's old part,
      // whose row next to the image's part on an odd size the frame's own
      // parts leave as it was; in the second half the image's finished
      // half.
      along.copy(t->old_image, 0, d, 0, 8);
      if (first_half && p > step) {
        if (int32_t rc = old_part(p - step)) return rc;
      }
      if (!first_half) finished_half(8);
    }
    // Sources composed again: the parts this frame does not draw are put
    // back as the frames so far left them.
    if (const int32_t r = fx_refresh_emulated(t, 3)) {
      if (first_half && (r & 1) != 0) {
        along.copy(t->old_image, from_start ? half : 0, from_start ? d - half : half, from_start ? half : 0, mode);
      } else if (!first_half) {
        if ((r & 1) != 0) {
          if (from_start)
            along.copy(t->old_image, at + size, d - at - size, at + size, mode);
          else
            along.copy(t->old_image, 0, at, 0, mode);
        }
        if ((r & 2) != 0) finished_half(mode);
      }
    }
    if (first_half) {
      const int32_t k = p + step > half ? half : p;
      if (int32_t rc = along.scaled(t->image, from, half, k, from_start ? 0 : d - k, mode)) return rc;
      if (int32_t rc = old_part(k)) return rc;
    } else {
      if (int32_t rc = along.scaled(t->image, from_start ? half : 0, half + odd, size, at, mode)) return rc;
    }
    if (last) along.copy(t->image, 0, d, 0, mode);
    b.position += step;
    return 0;
  });
}
