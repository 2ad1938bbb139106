// Turning a command stream into a FreeType outline.
#include "vector/vector_outline.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "text/fonts/font_tt.h"
#include "vector/vector_builtin.h"
#include "vector/vector_engine.h"
#include "vector/vector_path.h"

namespace {

// Turns lines, curves, arcs, boxes and font contours into sub-paths for an FT_Stroker. All of them
// go through qvVecAccumulator, which keeps the current sub-path in fixed-point form until
// vec_end_subpath replays it. Whoever adds segments must therefore also end the last sub-path, or
// it does not reach the stroker; beginning another one ends its predecessor as open. Stroker
// errors are not returned but kept in acc.failed, which nothing here resets.
constexpr double kPi = 3.14159265358979323846;
// FreeType's rasterisers refuse coordinates beyond 2^24 in 26.6; saturating
// well inside that keeps huge values from wrapping.
constexpr double kMax26 = 16777215.0;

FT_Vector fixed(double x, double y) { return {vec_to_26_6(x), vec_to_26_6(y)}; }

}  // namespace

// Cuts towards zero: 1.5 becomes 96, and 300000 would be 19200000 and is held at 16777215. NaN is
// sorted out first, since it passes both comparisons and its conversion to an integer is
// undefined.
FT_Pos vec_to_26_6(double v) {
  if (std::isnan(v)) return 0;
  const double scaled = std::trunc(v * 64.0);
  if (scaled > kMax26) return static_cast<FT_Pos>(kMax26);
  if (scaled < -kMax26) return static_cast<FT_Pos>(-kMax26);
  return static_cast<FT_Pos>(scaled);
}

// Works like vec_to_26_6 with 16 fraction bits: 1.5 becomes 98304. The limit keeps the result
// within 32 bits even where FT_Fixed is wider.
FT_Fixed vec_to_16_16(double v) {
  if (std::isnan(v)) return 0;
  const double scaled = std::trunc(v * 65536.0);
  constexpr double limit = 2147483647.0;
  if (scaled > limit) return static_cast<FT_Fixed>(limit);
  if (scaled < -limit) return static_cast<FT_Fixed>(-limit);
  return static_cast<FT_Fixed>(scaled);
}

// ---------------------------------------------------------------- accumulator

void qvVecAccumulator::begin(double x, double y) { begin_fixed(fixed(x, y)); }

void qvVecAccumulator::begin_fixed(FT_Vector p) {
  // A sub-path still open here (before a box or text) is ended as open.
  if (begun) vec_end_subpath(*this, true);
  begun = true;
  start = p;
  // Still needed after the call above: without a stroker, vec_end_subpath leaves the buffered
  // segments in place.
  segments.clear();
}

void qvVecAccumulator::line_to(double x, double y) {
  const FT_Vector p = fixed(x, y);
  add(1, &p);
}

void qvVecAccumulator::cubic_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  const FT_Vector p[3] = {fixed(x1, y1), fixed(x2, y2), fixed(x3, y3)};
  add(3, p);
}

void qvVecAccumulator::add(int kind, const FT_Vector *p) {
  // Without a begin, the segment's first point serves as the start. A single line then has no
  // length, and vec_end_subpath drops it.
  if (!begun) begin_fixed(p[0]);
  Segment s{kind, {}};
  // Copies `kind` points, so kind must be 1 to 3, the room a Segment has.
  std::memcpy(s.p, p, sizeof(FT_Vector) * static_cast<size_t>(kind));
  segments.push_back(s);
}

void vec_end_subpath(qvVecAccumulator &acc, bool open) {
  if (!acc.begun) return;
  // Cleared before the early returns, so the sub-path counts as ended in each case and a second
  // call does nothing.
  acc.begun = false;
  if (acc.segments.empty() || acc.stroker == nullptr) return;
  // A sub-path that never leaves its start (a zero radius) draws nothing:
  // FreeType's stroker cannot take one.
  bool moves = false;
  // Control points count as well: a curve that returns to its start but bulges out in between is
  // still drawn.
  for (const qvVecAccumulator::Segment &s : acc.segments)
    for (int i = 0; i < s.kind; i++) moves = moves || s.p[i].x != acc.start.x || s.p[i].y != acc.start.y;
  if (!moves) {
    acc.segments.clear();
    return;
  }
  FT_Error error = dynlib_freetype.FT_Stroker_BeginSubPath(acc.stroker, &acc.start, open ? 1 : 0);
  for (qvVecAccumulator::Segment &s : acc.segments) {
    // The first error ends the replay and also skips FT_Stroker_EndSubPath; the buffer is emptied
    // all the same.
    if (error != 0) break;
    if (s.kind == 1) error = dynlib_freetype.FT_Stroker_LineTo(acc.stroker, &s.p[0]);
    if (s.kind == 2) error = dynlib_freetype.FT_Stroker_ConicTo(acc.stroker, &s.p[0], &s.p[1]);
    if (s.kind == 3) error = dynlib_freetype.FT_Stroker_CubicTo(acc.stroker, &s.p[0], &s.p[1], &s.p[2]);
  }
  if (error == 0) error = dynlib_freetype.FT_Stroker_EndSubPath(acc.stroker);
  if (error != 0) acc.failed = true;
  acc.segments.clear();
}

// ---------------------------------------------------------------- arcs and boxes

namespace {

// The piece from a1 up to a2 (radians, a1 <= a2) drawn clockwise from a1,
// or counter-clockwise from a2. The ellipse is computed directly, so a zero
// radius gives the degenerate arc instead of a division by zero.
void vec_bi_arc_segments(qvVecAccumulator &acc, bool clockwise, double cx, double cy, double rx, double ry, double a1,
                         double a2, double *ox, double *oy) {
  double g = a2 - a1;
  // Whole turns beyond two are dropped: 5π becomes 3π, with the same end point.
  while (g > 4 * kPi) {
    a2 -= 2 * kPi;
    g = a2 - a1;
  }
  // One cubic covers at most half a turn, so longer pieces are halved: 3π splits into two of 1.5π
  // and these into four of 0.75π. The halves are drawn in the direction of travel, so that each
  // begins where the one before it ended.
  if (g > kPi) {
    const double middle = a1 + g / 2;
    if (clockwise) {
      vec_bi_arc_segments(acc, clockwise, cx, cy, rx, ry, a1, middle, ox, oy);
      vec_bi_arc_segments(acc, clockwise, cx, cy, rx, ry, middle, a2, ox, oy);
    } else {
      vec_bi_arc_segments(acc, clockwise, cx, cy, rx, ry, middle, a2, ox, oy);
      vec_bi_arc_segments(acc, clockwise, cx, cy, rx, ry, a1, middle, ox, oy);
    }
    return;
  }
  // An empty or NaN span adds nothing and leaves *ox and *oy as they were.
  if (a1 == a2 || !(g == g)) return;
  const double from = clockwise ? a1 : a2;
  const double to = clockwise ? a2 : a1;
  const double step = clockwise ? g : -g;
  // The usual handle length for a cubic that follows an arc; a quarter turn gives about 0.5523. It
  // takes the sign of the step, so the handles point the right way in both directions.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const double x0 = cx + rx * std::cos(from), y0 = cy + ry * std::sin(from);
  const double x3 = cx + rx * std::cos(to), y3 = cy + ry * std::sin(to);
  // The point x0, y0 is not added itself: the segment before must already end there.
  acc.cubic_to(x0 - k * rx * std::sin(from), y0 + k * ry * std::cos(from), x3 + k * rx * std::sin(to),
               y3 - k * ry * std::cos(to), x3, y3);
  *ox = x3;
  *oy = y3;
}

}  // namespace

void vec_bi_add_arc(qvVecAccumulator &acc, bool lone, bool clockwise, double cx, double cy, double rx, double ry,
                    double start, double end, bool *begin, double *ex, double *ey, bool open, double *sx, double *sy) {
  const bool full = start == 0 && end == 360;
  double a0 = start * kPi / 180, a1 = end * kPi / 180;
  // Bounded: arcs of more than four turns are cut to their last two.
  if (!std::isfinite(a0) || !std::isfinite(a1)) return;
  // 0 to 1800 degrees is 10π and leaves a remainder of 2π, one turn. Without the bound the loops
  // below could run for very long, or forever once adding a turn no longer changes the number.
  if (std::fabs(a1 - a0) > 8 * kPi) a1 = a0 + std::fmod(a1 - a0, 4 * kPi);
  // Moves the end by whole turns until it lies in the direction of travel: clockwise from 270 to
  // 90 becomes 270 to 450, a sweep of 180 degrees.
  if (clockwise) {
    while (a1 < a0) a1 += 2 * kPi;
  } else {
    while (a1 > a0) a1 -= 2 * kPi;
  }
  const double px = cx + std::cos(a0) * rx, py = cy + std::sin(a0) * ry;
  const bool pie = !lone && !full;
  // A pie starts at the centre, and the line below is its first spoke. Other arcs start on the
  // curve itself.
  const double ax = pie ? cx : px, ay = pie ? cy : py;
  if (begin != nullptr && *begin) {
    acc.begin(ax, ay);
    *sx = ax;
    *sy = ay;
  }
  if (ax != px || ay != py || open) acc.line_to(px, py);
  *ex = px;
  *ey = py;
  // The helper wants the smaller angle first in both cases, hence the swapped angles for the
  // counter-clockwise arc, which it then draws from the larger one.
  if (clockwise)
    vec_bi_arc_segments(acc, true, cx, cy, rx, ry, a0, a1, ex, ey);
  else
    vec_bi_arc_segments(acc, false, cx, cy, rx, ry, a1, a0, ex, ey);
  if (pie) {
    acc.line_to(cx, cy);
    *ex = cx;
    *ey = cy;
  }
  if (begin != nullptr) *begin = false;
}

void vec_bi_add_box(qvVecAccumulator &acc, const int32_t corners[4], double x1, double y1, double x2, double y2,
                    double *x, double *y) {
  // Used for the width and height alone; NaN counts as 0 and huge values are held within the
  // 32-bit range.
  auto whole = [](double v) {
    if (!(v == v)) return 0.0;
    return std::trunc(std::fmin(std::fmax(v, -2147483647.0), 2147483647.0));
  };
  const double w = whole(x2 - x1), h = whole(y2 - y1);
  double r[4];
  for (int i = 0; i < 4; i++) {
    // The share is of half the shorter side: a box of 100 by 40 with a corner of 50 gets 20 * 0.5
    // = 10. Since it ends at 1, neighbouring corners of a box with positive sides cannot overlap.
    const double share = std::fmin(corners[i] / 100.0, 1.0);
    r[i] = corners[i] == 0 || w == 0 || h == 0 ? 0 : std::fmin(w, h) / 2 * share;
  }
  *x = x1 + r[0];
  *y = y1;
  acc.begin(*x, *y);
  double ex = 0, ey = 0, sx = 0, sy = 0;
  // A rounded corner passes `open` as true, so vec_bi_add_arc first draws the straight side up to
  // the arc's start. A sharp corner needs only the line to its point.
  auto corner = [&](double radius, double cx, double cy, double from, double to, double px, double py) {
    if (radius != 0)
      vec_bi_add_arc(acc, true, false, cx, cy, radius, radius, from, to, nullptr, &ex, &ey, true, &sx, &sy);
    else
      acc.line_to(px, py);
  };
  // From the top edge down the left side, along the bottom and up the right side; the last corner
  // ends on the top edge, and closing the sub-path draws that edge.
  corner(r[0], x1 + r[0], y1 + r[0], 270, 180, x1, y1);
  corner(r[1], x1 + r[1], y2 - r[1], 180, 90, x1, y2);
  corner(r[2], x2 - r[2], y2 - r[2], 90, 0, x2, y2);
  corner(r[3], x2 - r[3], y1 + r[3], 360, 270, x2, y1);
}

void vec_append_outline_to_stroker(qvVecAccumulator &acc, const FT_Outline &outline, bool opened) {
  int first = 0;
  for (int n = 0; n < outline.n_contours; n++) {
    const int last = outline.contours[n];
    // Contour ends must rise and stay within the points; otherwise the rest of the outline is left
    // out.
    if (last < first || last >= outline.n_points) return;
    const FT_Vector *points = outline.points;
    const unsigned char *tags = reinterpret_cast<const unsigned char *>(outline.tags);
    FT_Vector v_start = points[first];
    const FT_Vector v_last = points[last];
    int i = first;
    int tag = FT_CURVE_TAG(tags[first]);
    if (tag == FT_CURVE_TAG_CUBIC) return;
    if (tag == FT_CURVE_TAG_CONIC) {
      // Start at the last point when it is on the curve, else half way.
      if (FT_CURVE_TAG(tags[last]) == FT_CURVE_TAG_ON)
        v_start = v_last;
      else
        v_start = {(v_start.x + v_last.x) / 2, (v_start.y + v_last.y) / 2};
      // The first point is a control point here, so the index steps back and the loop visits it as
      // the start of a curve.
      i--;
    }
    acc.begin_fixed(v_start);
    bool closed_by_curve = false;
    while (i < last && !closed_by_curve) {
      i++;
      tag = FT_CURVE_TAG(tags[i]);
      if (tag == FT_CURVE_TAG_ON) {
        acc.add(1, &points[i]);
        continue;
      }
      if (tag == FT_CURVE_TAG_CONIC) {
        FT_Vector control = points[i];
        for (;;) {
          if (i < last) {
            i++;
            const FT_Vector vec = points[i];
            const int t = FT_CURVE_TAG(tags[i]);
            if (t == FT_CURVE_TAG_ON) {
              const FT_Vector seg[2] = {control, vec};
              acc.add(2, seg);
              break;
            }
            if (t != FT_CURVE_TAG_CONIC) return;
            // Two control points in a row imply a curve point half way between them: for x of 0
            // and 10 one arc ends at 5 and the next starts there.
            const FT_Vector middle = {(control.x + vec.x) / 2, (control.y + vec.y) / 2};
            const FT_Vector seg[2] = {control, middle};
            acc.add(2, seg);
            control = vec;
            continue;
          }
          // No points are left, so the curve runs back to the contour's start and the outer loop
          // ends.
          const FT_Vector seg[2] = {control, v_start};
          acc.add(2, seg);
          closed_by_curve = true;
          break;
        }
        continue;
      }
      // Cubic: two control points, then the end point (or the start).
      if (i + 1 > last || FT_CURVE_TAG(tags[i + 1]) != FT_CURVE_TAG_CUBIC) return;
      // With the first control at index 4, the second is 5 and the end point 6. If the contour
      // ends at 5, its start serves as the end point.
      i += 2;
      if (i <= last) {
        const FT_Vector seg[3] = {points[i - 2], points[i - 1], points[i]};
        acc.add(3, seg);
      } else {
        const FT_Vector seg[3] = {points[i - 2], points[i - 1], v_start};
        acc.add(3, seg);
        closed_by_curve = true;
      }
    }
    vec_end_subpath(acc, opened);
    first = last + 1;
  }
}
