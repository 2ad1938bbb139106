// Screen modes, monitors and screen grabbing: the mode choice and the mode
// list's refresh rule on their own, and monitors, modes, the switch and the
// grab on the test X servers (one XRandR output each, no XF86VidMode).
#include "support/x11_fixture.h"

#include "platform/dynlib/desktop_libs.h"
#include "platform/x11/x11_modes.h"

#include "quorvanta/error_codes.h"

#include <vector>

namespace {

// Refresh, current mark and id default to 0, so the size tests can name a mode by width and height
// alone, while the refresh test fills in all five values.
qvScreenMode mode(int width, int height, int refresh = 0, int current = 0, unsigned long id = 0) {
  return qvScreenMode{width, height, refresh, current, id};
}

TEST(ScreenModeChoice, SmallestModeThatHoldsTheSize) {
  const std::vector<qvScreenMode> three = {mode(640, 480), mode(1024, 768), mode(1280, 1024)};
  // The same sizes backwards: 800x600 must give index 1 in both lists, so the choice goes by size
  // and not by position.
  const std::vector<qvScreenMode> reversed = {mode(1280, 1024), mode(1024, 768), mode(640, 480)};
  // A taller but narrower mode is not within the choice made so far.
  const std::vector<qvScreenMode> odd = {mode(1024, 768), mode(800, 1000)};
  const struct {
    const std::vector<qvScreenMode> *modes;
    int width;
    int height;
    int chosen;
  } cases[] = {
      {&three, 800, 600, 1},  {&three, 2000, 2000, -1}, {&three, 640, 480, 0}, {&three, 1024, 768, 1},
      {&three, 1025, 100, 2}, {&reversed, 800, 600, 1}, {&odd, 700, 500, 0},   {&odd, 700, 900, 1},
  };
  // An expected -1 means that no mode holds the size. At 1025x100 the 1024 mode is one pixel too
  // narrow, so index 2 is chosen; at 700x900 in the odd list, 768 is too low and the narrower
  // 800x1000 is taken.
  for (const auto &c : cases) {
    EXPECT_EQ(x11_choose_screen_mode(c.modes->data(), static_cast<int>(c.modes->size()), c.width, c.height), c.chosen)
        << c.width << "x" << c.height;
  }
}

TEST(ScreenModeChoice, EachSizeKeepsTheRefreshNearest60) {
  qvScreenMode list[4];
  int count = 0;
  count = x11_add_screen_mode(list, count, mode(1920, 1080, 50, 1, 11));
  count = x11_add_screen_mode(list, count, mode(1280, 720, 60, 0, 12));
  // Same size as entry 0, and 60 is nearer to 60 than 50 is, so the entry is replaced whole: the
  // id becomes 13, the current mark of mode 11 is gone, and the count stays 2.
  count = x11_add_screen_mode(list, count, mode(1920, 1080, 60, 0, 13));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].refresh, 60);
  EXPECT_EQ(list[0].mode_id, 13u);
  EXPECT_EQ(list[0].current, 0);
  // Equally near: the first stays.
  count = x11_add_screen_mode(list, count, mode(1280, 720, 60, 1, 14));
  // 61 is one away from 60 while the kept mode is exactly 60, so id 13 stays.
  count = x11_add_screen_mode(list, count, mode(1920, 1080, 61, 0, 15));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[0].mode_id, 13u);
  EXPECT_EQ(list[1].mode_id, 12u);
}

class ScreenModes : public X11Test {
 protected:
  int screen_width() { return DisplayWidth(inspector_, DefaultScreen(inspector_)); }
  int screen_height() { return DisplayHeight(inspector_, DefaultScreen(inspector_)); }
};

TEST_F(ScreenModes, OneMonitorOfTheScreenSize) {
  os_ensure_xrandr_bound();
  for (int with_randr = 1; with_randr >= 0; --with_randr) {
    // The flag is global, so it is put back right after the call and before the assertions: a
    // failing ASSERT leaves the test at once and would leave XRandR switched off for tests that
    // run later in this process.
    int usable = dynlib_optional.xrandr_usable;
    if (!with_randr) dynlib_optional.xrandr_usable = 0;
    qvMonitorInfo *list = x11_get_monitors(nullptr);
    dynlib_optional.xrandr_usable = usable;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->x, 0);
    EXPECT_EQ(list->y, 0);
    EXPECT_EQ(list->width, screen_width());
    EXPECT_EQ(list->height, screen_height());
    x11_free_monitors(list);
  }
  const char *server16 = std::getenv("QV_TEST_DISPLAY16");
  // A plain return and not a skip, as the first half of the test has already checked something.
  if (server16 == nullptr) return;
  TestDisplay *display = add_display(0, 0, 20, 20, 0, server16);
  qvMonitorInfo *list = x11_get_monitors(as_display(display));
  ASSERT_NE(list, nullptr);
  Display *other = XOpenDisplay(server16);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(list->width, DisplayWidth(other, DefaultScreen(other)));
  EXPECT_EQ(list->height, DisplayHeight(other, DefaultScreen(other)));
  XCloseDisplay(other);
  x11_free_monitors(list);
}

TEST_F(ScreenModes, ModeListAndSwitch) {
  if (!os_ensure_xrandr_bound()) GTEST_SKIP() << "libXrandr is not installed";
  TestDisplay *display = add_display(0, 0, 20, 20);
  qvDisplay *record = as_display(display);
  // Without an array the call gives a bound to allocate by. The second call may return fewer
  // modes, so the loop below runs to count and not to the vector's size.
  int bound = x11_get_display_modes(record, nullptr);
  ASSERT_GE(bound, 1);
  std::vector<qvScreenMode> modes(static_cast<size_t>(bound));
  int count = x11_get_display_modes(record, modes.data());
  ASSERT_GE(count, 1);
  const qvScreenMode *current = nullptr;
  for (int i = 0; i < count; ++i) {
    if (modes[static_cast<size_t>(i)].current) current = &modes[static_cast<size_t>(i)];
  }
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->width, screen_width());
  EXPECT_EQ(current->height, screen_height());
  EXPECT_NE(current->mode_id, 0u);

  // One pixel more than the screen's width must find no mode; this rests on the test server
  // offering none that is wider than its screen.
  EXPECT_EQ(x11_set_screen_mode(record, screen_width() + 1, 10), ERR_SCREEN);
  // Switching to the mode in force changes nothing on the shared server.
  qvX11Window *window = display->fields.window;
  ASSERT_EQ(x11_set_screen_mode(record, 10, 10), 0);
  EXPECT_EQ(window->saved_randr_mode, current->mode_id);
  // Full screen already: the first switch's mode stays saved.
  display->fields.fullscreen = 1;
  // A made-up id: a second switch that saved the mode in force again would overwrite it. The real
  // id is put back before the restore, which works from the saved one.
  window->saved_randr_mode = 4242;
  ASSERT_EQ(x11_set_screen_mode(record, 10, 10), 0);
  EXPECT_EQ(window->saved_randr_mode, 4242u);
  window->saved_randr_mode = current->mode_id;
  EXPECT_EQ(x11_restore_desktop_mode(record), 0);
  // A monitor beyond the CRTCs cannot be switched by XRandR.
  EXPECT_EQ(x11_xrandr_set_mode(5, window, current->mode_id, 0), 0);
  EXPECT_EQ(x11_driver.error_count, 0);
}

TEST_F(ScreenModes, NothingSavedNothingRestored) {
  TestDisplay *display = add_display(0, 0, 20, 20);
  EXPECT_EQ(x11_restore_desktop_mode(as_display(display)), 0);
  EXPECT_EQ(x11_driver.error_count, 0);
}

// Draws a filled window and grabs it back from the screen; retried a few
// times, as a window of a parallel test may cover it for a moment.
void expect_grab_sees_fill(TestDisplay *display, Display *inspector, uint32_t colour, uint32_t pixel) {
  constexpr int kWidth = 64, kHeight = 48;
  bool same = false;
  for (int attempt = 0; attempt < 5 && !same; ++attempt) {
    XRaiseWindow(display->fields.window->display, display->fields.window->window);
    x11_rect_fill(as_display(display), 0, 0, kWidth, kHeight, colour);
    // Waits until the server has carried out the raise and the fill sent on the window's own
    // connection, so that the grab does not read the screen before them.
    XSync(display->fields.window->display, False);
    XSync(inspector, False);
    qvX11Buffer *grab = x11_grab_screen(as_display(display), display->fields.x, display->fields.y, kWidth, kHeight);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->width, kWidth);
    ASSERT_EQ(grab->height, kHeight);
    same = true;
    for (int y = 0; y < kHeight && same; ++y) {
      for (int x = 0; x < kWidth && same; ++x) {
        const uint8_t *at = grab->pixels + static_cast<size_t>(y) * grab->bytes_per_row +
                            static_cast<size_t>(x) * grab->bytes_per_pixel;
        // Cleared first, because a 16-bit pixel fills just two of the four bytes. A 32-bit pixel
        // loses its top byte below, which holds no colour: 0xFF3366CC would compare as 0x3366CC.
        uint32_t value = 0;
        std::memcpy(&value, at, static_cast<size_t>(grab->bytes_per_pixel));
        if (grab->bytes_per_pixel == 4) value &= 0xFFFFFF;
        same = value == pixel;
      }
    }
    x11_free_buffer(grab);
    if (!same) usleep(100000);
  }
  EXPECT_TRUE(same);
}

TEST_F(ScreenModes, GrabReturnsTheDrawnPixels) {
  TestDisplay *display = add_display(1000, 800, 64, 48);
  ASSERT_EQ(open_window(display), 0);
  // The expected pixel depends on this format: with eight bits a channel the colour and the pixel
  // are the same number.
  ASSERT_EQ(x11_driver.display_pixel_format, X11_FORMAT_ARGB32);
  expect_grab_sees_fill(display, inspector_, 0x3366CC, 0x3366CC);
  EXPECT_EQ(x11_grab_screen(as_display(display), 0, 0, 0, 10), nullptr);
}

TEST_F(ScreenModes, GrabOnA16BitServerCopiesRows) {
  const char *server16 = std::getenv("QV_TEST_DISPLAY16");
  if (server16 == nullptr) GTEST_SKIP() << "no 16-bit test server";
  TestDisplay *display = add_display(900, 600, 64, 48, 0, server16);
  ASSERT_EQ(open_window(display), 0);
  ASSERT_EQ(x11_driver.display_pixel_format, X11_FORMAT_RGB565);
  Display *other = XOpenDisplay(server16);
  ASSERT_NE(other, nullptr);
  // Full red becomes 31 in the top five bits of an RGB565 pixel: 31 << 11 is 0xF800.
  expect_grab_sees_fill(display, other, 0xFF0000, 0xF800);
  XCloseDisplay(other);
}

}  // namespace
