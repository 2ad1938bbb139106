// DrawPath on display 1 (640 x 480, black, not opened): pixels read back
// from its picture buffer.
#include <gtest/gtest.h>

#include <limits>

#include "libs/brush/brush_fixture.h"
#include "objects/draw/draw_style.h"
#include "objects/draw/lib_draw.h"
#include "objects/vectorgraphics/lib_vectorgraphics.h"
#include "objects/vectorgraphics/vector_draw.h"
#include "quorvanta/error_codes.h"
#include "text/font_tt.h"

namespace {

// The tests build paths through script commands, draw them with DrawPath and judge the result by
// counting pixels in the display's picture buffer. Each case starts from a black picture with path
// 1 already started and the fill style set to FILLCOLOR. Most checks pair a count inside the
// expected rectangle with drawn(), so that stray pixels elsewhere also fail. ExtentSizes calls the
// size computation directly, without drawing.
constexpr uint32_t RED = 0xFF0000;
// Passed as a coordinate, this asks DrawPath to centre the path on that axis instead of placing it
// there.
constexpr int CENTER = -100000;

class PathDrawing : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    ASSERT_EQ(font_tt_init(), 0);
    ASSERT_EQ(cc.add_library(draw_register), 0);
    ASSERT_EQ(cc.add_library(vec_lib_init), 0);
    ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
    ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  }
  // The libraries are cleaned up first because they need cc.state(), which belongs to the fixture
  // the base class takes down last.
  void TearDown() override {
    vec_lib_cleanup(cc.state());
    draw_library_cleanup(cc.state());
    font_tt_done();
    qvBrushTestOf<>::TearDown();
  }
  // The mask drops the top byte, so comparisons see only red, green and blue.
  uint32_t at(int x, int y) { return bmp_read_pixel(d->pic_rgb, x, y, false) & 0xFFFFFF; }
  // Pixels of the colour inside the rectangle, and of any colour but black.
  int count(uint32_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += at(x, y) == colour ? 1 : 0;
    return n;
  }
  // Counts what is not black, so anything drawn in colour 0 goes unnoticed.
  int drawn() { return 640 * 480 - count(0, 0, 0, 639, 479); }
};

TEST_F(PathDrawing, EmptyPathsAndPathsWithoutAreaDrawNothing) {
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, ERR_EMPTYPATH);
  // A lone MoveTo adds a position but no segment, so the path still counts as empty. Path 2 was
  // never started and gives a different error.
  ASSERT_EQ(cc.call("MoveTo", 1, 20, 20).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, ERR_EMPTYPATH);
  EXPECT_EQ(cc.call("DrawPath", 2, 10, 10, RED).code, ERR_FINDPATH);
  EXPECT_EQ(drawn(), 0);
}

TEST_F(PathDrawing, CentredBoxLandsInTheMiddle) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 100, 50).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, CENTER, CENTER, RED).code, 0);
  // (640 - 100) / 2 = 270 and (480 - 50) / 2 = 215. Both bounds are inclusive, so the box ends at
  // 369 and 264.
  EXPECT_EQ(count(RED, 270, 215, 369, 264), 100 * 50);
  EXPECT_EQ(drawn(), 100 * 50);
}

TEST_F(PathDrawing, PathCoordinatesCountFromTheDrawingPosition) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 30, 20, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  // The box's own offset is kept: 100 + 30 = 130 across and 100 + 20 = 120 down.
  EXPECT_EQ(count(RED, 130, 120, 139, 129), 100);
  EXPECT_EQ(drawn(), 100);
}

TEST_F(PathDrawing, AFourthArgumentTableIsTheOptions) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, qvCallTable{{"anchorx", 0}}).code, 0);
  EXPECT_EQ(drawn(), 0);  // colour 0 on black
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, 0x00FF00).code, 0);
  EXPECT_EQ(count(0x00FF00, 0, 0, 9, 9), 100);
}

TEST_F(PathDrawing, TheTopByteIsTheTransparency) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  // Passed as a double because the value does not fit a signed 32-bit integer.
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, static_cast<double>(0x80FF0000u)).code, 0);
  const uint32_t c = at(5, 5);
  // Transparency 0x80 is 128 of 255, which leaves 255 - 128 = 127 of the red over black. The
  // tolerance allows for rounding in the blend.
  EXPECT_NEAR(static_cast<int>(c >> 16), 127, 2);
  EXPECT_EQ(c & 0xFFFF, 0u);
}

TEST_F(PathDrawing, UnfilledPathsAreStrokedWithTheLineWidth) {
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("SetLineWidth", 2).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 40, 0).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  // The stroke is centred on y = 100, so a width of 2 covers rows 99 and 100: 40 columns times 2
  // rows is 80 pixels.
  EXPECT_EQ(count(RED, 100, 99, 139, 100), 80);
}

// Sizes come from script doubles: bounded before any allocation.
TEST_F(PathDrawing, ExtentSizes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Sizes run from the floor of the low edge to the ceiling of the high one: 0.5 to 10.2 spans 0
  // to 11, and -1.5 to 1.5 spans -2 to 2, which is 4. Zero width is an empty path, a finite but
  // huge extent is ERR_BITMAP, and NaN or infinity is ERR_WRONGUSAGE.
  struct Case {
    double x1, y1, x2, y2;
    int32_t rc, width, height;
  } cases[] = {
      {0.5, 0.5, 10.2, 3, 0, 11, 3},           {-1.5, -2, 1.5, 2, 0, 4, 4},
      {5, 5, 5, 9, ERR_EMPTYPATH, 0, 0},       {0, 0, 1e12, 1, ERR_BITMAP, 0, 0},
      {-1e300, 0, 1e300, 1, ERR_BITMAP, 0, 0}, {0, 0, nan, 1, ERR_WRONGUSAGE, 0, 0},
      {0, -inf, 1, 1, ERR_WRONGUSAGE, 0, 0},
  };
  for (const Case &c : cases) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(vec_extents_size(c.x1, c.y1, c.x2, c.y2, &w, &h), c.rc) << c.x1 << " " << c.x2;
    if (c.rc == 0) {
      EXPECT_EQ(w, c.width) << c.x1;
      EXPECT_EQ(h, c.height) << c.x1;
    }
  }
}

TEST_F(PathDrawing, HugeAndNonFiniteCoordinatesAreRejected) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 1e9, 10).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 1, 0, 0, RED).code, ERR_BITMAP);
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 2, 0, 0).code, 0);
  // LineTo accepts the NaN; the rejection comes from DrawPath. A finite point follows, so the
  // error must still appear when the last point is valid.
  ASSERT_EQ(cc.call("LineTo", 2, std::numeric_limits<double>::quiet_NaN(), 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 2, 10, 10).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 2, 0, 0, RED).code, ERR_WRONGUSAGE);
  EXPECT_EQ(drawn(), 0);
}

}  // namespace
