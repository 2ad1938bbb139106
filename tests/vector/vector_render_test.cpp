// Coverage from the built-in engine: paths drawn into buffers and the draw
// library's anti-aliased shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "text/fonts/font_tt.h"
#include "vector/vector_builtin.h"
#include "vector/vector_engine.h"
#include "vector/vector_tiles.h"
#include "vector_fixture.h"

namespace {

using Rendering = VectorTest;

TEST_F(Rendering, AntiAliasingGivesPartialEdgesAndMonoOnlyTwoValues) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  // The box runs from 2.5 to 11.75, so its extents round out to pixels 2 to 12 and the buffer is
  // 10 wide and high.
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 2.5, 2.5, 9.25, 9.25).code, 0);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> grey = render(1, true, &w, &h);
  ASSERT_EQ(w, 10);
  ASSERT_EQ(h, 10);
  // Drawing puts the box's corner on the buffer's corner, not at the fraction .5. Of the 9.25
  // pixels, nine are therefore full and the tenth is covered by a quarter.
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 9; x++) EXPECT_EQ(grey[y * w + x], 255) << x << "," << y;
  for (int i = 0; i < 9; i++) {
    EXPECT_GT(grey[i * w + 9], 0);
    EXPECT_LT(grey[i * w + 9], 255);
    EXPECT_GT(grey[9 * w + i], 0);
    EXPECT_LT(grey[9 * w + i], 255);
  }
  const std::vector<uint8_t> mono = render(1, false, &w, &h);
  std::set<uint8_t> values(mono.begin(), mono.end());
  // Exactly these two values must occur: a full pixel and an empty one, with no grey between them.
  EXPECT_EQ(values, (std::set<uint8_t>{0, 255}));
  EXPECT_EQ(mono[0], 255);
}

TEST_F(Rendering, TransformsScaleTheOutlineAndTheIdentityChangesNothing) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddCircleToPath", 1, 30, 20, 10).code, 0);
  // A 2 by 2 matrix that doubles x and leaves y alone: the circle's x range of 20 to 40 becomes 40
  // to 80, and y stays 10 to 30.
  const double twice[4] = {2, 0, 0, 1};
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  vec_engine_extents(vec_builtin_engine(), path(1)->stream, vec_lib_state().style, 0, 0, 0, 1, 1, twice, &x1, &y1, &x2,
                     &y2);
  EXPECT_NEAR(x1, 40, 0.05);
  EXPECT_NEAR(x2, 80, 0.05);
  EXPECT_NEAR(y1, 10, 0.05);
  EXPECT_NEAR(y2, 30, 0.05);
  const double identity[4] = {1, 0, 0, 1};
  int32_t w = 0, h = 0, wi = 0, hi = 0;
  const std::vector<uint8_t> plain = render(1, true, &w, &h);
  const std::vector<uint8_t> same = render(1, true, &wi, &hi, identity);
  // An identity matrix must match a null transform byte for byte, not just nearly.
  EXPECT_EQ(plain, same);
  const std::vector<uint8_t> wide = render(1, true, &wi, &hi, twice);
  EXPECT_EQ(wi, 2 * w);
  EXPECT_EQ(hi, h);
}

// A filled pie of radius 20. Angles are in degrees, and direction 1 runs clockwise on screen, 0
// the other way.
qvVecShape arc(int32_t start, int32_t end, int32_t direction) {
  qvVecShape s{};
  s.kind = VEC_SHAPE_ARC;
  s.rx = s.ry = 20;
  s.start = start;
  s.end = end;
  s.direction = direction;
  s.filled = 1;
  return s;
}

// Rendering takes two calls: without a buffer the first only measures and sets the output size,
// and the second draws into a buffer of that size. The shape is passed by value, so the caller's
// copy keeps no pointer to the local buffer.
std::vector<uint8_t> draw_shape(qvVecShape s) {
  EXPECT_EQ(vec_bi_render_shape(&s), 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(s.out_width) * static_cast<size_t>(s.out_height), 0);
  s.buffer = buffer.data();
  s.pitch = s.out_width;
  EXPECT_EQ(vec_bi_render_shape(&s), 0);
  return buffer;
}

TEST_F(Rendering, AQuarterPieFillsTheLowerRightOfItsCirclesBox) {
  qvVecShape s = arc(0, 90, 1);
  ASSERT_EQ(vec_bi_render_shape(&s), 0);
  EXPECT_EQ(s.out_width, 40);
  EXPECT_EQ(s.out_height, 40);
  const std::vector<uint8_t> pixels = draw_shape(s);
  double quarters[2][2] = {};
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) quarters[y / 20][x / 20] += pixels[y * 40 + x] / 255.0;
  // A quarter of the circle's area of 400 pi is about 314 pixels. The two neighbouring quadrants
  // may catch a trace of the anti-aliased edges, the opposite one nothing.
  EXPECT_NEAR(quarters[1][1], M_PI * 100, 4);
  EXPECT_EQ(quarters[0][0], 0);
  EXPECT_LT(quarters[0][1], 0.5);
  EXPECT_LT(quarters[1][0], 0.5);
}

TEST_F(Rendering, CounterClockwiseArcsAreTurnedRound) {
  // The same arc, drawn the other way round: the stroker splits its curves
  // differently, so edge pixels differ a little.
  const std::vector<uint8_t> given = draw_shape(arc(30, 120, 0));
  // Going backwards from 30 to 120 covers the same 270 degrees as going forwards from 120 to 390,
  // which is 30 plus a full turn.
  const std::vector<uint8_t> turned = draw_shape(arc(120, 390, 1));
  ASSERT_EQ(given.size(), turned.size());
  for (size_t i = 0; i < given.size(); i++) EXPECT_NEAR(given[i], turned[i], 8) << i;
  // With direction 1 the same angles give only the 90 degree piece, so the direction must make a
  // difference.
  EXPECT_NE(given, draw_shape(arc(30, 120, 1)));
  double sum = 0;
  for (uint8_t v : given) sum += v / 255.0;
  EXPECT_NEAR(sum, M_PI * 400 * 0.75, 4);
}

TEST_F(Rendering, OutlinesGrowByTheirThickness) {
  qvVecShape s{};
  s.kind = 0;
  s.rx = 20;
  s.ry = 10;
  s.end = 360;
  s.direction = 1;
  s.margin = 2;
  s.filled = 1;
  ASSERT_EQ(vec_bi_render_shape(&s), 0);
  // The margin of 2 is added on both sides: 2 * 20 + 4 = 44 by 2 * 10 + 4 = 24.
  EXPECT_EQ(s.out_width, 44);
  EXPECT_EQ(s.out_height, 24);
  s.filled = 0;
  s.thickness = 4;
  ASSERT_EQ(vec_bi_render_shape(&s), 0);
  // Half the thickness of 4 falls outside on each side, so both measures grow by 4.
  EXPECT_EQ(s.out_width, 48);
  EXPECT_EQ(s.out_height, 28);
  const std::vector<uint8_t> ring = draw_shape(s);
  // Row 14 crosses the middle: column 24 is the empty centre, and column 1 lies within the ring's
  // left side.
  EXPECT_EQ(ring[14 * 48 + 24], 0);
  EXPECT_EQ(ring[14 * 48 + 1], 255);
}

TEST_F(Rendering, RoundedBoxesAndDegenerateShapes) {
  const int32_t corners[4] = {100, 0, 100, 0};
  qvVecShape s{};
  s.kind = VEC_SHAPE_BOX;
  s.width = 30;
  s.height = 20;
  s.corners = corners;
  s.filled = 1;
  const std::vector<uint8_t> box = draw_shape(s);
  ASSERT_EQ(box.size(), 600u);
  // Diagonally opposite corners are rounded: the top left and bottom right pixels stay empty,
  // while the bottom left one, a square corner, is full.
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[19 * 30], 255);
  EXPECT_EQ(box[19 * 30 + 29], 0);
  // A zero radius measures as nothing and draws nothing.
  qvVecShape dot = arc(0, 360, 1);
  dot.rx = dot.ry = 0;
  EXPECT_TRUE(draw_shape(dot).empty());
}

// Large straight-edged outlines go to the rasteriser tile by tile: the
// coverage is FreeType's own rendering of the whole outline, up to the
// rounding of the points where edges are cut.
TEST_F(Rendering, TiledCoverageMatchesTheWholeOutline) {
  // A case with spikes draws two stars; with 0 it draws nested boxes instead.
  struct Case {
    const char *name;
    int spikes;
    int fillrule;
  } cases[] = {{"star", 250, FILLRULEWINDING}, {"star even-odd", 250, FILLRULEEVENODD}, {"ring", 0, FILLRULEEVENODD}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cc.call("StartPath", 1).code, 0);
    if (c.spikes > 0) {
      for (int i = 0; i < 2 * c.spikes; i++) {
        // Even points lie on radius 200 and odd ones on 90, so 250 spikes give 500 long, slanted
        // edges.
        const double a = M_PI * i / c.spikes, r = i % 2 == 0 ? 200.0 : 90.0;
        ASSERT_EQ(cc.call(i == 0 ? "MoveTo" : "LineTo", 1, 210 + r * std::cos(a), 205 + r * std::sin(a)).code, 0);
      }
      ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
      // A second turn round the same star: winding 2 inside, a hole with
      // even-odd.
      for (int i = 0; i < 2 * c.spikes; i++) {
        const double a = M_PI * i / c.spikes, r = i % 2 == 0 ? 150.0 : 60.0;
        ASSERT_EQ(cc.call(i == 0 ? "MoveTo" : "LineTo", 1, 210 + r * std::cos(a), 205 + r * std::sin(a)).code, 0);
      }
      ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
    } else {
      for (int k = 0; k < 40; k++)
        ASSERT_EQ(cc.call("AddBoxToPath", 1, 4 * k + 0.3, 3 * k + 0.7, 400 - 8 * k, 300 - 6 * k).code, 0);
    }
    ASSERT_EQ(cc.call("SetFillRule", c.fillrule).code, 0);
    Outline o;
    build(1, 1, 1, &o);
    ASSERT_TRUE(o.valid);
    FT_BBox box{};
    dynlib_freetype.FT_Outline_Get_BBox(&o.outline, &box);
    // Both renderers draw into a buffer that starts at 0, so the outline's lower bounds are moved
    // there first.
    dynlib_freetype.FT_Outline_Translate(&o.outline, -box.xMin, -box.yMin);
    // Rounds 1/64 units up to whole pixels: 65 units become (65 + 63) >> 6 = 2.
    const int32_t w = static_cast<int32_t>((box.xMax - box.xMin + 63) >> 6);
    const int32_t h = static_cast<int32_t>((box.yMax - box.yMin + 63) >> 6);
    // Makes sure the outline is one that the tiled way accepts; a case too small for it would
    // prove nothing here.
    ASSERT_TRUE(vec_tiles_pay(o.outline, w, h));
    std::vector<uint8_t> whole(static_cast<size_t>(w) * h, 0), tiled(whole.size(), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(h);
    bitmap.width = static_cast<unsigned>(w);
    // FreeType's y axis points up; a negative pitch puts y = 0 in the first row of memory, the row
    // order expected of the tiled buffer.
    bitmap.pitch = -w;
    bitmap.buffer = whole.data();
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    ASSERT_EQ(dynlib_freetype.FT_Outline_Get_Bitmap(font_tt_library(), &o.outline, &bitmap), 0);
    ASSERT_TRUE(vec_render_tiled(font_tt_library(), o.outline, tiled.data(), w, w, h));
    int worst = 0;
    double sum_whole = 0, sum_tiled = 0;
    for (size_t i = 0; i < whole.size(); i++) {
      worst = std::max(worst, std::abs(whole[i] - tiled[i]));
      sum_whole += whole[i];
      sum_tiled += tiled[i];
    }
    // Single pixels may differ by 4 of 255 where cut points were rounded.
    EXPECT_LE(worst, 4);
    // The totals have to agree within 0.05 percent, which catches small errors that all lean the
    // same way and pass the limit for single pixels.
    EXPECT_NEAR(sum_tiled, sum_whole, sum_whole * 5e-4);
    vec_reset_style();
  }
}

}  // namespace
