// Display geometry without a window: the letterbox fit, coordinate scaling
// by the scale factor and the drag and size regions; monitors and screen
// modes as a display adapter reports them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/window/bgpic_select.h"
#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_open.h"
#include "display/window/display_route.h"
#include "display/window/requesters.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_state.h"
#include "libs/display/display_services.h"
#include "platform/x11/x11_modes.h"
#include "quorvanta/error_codes.h"

namespace {

// One row of the letterbox test: the picture size and the window size go in, the scaled size and
// the four margins are expected back. When proportions are kept, scaled size plus margins add up
// to the window on both axes.
struct FitCase {
  const char *name;
  int32_t pw, ph, width, height;
  bool keep, transparent;
  int32_t sw, sh, left, top, right, bottom;
};

// In the first row the width limits the fit: 1024 * 200 / 320 gives 640 lines, and the 128 left
// over split into 64 and 64. In the second the height limits it: 480 * 320 / 240 gives 640
// columns, leaving 180 on each side. In the third 639.375 is cut to 639, and the single spare line
// cannot be split.
const FitCase kFits[] = {
    {"TopAndBottomMargins", 320, 200, 1024, 768, true, false, 1024, 640, 0, 64, 0, 64},
    {"LeftAndRightMargins", 320, 240, 1000, 480, true, false, 640, 480, 180, 0, 180, 0},
    {"OddPixelGoesToTheBottom", 320, 200, 1023, 640, true, false, 1023, 639, 0, 0, 0, 1},
    {"TransparentPictureGetsNoMargins", 320, 200, 1024, 768, true, true, 1024, 768, 0, 0, 0, 0},
    {"WithoutKeepProportionsTheWindowIsFilled", 320, 200, 1024, 768, false, false, 1024, 768, 0, 0, 0, 0},
};

class qvFitPicture : public qvDisplayOneTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(qvFitPicture, ScaledSizeAndMargins) {
  const FitCase &c = GetParam();
  // Without this flag the fit ignores the picture's shape and takes the whole window, as the last
  // row expects.
  if (c.keep) d->x11.flags |= 0x8000;
  disp_fit_picture(d, c.pw, c.ph, c.transparent, c.width, c.height);
  // All six results are compared as one vector, so a failure prints the complete geometry and not
  // just the first wrong value.
  EXPECT_EQ((std::vector<int32_t>{d->scale_width, d->scale_height, d->margin_left, d->margin_top, d->margin_right,
                                  d->margin_bottom}),
            (std::vector<int32_t>{c.sw, c.sh, c.left, c.top, c.right, c.bottom}));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Geometry, qvFitPicture, ::testing::ValuesIn(kFits),
                         [](const ::testing::TestParamInfo<FitCase> &info) { return std::string(info.param.name); });

using qvGeometry = qvDisplayOneTest;

TEST_F(qvGeometry, ScaleFactorScalesPlainCoordinatesOnly) {
  int32_t x = 100, y = 100;
  disp_scale_coords(d, &x, &y, true, true);
  EXPECT_EQ(x, 100);  // the factor is off
  d->scale_flags.scalefactor_on = 1;
  d->scale_factor = 2.0;
  // With the factor at 2.0 these first values still come back as they were: zero, negative numbers
  // and the large values from 100000 up. The second value is a plain 100 and stays so because its
  // flag, the last argument, is false.
  for (const int32_t kept : {-100000, 0, 200000, 100000, -5}) {
    int32_t v = kept, w = 100;
    disp_scale_coords(d, &v, &w, true, false);
    EXPECT_EQ(v, kept);
    EXPECT_EQ(w, 100);
  }
  disp_scale_coords(d, &x, &y, true, true);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 200);
  d->scale_factor = 1.5;
  x = 101;
  // 101 * 1.5 is 151.5 and the fraction is dropped. The second pointer may be null here, as its
  // flag is false.
  disp_scale_coords(d, &x, nullptr, true, false);
  EXPECT_EQ(x, 151);
}

TEST_F(qvGeometry, RegionsAreClampedToTheDisplayAndScaledByTheirCorners) {
  // A region is kind, x, y, width, height. The first starts right of a 640 wide display, so it is
  // pulled to the last column, 639, and keeps one pixel of width. The second is cut at both edges:
  // 640 - 600 = 40 and 480 - 470 = 10. The third shows that empty and negative sizes become 1.
  qvX11Region regions[] = {{14, 700, 10, 50, 10}, {14, 600, 470, 100, 100}, {14, 0, 0, 0, -3}};
  disp_clamp_regions(640, 480, regions, 3);
  EXPECT_EQ((std::vector<int32_t>{regions[0].x, regions[0].y, regions[0].width, regions[0].height}),
            (std::vector<int32_t>{639, 10, 1, 10}));
  EXPECT_EQ((std::vector<int32_t>{regions[1].x, regions[1].y, regions[1].width, regions[1].height}),
            (std::vector<int32_t>{600, 470, 40, 10}));
  EXPECT_EQ(regions[2].width, 1);
  EXPECT_EQ(regions[2].height, 1);

  const qvX11Region given[] = {{14, 10, 10, 20, 5}};
  qvX11Region scaled[1]{};
  // The first and last pixels are scaled and the size follows from them. Across, 10 becomes 20 and
  // the last column 29 becomes 58, so the width is 58 - 20 + 1 = 39, not 40. Down, 10 becomes 15
  // and 14 becomes 21, which gives 7.
  disp_scale_regions(2.0, 1.5, given, scaled, 1);
  EXPECT_EQ((std::vector<int32_t>{scaled[0].kind, scaled[0].x, scaled[0].y, scaled[0].width, scaled[0].height}),
            (std::vector<int32_t>{14, 20, 15, 39, 7}));
}

// A window resized from outside (no script option) while closed: the
// display and its picture take the size.
TEST_F(qvGeometry, ClosedDisplayResizeTakesTheSizeAndTellsItsSatellites) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(disp_resize(cc.state(), d, 100000, 100000, 200, 100, 0, 0, 0, DISP_RESIZE_CLOSED), 0);
  EXPECT_EQ(d->x11.width, 200);
  EXPECT_EQ(d->bgpic->shown->width, 200);
  // The right text margin is the last column inside the new width, 200 - 1.
  EXPECT_EQ(d->text_margin_right, 199);
  ASSERT_EQ(s.count(4), 1);
  // The same size again tells nobody.
  ASSERT_EQ(disp_resize(cc.state(), d, 100000, 100000, 200, 100, 0, 0, 0, DISP_RESIZE_CLOSED), 0);
  EXPECT_EQ(s.count(4), 1);
}

// A display adapter that reports monitors and screen modes.
struct MonitorAdapter {
  // The adapter's entries are plain function pointers without an object, so what they record lives
  // in function statics. These outlast a test, which is why the fixture clears them in SetUp.
  static std::vector<int32_t> &freed() {
    static std::vector<int32_t> kinds;
    return kinds;
  }
  static std::vector<int32_t> &asked() {
    static std::vector<int32_t> monitors;
    return monitors;
  }
  // Kind 0 asks for the monitor list, any other kind for the modes of the given monitor. The
  // tables are static, so the pointer handed out stays valid after the return.
  static intptr_t info(int32_t kind, int32_t monitor, void **out, intptr_t) {
    // Four numbers for each monitor, x, y, width and height, ended by a row of zeros: 800x600 at
    // 0,0 and 1024x768 to its right at 800,0.
    static int32_t monitors[] = {0, 0, 800, 600, 800, 0, 1024, 768, 0, 0, 0, 0};
    // Width and height pairs ended by a zero pair, deliberately out of order so that sorting
    // shows.
    static int32_t modes[] = {800, 600, 640, 480, 800, 480, 0, 0};
    asked().push_back(monitor);
    *out = kind == 0 ? static_cast<void *>(monitors) : static_cast<void *>(modes);
    return 0;
  }
  // Nothing is freed, as the tables are static; the kind is noted so that a test can check that
  // each list was handed back.
  static void release(int32_t kind, void *) { freed().push_back(kind); }
};

class qvAdapterMonitors : public qvDisplayOneTest {
 protected:
  void SetUp() override {
    qvDisplayOneTest::SetUp();
    MonitorAdapter::freed().clear();
    MonitorAdapter::asked().clear();
    adapter.record.w[QVPW_GetMonitorInfo] = reinterpret_cast<uintptr_t>(&MonitorAdapter::info);
    adapter.record.w[QVPW_FreeMonitorInfo] = reinterpret_cast<uintptr_t>(&MonitorAdapter::release);
    ASSERT_EQ(adapter.register_with(0x400), 0);
  }
  void TearDown() override {
    // The adapter is taken out before the base class clears up, so the clean-up no longer goes
    // through the fake entries.
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    qvDisplayOneTest::TearDown();
  }
  qvFakeDisplayAdapter adapter;
};

TEST_F(qvAdapterMonitors, ListKeepsTheAdaptersOrderAndWindowsBelongToTheLastMonitorTheyMeet) {
  const std::vector<qvMonitorRect> list = disp_get_monitors(d);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].x, 800);
  EXPECT_EQ(list[1].width, 1024);
  EXPECT_EQ(MonitorAdapter::freed(), (std::vector<int32_t>{0}));
  int32_t x = -1, width = -1;
  d->x11.monitor = 1;
  EXPECT_EQ(disp_get_monitor(d, &x, nullptr, &width, nullptr), 0);
  EXPECT_EQ(x, 800);
  EXPECT_EQ(width, 1024);
  // Monitors count from 0 here, so 2 is one past the end: the call fails and also sets x to 0,
  // overwriting the 800 of the call before.
  d->x11.monitor = 2;
  EXPECT_EQ(disp_get_monitor(d, &x, nullptr, &width, nullptr), ERR_GETMONITORINFO);
  EXPECT_EQ(x, 0);
  d->x11.monitor = 0;
  // Columns 700 to 899 cross the border at 800 and meet both monitors, so the later one, 1, is
  // returned. At x 10 the window meets only the first.
  d->x11.x = 700;
  d->x11.y = 100;
  d->x11.width = 200;
  d->x11.height = 100;
  EXPECT_EQ(disp_monitor_of(d), 1);
  d->x11.x = 10;
  EXPECT_EQ(disp_monitor_of(d), 0);
}

TEST_F(qvAdapterMonitors, ModesComeBackSortedAndGetDisplayModesKeepsTheDisplaysMonitor) {
  std::vector<qvScreenMode> modes;
  ASSERT_EQ(disp_list_modes(d, &modes), 0);
  ASSERT_EQ(modes.size(), 3u);
  // Sorted by width, then by height: 800x480 comes before 800x600 although the adapter lists it
  // last.
  EXPECT_EQ((std::vector<int32_t>{modes[0].width, modes[0].height, modes[1].width, modes[1].height, modes[2].width,
                                  modes[2].height}),
            (std::vector<int32_t>{640, 480, 800, 480, 800, 600}));
  // The command counts monitors from 1, so with two monitors both 0 and 3 are out of range.
  EXPECT_EQ(cc.call("GetDisplayModes", 0).code, ERR_MONITORRANGE);
  EXPECT_EQ(cc.call("GetDisplayModes", 3).code, ERR_MONITORRANGE);
  // The display is put on the other monitor, so the checks below can tell the monitor asked about
  // from the display's own, which must be unchanged afterwards.
  d->x11.monitor = 1;
  MonitorAdapter::asked().clear();
  const qvCallResult result = cc.call("GetDisplayModes");
  EXPECT_EQ(result.code, 0);
  // The modes asked for are monitor 0's (the argument 1, counted from 1).
  ASSERT_FALSE(MonitorAdapter::asked().empty());
  EXPECT_EQ(MonitorAdapter::asked().back(), 0);
  EXPECT_EQ(d->x11.monitor, 1);
  EXPECT_EQ(cc.call("GetMonitors").code, 0);
}

TEST_F(qvAdapterMonitors, MonitorIsFreeUnlessAnotherDisplayHoldsItInFullScreen) {
  ASSERT_EQ(cc.call("CreateDisplay", 2).code, 0);
  qvDisplay *other = display(2);
  EXPECT_EQ(disp_monitor_is_free(d), 1);
  other->x11.fullscreen = 1;
  EXPECT_EQ(disp_monitor_is_free(d), 0);
  other->x11.monitor = 1;
  EXPECT_EQ(disp_monitor_is_free(d), 1);
  // A display's own full screen does not make its monitor taken for itself.
  EXPECT_EQ(disp_monitor_is_free(other), 1);
  // For a backfill display the answer is 0 even though no other display holds the monitor.
  d->is_backfill = 1;
  EXPECT_EQ(disp_monitor_is_free(d), 0);
  d->is_backfill = 0;
  other->x11.fullscreen = 0;
}

TEST_F(qvAdapterMonitors, TheBestMonitorHoldsTheLargerPartAndTheFirstWinsATie) {
  // With the border at 800, x 700 and width 200 puts 100 columns on each side, a tie that goes to
  // monitor 0, where disp_monitor_of picks 1. At 750 the split is 50 to 150, so 1 wins. At 5000
  // the window meets neither and 0 is the fallback.
  struct {
    int32_t x, width, best;
  } cases[] = {{700, 200, 0}, {750, 200, 1}, {600, 150, 0}, {1500, 200, 1}, {5000, 10, 0}};
  d->x11.y = 0;
  d->x11.height = 100;
  for (const auto &c : cases) {
    d->x11.x = c.x;
    d->x11.width = c.width;
    EXPECT_EQ(disp_best_monitor(d), c.best) << c.x;
  }
}

TEST_F(qvDisplayOneTest, RefreshDisplayRefusesOtherTargetsAndMakesItsFlags) {
  const struct {
    // A bitmap target stands for two cases, told apart by dbuf_on: a selected brush or a running
    // double buffer, each with its own error.
    int32_t type, dbuf, code;
  } refused[] = {{TARGET_BITMAP, 0, ERR_SELECTBRUSH},
                 {TARGET_BITMAP, 1, ERR_ENDDOUBLEBUFFER},
                 {TARGET_MASK, 0, ERR_SELECTMASK},
                 {TARGET_ALPHACHANNEL, 0, ERR_SELECTALPHACHANNEL},
                 {TARGET_PICTURE, 0, ERR_SELECTBG}};
  for (const auto &c : refused) {
    d->target_type = c.type;
    d->dbuf_on = c.dbuf;
    EXPECT_EQ(cc.call("RefreshDisplay").code, c.code) << c.type;
  }
  d->target_type = TARGET_DISPLAY;
  d->dbuf_on = 0;
  EXPECT_EQ(cc.call("RefreshDisplay", qvCallTable{}).code, 0);
  EXPECT_EQ(cc.call("RefreshDisplay", qvCallTable{{"forcerefresh", 1}, {"skipsats", 1}}).code, 0);
  // Each argument adds its own bits: the first 0x80, the second 0x4, and the last three together
  // 0x2, 0x20 and 0x40.
  EXPECT_EQ(disp_refresh_flags(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(disp_refresh_flags(1, 0, 0, 0, 0), 0x80);
  EXPECT_EQ(disp_refresh_flags(0, 1, 0, 0, 0), 0x4);
  EXPECT_EQ(disp_refresh_flags(1, 1, 1, 1, 1), 0x84 | 0x2 | 0x20 | 0x40);
}

// Full screens on other monitors across a video-mode switch: their place
// is kept relative to their own monitor.
TEST_F(qvAdapterMonitors, FullScreensOnOtherMonitorsKeepTheirPlaceOnTheirMonitor) {
  struct {
    int32_t id, monitor, fake, x;
    bool shifted;
  } rows[] = {
      {2, 1, 1, 900, true},    // a full screen on the second monitor
      {3, 0, 1, 100, false},   // on the first monitor
      {4, 1, 0, 1000, false},  // windowed
  };
  for (const auto &r : rows) {
    ASSERT_EQ(cc.call("CreateDisplay", r.id, qvCallTable{{"width", 64}, {"height", 48}}).code, 0);
    qvDisplay *other = display(r.id);
    other->x11.monitor = r.monitor;
    other->fake_fullscreen = r.fake;
    other->x11.x = r.x;
    other->x11.y = 40;
  }
  d->x11.monitor = 1;
  d->fake_fullscreen = 1;
  d->x11.x = 850;
  // Only display 2 is both full screen and on a monitor that does not start at 0, so its x goes
  // from 900 to 100. The display passed in is left out although it meets both conditions. The
  // returned list is what the reshift needs to add the 800 back.
  const std::vector<qvDisplay *> shifted = disp_unshift_fullscreens(d);
  EXPECT_EQ(shifted, std::vector<qvDisplay *>{display(2)});
  for (const auto &r : rows) EXPECT_EQ(display(r.id)->x11.x, r.shifted ? r.x - 800 : r.x) << r.id;
  EXPECT_EQ(display(2)->x11.y, 40);
  EXPECT_EQ(d->x11.x, 850);
  EXPECT_EQ(disp_reshift_fullscreens(shifted), 0);
  for (const auto &r : rows) EXPECT_EQ(display(r.id)->x11.x, r.x) << r.id;
}

// The mode requester lists the monitor's modes, the first that holds the
// display preselected; its cancel ends the opening with "User abort!".
struct ModeList {
  static std::vector<std::string> &labels() {
    static std::vector<std::string> list;
    return list;
  }
  static intptr_t &preselected() {
    static intptr_t index = -1;
    return index;
  }
  // Stands in for the list requester: it records the choices and the preselection, then answers as
  // a cancel.
  static intptr_t ask(void *, const char *, const char *, const char *choices, intptr_t, int32_t *index,
                      const qvTagItem *tags) {
    labels().clear();
    // The choices are strings laid end to end, each with its own terminator, and an empty string
    // ends the list.
    for (const char *c = choices; *c != '\0'; c += std::strlen(c) + 1) labels().emplace_back(c);
    preselected() = -1;
    for (; tags != nullptr && tags->tag != 0; ++tags)
      if (tags->tag == 2) preselected() = static_cast<intptr_t>(tags->value);
    *index = -1;
    // The call itself succeeds; the cancel is told by the index of -1 alone.
    return 0;
  }
};

TEST_F(qvAdapterMonitors, TheModeRequestersCancelIsAUserAbort) {
  qvPluginBase requester{};
  requester.w[QVPW_CAPABILITIES] = PLUGINCAPS_REQUESTERADAPTER;
  requester.w[QVPW_ListRequest] = reinterpret_cast<uintptr_t>(&ModeList::ask);
  // Plugin startup is marked open just for the registration and closed again right after it.
  rt_set_plugin_startup_open(true);
  ASSERT_EQ(req_set_adapter(&requester, REQ_ADAPTER_LIST), 0);
  rt_set_plugin_startup_open(false);
  // For 700x500 the mode 640x480 is too small and 800x480 too low, so the first that holds the
  // display is 800x600, index 2 in the sorted list.
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"width", 700}, {"height", 500}, {"mode", "moderequester"}}).code,
            0);
  EXPECT_EQ(cc.call("OpenDisplay", 2).code, ERR_USERABORT);
  req_reset_adapter();
  EXPECT_EQ(ModeList::labels(), (std::vector<std::string>{"640x480", "800x480", "800x600"}));
  EXPECT_EQ(ModeList::preselected(), 2);
  // After the abort the display is left closed and not in full screen.
  EXPECT_EQ(display(2)->state, DISPSTATE_CLOSED);
  EXPECT_EQ(display(2)->x11.fullscreen, 0);
}

}  // namespace
