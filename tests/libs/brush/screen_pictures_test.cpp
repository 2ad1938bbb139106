// Screen pixels under the test X server: GrabDesktop of the monitor (a
// rectangle reaching beyond it is clipped), and SaveSnapshot of the
// display handing the test saver plugin the display's pixels.
#include "brush_window_fixture.h"

#include <cstring>
#include <string>

#include "display/window/display_monitors.h"
#include "gfx/kernels/blit.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/graphics/lib_graphics.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "support/temp_dir.h"

namespace {

// Takes pixels off a real X server in two ways: GrabDesktop puts them into brushes, and
// SaveSnapshot passes them to the test saver plugin, whose file is then picked apart. Both cases
// open a display and pump until its window exists before they touch the screen. The plugin is
// loaded by the case that needs it and unloaded in TearDown.
class ScreenPictures : public qvBrushWindowTest {
 protected:
  void TearDown() override {
    // Copied first, so the choice below does not depend on what the base TearDown leaves in the
    // flag. Plugins go last, once the fixture is down.
    const bool was_started = started;
    qvBrushWindowTest::TearDown();
    if (was_started) plugin_unload_all();
  }
  static qvBrush *brush(int32_t id) {
    // The result code is dropped, so b starts as null for a lookup that finds nothing.
    qvBrush *b = nullptr;
    brush_get(qvObjectRef{id, nullptr}, OBJGET_HARDWARE, &b);
    return b;
  }
  qvTempDir files_;
};

TEST_F(ScreenPictures, GrabDesktopClipsToTheMonitor) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-grab"}, {"color", 0x00FF00}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-grab")) != 0; }));
  ASSERT_TRUE(pump_until([&] { return pixel_at(window, 5, 5) == 0x00FF00; }));
  qvDisplay *d = nullptr;
  ASSERT_EQ(disp_find(qvObjectRef{1, nullptr}, &d), 0);
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  ASSERT_EQ(disp_get_monitor(d, &mx, &my, &mw, &mh), 0);
  // Only 10 columns are left from x = mw - 10, so the 100 asked for become 10; on a monitor 1024
  // wide that is 1014 to 1023.
  ASSERT_EQ(cc.call("GrabDesktop", 1, qvCallTable{{"x", mw - 10}, {"y", 0}, {"width", 100}, {"height", 5}}).code, 0);
  EXPECT_EQ(brush(1)->image.width, 10);
  EXPECT_EQ(brush(1)->image.height, 5);
  EXPECT_EQ(brush(1)->image.depth, 0);
  ASSERT_EQ(cc.call("GrabDesktop", 2).code, 0);
  EXPECT_EQ(brush(2)->image.width, mw);
  EXPECT_EQ(brush(2)->image.height, mh);
  EXPECT_EQ(cc.call("GrabDesktop", 3, qvCallTable{{"x", -1}}).code, ERR_WRONGUSAGE);
  // Column mw is the first one past the right edge. Nothing would be left after clipping, so this
  // is refused where mw - 10 was cut short.
  EXPECT_EQ(cc.call("GrabDesktop", 3, qvCallTable{{"x", mw}}).code, ERR_WRONGUSAGE);
}

TEST_F(ScreenPictures, SaveSnapshotOfTheDisplayHandsOverItsPixels) {
  qvPluginNode *node = nullptr;
  ASSERT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/tsave.qvp").c_str(), 0, &node), 0);
  ASSERT_EQ(plugin_activate(cc.state(), node), 0);
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-snap"}, {"width", 40}, {"height", 30}, {"color", 0x336699}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-snap")) != 0; }));
  const std::string out = files_.file("snap.tsav");
  EXPECT_EQ(cc.call("SaveSnapshot", out, 1, 7, qvCallTable{{"depth", 9}}).code, ERR_DEPTHRANGE);
  EXPECT_EQ(cc.call("SaveSnapshot", out, 5, 7).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SaveSnapshot", out, 1, 7, 50).code, 0);
  const std::string bytes = files_.read("snap.tsav");
  // A header of 28 bytes, then 4 bytes a pixel: 28 + 40 * 30 * 4 = 4828.
  ASSERT_EQ(bytes.size(), 28u + 40u * 30u * 4u);
  uint32_t words[6];
  // The six words fill bytes 4 to 27 of the header. Words 0 and 1 are the size, and word 5 is the
  // 50 given as the last argument.
  std::memcpy(words, bytes.data() + 4, sizeof words);
  EXPECT_EQ(words[0], 40u);
  EXPECT_EQ(words[1], 30u);
  EXPECT_EQ(words[5], 50u);
  uint32_t first = 0, last = 0;
  std::memcpy(&first, bytes.data() + 28, 4);
  std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(first & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(last & 0xFFFFFF, 0x336699u);
  // The window itself, borders included, from the screen.
  ASSERT_TRUE(pump_until([&] { return pixel_at(window, 5, 5) == 0x336699; }));
  ASSERT_EQ(cc.call("SaveSnapshot", out, 0, 7).code, 0);
  std::memcpy(words, files_.read("snap.tsav").data() + 4, sizeof words);
  // Borders can only add to the 40 by 30 content, and their size is not fixed here, hence a lower
  // bound.
  EXPECT_GE(words[0], 40u);
  EXPECT_GE(words[1], 30u);
}

}  // namespace
