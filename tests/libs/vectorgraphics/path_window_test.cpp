// DrawPath onto an opened display: the pixels read back from the test X
// server's window.
#include "display/display_window_show.h"

#include <algorithm>

#include "libs/draw/lib_draw.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/layers/lib_layers.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "shapes/draw_style.h"
#include "support/draw_style_values.h"
#include "text/fonts/font_tt.h"

namespace {

// Draws paths into a real window and reads its pixels back. The base fixture opens the display;
// the libraries are added on top of it, and TearDown removes them again before the base takes the
// window down.
class PathWindow : public qvDisplayWindowShowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowShowTest::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so it has to
    // be asked for here before cc is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(font_tt_init(), 0);
    ASSERT_EQ(libs.add(*cc, {"graphics", "draw", "vectorgraphics"}), 0);
    libraries = true;
  }
  void TearDown() override {
    // TearDown runs even after a skipped or failed SetUp, so the flag keeps it from freeing
    // libraries that were not added.
    if (libraries) {
      libs.free_all();
      font_tt_done();
    }
    qvDisplayWindowShowTest::TearDown();
  }
  bool libraries = false;
};

TEST_F(PathWindow, CentredBoxLandsInTheMiddleOfTheWindow) {
  ASSERT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", 640}, {"height", 480}}).code, 0);
  qvDisplay *d = open_and_show(40, 40);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("SelectDisplay", 1).code, 0);
  ASSERT_EQ(cc->call("SetFillStyle", FILLCOLOR).code, 0);
  ASSERT_EQ(cc->call("StartPath", 1).code, 0);
  ASSERT_EQ(cc->call("AddBoxToPath", 1, 0, 0, 100, 50).code, 0);
  ASSERT_EQ(cc->call("DrawPath", 1, CENTER, CENTER, 0xFF0000).code, 0);
  const std::vector<uint32_t> shown = window_pixels(d);
  ASSERT_EQ(shown.size(), 640u * 480u);
  // Centred, the box starts at (640 - 100) / 2 = 270 and (480 - 50) / 2 = 215. The count covers
  // the whole window and the loop the box, so together they show that no red lies outside it.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 0xFF0000u), 100 * 50);
  for (int y = 215; y < 265; y++)
    for (int x = 270; x < 370; x++) ASSERT_EQ(shown[static_cast<size_t>(y) * 640 + x], 0xFF0000u) << x << "," << y;
}

// A path layer turned by SetLayerStyle reaches the window turned.
TEST_F(PathWindow, TurnedPathLayerReachesTheWindow) {
  ASSERT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", 640}, {"height", 480}}).code, 0);
  qvDisplay *d = open_and_show(40, 40);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(libs.add(*cc, {"layers"}), 0);
  ASSERT_EQ(cc->call("SelectDisplay", 1).code, 0);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("SetFillStyle", FILLCOLOR).code, 0);
  ASSERT_EQ(cc->call("StartPath", 1).code, 0);
  ASSERT_EQ(cc->call("AddBoxToPath", 1, 0, 0, 100, 50).code, 0);
  ASSERT_EQ(cc->call("DrawPath", 1, 100, 100, 0xFF0000).code, 0);
  ASSERT_EQ(cc->call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  const std::vector<uint32_t> shown = window_pixels(d);
  ASSERT_EQ(shown.size(), 640u * 480u);
  // The bounds start inverted so that the first red pixel sets all four. Without a red pixel the
  // width would come out as -1 - 640 + 1 = -640 and fail.
  int left = 640, right = -1, top = 480, bottom = -1, red = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      if (shown[static_cast<size_t>(y) * 640 + x] != 0xFF0000u) continue;
      red++;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  // A quarter turn swaps the 100 x 50 box to 50 x 100. With 5000 red pixels inside bounds of that
  // size the rectangle is solid, without gaps from the turning. Where it lies is not checked.
  EXPECT_EQ(red, 100 * 50);
  EXPECT_EQ(right - left + 1, 50);
  EXPECT_EQ(bottom - top + 1, 100);
}

}  // namespace
