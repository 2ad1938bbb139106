// The built-in engine's outlines, checked by geometry: contour counts,
// bounding boxes, current points and coverage sums.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "vector/vector_builtin.h"
#include "vector/vector_engine.h"
#include "vector_fixture.h"

namespace {

using Outlines = VectorTest;

// Covered area in pixels: a full pixel of 255 counts as 1, one at 51 as 0.2. The 0.0 start value
// makes the sum a double.
double coverage(const std::vector<uint8_t> &buffer) {
  return std::accumulate(buffer.begin(), buffer.end(), 0.0) / 255.0;
}

// A right triangle with legs of 40 pixels as path 1, replacing whatever that path held. Left open,
// it has two ends at (10, 10) and (50, 50).
void triangle(qvCommandCall &cc, bool closed) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 50, 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 50, 50).code, 0);
  if (closed) {
    ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  }
}

TEST_F(Outlines, AFilledTriangleIsOneClosedContour) {
  triangle(cc, true);
  Outline o;
  build(1, 1, 1, &o);
  ASSERT_TRUE(o.valid);
  EXPECT_EQ(o.outline.n_contours, 1);
  const qvTestBox box = outline_box(o.outline);
  EXPECT_EQ(box.x1, 10);
  EXPECT_EQ(box.y1, 10);
  EXPECT_EQ(box.x2, 50);
  EXPECT_EQ(box.y2, 50);
  int32_t w = 0, h = 0;
  // Half of 40 * 40 is 800; the tolerance takes up the rounding of the grey pixels on the slanted
  // side.
  EXPECT_NEAR(coverage(render(1, true, &w, &h)), 800, 1);
  // The current point went back to the sub-path's start.
  EXPECT_EQ(o.cx, 10);
  EXPECT_EQ(o.cy, 10);
}

TEST_F(Outlines, OpenPathsGetCapsAndClosedOnesJoins) {
  ASSERT_EQ(cc.call("SetLineCap", 2).code, 0);
  ASSERT_EQ(cc.call("SetLineJoin", 2).code, 0);
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    ASSERT_EQ(cc.call("StartPath", 1).code, 0);
    ASSERT_EQ(cc.call("MoveTo", 1, 0, 10).code, 0);
    ASSERT_EQ(cc.call("LineTo", 1, 100, 10).code, 0);
    if (closed) {
      ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
    }
    Outline o;
    // Width 4 puts 2 pixels on each side of y = 10 in both passes; only the open line gains
    // another 2 in x from its caps.
    build(1, 0, 4, &o);
    ASSERT_TRUE(o.valid);
    const qvTestBox box = outline_box(o.outline);
    // Square caps reach beyond both ends; bevelled joins turn at them.
    EXPECT_EQ(box.x1, closed ? 0 : -2);
    EXPECT_EQ(box.x2, closed ? 100 : 102);
    EXPECT_EQ(box.y1, 8);
    EXPECT_EQ(box.y2, 12);
  }
  // An open triangle's stroke is one contour round both borders; a closed
  // one has an outer and an inner border.
  for (bool closed : {false, true}) {
    triangle(cc, closed);
    Outline o;
    build(1, 0, 4, &o);
    ASSERT_TRUE(o.valid);
    EXPECT_EQ(o.outline.n_contours, closed ? 2 : 1);
  }
}

TEST_F(Outlines, MiterJoinsAreLimited) {
  triangle(cc, true);
  Outline wide, cut;
  ASSERT_EQ(cc.call("SetMiterLimit", 10).code, 0);
  // build takes the style at the time of the call, so the same path can be built once with each
  // limit.
  build(1, 0, 4, &wide);
  ASSERT_EQ(cc.call("SetMiterLimit", 1).code, 0);
  build(1, 0, 4, &cut);
  // The 45-degree corner at (10, 10) reaches 2 / sin(22.5) = 5.2 pixels
  // beyond its point with a free miter.
  EXPECT_NEAR(outline_box(wide.outline).x1, 10 - 2 / std::sin(M_PI / 8) * std::cos(M_PI / 8), 0.1);
  EXPECT_GT(outline_box(cut.outline).x1, outline_box(wide.outline).x1 + 1);
}

TEST_F(Outlines, AFirstLineToStartsTheContourAtItsPoint) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 50, 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 50, 50).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  Outline o;
  build(1, 1, 1, &o);
  ASSERT_TRUE(o.valid);
  // A left edge at 10 shows that no line was drawn from the origin to the first point.
  EXPECT_EQ(outline_box(o.outline).x1, 10);
  EXPECT_EQ(outline_box(o.outline).y1, 10);
  // Without a MoveTo the sub-path's start is still the origin, and that is where ClosePath puts
  // the current point, although the contour begins at (10, 10).
  EXPECT_EQ(o.cx, 0);
  EXPECT_EQ(o.cy, 0);
}

TEST_F(Outlines, ACircleIsOneContourFromItsRightmostPoint) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddCircleToPath", 1, 50, 50, 20).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  Outline o;
  build(1, 1, 1, &o);
  ASSERT_TRUE(o.valid);
  EXPECT_EQ(o.outline.n_contours, 1);
  // From (70, 50), within the truncation of the arc's end point.
  EXPECT_NEAR(o.outline.points[0].x, 70 * 64, 1);
  EXPECT_NEAR(o.outline.points[0].y, 50 * 64, 1);
  const qvTestBox box = outline_box(o.outline);
  EXPECT_NEAR(box.x1, 30, 0.05);
  EXPECT_NEAR(box.x2, 70, 0.05);
  EXPECT_NEAR(box.y1, 30, 0.05);
  EXPECT_NEAR(box.y2, 70, 0.05);
  EXPECT_EQ(o.cx, 70);
  EXPECT_EQ(o.cy, 50);
  int32_t w = 0, h = 0;
  // Half circles as single cubics bulge by about one percent.
  EXPECT_NEAR(coverage(render(1, true, &w, &h)), M_PI * 400, M_PI * 400 * 0.015);
}

TEST_F(Outlines, FullyRoundedBoxCornersUseHalfTheShorterSide) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 40, 20, qvCallTable{{"roundlevel", 100}}).code, 0);
  Outline o;
  build(1, 1, 1, &o);
  ASSERT_TRUE(o.valid);
  // The shorter side is 20, so the radius is 10 and the contour starts where the top edge leaves
  // the corner, at (10, 0).
  EXPECT_EQ(o.outline.points[0].x, 10 * 64);
  EXPECT_EQ(o.outline.points[0].y, 0);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> pixels = render(1, true, &w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20);
  // Each corner loses its 10 by 10 square less a quarter circle, about 21.5 pixels; the four
  // together leave about 714 of 800.
  EXPECT_NEAR(coverage(pixels), 800 - (4 - M_PI) * 100, 2);
}

TEST_F(Outlines, EvenOddLeavesAHoleInNestedBoxes) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 40, 40).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 10, 10, 10, 10).code, 0);
  int32_t w = 0, h = 0;
  // Under the default winding rule the inner box lies within an area that is filled already and
  // changes nothing: 40 * 40 = 1600.
  EXPECT_NEAR(coverage(render(1, true, &w, &h)), 1600, 0.5);
  ASSERT_EQ(cc.call("SetFillRule", 1).code, 0);
  const std::vector<uint8_t> holed = render(1, true, &w, &h);
  // With even-odd the inner 10 by 10 box is cut out, leaving 1500. Pixel (15, 15) is in the middle
  // of that hole.
  EXPECT_NEAR(coverage(holed), 1500, 0.5);
  EXPECT_EQ(holed[15 * 40 + 15], 0);
}

TEST_F(Outlines, TextStandsOnTheCurrentPointAndAdvances) {
  // At 72 dpi a point is one pixel, so this is the same 20 pixel size as the Text item's, given in
  // 1/64 units.
  ASSERT_EQ(dynlib_freetype.FT_Set_Char_Size(face(), 0, 20 * 64, 72, 72), 0);
  double advance = 0;
  for (char c : std::string("Ab")) {
    ASSERT_EQ(dynlib_freetype.FT_Load_Glyph(face(), dynlib_freetype.FT_Get_Char_Index(face(), static_cast<FT_ULong>(c)),
                                            FT_LOAD_NO_BITMAP),
              0);
    advance += face()->glyph->advance.x / 64.0;
  }
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 100).code, 0);
  ASSERT_EQ(add_text(1, "Ab", 20), 0);
  Outline o;
  build(1, 1, 1, &o);
  ASSERT_TRUE(o.valid);
  EXPECT_GE(o.outline.n_contours, 3);
  const qvTestBox box = outline_box(o.outline);
  // The y of the current point is the baseline. Neither letter hangs below it, so the box ends at
  // 100 and the glyphs extend upward to smaller y.
  EXPECT_NEAR(box.y2, 100, 0.5);
  EXPECT_LT(box.y1, 90);
  EXPECT_GE(box.x1, 0);
  // Advances are whole 64ths, which a double adds without error, so exact equality is fair.
  EXPECT_EQ(o.cx, advance);
  EXPECT_EQ(o.cy, 100);
}

TEST_F(Outlines, ATextEndingInALeadByteKeepsItsEnd) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 50).code, 0);
  // 0xC3 opens a two-byte UTF-8 character, but the text ends there. The decoder must stop at the
  // item's end and not take the next item's first byte.
  ASSERT_EQ(add_text(1, "A\xC3", 20), 0);
  ASSERT_EQ(cc.call("LineTo", 1, 5, 5).code, 0);
  Outline o;
  build(1, 1, 1, &o);
  ASSERT_TRUE(o.valid);
  // Both characters were drawn and the line after the text was read.
  ASSERT_EQ(dynlib_freetype.FT_Set_Char_Size(face(), 0, 20 * 64, 72, 72), 0);
  // Ending at the LineTo's point shows that reading went on at the right place in the stream.
  EXPECT_EQ(o.cx, 5);
  EXPECT_EQ(o.cy, 5);
  EXPECT_GE(o.outline.n_contours, 3);
}

TEST_F(Outlines, DegenerateAndHugeValuesDrawNothingOrSaturate) {
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddArcToPath", 1, 10, 10, 0, 0, 0, 360).code, 0);
  ASSERT_EQ(cc.call("AddEllipseToPath", 1, 10, 10, 0, 5).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 1e300, -1e300).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, NAN, 1e308).code, 0);
  ASSERT_EQ(cc.call("AddArcToPath", 1, 0, 0, 5, 5, 0, 1e300).code, 0);
  Outline fill, stroke;
  // Nothing is asserted about these outlines; the point is that filling and stroking such values
  // both return.
  build(1, 1, 1, &fill);
  build(1, 0, 3, &stroke);
  EXPECT_EQ(cc.call("GetPathExtents", 1).code, 0);
  // Out-of-range values stop at the limit with their sign kept, since converting them to an
  // integer unchecked is undefined in C++. The same goes for NaN, which becomes 0.
  EXPECT_EQ(vec_to_26_6(1e300), 16777215);
  EXPECT_EQ(vec_to_26_6(-1e300), -16777215);
  EXPECT_EQ(vec_to_26_6(NAN), 0);
  // Fractions are cut toward zero: -1.99 units become -1, not -2.
  EXPECT_EQ(vec_to_26_6(-1.99 / 64), -1);
  EXPECT_EQ(vec_to_16_16(1e20), 2147483647);
}

}  // namespace
