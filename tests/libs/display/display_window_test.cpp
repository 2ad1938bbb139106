// Display windows under the test X server, seen from a second connection:
// opening shows the picture, closing destroys the window, scaled displays
// enlarge their picture, transparent pictures shape the window, modes and
// sizes change the window, and the pump's resizes reach the display.
#include "display/display_window_fixture.h"

#include <X11/extensions/shape.h>

#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_open.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"

namespace {

// Opens displays on a test X server and checks the real windows through a separate inspector
// connection. A test creates a record, opens it with OpenDisplay and finds the window by its
// title, so each title is used by one test alone. Window changes arrive asynchronously, so
// attributes and pixels are mostly polled with pump_until(), which keeps the driver's events
// moving, while record fields are read at once. Sizes of the screen come from the server, so no
// resolution is assumed.
constexpr int32_t kKeepPosition = 100000;

// The picture buffers and the picture of a display get one pixel.
void paint_pixel(qvDisplay *d, int x, int y, uint32_t colour) {
  // The display has a pixel buffer of its own beside that of its picture; painting one of them
  // would leave the two different.
  bmp_fill_rect(d->bgpic->shown->rgb, x, y, 1, 1, colour);
  bmp_fill_rect(d->pic.rgb, x, y, 1, 1, colour);
}

using qvDisplayWindow = qvDisplayWindowTest;

TEST_F(qvDisplayWindow, OpenShowsThePictureAndCloseDestroysTheWindow) {
  ASSERT_EQ(create(1, qvCallTable{{"width", 320}, {"height", 240}, {"title", "qv-open"}, {"color", 0xFF0000}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  // The lambda stores the id it finds in the outer variable, so the checks below use the same
  // window. As long as no window has the title, the id is 0 and the polling goes on.
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-open")) != 0; }));
  EXPECT_TRUE(pump_until([&] { return attributes(window).map_state == IsViewable; }));
  EXPECT_EQ(attributes(window).width, 320);
  EXPECT_EQ(attributes(window).height, 240);
  // A viewable window need not have its contents yet, so the pixel is polled as well.
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 5, 5) == 0xFF0000; })) << std::hex << pixel_at(window, 5, 5);
  EXPECT_EQ(display(1)->state, DISPSTATE_OPEN);
  EXPECT_EQ(disp_globals().current, display(1));

  EXPECT_EQ(cc.call("OpenDisplay", 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ShowDisplay").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("HideDisplay").code, 0);
  EXPECT_EQ(display(1)->state, DISPSTATE_MINIMIZED);
  EXPECT_EQ(cc.call("ShowDisplay").code, 0);
  EXPECT_EQ(display(1)->state, DISPSTATE_OPEN);
  EXPECT_EQ(cc.call("SetTitle", "qv-renamed").code, 0);
  // The window found under the new title must have the old id: renaming changes the window in
  // place and does not make a new one.
  EXPECT_TRUE(pump_until([&] { return find_window("qv-renamed") == window; }));

  EXPECT_EQ(cc.call("CloseDisplay", 1).code, 0);
  // Nothing is pumped here, so the window has to be gone from the server by the time CloseDisplay
  // has returned.
  XSync(inspector_, False);
  EXPECT_EQ(find_window("qv-renamed"), 0u);
  EXPECT_EQ(display(1)->state, DISPSTATE_CLOSED);
  EXPECT_EQ(cc.call("CloseDisplay", 1).code, ERR_WRONGUSAGE);
}

class qvDisplayWindow16 : public qvDisplayWindowTest {
 protected:
  void SetUp() override {
    // The variable names the server to use, so it is set before the base class does its setup.
    server_variable = "QV_TEST_DISPLAY16";
    qvDisplayWindowTest::SetUp();
  }
};

TEST_F(qvDisplayWindow16, OpenShowsThePictureInRgb565) {
  ASSERT_EQ(create(1, qvCallTable{{"width", 320}, {"height", 240}, {"title", "qv-open16"}, {"color", 0xFF0000}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-open16")) != 0; }));
  EXPECT_EQ(x11_driver.display_pixel_format, X11_FORMAT_RGB565);
  // The inspector reads the raw 16-bit value. Red fills the top five bits: 0xFF >> 3 = 31, and 31
  // << 11 = 0xF800.
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 5, 5) == 0xF800; })) << std::hex << pixel_at(window, 5, 5);
}

TEST_F(qvDisplayWindow, ScaleFactorTwoCoversTwoByTwoWindowPixelsPerPicturePixel) {
  ASSERT_EQ(create(1, qvCallTable{{"width", 320}, {"height", 240}, {"title", "qv-scaled"}, {"scalefactor", 2}}), 0);
  // Painted before the window opens, so the first picture shown already holds the pixel.
  paint_pixel(display(1), 10, 10, 0x00FF00);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-scaled")) != 0; }));
  EXPECT_EQ(attributes(window).width, 640);
  EXPECT_EQ(attributes(window).height, 480);
  ASSERT_TRUE(pump_until([&] { return pixel_at(window, 20, 20) == 0x00FF00; }));
  // Picture pixel 10 covers window pixels 20 and 21 in both directions. The loop also visits the
  // ring around them, 19 and 22, which must not be green; a blurred or shifted enlargement would
  // fail there.
  for (int y = 19; y <= 22; ++y)
    for (int x = 19; x <= 22; ++x) {
      const bool inside = x >= 20 && x <= 21 && y >= 20 && y <= 21;
      EXPECT_EQ(pixel_at(window, x, y) == 0x00FF00, inside) << x << "," << y;
    }
}

TEST_F(qvDisplayWindow, MaskedPictureShapesABorderlessWindowWithDefaultRegions) {
  // A 64 x 32 picture whose mask shows its left half only.
  qvBitmap *rgb = bmp_alloc_rgb(64, 32, 0, nullptr);
  ASSERT_NE(rgb, nullptr);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_new(rgb, nullptr, 64, 32, &pic), 0);
  pic->base->mask = bmp_alloc_mask(rgb, 64, 32, 1, nullptr, 0);
  ASSERT_NE(pic->base->mask, nullptr);
  {
    // The plane is held for this block alone, so the mask is released before the picture is
    // inserted and used.
    qvScopedPlane plane(pic->base->mask, true);
    // The mask has one bit per pixel with the leftmost pixel in the highest bit: x = 0 sets 0x80
    // in byte 0, and x = 9 sets 0x40 in byte 1. The loop stops at 32, so the right half stays
    // hidden.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) plane.data[y * plane.row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  ASSERT_EQ(bgpic_insert(cc.state(), pic, 5, false), 0);
  ASSERT_EQ(create(1, qvCallTable{{"bgpic", 5}, {"title", "qv-shaped"}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  qvDisplay *d = display(1);
  // No option asked for a borderless window; the masked picture alone brings it about.
  EXPECT_NE(d->x11.flags & X11_DISP_BORDERLESS, 0u);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-shaped")) != 0; }));
  int count = 0, ordering = 0;
  XRectangle *rects = XShapeGetRectangles(inspector_, window, ShapeBounding, &count, &ordering);
  // The visible half is one solid block, so the server describes it with a single rectangle.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].x, 0);
  EXPECT_EQ(rects[0].y, 0);
  EXPECT_EQ(rects[0].width, 32);
  EXPECT_EQ(rects[0].height, 32);
  XFree(rects);
  EXPECT_EQ(d->x11.drag_region_count, 1);
  // Without a border the window needs places to grab it. The default drag strip runs over the full
  // picture width of 64, not just the visible half, and the size region sits in the bottom right
  // corner: 64 - 10 = 54 and 32 - 10 = 22.
  EXPECT_EQ(d->x11.drag_regions[0].width, 64);
  EXPECT_EQ(d->x11.drag_regions[0].height, 15);
  EXPECT_EQ(d->x11.size_regions[0].x, 54);
  EXPECT_EQ(d->x11.size_regions[0].y, 22);
  EXPECT_EQ(d->x11.size_regions[0].width, 10);
}

TEST_F(qvDisplayWindow, PalettePictureWithATransparentPenShapesTheWindowByThePen) {
  // A 32 x 16 palette picture: pen 0 (transparent) on its right half.
  qvBitmap *pens = bmp_alloc_palette(32, 16, 1);
  ASSERT_NE(pens, nullptr);
  {
    qvScopedPlane plane(pens, true);
    // Here a pixel is a whole byte holding a pen number. Pen 1 goes into the left half, and the
    // right half keeps pen 0 from the allocation.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) plane.data[y * plane.row_bytes + x] = 1;
  }
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_new(nullptr, pens, 32, 16, &pic), 0);
  pic->palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  pic->palette[1] = 0x00FF00;
  // Pen 0 is a valid transparent pen, so zero must not be taken to mean that there is none.
  pic->transparent_pen = 0;
  pic->depth = 8;
  ASSERT_EQ(bgpic_insert(cc.state(), pic, 6, false), 0);
  ASSERT_EQ(create(1, qvCallTable{{"bgpic", 6}, {"title", "qv-pens"}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  // This picture has no mask of its own; the display must have one built from the pens when it
  // opens, or the window would stay a full rectangle.
  ASSERT_NE(display(1)->shape.mask, nullptr);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-pens")) != 0; }));
  int count = 0, ordering = 0;
  XRectangle *rects = XShapeGetRectangles(inspector_, window, ShapeBounding, &count, &ordering);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].width, 16);
  EXPECT_EQ(rects[0].height, 16);
  XFree(rects);
}

TEST_F(qvDisplayWindow, DisplayModesChangeOnlyWhereTheyMayAndModeSevenFillsTheMonitor) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-modes"}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  EXPECT_EQ(cc.call("ChangeDisplayMode", 1).code, 0);
  EXPECT_EQ(display(1)->state, DISPSTATE_OPEN);
  EXPECT_EQ(cc.call("ChangeDisplayMode", 2, 320, 200).code, ERR_WRONGUSAGE);
  // 5 is also a code that disp_mode_name() has no name for.
  EXPECT_EQ(cc.call("ChangeDisplayMode", 5).code, ERR_WRONGUSAGE);

  ASSERT_EQ(create(2, qvCallTable{{"title", "qv-mode7"}, {"width", 320}, {"height", 200}, {"mode", "fullscreenscale"}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 2).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-mode7")) != 0; }));
  const XWindowAttributes a = attributes(window);
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  // The display asked for 320 x 200, yet the window takes the size of the screen at position 0, 0;
  // in this mode the size given is that of the picture.
  EXPECT_EQ(a.width, screen_w);
  EXPECT_EQ(a.height, screen_h);
  EXPECT_NE(display(2)->x11.flags & X11_DISP_BORDERLESS, 0u);
  EXPECT_EQ(display(2)->fullscreen_scale, 1);
  EXPECT_TRUE(disp_is_fullscreen(display(2)));
}

TEST_F(qvDisplayWindow, FullScreenOnATakenMonitorAndMonitorsOutOfRangeAreRefused) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-taken"}, {"width", 320}, {"height", 240}}), 0);
  ASSERT_EQ(create(2, qvCallTable{{"title", "qv-taker"}}), 0);
  // Monitors are counted from 1 and the server has one, so both 2 and 0 are out of range. A
  // refused opening leaves the display closed, which is why the third call can still open it.
  EXPECT_EQ(cc.call("OpenDisplay", 1, qvCallTable{{"monitor", 2}}).code, ERR_MONITORRANGE);
  EXPECT_EQ(cc.call("OpenDisplay", 1, qvCallTable{{"monitor", 0}}).code, ERR_MONITORRANGE);
  ASSERT_EQ(cc.call("OpenDisplay", 1, qvCallTable{{"monitor", 1}}).code, 0);
  // Display 2 holds the only monitor in a real full screen.
  display(2)->x11.fullscreen = 1;
  // The command acts on display 1, the current one. The taken monitor must be noticed before its
  // window is given up, so the display is still open afterwards.
  EXPECT_EQ(cc.call("ChangeDisplayMode", 2, 640, 480).code, ERR_MONITORFULLSCREEN);
  EXPECT_EQ(rt_error_args().arg, 1);
  EXPECT_EQ(display(1)->state, DISPSTATE_OPEN);
  // Put back before the teardown, as display 2 never had a real full screen to leave.
  display(2)->x11.fullscreen = 0;
}

TEST_F(qvDisplayWindow, ChangeDisplaySizeByPercentRecentresOrKeepsThePosition) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-size"}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-size")) != 0; }));
  ASSERT_EQ(cc.call("ChangeDisplaySize", "50%", "50%").code, 0);
  qvDisplay *d = display(1);
  EXPECT_EQ(d->x11.width, 320);
  EXPECT_EQ(d->x11.height, 240);
  // The picture follows the window: 50% of 640 x 480 gives 320 x 240 for both.
  EXPECT_EQ(d->bgpic->shown->width, 320);
  EXPECT_TRUE(pump_until([&] { return attributes(window).width == 320 && attributes(window).height == 240; }));
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));
  // No position was passed, so the window is centred again for its new size.
  EXPECT_EQ(d->x11.x, (screen_w - 320) / 2);
  EXPECT_EQ(d->x11.y, (screen_h - 240) / 2);
  const XWindowAttributes centred = attributes(window);
  EXPECT_EQ(centred.x, d->x11.x);
  // A separate program confirms the size, independent of the fixture's own reading of the
  // attributes.
  const qvProcessResult info = qv_run_process({"xwininfo", "-display", server_, "-id", std::to_string(window)});
  EXPECT_NE(info.out.find("Width: 320"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Height: 240"), std::string::npos) << info.out;

  // The value is written to the record alone, so a 17 afterwards shows that x was kept from there.
  // The y option is left out, and y is centred for the new height of 300.
  d->x11.x = 17;
  ASSERT_EQ(cc.call("ChangeDisplaySize", 400, 300, qvCallTable{{"x", kKeepPosition}}).code, 0);
  EXPECT_EQ(d->x11.x, 17);
  EXPECT_EQ(d->x11.y, (screen_h - 300) / 2);
  EXPECT_TRUE(pump_until([&] { return attributes(window).width == 400; }));
  EXPECT_EQ(cc.call("MoveDisplay", 30, 40).code, 0);
  EXPECT_TRUE(pump_until([&] { return attributes(window).x == 30 && attributes(window).y == 40; }));
}

TEST_F(qvDisplayWindow, WindowResizedByAnotherClientResizesTheDisplayAndItsPicture) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-sizeable"}, {"width", 320}, {"height", 240}, {"sizeable", 1}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-sizeable")) != 0; }));
  // Events left over from the opening are handled first, so that they do not mix with the resize
  // below.
  pump();
  // The request goes through the inspector's connection, so the driver can learn of it only from
  // the server's event.
  XResizeWindow(inspector_, window, 400, 300);
  qvDisplay *d = display(1);
  EXPECT_TRUE(pump_until([&] { return d->x11.width == 400 && d->x11.height == 300; }));
  // Read without further pumping: by the time the display has its new size, the picture must have
  // it too.
  EXPECT_EQ(d->bgpic->shown->width, 400);
  EXPECT_EQ(d->bgpic->shown->height, 300);
}

TEST_F(qvDisplayWindow, XvfbHasOneMonitorOfTheScreenAndGrabsWhatIsDrawn) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-monitor"}, {"width", 64}, {"height", 48}, {"color", 0x0000FF}}), 0);
  qvDisplay *d = display(1);
  // Asked before the display is opened, so the list does not depend on a window.
  const std::vector<qvMonitorRect> monitors = disp_get_monitors(d);
  ASSERT_EQ(monitors.size(), 1u);
  const int screen_w = DisplayWidth(inspector_, DefaultScreen(inspector_));
  const int screen_h = DisplayHeight(inspector_, DefaultScreen(inspector_));
  EXPECT_EQ(monitors[0].width, screen_w);
  EXPECT_EQ(monitors[0].height, screen_h);

  ASSERT_EQ(cc.call("OpenDisplay", 1, qvCallTable{{"x", 100}, {"y", 50}}).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-monitor")) != 0; }));
  // The grab reads the screen, so the window has to be drawn before it starts.
  ASSERT_TRUE(pump_until([&] { return pixel_at(window, 1, 1) == 0x0000FF; }));
  qvBitmap *grab = nullptr;
  ASSERT_EQ(disp_grab_screen(d, 100, 50, 8, 8, &grab), 0);
  {
    qvScopedLock lock(grab, 0);
    ASSERT_TRUE(lock);
    // The pitch is counted in pixels here, so row 3, column 3 is at 3 * pitch + 3. The top byte is
    // masked off because it is not part of the colour.
    EXPECT_EQ(static_cast<uint32_t *>(lock.lock.pixels)[3 * lock.lock.pitch + 3] & 0xFFFFFF, 0x0000FFu);
  }
  bmp_free_rgb(grab);

  // Borderless at the monitor's size is full screen.
  EXPECT_FALSE(disp_is_fullscreen(d));
  // Only the record is changed, which is enough for the check; the window on the server stays 64 x
  // 48.
  d->x11.flags |= X11_DISP_BORDERLESS;
  d->x11.width = screen_w;
  d->x11.height = screen_h;
  EXPECT_TRUE(disp_is_fullscreen(d));
  // The record gets the size of the real window back before the teardown closes it.
  d->x11.width = 64;
  d->x11.height = 48;
}

TEST_F(qvDisplayWindow, OpeningAndClosingTwoHundredTimesLeavesNoWindow) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-cycle"}, {"width", 32}, {"height", 32}}), 0);
  // Nothing is pumped between the calls, so opening and closing must each finish their work
  // without help from the event loop.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
    ASSERT_EQ(cc.call("CloseDisplay", 1).code, 0);
  }
  XSync(inspector_, False);
  // Other test processes open windows on the same server meanwhile: only
  // this display's window is looked for.
  EXPECT_EQ(find_window("qv-cycle"), 0u);
  // The second look lists the children of the root window from another process, so a leftover
  // would show up there even if the fixture's search missed it.
  const qvProcessResult tree = qv_run_process({"xwininfo", "-display", server_, "-root", "-children"});
  EXPECT_EQ(tree.status, 0);
  EXPECT_EQ(tree.out.find("qv-cycle"), std::string::npos) << tree.out;
}

}  // namespace
