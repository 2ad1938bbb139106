#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"

namespace {

struct Spiral {
  int32_t position;  // the sweeping rectangle's place along the current leg
  int32_t phase;     // the current leg, 0..11
  int32_t column_x;  // left edge of the column a vertical leg sweeps
  int32_t row_y;     // top edge of the row a horizontal leg sweeps
  int32_t column_widths[7];
  int32_t row_heights[6];
  int32_t counting;  // state 0 runs the legs without drawing to count the frames
};

// The image in seven columns and six rows that together cover it.
int32_t column_width(const qvTransition *t) { return t->image.width / 7 + 1; }
int32_t row_height(const qvTransition *t) { return t->image.height / 6 + 1; }

void restart(qvTransition *t, Spiral *s) {
  s->position = s->phase = s->row_y = 0;
  s->column_x = t->image.width - column_width(t);
}

// Draws the leg's rectangle at the current position, then moves it on, or
// when it stood at the leg's end, turns into the next leg. 1 when the last
// leg has ended.
bool sweep(qvTransition *t, Spiral &s, bool draw) {
  const int32_t width = t->image.width, height = t->image.height;
  const int32_t cw = column_width(t), rh = row_height(t), step = t->step, p = s.position;
  const bool vertical = s.phase % 2 == 0;
  if (draw) {
    if (s.phase == 2)
      fx_copy_rect(t, 0, p, cw, step);
    else if (s.phase == 3)
      fx_copy_rect(t, p, 0, step, rh);
    else if (vertical)
      fx_copy_rect(t, s.column_x, p, cw, step);
    else
      fx_copy_rect(t, p, s.row_y, step, rh);
  }
  // Where each leg ends; legs 0, 3, 4, 7, 8 and 11 move down or right.
  const int32_t ends[12] = {height - 1,      0,      0,      width - cw,    height - rh, cw, rh, width - 2 * cw,
                            height - 2 * rh, 2 * cw, 2 * rh, width - 3 * cw};
  const bool forward = s.phase % 4 == 0 || s.phase % 4 == 3;
  const int32_t end = ends[s.phase];
  if (p != end) {
    s.position = forward ? std::min(p + step, end) : std::max(p - step, end);
    return false;
  }
  switch (s.phase) {
    case 0:
      s.position = s.column_x - step;
      s.row_y = height - rh;
      break;
    case 1:
    case 5:
    case 9:
      s.position = s.row_y - step;
      if (s.phase == 5) s.column_x = cw;
      if (s.phase == 9) s.column_x = 2 * cw;
      break;
    case 2:
      s.position = cw;
      break;
    case 3:
      s.column_x = width - 2 * cw;
      s.position = rh;
      break;
    case 4:
      s.row_y = height - 2 * rh;
      s.position = s.column_x - step;
      break;
    case 6:
      s.row_y = rh;
      s.position = 2 * cw;
      break;
    case 7:
      s.column_x = width - 3 * cw;
      s.position = 2 * rh;
      break;
    case 8:
      s.row_y = 3 * rh;
      s.position = s.column_x - step;
      break;
    case 10:
      s.row_y = 2 * rh;
      s.position = 3 * cw;
      break;
    default:
      return true;
  }
  ++s.phase;
  return false;
}

}  // namespace

int32_t fx_render_spiral(qvTransition *t, int32_t *done) {
  if (t->state == 0) {
    Spiral *s = nullptr;
    if (int32_t rc = fx_new_block(t, &s)) return rc;
    t->step = fx_sweep_step(t->step);
    std::fill(std::begin(s->column_widths), std::end(s->column_widths), column_width(t));
    std::fill(std::begin(s->row_heights), std::end(s->row_heights), row_height(t));
    // The frame count is what running the legs once without drawing takes.
    fx_count_frames(t, fx_render_spiral, &s->counting);
    restart(t, s);
    return 0;
  }
  if (t->state != 1) return 0;
  Spiral &s = fx_block<Spiral>(t);
  if (t->frame == 0) restart(t, &s);
  if (s.counting != 0) {
    if (sweep(t, s, false)) *done = 1;
    ++t->frame;
    return 0;
  }
  return fx_draw_frame(t, [&] {
    if (sweep(t, s, true)) *done = 1;
  });
}
