// The geometry, coordinate and colour routines.
#include "gfx/kernels/geometry.h"

#include "gfx/gfx_services.h"
#include "quorvanta/error_codes.h"

#include <gtest/gtest.h>

#include <climits>

#include <vector>

namespace {

TEST(Geometry, SpecialCoordinatesResolveAgainstTheReference) {
  struct Case {
    int value, size, reference;
    int expect;
  } cases[] = {
      {CENTER, 100, 640, 270},
      {CENTER + 10, 100, 640, 280},
      {RIGHTOUT, 100, 640, 640},
      {LEFTOUT - 5, 100, 640, -105},
      {-95000, 100, 640, -95000},
      {CENTER, 101, 640, 269},
      {LEFT + 7, 100, 640, 7},
      {RIGHT, 100, 640, 540},
      {42, 100, 640, 42},
      // The ends of the special ranges.
      {CENTER - 4999, 100, 640, 270 - 4999},
      {CENTER - 5000, 100, 640, CENTER - 5000},
  };
  // The offset cases show what is added after resolving: CENTER gives (640 - 100) / 2 = 270, so
  // CENTER + 10 gives 280. Size 101 gives 269.5, cut to 269. Offsets up to 4999 either way belong
  // to the special value; at 5000 the number comes back unchanged as an ordinary coordinate.
  for (const Case &c : cases) EXPECT_EQ(gfx_resolve_x(c.value, c.size, c.reference, 0), c.expect) << c.value;
  EXPECT_EQ(gfx_resolve_y(BOTTOM, 10, 100, 0), 90);
  EXPECT_EQ(gfx_resolve_y(TOPOUT, 10, 100, 0), -10);
  EXPECT_EQ(gfx_resolve_y(BOTTOMOUT + 4999, 10, 100, 0), 100 + 4999);
  EXPECT_EQ(gfx_resolve_y(BOTTOMOUT + 5000, 10, 100, 0), BOTTOMOUT + 5000);
  EXPECT_EQ(gfx_resolve_y(CENTER, 10, 100, 0.5), 50);  // the anchor moves it by half the size
}

TEST(Geometry, AZeroReferenceIsTheOutputOrItsClipRegion) {
  // Copies the current service table so that only the output callback is replaced.
  qvGfxServices views = *gfx_services();
  views.output = [] { return qvGfxOutput{640, 480, 1, 100, 50, 200, 100}; };
  gfx_install_services(&views);
  // The clip region starts at 100,50 and measures 200 x 100: centring gives 100 + (200 - 100) / 2
  // = 150, and the bottom gives 50 + 100 - 10 = 140.
  EXPECT_EQ(gfx_resolve_x(CENTER, 100, 0, 0), 150);
  EXPECT_EQ(gfx_resolve_y(BOTTOM, 10, 0, 0), 140);
  // Restores the services before views goes out of scope and before another test runs.
  gfx_services_reset();
}

TEST(Geometry, KeepAspect) {
  int width = KEEPASPRAT, height = 100;
  EXPECT_EQ(gfx_apply_keep_aspect(320, 240, &width, &height), 0);
  // 100 x 320 / 240 = 133.3 becomes 133, and 150 x 240 / 320 = 112.5 below becomes 113, so the
  // derived side is rounded to nearest.
  EXPECT_EQ(width, 133);
  width = 150, height = KEEPASPRAT;
  EXPECT_EQ(gfx_apply_keep_aspect(320, 240, &width, &height), 0);
  EXPECT_EQ(height, 113);
  // With both sides left open there is no size to derive the other from.
  width = KEEPASPRAT, height = KEEPASPRAT;
  EXPECT_EQ(gfx_apply_keep_aspect(320, 240, &width, &height), ERR_WRONGUSAGE);
  width = 0, height = 5;
  EXPECT_EQ(gfx_apply_keep_aspect(320, 240, &width, &height), ERR_BADDIMENSIONS);
  // Two explicit sizes pass through as they are, even though 7 x 5 is not the source's 4:3.
  width = 7, height = 5;
  EXPECT_EQ(gfx_apply_keep_aspect(320, 240, &width, &height), 0);
  EXPECT_EQ(width, 7);
}

TEST(Geometry, TransformsAndTheirBounds) {
  qvTransform m;
  // Width and height 0 select the scale form, where the two factors and the angle count. The
  // cosine of 90 degrees is not exactly 0 in a double, hence the tolerance.
  gfx_make_transform(&m, 0, 0, 10, 1, 1, 90, 10);
  EXPECT_NEAR(m.sx, 0, 1e-12);
  EXPECT_NEAR(m.rx, -1, 1e-12);
  EXPECT_NEAR(m.ry, 1, 1e-12);
  EXPECT_NEAR(m.sy, 0, 1e-12);
  gfx_make_transform(&m, 20, 0, 10, 3, 3, 0, 10);  // size form: height defaults to the source's
  EXPECT_EQ(m.sx, 2);
  // A width of 20 over a source of 10 gives 2, and the zero height falls back to the source's 10,
  // giving 1. The factors 3 and 3 are ignored in this form.
  EXPECT_EQ(m.sy, 1);
  gfx_make_transform(&m, 0, 0, 10, 3, 0.5, 0, 10);
  EXPECT_EQ(m.sx, 3);
  EXPECT_EQ(m.sy, 0.5);
  gfx_matrix_identity(&m);
  int x, y, w, h;
  gfx_transform_bounds(5, 6, 10, 4, 0, 0, m, &x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({5, 6, 10, 4}));
  gfx_make_transform(&m, 0, 0, 10, 1, 1, 90, 4);
  // The position outputs may be null when only the size is wanted. A quarter turn swaps 10 x 4
  // into 4 x 10.
  gfx_transform_bounds(0, 0, 10, 4, 0, 0, m, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 10);
}

TEST(Geometry, BlitClipping) {
  int sx = 0, sy = 0, dx = -10, dy = 0, w = 50, h = 20;
  gfx_clip_blit(nullptr, &sx, &sy, &dx, &dy, &w, &h, 100, 100, 100, 100, false);
  EXPECT_EQ(std::vector<int>({sx, dx, w, h}), std::vector<int>({10, 0, 40, 20}));
  // A clip region moves the left edge to its x and its right edge cuts.
  qvClipRect clip{20, 0, 10, 100};
  sx = 0, dx = 15, w = 50;
  gfx_clip_blit(&clip, &sx, &sy, &dx, &dy, &w, &h, 100, 100, 100, 100, true);
  // Moving the left edge from 15 to 20 skips 5 source columns and leaves 45; the clip's right edge
  // at 30 then cuts the width to 10.
  EXPECT_EQ(std::vector<int>({sx, dx, w}), std::vector<int>({5, 20, 10}));
  sx = 90, dx = 0, w = 50;  // the source's width cuts
  gfx_clip_blit(nullptr, &sx, &sy, &dx, &dy, &w, &h, 100, 100, 100, 100, false);
  EXPECT_EQ(w, 10);
  // Positions at the ends of the int range clip to nothing.
  for (int far : {INT32_MIN, INT32_MAX - 5}) {
    sx = 0, sy = 0, dx = far, dy = far, w = 50, h = 20;
    gfx_clip_blit(nullptr, &sx, &sy, &dx, &dy, &w, &h, 100, 100, 100, 100, false);
    EXPECT_LE(w, 0) << far;
    EXPECT_LE(h, 0) << far;
  }
}

TEST(Geometry, ColoursMixTowardsTheSecond) {
  // The weight counts in 256ths: 255 x 128 >> 8 = 127. Even weight 255 does not quite reach the
  // second colour, 255 x 255 >> 8 = 254, which is the 0xFE below.
  EXPECT_EQ(gfx_mix_rgb(0x000000, 0xFFFFFF, 128), 0x7F7F7Fu);
  EXPECT_EQ(gfx_mix_rgb(0x123456, 0xFFFFFF, 0), 0x123456u);
  EXPECT_EQ(gfx_mix_rgb(0xFF000000, 0x00FF00, 255), 0x00FE00u);  // alpha byte dropped
  EXPECT_EQ(gfx_mix_rgb(0xFFFFFF, 0x000000, 128), 0x7F7F7Fu);    // the arithmetic shift floors
}

TEST(Geometry, TrigTableAndArcs) {
  const int32_t *trig = gfx_trig_table();
  EXPECT_EQ(trig[0], 1024);
  // Values are scaled by 1024, and the entries from 360 on follow the sine of index - 360: sin 30
  // gives 512 and sin 45 gives 724.08, cut to 724.
  EXPECT_EQ(trig[360 + 30], 512);
  EXPECT_EQ(trig[360 + 45], 724);
  std::vector<qvPoint> points(400);
  int n = gfx_arc_points(points.data(), 10, 5, 0, 360);
  // One point per degree with both ends included, so a full turn gives 361 and the last repeats
  // the first. The caller's array must have room for that.
  ASSERT_EQ(n, 361);
  EXPECT_EQ(points[0].x, points[360].x);
  EXPECT_EQ(points[0].y, points[360].y);
  EXPECT_EQ(points[0].x, 20);  // 10 + 1024 * 21 / 2048
  EXPECT_EQ(points[0].y, 5);
  // A slice is closed through the centre.
  n = gfx_arc_points(points.data(), 10, 5, 0, 90);
  // 0 to 90 degrees give 91 points, then come the centre and the first point again: 93.
  ASSERT_EQ(n, 93);
  EXPECT_EQ(points[91].x, 10);
  EXPECT_EQ(points[91].y, 5);
  EXPECT_EQ(points[92].x, points[0].x);
}

TEST(Geometry, PolygonEdgeClipping) {
  std::vector<qvPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {}};
  std::vector<qvPoint> out(8);
  int n = gfx_clip_polygon_edge(4, square.data(), out.data(), 5, 0);  // keep x >= 5
  // Two corners are dropped and two crossings added, so the count stays 4. The output starts with
  // the crossing on the top side and runs (5,0), (10,0), (10,10), (5,10).
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0].x, 5);
  EXPECT_EQ(out[0].y, 0);
  EXPECT_EQ(out[1].x, 10);
  EXPECT_EQ(out[3].x, 5);
  EXPECT_EQ(out[3].y, 10);
  n = gfx_clip_polygon_edge(4, square.data(), out.data(), 20, 3);  // keep y <= 20: all
  EXPECT_EQ(n, 4);
  // The square's vertical sides cross y = 4 where they stand (no slope to
  // divide by).
  n = gfx_clip_polygon_edge(4, square.data(), out.data(), 4, 1);  // keep y >= 4
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0].x, 10);
  EXPECT_EQ(out[0].y, 4);
  EXPECT_EQ(out[3].x, 0);
  EXPECT_EQ(out[3].y, 4);
}

}  // namespace
