// Full screens under the test X server: a fake full screen is a fixed,
// borderless window centred on its monitor with a backfill display behind
// it that covers the monitor, and closing the display frees the backfill
// display and its picture; a screen mode that no mode fits is refused.
#include "display/display_window_fixture.h"
#include "display/window/display_backfill.h"
#include "display/window/display_monitors.h"
#include "display/window/display_open.h"
#include "gfx/kernels/blit.h"
#include "quorvanta/error_codes.h"

namespace {

// Full screens cover every other test's windows on the shared server:
// they wait for each other as input and read-backs do.
using qvDisplayFullScreen = qvInputLocked<qvDisplayWindowTest>;

int count_pictures() {
  auto pictures = rt_objects(bgpic_first());
  return static_cast<int>(std::distance(pictures.begin(), pictures.end()));
}

int count_displays() { return static_cast<int>(std::ranges::distance(disp_globals().list)); }

TEST_F(qvDisplayFullScreen, AFakeFullScreenHasABackfillDisplayThatGoesWithIt) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-fake"}, {"width", 320}, {"height", 240}, {"mode", "fakefullscreen"}}),
            0);
  const int pictures = count_pictures();
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  qvDisplay *d = display(1);
  EXPECT_NE(d->x11.flags & X11_DISP_BORDERLESS, 0u);
  EXPECT_NE(d->x11.flags & X11_DISP_FIXED, 0u);
  EXPECT_EQ(d->fake_fullscreen, 1);
  qvDisplay *behind = disp_backfill_of(d);
  ASSERT_NE(behind, nullptr);
  EXPECT_EQ(behind->is_backfill, 1);
  EXPECT_EQ(behind->backfill_owner, d);
  EXPECT_EQ(behind->state, DISPSTATE_OPEN);
  EXPECT_EQ(count_pictures(), pictures + 1);
  EXPECT_EQ(d->backfill_brush.handle, nullptr);

  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));
  Window window = 0, back = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-fake")) != 0; }));
  // The backfill window has the default title, which parallel cases' windows
  // have too: it is taken from the driver's record.
  ASSERT_TRUE(pump_until([&] { return behind->x11.window != nullptr && (back = behind->x11.window->window) != 0; }));
  EXPECT_TRUE(pump_until([&] { return attributes(window).x == (screen_w - 320) / 2; }));
  EXPECT_EQ(attributes(window).y, (screen_h - 240) / 2);
  EXPECT_EQ(attributes(back).x, 0);
  EXPECT_EQ(attributes(back).y, 0);
  EXPECT_EQ(attributes(back).width, screen_w);
  EXPECT_EQ(attributes(back).height, screen_h);
  EXPECT_TRUE(pump_until([&] { return pixel_at(back, 2, 2) == 0; }));

  ASSERT_EQ(cc.call("CloseDisplay", 1).code, 0);
  EXPECT_EQ(disp_backfill_of(d), nullptr);
  EXPECT_EQ(count_displays(), 1);
  EXPECT_EQ(count_pictures(), pictures);
  XSync(inspector_, False);
  EXPECT_EQ(find_window("qv-fake"), 0u);
}

TEST_F(qvDisplayFullScreen, AScreenModeNoModeFitsIsRefusedAndTheDesktopStays) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-nomode"}, {"width", 320}, {"height", 240}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  EXPECT_EQ(cc.call("ChangeDisplayMode", 2, 2000, 2000).code, ERR_SCREEN);
  EXPECT_EQ(display(1)->x11.fullscreen, 0);
  EXPECT_EQ(disp_backfill_of(display(1)), nullptr);
  EXPECT_EQ(DisplayWidth(inspector_, DefaultScreen(inspector_)), screen_w);
  EXPECT_EQ(count_displays(), 1);
}

TEST_F(qvDisplayFullScreen, ShutdownWithOpenDisplaysOneFakeFullScreenLeavesNoWindow) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-s1"}, {"width", 100}, {"height", 80}}), 0);
  ASSERT_EQ(create(2, qvCallTable{{"title", "qv-s2"}, {"width", 100}, {"height", 80}}), 0);
  ASSERT_EQ(create(3, qvCallTable{{"title", "qv-s3"}, {"width", 100}, {"height", 80}, {"mode", "fakefullscreen"}}), 0);
  for (int id : {1, 2, 3}) ASSERT_EQ(cc.call("OpenDisplay", id).code, 0);
  ASSERT_TRUE(pump_until([&] { return find_window("qv-s3") != 0; }));
  display_free_all(cc.state());
  XSync(inspector_, False);
  for (const char *title : {"qv-s1", "qv-s2", "qv-s3"}) EXPECT_EQ(find_window(title), 0u) << title;
  EXPECT_EQ(disp_globals().list.first(), nullptr);
  // The fixture's clean-up then finds nothing left to do.
}

}  // namespace

namespace {

TEST_F(qvDisplayFullScreen, TheScaleSwitchTogglesFullScreenByScalingAndBack) {
  ASSERT_EQ(
      create(1,
             qvCallTable{
                 {"title", "qv-switch"}, {"width", 320}, {"height", 240}, {"x", 40}, {"y", 50}, {"scaleswitch", 1}}),
      0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  qvDisplay *d = display(1);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-switch")) != 0; }));
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));

  ASSERT_EQ(cc.call("ChangeDisplayMode", 9).code, 0);
  EXPECT_EQ(d->fullscreen_scale, 1);
  EXPECT_EQ(d->x11.fullscreen, 0);
  EXPECT_NE(d->x11.flags & X11_DISP_BORDERLESS, 0u);
  EXPECT_EQ(d->scale_flags.autoscale.load(), 1);
  Window full = 0;
  ASSERT_TRUE(pump_until([&] {
    full = find_window("qv-switch");
    return full != 0 && attributes(full).width == screen_w && attributes(full).height == screen_h;
  }));
  EXPECT_EQ(attributes(full).x, 0);
  EXPECT_EQ(attributes(full).y, 0);

  ASSERT_EQ(cc.call("ChangeDisplayMode", 9).code, 0);
  EXPECT_EQ(d->fullscreen_scale, 0);
  EXPECT_EQ(d->x11.flags & X11_DISP_BORDERLESS, 0u);
  EXPECT_EQ(d->scale_flags.autoscale.load(), 0);
  EXPECT_EQ(d->x11.x, 40);
  EXPECT_EQ(d->x11.y, 50);
  ASSERT_TRUE(pump_until([&] {
    full = find_window("qv-switch");
    return full != 0 && attributes(full).width == 320 && attributes(full).height == 240;
  }));
  EXPECT_TRUE(pump_until([&] { return attributes(find_window("qv-switch")).x == 40; }));
}

}  // namespace

namespace {

TEST_F(qvDisplayFullScreen, LayerScalingComesBackAfterTheScaleToggle) {
  ASSERT_EQ(
      create(1,
             qvCallTable{
                 {"title", "qv-layerswitch"}, {"width", 200}, {"height", 150}, {"scalemode", 2}, {"scaleswitch", 1}}),
      0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  qvDisplay *d = display(1);
  ASSERT_EQ(d->scale_flags.layerscale.load(), 1);
  ASSERT_EQ(cc.call("ChangeDisplayMode", 9).code, 0);
  EXPECT_EQ(d->fullscreen_scale, 1);
  ASSERT_EQ(cc.call("ChangeDisplayMode", 9).code, 0);
  EXPECT_EQ(d->fullscreen_scale, 0);
  EXPECT_NE(d->x11.flags & DISP_SCALE_LAYER, 0u);
  EXPECT_EQ(d->scale_flags.layerscale.load(), 1);
}

// "fitscale" on a scaled display in full screen: the screen mode is the
// monitor's unless a screen size was given.
TEST_F(qvDisplayFullScreen, FitScaleTakesTheMonitorsSizeAsTheScreenMode) {
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));
  const struct {
    const char *title;
    bool fit;
    int want_w, want_h;
  } rows[] = {{"qv-fit", true, screen_w, screen_h}, {"qv-nofit", false, 320, 240}};
  int32_t id = 1;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.title);
    qvCallTable options{{"title", r.title}, {"width", 320}, {"height", 240}, {"scalemode", 1}, {"mode", "fullscreen"}};
    if (r.fit) options.entries.push_back({qvCallValue("fitscale"), qvCallValue(1)});
    ASSERT_EQ(create(id, options), 0);
    ASSERT_EQ(cc.call("OpenDisplay", id).code, 0);
    qvDisplay *d = display(id);
    EXPECT_EQ(d->x11.fullscreen, 1);
    EXPECT_EQ(d->mode.screen_width, r.want_w);
    EXPECT_EQ(d->mode.screen_height, r.want_h);
    ASSERT_EQ(cc.call("CloseDisplay", id++).code, 0);
  }
}

}  // namespace

namespace {

// A desktop display shows what its monitor showed: a window of the second
// connection painted beforehand is in its picture after the opening work.
TEST_F(qvDisplayFullScreen, ADesktopDisplayShowsTheScreenAsItWas) {
  const int screen = DefaultScreen(inspector_);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0xFF00FF;
  const Window painted = XCreateWindow(inspector_, RootWindow(inspector_, screen), 0, 0, 64, 48, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(inspector_, painted);
  XSync(inspector_, False);
  ASSERT_TRUE(pump_until([&] { return pixel_at(painted, 5, 5) == 0xFF00FF; }));
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-desktop"}, {"width", 320}, {"height", 240}, {"desktop", 1}}), 0);
  qvDisplay *d = display(1);
  // Windows of tests running beside this one may cover the corner for a
  // while: the painted window is raised again before each try.
  for (int attempt = 0; attempt < 50; ++attempt) {
    XRaiseWindow(inspector_, painted);
    XSync(inspector_, False);
    ASSERT_EQ(disp_after_open(cc.state(), "", d), 0);
    if ((bmp_read_pixel(d->bgpic->shown->rgb, 63, 47, false) & 0xFFFFFF) == 0xFF00FF &&
        (bmp_read_pixel(d->bgpic->base->rgb, 10, 10, false) & 0xFFFFFF) == 0xFF00FF)
      break;
    usleep(20000);
  }
  XDestroyWindow(inspector_, painted);
  XSync(inspector_, False);
  EXPECT_EQ(bmp_read_pixel(d->bgpic->base->rgb, 10, 10, false) & 0xFFFFFF, 0xFF00FFu);
  EXPECT_EQ(bmp_read_pixel(d->bgpic->shown->rgb, 63, 47, false) & 0xFFFFFF, 0xFF00FFu);
  // The display's buffers are built from the picture afterwards.
  EXPECT_EQ(bmp_read_pixel(d->pic.rgb, 10, 10, false) & 0xFFFFFF, 0xFF00FFu);
}

}  // namespace
