// Transforms, arcs and shape outlines in 16.16 fixed point.
#include "shapes/shape_geometry.h"

#include <algorithm>
#include <cmath>

#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

// One pixel in 16.16. The values are kept in doubles, so 2.5 pixels are 163840.0 and fractions
// below 1/65536 survive until something rounds them.
constexpr double ONE = 65536.0;

qvPointD transformed(const qvTransform *m, qvPointD p, double px, double py) {
  if (m == nullptr || draw_is_identity(*m)) return p;
  const double dx = p.x - px, dy = p.y - py;
  // rx carries x into y, and ry carries y into x. With sx = sy = 0, rx = 1 and ry = -1, the point
  // (10, 0) turns about (0, 0) to (0, 10).
  return {px + dx * m->sx + dy * m->ry, py + dx * m->rx + dy * m->sy};
}

qvPointD rounded(qvPointD p) { return {draw_round_pixel(p.x), draw_round_pixel(p.y)}; }

void add_point(std::vector<qvPointD> *out, qvPointD p) {
  // Compares with the last point alone, so an outline may still return to an earlier point.
  if (out->empty() || out->back() != p) out->push_back(p);
}

// Step of the arc in degrees by the larger radius in whole pixels.
int arc_step(double rx, double ry) {
  const double r = std::floor(std::max(rx, ry) / ONE + 0.5);
  // Each step divides 90 evenly, so quarter arcs and full circles end exactly on a step. A radius
  // of 9 gives 12 points a turn, one of 15 gives 72.
  return r <= 2 ? 90 : r <= 9 ? 30 : r <= 14 ? 18 : 5;
}

// Builder angle (any non-negative value) into the tables' 0..360.
int table_index(int64_t a) { return static_cast<int>(a % 360); }

// The angle must not be negative, because % would keep the sign and index before the tables. 360
// reads entry 0, so a full turn ends on exactly its first point.
qvPointD arc_point(const qvArcSpec &s, int64_t a) {
  const qvDrawAngles &t = draw_angles();
  const int k = table_index(a);
  const qvPointD p{s.cx + s.rx * t.cos_table[k], s.cy + s.ry * t.sin_table[k]};
  return rounded(transformed(s.matrix, p, s.pivot_x, s.pivot_y));
}

// The round corners of a box: a quarter arc per corner, counter-clockwise
// on screen from the top-left one.
void round_box_points(const int32_t corners[4], int32_t w, int32_t h, std::vector<qvPointD> *out) {
  // Corner values are percentages of half the shorter side: 50 on a 100 x 40 box gives a radius of
  // 10 pixels.
  const double half = std::min(w, h) / 2.0;
  struct Corner {
    int64_t from;
    bool right, bottom;
  } order[4] = {{90, false, false}, {180, false, true}, {270, true, true}, {0, true, false}};
  for (int i = 0; i < 4; ++i) {
    const int32_t c = std::clamp(corners[i], 0, 100);
    // A square corner among round ones still takes the arc path with a tiny radius. On a 40-pixel
    // side it is 0.2, and the arc's points all round to the corner pixel.
    const double r = (c == 0 ? 0.01 : c / 100.0) * half;
    // The last pixel is w - 1, so with a width of 100 and a radius of 10 the right centre lies at
    // 89 and the arc reaches 99.
    const double cx = order[i].right ? w - 1 - r : r, cy = order[i].bottom ? h - 1 - r : r;
    // Reached only when a side of the box is 0, since a corner value of 0 was given a radius
    // above.
    if (r == 0) {
      add_point(out, rounded({cx * ONE, cy * ONE}));
      continue;
    }
    std::vector<qvPointD> arc;
    // No matrix here: draw_shape_points turns the finished box as a whole, and passing one would
    // turn it twice.
    qvArcSpec spec{cx * ONE, cy * ONE, r * ONE, r * ONE, order[i].from, order[i].from + 90, false, nullptr, 0, 0};
    draw_arc_points(spec, &arc, nullptr);
    // draw_arc_points pads a collapsed arc to two equal points; adding them one by one drops the
    // padding again.
    for (const qvPointD &p : arc) add_point(out, p);
  }
}

void close_list(std::vector<qvPointD> *points) {
  if (!points->empty() && points->back() != points->front()) points->push_back(points->front());
}

void move_list(std::vector<qvPointD> *points, double dx, double dy) {
  for (qvPointD &p : *points) p = {p.x + dx, p.y + dy};
}

// Turns the points about the pivot; `round` puts them on whole pixels.
void transform_list(const qvTransform &m, std::vector<qvPointD> *points, double px, double py, bool round) {
  // Returns before the rounding as well, so under an identity matrix the points keep whatever
  // fractions they have.
  if (draw_is_identity(m)) return;
  for (qvPointD &p : *points) {
    p = transformed(&m, p, px, py);
    if (round) p = rounded(p);
  }
}

// Cleans a polygon for offsetting: whole pixels, no repeated points, no
// closing point, no inner points of horizontal or vertical runs.
std::vector<qvPointD> cleaned(const std::vector<qvPointD> &in) {
  std::vector<qvPointD> out;
  for (const qvPointD &p : in) add_point(&out, rounded(p));
  while (out.size() > 1 && out.back() == out.front()) out.pop_back();
  bool changed = true;
  // Removing a point can line up its neighbours, so the scan starts again until a pass removes
  // nothing or two points are left.
  while (changed && out.size() > 2) {
    changed = false;
    for (size_t i = 0; i < out.size() && out.size() > 2; ++i) {
      const qvPointD &a = out[(i + out.size() - 1) % out.size()], &b = out[i], &c = out[(i + 1) % out.size()];
      // (0, 0), (5, 0), (10, 0) loses its middle point. Inner points of slanted runs stay.
      if ((a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y)) {
        out.erase(out.begin() + static_cast<ptrdiff_t>(i));
        changed = true;
        // The erase invalidates a, b and c, so the loop must be left before they are used again.
        break;
      }
    }
  }
  return out;
}

// The border of a polygon: every vertex moved outward along the bisector
// of its edges by size / sin(half angle), a miter without limit; points on
// one line get their bounding rectangle grown by the size.
std::vector<qvPointD> polygon_border(const std::vector<qvPointD> &fill, double size) {
  const std::vector<qvPointD> p = cleaned(fill);
  const size_t n = p.size();
  std::vector<qvPointD> out;
  bool on_a_line = n < 3;
  if (!on_a_line) {
    double ax = p[n - 1].x - p[0].x, ay = p[n - 1].y - p[0].y, bx = p[1].x - p[0].x, by = p[1].y - p[0].y;
    draw_normalize_vector(&ax, &ay);
    draw_normalize_vector(&bx, &by);
    // The cross product of two unit vectors is the sine of the angle between them; 0.001 is about
    // 0.06 degrees.
    on_a_line = std::fabs(ax * by - ay * bx) < 0.001;
  }
  if (on_a_line) {
    double x0 = p[0].x, y0 = p[0].y, x1 = x0, y1 = y0;
    for (const qvPointD &q : p) {
      x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    x0 -= size, y0 -= size, x1 += size, y1 += size;
    // A line from (10, 10) to (30, 10) with size 2 becomes the rectangle (8, 8) to (32, 12),
    // closed by repeating its first corner.
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  }
  double area = 0;
  // Twice the signed area. Only its sign matters: (0, 0), (10, 0), (10, 10), (0, 10) sums to 200,
  // which is clockwise on screen.
  for (size_t i = 0; i < n; ++i) area += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
  // With y pointing down a positive sum runs clockwise on screen: the
  // outward normal of an edge e is then (e.y, -e.x).
  const double side = area > 0 ? 1.0 : -1.0;
  for (size_t i = 0; i < n; ++i) {
    const qvPointD &prev = p[(i + n - 1) % n], &v = p[i], &next = p[(i + 1) % n];
    // Both vectors point away from the vertex, so the edge coming in is minus u. That is why the
    // signs of the two normals below differ.
    double ux = prev.x - v.x, uy = prev.y - v.y, wx = next.x - v.x, wy = next.y - v.y;
    draw_normalize_vector(&ux, &uy);
    draw_normalize_vector(&wx, &wy);
    // Outward normals of the edges into and out of the vertex.
    double nx = side * (-uy) + side * wy, ny = side * ux + side * (-wx);
    draw_normalize_vector(&nx, &ny);
    // The normals cancel when the outline doubles back on itself; the normal of the outgoing edge
    // then gives the direction.
    if (nx == 0 && ny == 0) nx = side * wy, ny = -side * wx;
    // The dot product is the cosine of the corner angle, and this is the half-angle formula. A
    // right angle gives 0.707, so size 2 moves the vertex 2.83 pixels, or 2 along each edge
    // direction. The max() stops rounding errors from putting a negative number under the root.
    double sine = std::sqrt(std::max(0.0, (1.0 - (ux * wx + uy * wy)) / 2.0));
    // Keeps the division below finite for an angle of zero.
    if (sine == 0) sine = 0.0001;
    out.push_back(rounded({v.x + nx * size / sine, v.y + ny * size / sine}));
  }
  close_list(&out);
  return out;
}

void shadow_offset(uint32_t dir, int32_t size, double *dx, double *dy) {
  // Directions start at up and go clockwise in eighths. Diagonals move the full size on both axes:
  // direction 3 with size 4 goes 4 pixels right and 4 down. Values from 8 on give no offset.
  static const int step[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  *dx = dir < 8 ? step[dir][0] * size * ONE : 0;
  *dy = dir < 8 ? step[dir][1] * size * ONE : 0;
}

// Widens the bounds by the points; false when a point is not finite.
bool widen(const std::vector<qvPointD> &points, double *x0, double *y0, double *x1, double *y1) {
  for (const qvPointD &p : points) {
    // Needed because std::min and std::max would silently pass over a NaN here. The bounds may be
    // partly widened by then, so a caller must drop them on false.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    *x0 = std::min(*x0, p.x), *y0 = std::min(*y0, p.y), *x1 = std::max(*x1, p.x), *y1 = std::max(*y1, p.y);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- transforms

bool draw_is_identity(const qvTransform &m) { return m.sx == 1 && m.rx == 0 && m.ry == 0 && m.sy == 1; }

void draw_transform_point(const qvTransform &m, double *out_x, double *out_y, double x, double y, double width,
                          double height, double pivot_x, double pivot_y) {
  // The pivot comes as a fraction of the size: 0.5 turns about the middle.
  const qvPointD p = transformed(&m, {x, y}, width * pivot_x, height * pivot_y);
  *out_x = p.x;
  *out_y = p.y;
}

void draw_transform_points(const qvTransform &m, qvPointD *points, int count, bool move, double pivot_x, double pivot_y,
                           double width, double height, bool whole_pixels, double *min_x, double *min_y,
                           double *out_width, double *out_height) {
  // With a count of 0 the bounds stay at 0 and the size is just the extra unit added below.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < count; ++i) {
    points[i] = transformed(&m, points[i], width * pivot_x, height * pivot_y);
    if (i == 0) x0 = x1 = points[i].x, y0 = y1 = points[i].y;
    x0 = std::min(x0, points[i].x), y0 = std::min(y0, points[i].y);
    x1 = std::max(x1, points[i].x), y1 = std::max(y1, points[i].y);
  }
  if (move) {
    // Shifts the points to start at (0, 0); *min_x and *min_y still report where they were before.
    for (int i = 0; i < count; ++i) points[i] = {points[i].x - x0, points[i].y - y0};
  }
  // Sizes include both end pixels: points from 0 to 9 are 10 wide. In 16.16 that extra pixel is
  // ONE.
  const double extra = whole_pixels ? ONE : 1;
  *min_x = x0, *min_y = y0, *out_width = x1 - x0 + extra, *out_height = y1 - y0 + extra;
}

void draw_transform_int_points(const qvTransform &m, int width, int height, int32_t *xy, double pivot_x, double pivot_y,
                               int count, bool move, int32_t *min_x, int32_t *min_y, int32_t *out_width,
                               int32_t *out_height) {
  // xy holds x and y in turn. The bounds are taken from the converted integers, not from the exact
  // results, so they match what is written back.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < count; ++i) {
    const qvPointD p = transformed(&m, {static_cast<double>(xy[2 * i]), static_cast<double>(xy[2 * i + 1])},
                                   width * pivot_x, height * pivot_y);
    xy[2 * i] = vm_double_to_int32(p.x);
    xy[2 * i + 1] = vm_double_to_int32(p.y);
    if (i == 0) x0 = x1 = xy[0], y0 = y1 = xy[1];
    x0 = std::min(x0, xy[2 * i]), y0 = std::min(y0, xy[2 * i + 1]);
    x1 = std::max(x1, xy[2 * i]), y1 = std::max(y1, xy[2 * i + 1]);
  }
  if (move) {
    for (int i = 0; i < count; ++i) xy[2 * i] -= x0, xy[2 * i + 1] -= y0;
  }
  *min_x = x0, *min_y = y0;
  *out_width = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{x1} - x0 + 1));
  *out_height = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{y1} - y0 + 1));
}

void draw_points_bounds(qvPointD *points, int count, double *min_x, double *min_y, double *width, double *height) {
  // The identity matrix leaves only the measuring and the move to the origin, so the points are
  // changed too.
  draw_transform_points(qvTransform{1, 0, 0, 1}, points, count, true, 0, 0, 0, 0, true, min_x, min_y, width, height);
}

// ---------------------------------------------------------------- helpers

void draw_shadow_margins(int32_t size, uint32_t dir, int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
  *left = dir >= 5 && dir <= 7 ? size : 0;
  *top = dir == 0 || dir == 1 || dir == 7 ? size : 0;
  *right = dir >= 1 && dir <= 3 ? size : 0;
  *bottom = dir >= 3 && dir <= 5 ? size : 0;
}

void draw_shadow_grow(uint32_t dir, int32_t size, int32_t *width, int32_t *height) {
  // Height grows for every direction but 2 and 6, width for every one but 0 and 4. This equals the
  // sum of the opposite margins from draw_shadow_margins, so the two must change together.
  if (dir == 0 || dir == 1 || dir == 3 || dir == 4 || dir == 5 || dir == 7) *height += size;
  if (dir == 1 || dir == 2 || dir == 3 || dir == 5 || dir == 6 || dir == 7) *width += size;
}

void draw_clamp_corners(int32_t corners[4]) {
  for (int i = 0; i < 4; ++i) corners[i] = std::clamp(corners[i], 0, 100);
}

bool draw_shape_is_curved(const qvShapeRequest &request) {
  switch (request.kind) {
    case SHAPE_BOX:
      // Looks at the unclamped values, so one non-zero corner sends the whole box through
      // round_box_points.
      return std::any_of(request.corners, request.corners + 4, [](int32_t c) { return c != 0; });
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE:
    case SHAPE_ARC:
      return true;
    default:
      return false;
  }
}

void draw_normalize_vector(double *x, double *y) {
  const double length = std::sqrt(*x * *x + *y * *y);
  // A zero vector stays zero instead of becoming NaN; polygon_border tests for exactly that.
  if (length == 0) return;
  *x /= length;
  *y /= length;
}

// Halves go up for negative values too: 1.5 pixels become 2 and -1.5 become -1. Moving a shape by
// whole pixels therefore never changes how it rounds.
double draw_round_pixel(double v) { return std::floor(v / ONE + 0.5) * ONE; }

// ---------------------------------------------------------------- outlines

void draw_arc_points(const qvArcSpec &spec, std::vector<qvPointD> *out, qvPointD bounds[2]) {
  const int step = arc_step(spec.rx, spec.ry);
  // The two angles may come in either order; the arc runs from the smaller to the larger.
  int64_t start = std::min(spec.start, spec.end), span = std::max(spec.start, spec.end) - start;
  if (span > 360) start = 0, span = 360;
  // The remainder keeps its sign in C++, so -30 is brought to 330 here. The end may pass 360,
  // which arc_point folds back.
  start = (start % 360 + 360) % 360;
  const int64_t end = start + span;
  // The bounds cover the whole ellipse, not just the drawn part, so an arc's box stays the same
  // whatever its angles are.
  if (bounds != nullptr) {
    qvPointD lo = arc_point(spec, 0), hi = lo;
    for (int64_t a = step; a < 360; a += step) {
      const qvPointD p = arc_point(spec, a);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    bounds[0] = lo;
    bounds[1] = hi;
  }
  for (int64_t a = start;; a += step) {
    // The last step is cut to hit the end exactly: 0 to 100 in steps of 30 gives 0, 30, 60, 90,
    // 100.
    const int64_t at = std::min(a, end);
    add_point(out, arc_point(spec, at));
    if (at == end) break;
  }
  // The centre makes a pie slice; a full turn gets none, as it would cut a line into the ellipse.
  if (spec.close_centre && span < 360)
    add_point(out, rounded(transformed(spec.matrix, {spec.cx, spec.cy}, spec.pivot_x, spec.pivot_y)));
  while (out->size() < 2) out->push_back(out->empty() ? qvPointD{spec.cx, spec.cy} : out->back());
}

void draw_shape_points(const qvShapeRequest &request, int32_t width, int32_t height, int32_t radius_x, int32_t radius_y,
                       const qvShapePlace &place, std::vector<qvPointD> *out, qvPointD bounds[2], bool *has_bounds) {
  *has_bounds = false;
  out->clear();
  const double w = width, h = height, o = place.offset;
  switch (request.kind) {
    case SHAPE_BOX:
      if (!draw_shape_is_curved(request)) {
        *out = {{0, 0}, {(w - 1) * ONE, 0}, {(w - 1) * ONE, (h - 1) * ONE}, {0, (h - 1) * ONE}, {0, 0}};
      } else {
        round_box_points(request.corners, width, height, out);
        close_list(out);
      }
      // The pivot is measured in the frame that includes the offset, so the move has to come
      // before the turn.
      move_list(out, o, o);
      transform_list(place.matrix, out, place.pivot_x, place.pivot_y, true);
      return;
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE: {
      // The halving is done in integers: a width of 101 gives a radius of 50 and covers pixels 0
      // to 100.
      const double rx = (width / 2) * ONE, ry = (height / 2) * ONE;
      const qvArcSpec spec{rx + o, ry + o, rx, ry, 0, 360, false, &place.matrix, place.pivot_x, place.pivot_y};
      draw_arc_points(spec, out, nullptr);
      close_list(out);
      return;
    }
    case SHAPE_ARC: {
      // Script angles run clockwise on screen, builder angles the other
      // way: the arc is generated between the negated angles.
      int64_t start = request.start_angle, end = request.end_angle;
      if (request.clockwise != 0) {
        // Adds the fewest whole turns that bring the end to the start or past it: clockwise from
        // 350 to 10 becomes 350 to 370. Equal angles stay equal and give an empty span.
        if (end < start) end += (start - end + 359) / 360 * 360;
      } else if (start < end) {
        start += (end - start + 359) / 360 * 360;
      }
      const double rx = radius_x * ONE, ry = radius_y * ONE;
      const qvArcSpec spec{rx + o, ry + o, rx, ry, -start, -end, true, &place.matrix, place.pivot_x, place.pivot_y};
      draw_arc_points(spec, out, bounds);
      *has_bounds = true;
      return;
    }
    case SHAPE_POLYGON:
    case SHAPE_LINE:
      for (int32_t i = 0; i < request.point_count; ++i)
        out->push_back({request.points[i].x * ONE + o, request.points[i].y * ONE + o});
      // Neither rounded nor closed: corners keep their fractions, and polygon_border rounds its
      // own copy.
      transform_list(place.matrix, out, place.pivot_x, place.pivot_y, false);
      return;
    default:
      return;
  }
}

int32_t draw_build_outline(const qvShapeRequest &request, qvShapeOutline *out) {
  out->fill.clear(), out->border.clear(), out->shadow.clear();
  const bool polygon = request.kind == SHAPE_POLYGON || request.kind == SHAPE_LINE;
  const int32_t b = request.border_on != 0 ? request.border_size : 0;
  const qvDrawStyle *style = request.style;
  // Only an unfilled shape drawn with a line wider than 1 needs extra room for the stroke.
  const int32_t lw = request.fill_type == FILLNONE && style != nullptr && style->line_width > 1 ? style->line_width : 0;
  // One frame for the three outlines: the border's box at (0, 0), the
  // shape's own box at (b, b); all turn about the shape's anchor.
  const double pivot_x = (b + request.anchor_x * request.width) * ONE;
  const double pivot_y = (b + request.anchor_y * request.height) * ONE;
  const qvShapePlace place{b * ONE, request.matrix, pivot_x, pivot_y};
  qvPointD bounds[2];
  bool has_bounds = false;
  draw_shape_points(request, request.width, request.height, request.radius_x, request.radius_y, place, &out->fill,
                    bounds, &has_bounds);
  std::vector<qvPointD> extent;
  if (has_bounds) extent = {bounds[0], bounds[1]};
  if (b > 0) {
    if (polygon) {
      // Built from the fill after its transform, so the border keeps its size in pixels whatever
      // the matrix scales.
      out->border = polygon_border(out->fill, b * ONE);
    } else {
      // With b = 3, a 100-wide box fills pixels 3 to 102 and its border outline runs from 0 to
      // 105. The shared pivot keeps both concentric when turned.
      const qvShapePlace grown{0, request.matrix, pivot_x, pivot_y};
      draw_shape_points(request, request.width + 2 * b, request.height + 2 * b, request.radius_x + b,
                        request.radius_y + b, grown, &out->border, bounds, &has_bounds);
      if (has_bounds) extent.insert(extent.end(), {bounds[0], bounds[1]});
    }
  }
  if (request.shadow_on != 0 && request.shadow_size > 0) {
    double dx = 0, dy = 0;
    shadow_offset(request.shadow_dir, request.shadow_size, &dx, &dy);
    // The shadow copies the outermost outline, so it has to follow the border step.
    out->shadow = b > 0 ? out->border : out->fill;
    move_list(&out->shadow, dx, dy);
  }
  if (out->fill.empty()) {
    out->x = request.x, out->y = request.y, out->width = out->height = 0;
    return 0;
  }
  double x0 = out->fill[0].x, y0 = out->fill[0].y, x1 = x0, y1 = y0;
  // On this error and the next, the position and size in *out are not written.
  if (!widen(out->fill, &x0, &y0, &x1, &y1) || !widen(out->border, &x0, &y0, &x1, &y1) ||
      !widen(out->shadow, &x0, &y0, &x1, &y1) || !widen(extent, &x0, &y0, &x1, &y1))
    return ERR_BITMAP;
  // Sizes in 64 bits before any image is made from them.
  const double width = std::floor((x1 - x0) / ONE + 0.5) + 1 + lw, height = std::floor((y1 - y0) / ONE + 0.5) + 1 + lw;
  // Written as a negated test so that a NaN fails it too. It must come before the casts to int32_t
  // below.
  if (!(width <= DRAW_MAX_IMAGE_SIDE && height <= DRAW_MAX_IMAGE_SIDE)) return ERR_BITMAP;
  // lw / 2 is an integer division: a line width of 5 leaves 2 pixels at the left and top and 3 at
  // the right and bottom.
  const double shift_x = lw / 2 * ONE - x0, shift_y = lw / 2 * ONE - y0;
  move_list(&out->fill, shift_x, shift_y);
  move_list(&out->border, shift_x, shift_y);
  move_list(&out->shadow, shift_x, shift_y);
  // The request places the shape's own box, which sits at (b, b) in the frame. For x = 50 and b =
  // 3 with the border starting at 0, the image goes to 47 and the shape stays at 50.
  const int64_t x = int64_t{request.x} + vm_double_to_int64(std::floor(x0 / ONE + 0.5)) - b - lw / 2;
  const int64_t y = int64_t{request.y} + vm_double_to_int64(std::floor(y0 / ONE + 0.5)) - b - lw / 2;
  out->x = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  out->y = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  return 0;
}
