// A display window with layers on under the test X server, and the
// libraries that show brushes as layers.
#pragma once

#include "../../display/display_window_fixture.h"

#include "display/layers/layer.h"
#include "display/window/display_refresh.h"
#include "display_satellite.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/layers/lib_layers.h"
#include "libs/system/lib_system.h"
#include "quorvanta/error_codes.h"

// Brings up the libraries on top of the display window fixture, then lets a test open one layered
// display and compare what was composed with what the window shows. A test opens its display
// first, because buffer_at follows the current display's pointer without a null check.
class BrushLayerWindow : public qvDisplayWindowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowTest::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it is tested
    // here before anything is added.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(cc, {"graphics", "system", "layers", "brush"}), 0);
  }
  void TearDown() override {
    if (started) {
      libs.free_all();
      brush_reset();
    }
    qvDisplayWindowTest::TearDown();
  }

  // A black 200 x 200 display with layers on, open; its window.
  Window open_black(const char *title) {
    EXPECT_EQ(create(1, qvCallTable{{"title", title}, {"width", 200}, {"height", 200}, {"color", 0}, {"layers", 1}}),
              0);
    EXPECT_EQ(cc.call("OpenDisplay", 1).code, 0);
    Window window = 0;
    EXPECT_TRUE(pump_until([&] { return (window = find_window(title)) != 0; }));
    EXPECT_TRUE(pump_until([&] { return pixel_at(window, 5, 5) == 0; }));
    return window;
  }
  static qvBGPic *output() { return disp_globals().output; }
  // Reads the composed buffer, not the window, so no pumping of events is needed; the mask drops
  // the top byte.
  static uint32_t buffer_at(int x, int y) {
    return bmp_read_pixel(disp_globals().current->pic2.rgb, x, y, false) & 0xFFFFFF;
  }
  // Counts every record in the list, so detached brushes and the layers' private copies are
  // included.
  static int brushes() {
    auto list = rt_objects(brush_first());
    return static_cast<int>(std::distance(list.begin(), list.end()));
  }
};
