// Shape outlines: arcs, circles, boxes, polygons, border and shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "quorvanta/error_codes.h"
#include "shapes/fixed_point.h"
#include "shapes/shape_geometry.h"
#include "support/command_call.h"

namespace {

// Outline points are fixed-point, ONE units to a pixel, so expectations written in whole pixels go
// through here first. Polygon input points are the exception: the tests pass those in plain
// pixels.
qvPointD px(double x, double y) { return {x * ONE, y * ONE}; }

// A closed outline repeats its first point, which the set drops, so this counts corners where
// size() counts one more.
size_t distinct(const std::vector<qvPointD> &points) {
  std::set<std::pair<double, double>> seen;
  for (const qvPointD &p : points) seen.insert({p.x, p.y});
  return seen.size();
}

// Compares exactly, without a tolerance, so an expected point must be one the outline really lists
// and not merely lie on an edge.
bool contains(const std::vector<qvPointD> &points, qvPointD p) {
  return std::find(points.begin(), points.end(), p) != points.end();
}

// Two ways lead into the geometry. points() asks for the bare shape, while the tests of borders,
// shadows and image sizes edit style, call draw_setup_paint and then draw_build_outline.
class ShapeGeometry : public ::testing::Test {
 protected:
  void SetUp() override { draw_reset(); }
  // The radii are whole-number halves, so an odd size has a centre pixel: width 21 gives radius 10
  // about x = 10, and the outline runs from 0 to 20. The request refers to the fixture's style, so
  // a test that edits style later runs draw_setup_paint again before it builds.
  qvShapeRequest request(int32_t kind, int32_t w, int32_t h) {
    qvShapeRequest r;
    draw_init_request(&r, kind, &style);
    r.width = w, r.height = h, r.radius_x = w / 2, r.radius_y = h / 2;
    r.color = 0xFF0000;
    return r;
  }
  // Places the shape at offset 0 and drops the bounds, so no border, shadow or line width shifts
  // the coordinates.
  std::vector<qvPointD> points(const qvShapeRequest &r) {
    std::vector<qvPointD> out;
    qvPointD bounds[2];
    bool has_bounds = false;
    draw_shape_points(r, r.width, r.height, r.radius_x, r.radius_y, qvShapePlace{0, r.matrix, 0, 0}, &out, bounds,
                      &has_bounds);
    return out;
  }
  // Each test gets its own fixture object and thus a fresh copy of the defaults, so edits to it
  // don't reach the next test.
  qvDrawStyle style = *draw_style_defaults();
};

TEST_F(ShapeGeometry, CircleStepsFollowTheRadius) {
  struct Case {
    int32_t radius;
    // Bigger circles get finer steps: 4 corners are a quarter turn apart, 72 corners 5 degrees.
    size_t corners;
  } cases[] = {{2, 4}, {9, 12}, {14, 20}, {100, 72}};
  for (const Case &c : cases) {
    const std::vector<qvPointD> p = points(request(SHAPE_CIRCLE, 2 * c.radius + 1, 2 * c.radius + 1));
    EXPECT_EQ(distinct(p), c.corners) << c.radius;
    EXPECT_EQ(p.size(), c.corners + 1) << c.radius;
    EXPECT_EQ(p.front(), p.back());
  }
  // Radius 2 about (2, 2): the list starts at the right, then goes to the top, the left and the
  // bottom, and ends where it began.
  const std::vector<qvPointD> diamond = points(request(SHAPE_CIRCLE, 5, 5));
  EXPECT_EQ(diamond, (std::vector<qvPointD>{px(4, 2), px(2, 0), px(0, 2), px(2, 4), px(4, 2)}));
}

TEST_F(ShapeGeometry, ACornerOfZeroIsStillRoundedByOnePercent) {
  qvShapeRequest r = request(SHAPE_BOX, 1000, 1000);
  // The baseline, with corners left as the request was set up: four sharp points, the far side at
  // 999 because pixel 0 counts towards the 1000.
  const std::vector<qvPointD> plain = points(r);
  EXPECT_EQ(plain, (std::vector<qvPointD>{px(0, 0), px(999, 0), px(999, 999), px(0, 999), px(0, 0)}));
  r.corners[0] = 0, r.corners[1] = r.corners[2] = r.corners[3] = 50;
  const std::vector<qvPointD> p = points(r);
  // Radius 5 pixels at the top-left (1 % of 500).
  EXPECT_FALSE(contains(p, px(0, 0)));
  EXPECT_TRUE(contains(p, px(5, 0)));
  EXPECT_TRUE(contains(p, px(0, 5)));
  // 50 % of half the side: the bottom-left arc starts 250 pixels up.
  EXPECT_TRUE(contains(p, px(0, 749)));
  EXPECT_TRUE(contains(p, px(250, 999)));
  // The sharp corner itself must be gone, or the arc would have been added to it instead of
  // replacing it.
  EXPECT_FALSE(contains(p, px(0, 999)));
  EXPECT_EQ(p.front(), p.back());
}

// The 41 x 21 shape has its centre at (20, 10) and radii 20 and 10, which the expected points
// below follow from.
TEST_F(ShapeGeometry, ArcsRunClockwiseOrBack) {
  auto arc = [&](int32_t start, int32_t end, int32_t clockwise) {
    qvShapeRequest r = request(SHAPE_ARC, 41, 21);
    r.start_angle = start, r.end_angle = end, r.clockwise = clockwise;
    return points(r);
  };
  const std::vector<qvPointD> quarter = arc(0, 90, 1);
  // Swapping the two angles and the direction describes the same sweep, so the lists must match
  // point for point.
  EXPECT_EQ(quarter, arc(90, 0, 0));
  for (const qvPointD &p : quarter) {
    // The quarter is the lower right one, so no point may lie left of the centre or above it.
    EXPECT_GE(p.x, 20 * ONE);
    EXPECT_GE(p.y, 10 * ONE);
  }
  EXPECT_EQ(quarter.front(), px(20, 20));  // from the bottom
  EXPECT_TRUE(contains(quarter, px(40, 10)));
  EXPECT_TRUE(contains(quarter, px(20, 20)));
  EXPECT_EQ(quarter.back(), px(20, 10));  // closed through the centre
  // The other three quarters.
  const std::vector<qvPointD> rest = arc(0, 90, 0);
  EXPECT_TRUE(contains(rest, px(20, 0)));
  EXPECT_TRUE(contains(rest, px(0, 10)));
  // (30, 19) is the ellipse at 60 degrees: 20 + 20 x 0.5 and 10 + 10 x 0.866, rounded. It belongs
  // to the quarter left out here.
  EXPECT_FALSE(contains(rest, px(30, 19)));
  // More than a turn is the whole ellipse, not closed through the centre.
  std::vector<qvPointD> full = arc(0, 400, 1);
  const std::vector<qvPointD> ellipse = points(request(SHAPE_ELLIPSE, 41, 21));
  // Equal counts of distinct points, together with the loop below that finds each ellipse point in
  // the arc, prove the two sets equal whatever their order.
  EXPECT_EQ(distinct(full), distinct(ellipse));
  EXPECT_FALSE(contains(full, px(20, 10)));
  for (const qvPointD &p : ellipse) EXPECT_TRUE(contains(full, p));
}

TEST_F(ShapeGeometry, TransformsTurnAboutThePivot) {
  double x = 0, y = 0;
  draw_transform_point(qvTransform{1, 0, 0, 1}, &x, &y, 3.25, -7, 10, 10, 0.5, 0.5);
  EXPECT_EQ(x, 3.25);
  EXPECT_EQ(y, -7);
  // A quarter turn (x' = -y, y' = x about the centre of a 10 x 10 box).
  draw_transform_point(qvTransform{0, 1, -1, 0}, &x, &y, 10, 5, 10, 10, 0.5, 0.5);
  // Seen from the centre (5, 5) the point is (5, 0). It turns to (0, 5), which is (5, 10) in the
  // box.
  EXPECT_DOUBLE_EQ(x, 5);
  EXPECT_DOUBLE_EQ(y, 10);
  int32_t xy[] = {0, 0, 9, 4};
  int32_t mx = 0, my = 0, w = 0, h = 0;
  draw_transform_int_points(qvTransform{2, 0, 0, 2}, 10, 5, xy, 0, 0, 2, true, &mx, &my, &w, &h);
  // The far point (9, 4) doubles to (18, 8), and a size counts both end pixels: 18 + 1 and 8 + 1.
  // The array is rewritten in place.
  EXPECT_EQ(w, 19);
  EXPECT_EQ(h, 9);
  EXPECT_EQ(xy[2], 18);
  qvPointD p[] = {px(2, 3), px(5, 1)};
  double fx = 0, fy = 0, fw = 0, fh = 0;
  draw_points_bounds(p, 2, &fx, &fy, &fw, &fh);
  EXPECT_EQ(fx, 2 * ONE);
  // x runs from 2 to 5, and the end pixel counts too: 5 - 2 + 1 = 4.
  EXPECT_EQ(fw, 4 * ONE);
  EXPECT_EQ(fh, 3 * ONE);
  // The points are also moved so that their minimum (2, 1) becomes the origin: (2, 3) turns into
  // (0, 2).
  EXPECT_EQ(p[0], px(0, 2));
}

TEST_F(ShapeGeometry, ShadowMarginsAndGrowth) {
  struct Case {
    uint32_t dir;
    // Directions run clockwise from 0 at the top, odd ones being diagonals. The growth is the sum
    // of opposite margins: gw = l + r and gh = t + b.
    int32_t l, t, r, b, gw, gh;
  } cases[] = {{0, 0, 4, 0, 0, 0, 4}, {1, 0, 4, 4, 0, 4, 4}, {2, 0, 0, 4, 0, 4, 0}, {3, 0, 0, 4, 4, 4, 4},
               {4, 0, 0, 0, 4, 0, 4}, {5, 4, 0, 0, 4, 4, 4}, {6, 4, 0, 0, 0, 4, 0}, {7, 4, 4, 0, 0, 4, 4}};
  for (const Case &c : cases) {
    // w and h start at zero so that what comes out is the growth alone.
    int32_t l, t, r, b, w = 0, h = 0;
    draw_shadow_margins(4, c.dir, &l, &t, &r, &b);
    draw_shadow_grow(c.dir, 4, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b, w, h}), (std::vector<int32_t>{c.l, c.t, c.r, c.b, c.gw, c.gh}))
        << c.dir;
  }
}

TEST_F(ShapeGeometry, BoxBorderShadowAndOutlineWidthGrowTheImage) {
  style.fill_style = FILLCOLOR;
  style.form_style = FORM_BORDER | FORM_SHADOW;
  style.border_size = 2;
  style.shadow_size = 4;
  style.shadow_dir = SHDWSOUTHEAST;
  qvShapeRequest r = request(SHAPE_BOX, 10, 10);
  r.x = 100, r.y = 50;
  draw_setup_paint(&r);
  qvShapeOutline o;
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  // The border moves the origin out by 2, to (98, 48). The width is 10 + 2 x 2 for the border + 4
  // for the shadow = 18.
  EXPECT_EQ((std::vector<int32_t>{o.x, o.y, o.width, o.height}), (std::vector<int32_t>{98, 48, 18, 18}));
  EXPECT_EQ(o.border.front(), px(0, 0));
  EXPECT_TRUE(contains(o.border, px(13, 13)));
  EXPECT_EQ(o.fill.front(), px(2, 2));
  // The shadow has the size of the bordered box, 14 pixels, moved by 4: it runs from 4 to 17.
  EXPECT_TRUE(contains(o.shadow, px(17, 17)));
  EXPECT_TRUE(contains(o.shadow, px(4, 4)));
  // North-west moves the shapes right and down instead.
  style.shadow_dir = SHDWNORTHWEST;
  draw_setup_paint(&r);
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  // Now the shadow takes its room at the left and top too: 100 - 2 - 4 = 94 and 50 - 2 - 4 = 44.
  EXPECT_EQ((std::vector<int32_t>{o.x, o.y, o.width, o.height}), (std::vector<int32_t>{94, 44, 18, 18}));
  EXPECT_EQ(o.shadow.front(), px(0, 0));
  EXPECT_EQ(o.border.front(), px(4, 4));
  // An outline shape gets neither: a line of width 5 grows the image by 5.
  style.fill_style = FILLNONE;
  style.line_width = 5;
  r = request(SHAPE_BOX, 10, 10);
  r.x = 100, r.y = 50;
  draw_setup_paint(&r);
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  // form_style still asks for both, and o still holds the shapes of the last build, so this also
  // shows that a build clears them.
  EXPECT_TRUE(o.border.empty());
  EXPECT_TRUE(o.shadow.empty());
  // The origin moves out by half the line width, rounded down: 100 - 5 / 2 = 98.
  EXPECT_EQ((std::vector<int32_t>{o.x, o.y, o.width, o.height}), (std::vector<int32_t>{98, 48, 15, 15}));
  EXPECT_EQ(o.fill.front(), px(2, 2));
}

TEST_F(ShapeGeometry, CurvedBordersGrowTheRadii) {
  style.fill_style = FILLCOLOR;
  style.form_style = FORM_BORDER;
  style.border_size = 3;
  qvShapeRequest r = request(SHAPE_CIRCLE, 21, 21);
  draw_setup_paint(&r);
  qvShapeOutline o;
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  // Radius 10 grows to 13, so the width is 2 x 13 + 1 and the centre lies at 13. The border then
  // reaches 26 and the fill 13 + 10 = 23.
  EXPECT_EQ(o.width, 27);
  EXPECT_TRUE(contains(o.border, px(26, 13)));
  EXPECT_TRUE(contains(o.fill, px(23, 13)));
  // An arc's image is that of its whole ellipse.
  r = request(SHAPE_ARC, 21, 11);
  r.start_angle = 0, r.end_angle = 10, r.clockwise = 1;
  style.form_style = FORM_NORMAL;
  draw_setup_paint(&r);
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  EXPECT_EQ(o.width, 21);
  EXPECT_EQ(o.height, 11);
}

TEST_F(ShapeGeometry, PolygonBordersAreMitered) {
  style.fill_style = FILLCOLOR;
  style.form_style = FORM_BORDER;
  style.border_size = 2;
  // Closed by repeating the first point, which point_count includes.
  const qvPointD square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  qvShapeRequest r = request(SHAPE_POLYGON, 11, 11);
  r.points = square, r.point_count = 5;
  draw_setup_paint(&r);
  qvShapeOutline o;
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  EXPECT_EQ(o.width, 15);
  // Each corner moves out by 2 along both axes, so the ring spans 11 + 2 x 2 = 15 pixels, 0 to 14.
  EXPECT_EQ(o.border, (std::vector<qvPointD>{px(0, 0), px(14, 0), px(14, 14), px(0, 14), px(0, 0)}));
  // The other way round gives the same ring.
  const qvPointD back[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  // Only the points change and the style does not, so no new draw_setup_paint is needed. The
  // request points at the array, which must live until the build is done.
  r.points = back;
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  EXPECT_TRUE(contains(o.border, px(14, 14)));
  EXPECT_TRUE(contains(o.border, px(0, 0)));
  // Points on one line: their rectangle grown by the border.
  const qvPointD line[] = {{0, 0}, {5, 5}, {10, 10}, {0, 0}};
  r.points = line, r.point_count = 4;
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  EXPECT_EQ(o.border.size(), 5u);
  EXPECT_EQ(o.width, 15);
}

TEST_F(ShapeGeometry, AFarMiterIsRefusedNotWrapped) {
  style.fill_style = FILLCOLOR;
  style.form_style = FORM_BORDER;
  style.border_size = 64;
  // A needle: the tip's half angle is tiny, so its miter goes far out.
  const qvPointD needle[] = {{0, 0}, {30000, 1}, {0, 2}, {0, 0}};
  qvShapeRequest r = request(SHAPE_POLYGON, 30001, 3);
  r.points = needle, r.point_count = 4;
  draw_setup_paint(&r);
  qvShapeOutline o;
  // The half angle's tangent is 1 / 30000, so a border of 64 puts the miter about 64 x 30000 = 1.9
  // million pixels out.
  EXPECT_EQ(draw_build_outline(r, &o), ERR_BITMAP);
  const qvPointD nan_point[] = {{0, 0}, {std::nan(""), 1}, {0, 2}};
  r.points = nan_point, r.point_count = 3;
  // Without a border no miter is computed, so the refusal must come from the point itself. NaN
  // compares false with everything, which a plain "too large" test would let pass.
  style.form_style = FORM_NORMAL;
  draw_setup_paint(&r);
  EXPECT_EQ(draw_build_outline(r, &o), ERR_BITMAP);
}

TEST_F(ShapeGeometry, MatrixTurnsTheOutlineAboutTheAnchor) {
  qvShapeRequest r = request(SHAPE_BOX, 11, 5);
  r.matrix = qvTransform{0, 1, -1, 0};
  r.anchor_x = 0.5, r.anchor_y = 0.5;
  draw_setup_paint(&r);
  qvShapeOutline o;
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  // A quarter turn swaps the sides, 11 x 5 becoming 5 x 11.
  EXPECT_EQ(o.width, 5);
  EXPECT_EQ(o.height, 11);
  // Curves turn point by point: an ellipse on its side, its border with it.
  style.fill_style = FILLCOLOR;
  style.form_style = FORM_BORDER;
  style.border_size = 2;
  r = request(SHAPE_ELLIPSE, 41, 21);
  r.matrix = qvTransform{0, 1, -1, 0};
  r.anchor_x = 0.5, r.anchor_y = 0.5;
  draw_setup_paint(&r);
  ASSERT_EQ(draw_build_outline(r, &o), 0);
  // The border adds 2 on each side before the sides swap: 21 + 4 = 25 across and 41 + 4 = 45 down.
  // The centre is then (12, 22), with the fill's top at 22 - 20 = 2 and the border's at 0.
  EXPECT_EQ(o.width, 25);
  EXPECT_EQ(o.height, 45);
  EXPECT_TRUE(contains(o.fill, px(12, 2)));
  EXPECT_TRUE(contains(o.border, px(12, 0)));
}

// The Polygon command's table reader, run on the VM stack.
class PolygonPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wraps the reader as a command taking the table and a point count. A nonzero code is returned
    // as the command's result for the test to check, and the points and box land in the fixture.
    cc.add("ReadPoints", [this](qvVmState *L) -> int32_t {
      int32_t count = static_cast<int32_t>(vm_to_number(L, 2));
      if (int32_t rc = draw_read_polygon_points(L, 1, count, &points, &x, &y, &w, &h)) return rc;
      return 0;
    });
  }
  qvCommandCall cc;
  std::vector<qvPointD> points;
  int32_t x = 0, y = 0, w = 0, h = 0;
};

TEST_F(PolygonPoints, ClosedOnlyWhenOpen) {
  // Three points that don't return to the start: the reader appends the first one, making four,
  // and moves them so that the minimum (5, 5) becomes (0, 0).
  ASSERT_EQ(cc.call("ReadPoints", qvCallTable{{0, 5}, {1, 5}, {2, 15}, {3, 5}, {4, 15}, {5, 15}}, 3).code, 0);
  EXPECT_EQ(points.size(), 4u);
  EXPECT_EQ(points.back(), (qvPointD{0, 0}));
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{5, 5, 11, 11}));
  ASSERT_EQ(
      cc.call("ReadPoints", qvCallTable{{0, 0}, {1, 0}, {2, 10}, {3, 0}, {4, 10}, {5, 10}, {6, 0}, {7, 0}}, 0).code, 0);
  // Already closed, so nothing is appended. The count of 0 leaves it to the table's length: 8
  // numbers make 4 points.
  EXPECT_EQ(points.size(), 4u);
  // Moved by the unrounded minimum; the box from rounded points.
  ASSERT_EQ(cc.call("ReadPoints", qvCallTable{{0, 0.4}, {1, 0}, {2, 9.6}, {3, 0}, {4, 0.4}, {5, 0}}, 0).code, 0);
  EXPECT_EQ(points[1], (qvPointD{9.2, 0}));
  // 0.4 rounds to 0 and 9.6 to 10, giving 10 - 0 + 1 = 11. Rounding the moved 9.2 instead would
  // give 10.
  EXPECT_EQ(w, 11);
}

TEST_F(PolygonPoints, Refusals) {
  qvCallResult r = cc.call("ReadPoints", qvCallTable{{0, 0}, {1, "x"}}, 1);
  EXPECT_EQ(r.code, ERR_NUMTABLEARG);
  EXPECT_EQ(r.error_name, "polygon");
  // Two points need four numbers, and the table holds only two.
  EXPECT_EQ(cc.call("ReadPoints", qvCallTable{{0, 0}, {1, 0}}, 2).code, ERR_NUMTABLEARG);
  qvCallTable many;
  for (int i = 0; i < 2000; ++i) many.entries.push_back({i, i % 7});
  // 2000 numbers are 1000 points, and the last differs from the first, so closing the polygon
  // would need a 1001st.
  EXPECT_EQ(cc.call("ReadPoints", many, 0).code, ERR_INTERNAL);
  many.entries.resize(1998);
  EXPECT_EQ(cc.call("ReadPoints", many, 0).code, 0);
  // 999 points from the table and the closing one: the limit of 1000 counts both.
  EXPECT_EQ(points.size(), 1000u);
}

}  // namespace
