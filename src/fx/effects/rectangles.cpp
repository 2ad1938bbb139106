#include "fx/effects/effects.h"

#include <algorithm>

#include "fx/effects/renderer_block.h"

namespace {

struct Rect {
  int32_t reach;               // long side of the next frame's rectangle or hole
  int32_t corner_x, corner_y;  // the previous hole's corner (shrinking hole only)
};

// Where a rectangle sits along one axis of the image.
enum class Align : uint8_t { start, centre, end };

constexpr int32_t kDirections = 9;  // CENTER, NORTH, ..., NORTHWEST in id order

constexpr struct {
  Align across, down;
} kAlign[kDirections] = {
    {Align::centre, Align::centre}, {Align::centre, Align::start}, {Align::end, Align::start},
    {Align::end, Align::centre},    {Align::end, Align::end},      {Align::centre, Align::end},
    {Align::start, Align::end},     {Align::start, Align::centre}, {Align::start, Align::start},
};

constexpr Align mirrored(Align a) {
  return a == Align::start ? Align::end : a == Align::end ? Align::start : Align::centre;
}

// A coordinate of a strip as a sum of the frame's named quantities, so that
// the strip tables below read as the rectangles they are.
constexpr int kTerms = 12;
struct Expr {
  int8_t k[kTerms];
  constexpr Expr operator+(Expr o) const {
    Expr e{};
    for (int i = 0; i < kTerms; ++i) e.k[i] = static_cast<int8_t>(k[i] + o.k[i]);
    return e;
  }
  constexpr Expr operator-(Expr o) const {
    Expr e{};
    for (int i = 0; i < kTerms; ++i) e.k[i] = static_cast<int8_t>(k[i] - o.k[i]);
    return e;
  }
  int32_t of(const int32_t (&v)[kTerms]) const {
    int64_t sum = 0;
    for (int i = 0; i < kTerms; ++i) sum += static_cast<int64_t>(k[i]) * v[i];
    return static_cast<int32_t>(sum);
  }
};

constexpr Expr term(int i) {
  Expr e{};
  e.k[i] = 1;
  return e;
}

struct Strip {
  Expr x, y, w, h;
};

struct Strips {
  int8_t count;
  Strip strip[4];
};

constexpr Expr O{};

// The growing rectangle R and the previous one P inside it, positions
// relative to R's corner; a = (RW - PW) / 2, b = RW - PW - a, c = (RH -
// PH) / 2, d = RH - PH - c.
namespace grow {
enum { kRW, kRH, kPW, kPH, kA, kB, kC, kD };
constexpr Expr RW = term(kRW), RH = term(kRH), PW = term(kPW), PH = term(kPH);
constexpr Expr a = term(kA), b = term(kB), c = term(kC), d = term(kD);

// R minus P in drawing order, one row per direction.
constexpr Strips kStrips[kDirections] = {
    {4, {{O, O, a, RH}, {a, c + PH, RW - a, d}, {a, O, RW - a, c}, {a + PW, c, b, PH}}},  // CENTER
    {3, {{O, O, a, RH}, {a + PW, O, b, RH}, {a, PH, PW, RH - PH}}},                       // NORTH
    {2, {{O, O, RW - PW, RH}, {RW - PW, PH, PW, RH - PH}}},                               // NORTHEAST
    {3, {{O, O, RW, c}, {O, c + PH, RW, d}, {O, c, RW - PW, PH}}},                        // EAST
    {2, {{O, O, RW - PW, RH}, {RW - PW, O, PW, RH - PH}}},                                // SOUTHEAST
    {3, {{O, O, a, RH}, {a + PW, O, b, RH}, {a, O, PW, RH - PH}}},                        // SOUTH
    {2, {{O, O, RW, RH - PH}, {PW, RH - PH, RW - PW, PH}}},                               // SOUTHWEST
    {3, {{O, O, RW, c}, {O, c + PH, RW, d}, {PW, c, RW - PW, PH}}},                       // WEST
    {2, {{O, PH, RW, RH - PH}, {PW, O, RW - PW, PH}}},                                    // NORTHWEST
};
}  // namespace grow

// The previous hole V and the new one N in display coordinates, with g =
// ny - vy + 1 and k = nx - vx + 1 (each gap plus the hole's first line).
namespace shrink {
enum { kVX, kVY, kVW, kVH, kNX, kNY, kNW, kNH, kG, kK, kX, kY };
constexpr Expr vx = term(kVX), vy = term(kVY), VW = term(kVW), VH = term(kVH);
constexpr Expr nx = term(kNX), ny = term(kNY), NW = term(kNW), NH = term(kNH);
constexpr Expr g = term(kG), k = term(kK), x = term(kX), y = term(kY);

// The bands between V and N in drawing order, one row per direction.
constexpr Strips kBands[kDirections] = {
    {4, {{vx, vy, VW, g}, {vx, ny, k, NH}, {vx, ny + NH, VW, g}, {nx + NW, ny, k, NH}}},  // CENTER
    {3, {{vx, vy, VW, VH - NH}, {vx, ny, k, NH}, {nx + NW, ny, k, NH}}},                  // NORTH
    {2, {{vx, vy, VW, g}, {vx + NW, ny, VW - NW, NH}}},                                   // NORTHEAST
    {3, {{vx, vy, VW, g}, {vx + NW, ny, VW - NW, NH}, {vx, ny + NH, VW, g}}},             // EAST
    {2, {{x, y + NH, VW, VH - NH}, {x + NW, y, VW - NW, VH}}},                            // SOUTHEAST
    {3, {{vx, vy, k, VH}, {nx, vy + NH, NW, VH - NH}, {nx + NW, vy, k, VH}}},             // SOUTH
    {2, {{vx, vy, k, VH}, {nx, vy + NH, NW, VH - NH}}},                                   // SOUTHWEST
    {3, {{vx, vy, VW, g}, {vx, ny, k, NH}, {vx, ny + NH, VW, g}}},                        // WEST
    {2, {{vx, vy, VW, VH - NH}, {vx, vy, VW - NW, VH}}},                                  // NORTHWEST
};
}  // namespace shrink

// The frame's shape: the image's long side and the short side's share of
// it.
struct Shape {
  int32_t width, height, longest;
  double ratio;

  explicit Shape(const qvTransition *t)
      : width(t->image.width),
        height(t->image.height),
        longest(std::max(width, height)),
        ratio(longest > 0 ? static_cast<double>(std::min(width, height)) / longest : 0.0) {}

  // The rectangle of long side `reach` (its long side along the image's
  // longer axis, a square image counting as wide), the short side at least
  // `least`.
  void size_of(int32_t reach, int32_t least, int32_t *w, int32_t *h) const {
    const int32_t short_side = std::max(static_cast<int32_t>(1.0 + reach * ratio), least);
    *w = width < height ? short_side : reach;
    *h = width < height ? reach : short_side;
  }
};

int32_t offset(Align align, int32_t room) { return align == Align::start ? 0 : align == Align::end ? room : room / 2; }

int32_t direction(const qvTransition *t, int32_t first_id) {
  const int32_t d = t->effect - first_id;
  return d >= 0 && d < kDirections ? d : 0;
}

int32_t start(qvTransition *t, bool growing) {
  Rect *r = nullptr;
  if (int32_t rc = fx_new_block(t, &r)) return rc;
  const Shape shape(t);
  int32_t s = fx_step_size(t->step, shape.longest, 70, 30, 200);
  if (s < 1 || s > shape.longest / 4) s = 1;
  t->step = s;
  t->frames = fx_frame_count(shape.longest - s, s, 0);
  r->reach = growing ? s : shape.longest - s;
  r->corner_x = t->x;
  r->corner_y = t->y;
  return 0;
}

void copy_strips(qvTransition *t, const Strips &strips, const int32_t (&v)[kTerms], int32_t dx, int32_t dy) {
  for (int i = 0; i < strips.count; ++i) {
    const Strip &s = strips.strip[i];
    fx_copy_rect(t, s.x.of(v) + dx, s.y.of(v) + dy, s.w.of(v), s.h.of(v));
  }
}

}  // namespace

int32_t fx_render_rect(qvTransition *t, int32_t *done) {
  if (t->state == 0) return start(t, true);
  if (t->state != 1) return 0;
  Rect &r = fx_block<Rect>(t);
  const Shape shape(t);
  const int32_t s = t->step, dir = direction(t, 38);
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) r.reach = s;
    const int32_t reach = r.reach;
    int32_t rw = shape.width, rh = shape.height;
    if (reach < shape.longest) {
      shape.size_of(reach, 1, &rw, &rh);
    } else {
      *done = 1;
      r.reach = reach - s;
    }
    // A centred rectangle that leaves an odd margin grows by one line, so
    // that its far margin equals its offset.
    const int32_t ox = offset(kAlign[dir].across, shape.width - rw);
    const int32_t oy = offset(kAlign[dir].down, shape.height - rh);
    if (kAlign[dir].across == Align::centre && (shape.width - rw) % 2 != 0) ++rw;
    if (kAlign[dir].down == Align::centre && (shape.height - rh) % 2 != 0) ++rh;
    int32_t pw = 0, ph = 0;
    shape.size_of(r.reach - s, INT32_MIN, &pw, &ph);
    r.reach += s;
    const int32_t a = (rw - pw) / 2, c = (rh - ph) / 2;
    const int32_t v[kTerms] = {rw, rh, pw, ph, a, rw - pw - a, c, rh - ph - c};
    copy_strips(t, grow::kStrips[dir], v, ox, oy);
  });
}

int32_t fx_render_rectback(qvTransition *t, int32_t *done) {
  if (t->state == 0) return start(t, false);
  if (t->state != 1) return 0;
  Rect &r = fx_block<Rect>(t);
  const Shape shape(t);
  const int32_t s = t->step, dir = direction(t, 88);
  return fx_draw_frame(t, [&] {
    if (t->frame == 0) {
      r.reach = shape.longest - s;
      r.corner_x = t->x;
      r.corner_y = t->y;
    }
    const int32_t reach = r.reach;
    int32_t nw = 0, nh = 0;
    if (reach < 1)
      *done = 1;
    else
      shape.size_of(reach, 1, &nw, &nh);
    // The hole shrinks towards the point opposite the effect's name.
    const int32_t nx = t->x + offset(mirrored(kAlign[dir].across), shape.width - nw);
    const int32_t ny = t->y + offset(mirrored(kAlign[dir].down), shape.height - nh);
    const int32_t vx = r.corner_x, vy = r.corner_y;
    int32_t vw = 0, vh = 0;
    shape.size_of(reach + s, INT32_MIN, &vw, &vh);
    r.corner_x = nx;
    r.corner_y = ny;
    r.reach -= s;
    const int32_t v[kTerms] = {vx, vy, vw, vh, nx, ny, nw, nh, ny - vy + 1, nx - vx + 1, t->x, t->y};
    copy_strips(t, shrink::kBands[dir], v, -t->x, -t->y);
  });
}
