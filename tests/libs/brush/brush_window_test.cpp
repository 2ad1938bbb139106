// DisplayBrush into a real window under the test X server: the brush is
// placed by special coordinates and read back from a second connection.
#include "brush_window_fixture.h"

#include "display/window/display_object.h"
#include "gfx/kernels/geometry.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/graphics/lib_graphics.h"

namespace {

using BrushWindow = qvBrushWindowTest;

// Opens real windows, draws a brush with DisplayBrush and checks single pixels through pixel_at.
// Window and server lag behind the commands, so pump_until polls for the window, its first colour
// or size, and the first brush pixel. The checks after that read once, because the brush has
// landed by then.
TEST_F(BrushWindow, CentredBrushLandsAtItsPlaceInTheWindow) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-brush"}, {"color", 0x0000FF}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-brush")) != 0; }));
  ASSERT_TRUE(pump_until([&] { return pixel_at(window, 5, 5) == 0x0000FF; }));
  ASSERT_EQ(cc.call("CreateBrush", 1, 100, 50, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, CENTER, CENTER).code, 0);
  // Centring puts the left edge at (640 - 100) / 2 = 270 and the top at (480 - 50) / 2 = 215. The
  // last brush pixel is then (369, 264), and its neighbours outside must still be blue.
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 270, 215) == 0xFF0000; }));
  EXPECT_EQ(pixel_at(window, 369, 264), 0xFF0000u);
  EXPECT_EQ(pixel_at(window, 269, 215), 0x0000FFu);
  EXPECT_EQ(pixel_at(window, 370, 265), 0x0000FFu);
  EXPECT_EQ(pixel_at(window, 369, 265), 0x0000FFu);
}

TEST_F(BrushWindow, AnAutoscaledWindowShowsTheScaledFrontBuffer) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-brush-scaled"},
                                  {"width", 100},
                                  {"height", 100},
                                  {"color", 0x0000FF},
                                  {"scalemode", 1},
                                  {"scalewidth", 200},
                                  {"scaleheight", 200}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-brush-scaled")) != 0; }));
  // The window measures 200, not the picture's 100, so one picture pixel covers two by two window
  // pixels.
  ASSERT_TRUE(pump_until([&] { return attributes(window).width == 200; })) << attributes(window).width;
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  // The picture's (9, 9) is the window's (18, 18) to (19, 19).
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 19, 19) == 0xFF0000; })) << std::hex << pixel_at(window, 19, 19);
  // Window pixel 21 comes from picture pixel 21 / 2 = 10, the first one past the ten pixel brush.
  EXPECT_EQ(pixel_at(window, 21, 21), 0x0000FFu);
}

}  // namespace
