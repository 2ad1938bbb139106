// The move engine's arithmetic: speeds, the path table with its Bresenham
// walk, the sine and curve tables, and the position of each frame under the
// motion effects. Positions are computed in 64 bits and clamped to 32, so
// that coordinates near the ends of the range neither wrap nor trap.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "anim/move.h"
#include "quorvanta/error_codes.h"

namespace {

int32_t fail_at;  // the seam: the k-th allocation from now fails (0: none)

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// In 64 bits the distance between the two ends of the 32-bit range still fits.
int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }
int32_t sign_of(int32_t v) { return v < 0 ? -1 : 1; }

int32_t direction_code(int64_t dx, int64_t dy) {
  if (dx == 0) return dy < 0 ? 0 : 4;
  if (dx > 0) return dy < 0 ? 1 : dy == 0 ? 2 : 3;
  return dy > 0 ? 5 : dy == 0 ? 6 : 7;
}

// The sine and curve motions need both ends on the same y; other jobs with these effects take the
// straight path table. The range test relies on the MOVEFX values between its bounds belonging to
// this family.
bool horizontal_effect(const qvMoveJob *job) {
  return job->y == job->target_y && job->effect >= MOVEFX_SINE && job->effect <= MOVEFX_UPPERCURVE;
}

int32_t prepare_horizontal(qvMoveJob *job, int32_t s) {
  const int64_t dx = int64_t{job->target_x} - job->x;
  const int64_t width = magnitude(dx);
  job->path_effect = 0;
  job->speed = dx < 0 ? -s : s;
  if (job->effect == MOVEFX_LOWERCURVE || job->effect == MOVEFX_UPPERCURVE) {
    // Curves keep one factor in cell 0, the angle per pixel: the whole width spans pi, half a wave
    // that leaves the line and returns to it.
    job->sine[0] = M_PI / static_cast<double>(width);
    return 0;
  }
  const double amplitude = job->effect == MOVEFX_SINE ? 50.0 : 200.0;
  for (int32_t k = 0; k < MOVE_SINE_CELLS; ++k) job->sine[k] = job->y + amplitude * std::sin(0.08 * (k + 1));
  job->sine_step = std::max(1, s / 4);
  // Frames needed, rounded up. The index starts that many steps before cell 0, modulo the table,
  // so the wave comes round to cell 0 as x arrives: width 100 at speed 10 is 10 frames of 2 cells,
  // a start 20 cells back.
  const int64_t frames = (width + s - 1) / s;
  job->sine_index =
      static_cast<int32_t>((MOVE_SINE_CELLS - (job->sine_step * frames) % MOVE_SINE_CELLS) % MOVE_SINE_CELLS);
  return 0;
}

// The integer line from `from`: one cross coordinate per main-axis pixel,
// stepping across when the error term is positive.
template <class Word>
void walk(int32_t *path, int64_t length, int64_t from, int64_t step, int64_t rise, int64_t run) {
  // rise may not exceed run, which taking the longer side as main axis ensures. With rise 2 and
  // run 4 the error goes 0, 4, 0, 4 and the cross offsets are 0, 0, 1, 1, 2.
  Word cross = static_cast<Word>(from), error = static_cast<Word>(2 * rise - run);
  const Word across = static_cast<Word>(2 * (rise - run)), along = static_cast<Word>(2 * rise);
  const auto by = static_cast<Word>(step);
  for (int64_t i = 0; i < length; ++i) {
    path[i] = clamp32(cross);
    if (error > 0) {
      cross += by;
      error += across;
    } else {
      error += along;
    }
  }
}

// Reached or passed `point` in the direction the speed goes.
bool reached(int64_t main, int64_t point, int32_t speed) { return speed > 0 ? main >= point : main <= point; }

void advance_horizontal(qvMoveJob *job, int32_t *done) {
  // A sine move ends one call after x arrives: the arriving step still takes its height from the
  // table, and this one puts y on the target.
  if (job->phase == MOVE_SINE_END) {
    job->y = job->target_y;
    *done = 1;
    return;
  }
  const bool curve = job->effect == MOVEFX_LOWERCURVE || job->effect == MOVEFX_UPPERCURVE;
  if (!curve) {
    job->y = clamp32(static_cast<int64_t>(job->sine[job->sine_index]));
    job->sine_index = static_cast<int32_t>((int64_t{job->sine_index} + job->sine_step) % MOVE_SINE_CELLS);
  } else {
    job->distance += magnitude(job->speed);
  }
  const int64_t x = int64_t{job->x} + job->speed;
  job->x = reached(x, job->target_x, job->speed) ? job->target_x : clamp32(x);
  if (!curve) {
    if (job->x == job->target_x) job->phase = MOVE_SINE_END;
    return;
  }
  if (job->x == job->target_x) {
    job->y = job->target_y;
    *done = 1;
    return;
  }
  // distance already includes this step. Halfway along a width of 100 it is 50, and 150 * sin(51 *
  // pi / 100) is about 149.9, cut to 149 pixels off the line.
  const double swing = 150.0 * std::sin(static_cast<double>(job->distance + 1) * job->sine[0]);
  const int64_t amount = static_cast<int64_t>(swing);
  job->y = clamp32(job->effect == MOVEFX_LOWERCURVE ? job->target_y + amount : job->target_y - amount);
}

// The turning point of a bounce or damping phase, in base speeds past the
// target along the move's direction; phases 6 and 8 stop at the target.
constexpr int32_t kTurn[] = {0, 16, -8, 4, -2, 1, 0, 8, 0};

}  // namespace

void *move_alloc(size_t size) {
  if (!move_alloc_admit()) return nullptr;
  return std::calloc(1, size);
}

// Counts down to a single failure: after sprite_move_fail_allocation(3) two calls pass, the third
// is refused and leaves 0, which admits the calls after it.
bool move_alloc_admit(void) {
  if (fail_at <= 0) return true;
  return --fail_at != 0;
}

void sprite_move_fail_allocation(int32_t k) { fail_at = k; }

int32_t move_resolve_speed(int32_t speed, int32_t *out) {
  switch (speed) {
    case MOVE_NORMALSPEED:
      *out = 10;
      return 0;
    case MOVE_FASTSPEED:
      *out = 15;
      return 0;
    case MOVE_SLOWSPEED:
      *out = 5;
      return 0;
    default:
      if (speed < 1) return ERR_WRONGUSAGE;
      *out = speed;
      return 0;
  }
}

int32_t move_resolve_anim_speed(int32_t anim_speed, bool sprite) {
  switch (anim_speed) {
    case MOVE_NORMALSPEED:
      return 60;
    case MOVE_FASTSPEED:
      return 0;
    case MOVE_SLOWSPEED:
      return 160;
    case MOVE_DEFAULTSPEED:
      return sprite ? 60 : MOVE_DEFAULTSPEED;
    default:
      // A speed of 3 gives 60; large values saturate because the product is formed in 64 bits.
      return anim_speed < 0 ? 0 : clamp32(int64_t{anim_speed} * 20);
  }
}

// Fills in what move_advance works from, so it has to run before the first step. A new table
// replaces the pointer in job->path without freeing it: a job prepared again needs move_free_path
// first.
int32_t move_prepare_path(qvMoveJob *job) {
  const int64_t dx = int64_t{job->target_x} - job->x, dy = int64_t{job->target_y} - job->y;
  const int32_t s = magnitude(job->speed) > 0 ? clamp32(magnitude(job->speed)) : 1;
  job->direction = direction_code(dx, dy);
  job->base_speed = s;
  job->smooth_zone = clamp32(int64_t{6} * s);
  job->smooth_step = std::max<int32_t>(1, clamp32((int64_t{s} + 5) / 10));
  job->phase = 0;
  job->distance = 0;
  if (horizontal_effect(job)) return prepare_horizontal(job, s);

  job->path_effect = 1;
  // The longer side becomes the main axis, x on a tie, so one cross value for each main pixel
  // describes the line.
  job->vertical = magnitude(dy) > magnitude(dx) ? 1 : 0;
  const int64_t main1 = job->vertical ? job->y : job->x, main2 = job->vertical ? job->target_y : job->target_x;
  const int64_t cross1 = job->vertical ? job->x : job->y, cross2 = job->vertical ? job->target_x : job->target_y;
  job->reversed = main2 < main1 ? 1 : 0;
  const int64_t lower = std::min(main1, main2);
  const int64_t cross_low = job->reversed ? cross2 : cross1, cross_high = job->reversed ? cross1 : cross2;
  const int64_t run = magnitude(main2 - main1), rise = magnitude(cross2 - cross1);
  const int64_t step = cross_high > cross_low ? 1 : cross_high < cross_low ? -1 : 0;
  // Room for the overshoot: a bounce goes 16 base speeds past the target and 8 short of it,
  // damping 8 past it. offset is the part below the lower end, so it depends on the direction. At
  // speed 10 a bounce over 100 pixels gets 341 cells, with offset 80 forwards and 160 reversed.
  int64_t extra = 0, offset = 0;
  if (job->effect == MOVEFX_BOUNCE) {
    extra = 24 * int64_t{s};
    offset = (job->reversed ? 16 : 8) * int64_t{s};
  } else if (job->effect == MOVEFX_DAMPED) {
    extra = 8 * int64_t{s};
    offset = job->reversed ? 8 * int64_t{s} : 0;
  }
  const int64_t length = run + 1 + extra;
  // A path across the whole coordinate range would ask for gigabytes.
  if (length * int64_t{sizeof(int32_t)} > MOVE_PATH_LIMIT) return ERR_MEM;
  auto *path = static_cast<int32_t *>(move_alloc(static_cast<size_t>(length) * sizeof(int32_t)));
  if (path == nullptr) return ERR_MEM;
  // The size limit keeps the walk's terms within 32 bits; only a line near
  // the ends of the range needs its coordinates clamped.
  if (cross_low - length >= INT32_MIN && cross_low + length <= INT32_MAX)
    walk<int32_t>(path, length, cross_low, step, rise, run);
  else
    walk<int64_t>(path, length, cross_low, step, rise, run);
  // The walk began `offset` cells before the lower end: the line is moved
  // across so that the start lies on it.
  const int64_t start_index = main1 - lower + offset;
  // On a line rising 50 over 100, 80 leading cells have already moved the cross value by 40, so
  // the whole table goes back by 40.
  const int64_t shift = cross1 - path[start_index];
  if (shift != 0)
    for (int64_t i = 0; i < length; ++i) path[i] = clamp32(path[i] + shift);
  job->path = path;
  job->path_length = static_cast<int32_t>(length);
  job->path_offset = static_cast<int32_t>(offset);
  job->path_lower = static_cast<int32_t>(lower);
  job->index = static_cast<int32_t>(start_index);
  job->speed = job->reversed ? -s : s;
  return 0;
}

void move_advance(qvMoveJob *job, int32_t *done) {
  *done = 0;
  if (job->path_effect == 0) {
    advance_horizontal(job, done);
    return;
  }
  int32_t &main = job->vertical ? job->y : job->x;
  int32_t &cross = job->vertical ? job->x : job->y;
  const int64_t target = job->vertical ? job->target_y : job->target_x;
  const int32_t cross_target = job->vertical ? job->target_x : job->target_y;
  const int64_t forward = job->reversed ? -1 : 1;
  const int64_t s = job->base_speed;
  int64_t at = int64_t{main} + job->speed;

  if (job->effect == MOVEFX_SMOOTHOUT && job->phase == 0) {
    // What is left after this step. `at` is already fixed, so the lower speed acts from the next
    // call; its floor of 1 keeps the move going until it arrives.
    const int64_t left = (target - at) * forward;
    if (left > 0 && left <= job->smooth_zone)
      job->speed = sign_of(job->speed) * std::max<int32_t>(1, std::abs(job->speed) - job->smooth_step);
  }
  if (job->phase == 0) {
    if ((at - target) * forward >= 0) {
      if (job->effect == MOVEFX_BOUNCE) {
        job->phase = 1;
      } else if (job->effect == MOVEFX_DAMPED) {
        const int32_t m = std::abs(job->speed);
        // Damping loses a quarter of the speed on passing the target and half at the turn: 10
        // becomes 8, then 4 on the way back.
        job->speed = sign_of(job->speed) * std::max(1, m - m / 4);
        job->phase = 7;
      } else {
        at = target;
        *done = 1;
      }
    }
  } else {
    const int64_t point = target + forward * kTurn[job->phase] * s;
    if (reached(at, point, job->speed)) {
      at = point;
      if (job->phase == 6 || job->phase == 8) {
        *done = 1;
      } else if (job->phase == 7) {
        const int32_t m = std::abs(job->speed);
        job->speed = -sign_of(job->speed) * std::max(1, m - m / 2);
        job->phase = 8;
      } else {
        // The speed's sign and the side of the turning point flip together, which keeps the test
        // in reached valid for the next phase.
        job->speed = -job->speed;
        ++job->phase;
      }
    }
  }
  main = clamp32(at);
  const int64_t index = int64_t{main} - job->path_lower + job->path_offset;
  job->index = static_cast<int32_t>(std::clamp<int64_t>(index, 0, job->path_length - 1));
  // The last frame takes the target itself, since the line may have been shifted or clamped away
  // from it.
  cross = *done != 0 ? cross_target : job->path[job->index];
}

// May be called again, or for a job without a table, as free accepts null.
void move_free_path(qvMoveJob *job) {
  std::free(job->path);
  job->path = nullptr;
  job->path_length = 0;
}
