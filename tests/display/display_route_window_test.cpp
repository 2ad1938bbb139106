// The window operations of the routing: the adapter gets each call with the
// display's window, the built-in side answers without one, and satellites
// hear of frame waits, pointer changes and size changes; the host calls
// that find displays by window or satellite.
#include <gtest/gtest.h>

#include <chrono>

#include "display/window/display_geometry.h"
#include "display/window/display_route.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/store/adapter_view.h"
#include "quorvanta/error_codes.h"

namespace {

// Entry points the recording adapter of the support library leaves out.
std::vector<std::vector<intptr_t>> &window_calls() {
  // One list for the whole process, shared by the entry points below and outliving each case, so
  // SetUp clears it or rows of an earlier case would be compared too.
  static std::vector<std::vector<intptr_t>> calls;
  return calls;
}

// Reads the first tag without a check, so the caller has to pass at least one; disp_vwait(d, 3) is
// expected here as tag 1 with value 3.
intptr_t vwait(void *window, const qvTagItem *tags) {
  window_calls().push_back({QVPW_VWait, reinterpret_cast<intptr_t>(window), static_cast<intptr_t>(tags[0].tag),
                            static_cast<intptr_t>(tags[0].value)});
  return 0;
}
// Gets no window, so its row holds just the flags. The four thicknesses all differ, which lets a
// swapped side show in the stored borders.
intptr_t borders(uint32_t flags, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom) {
  window_calls().push_back({QVPW_DetermineBorderSizes, static_cast<intptr_t>(flags)});
  *left = 2, *right = 3, *top = 20, *bottom = 4;
  return 0;
}
intptr_t show_hide(void *window, int32_t show, int32_t zero) {
  window_calls().push_back({QVPW_ShowHideDisplay, reinterpret_cast<intptr_t>(window), show, zero});
  return 0;
}
// The last two arguments are left out of the row; a wrong value there would go unnoticed.
intptr_t size_move(void *window, int32_t x, int32_t y, int32_t w, int32_t h, int32_t, int32_t) {
  window_calls().push_back({QVPW_SizeMoveDisplay, reinterpret_cast<intptr_t>(window), x, y, w, h});
  return 0;
}
// Returns a value other than 0, so a caller can tell the adapter's answer from the 0 that
// disp_clear gives without one.
intptr_t cls(void *window, uint32_t colour, intptr_t) {
  window_calls().push_back({QVPW_Cls, reinterpret_cast<intptr_t>(window), static_cast<intptr_t>(colour)});
  return 1234;
}
// Leaves no row in window_calls; its value alone shows that it was asked, and it differs from the
// 0x10000 stored in the closed case.
uint32_t qualifiers(void *) { return 0x40000; }
intptr_t show_pointer(void *window, int32_t show) {
  window_calls().push_back({QVPW_ShowHidePointer, reinterpret_cast<intptr_t>(window), show});
  return 0;
}

// Fixture that swaps the display's window for the address of an int, so the adapter's calls can be
// matched by pointer. A case calls use_adapter or use_token_window first and forget_window last,
// before the base teardown sees the display.
class qvRouteWindowTest : public qvDisplayCoreOneTest {
 protected:
  void SetUp() override {
    qvDisplayCoreOneTest::SetUp();
    window_calls().clear();
  }
  void TearDown() override {
    // The record is a member of this object, so the routing must let go of it before the object is
    // destroyed.
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    qvDisplayCoreOneTest::TearDown();
  }
  // Registers an adapter with the window entry points; the display is
  // "open" in a window of the adapter's.
  void use_adapter(uint32_t features) {
    qvPluginBase &r = adapter.record;
    r.w[QVPW_VWait] = reinterpret_cast<uintptr_t>(&vwait);
    r.w[QVPW_DetermineBorderSizes] = reinterpret_cast<uintptr_t>(&borders);
    r.w[QVPW_ShowHideDisplay] = reinterpret_cast<uintptr_t>(&show_hide);
    r.w[QVPW_SizeMoveDisplay] = reinterpret_cast<uintptr_t>(&size_move);
    r.w[QVPW_Cls] = reinterpret_cast<uintptr_t>(&cls);
    r.w[QVPW_GetQualifiers] = reinterpret_cast<uintptr_t>(&qualifiers);
    r.w[QVPW_ShowHidePointer] = reinterpret_cast<uintptr_t>(&show_pointer);
    // A failed ASSERT returns from this helper but not from the case, which would then run on
    // without the token window and the open state.
    ASSERT_EQ(adapter.register_with(features), 0);
    use_token_window();
    d->state = DISPSTATE_OPEN;
  }
  // The driver's window record stays aside while the token stands in.
  void use_token_window() {
    // Saves the window while none is saved yet, so a second call does not overwrite the driver's
    // record with the token.
    if (driver_window == nullptr) driver_window = d->x11.window;
    d->x11.window = reinterpret_cast<qvX11Window *>(&window_token);
  }
  // Call it after use_token_window: with nothing saved it would store a null window. Clearing the
  // saved pointer lets a later swap save afresh.
  void forget_window() {
    d->x11.window = driver_window;
    driver_window = nullptr;
    d->state = DISPSTATE_CLOSED;
  }
  qvX11Window *driver_window = nullptr;
  qvFakeDisplayAdapter adapter;
  // Its address is what counts; the value is not read here.
  int window_token = 0;
};

TEST_F(qvRouteWindowTest, WindowCallsReachTheAdapterWithTheWindow) {
  use_adapter(0x200);
  const auto window = reinterpret_cast<intptr_t>(&window_token);
  d->x11.flags |= X11_DISP_SIZEABLE;
  d->x11.x = 7;
  d->x11.y = 8;
  disp_vwait(d, 3);
  EXPECT_EQ(disp_get_border_sizes(d), 0);
  EXPECT_EQ(disp_show_hide(d, 1), 0);
  EXPECT_EQ(disp_size_move_window(d), 0);
  EXPECT_EQ(disp_clear(d, 0xABCDEF), 1234);
  EXPECT_EQ(disp_get_qualifiers(d), 0x40000u);
  // Rows stand in call order. disp_show_hide(d, 1) arrives with show 0, the move carries the x and
  // y set above with the size 640 by 480, and the qualifier call has no row.
  const std::vector<std::vector<intptr_t>> expected = {
      {QVPW_VWait, window, 1, 3},           {QVPW_DetermineBorderSizes, 0x2},
      {QVPW_ShowHideDisplay, window, 0, 0}, {QVPW_SizeMoveDisplay, window, 7, 8, 640, 480},
      {QVPW_Cls, window, 0xABCDEF},
  };
  EXPECT_EQ(window_calls(), expected);
  // Stored as left, top and the two sums: left 2, top 20, left plus right 2 + 3 = 5, top plus
  // bottom 20 + 4 = 24.
  EXPECT_EQ((std::vector<int32_t>(d->x11.border, d->x11.border + 4)), (std::vector<int32_t>{2, 20, 5, 24}));
  EXPECT_EQ(d->borders_known, 1);
  forget_window();
}

TEST_F(qvRouteWindowTest, ClosedDisplaysAnswerTheStoredQualifiersAndTheDriverClearsNothing) {
  d->qualifiers = 0x10000;
  EXPECT_EQ(disp_get_qualifiers(d), 0x10000u);
  EXPECT_EQ(disp_clear(d, 0), 0);
  use_adapter(0);
  // use_adapter marks the display open, so it is closed again here: a registered adapter must
  // still not be asked.
  d->state = DISPSTATE_CLOSED;
  EXPECT_EQ(disp_get_qualifiers(d), 0x10000u);
  disp_show_pointer(d, 0);
  EXPECT_TRUE(window_calls().empty());
  forget_window();
}

using qvRouteWindowTestTimed = qvRouteWindowTest;

// The alias is the same fixture under another suite name, so this slow case can be picked or left
// out by filter.
TEST_F(qvRouteWindowTestTimed, FrameWaitWithoutAdapterVWaitKeepsTheFrameRateAndTellsItsSatellites) {
  qvRecordingSatellite plain, waiting;
  // Tag 3 is the difference between the two satellites: the one attached without it must hear
  // nothing.
  const qvTagItem tags[] = {{3, 1}, {0, 0}};
  ASSERT_TRUE(plain.attach(d));
  ASSERT_TRUE(waiting.attach(d, tags));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) disp_vwait(d, 0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Three full frame periods of 60 per second after the first wait.
  EXPECT_GE(ms, 3 * 16.0 - 2);
  EXPECT_EQ(waiting.count(DISP_NOTIFY_VWAIT), 4);
  EXPECT_EQ(plain.calls.size(), 0u);
}

TEST_F(qvRouteWindowTest, WindowFlagWordCollectsOptionsAndState) {
  d->x11.flags = X11_DISP_BORDERLESS | X11_DISP_NOCLOSE | 0x8000 | 0x20000000;
  d->scale_flags.autoscale = 1;
  d->layers_on = 1;
  d->x11.fullscreen = 1;
  d->scale_flags.scalefactor_on = 1;
  // Eight inputs give eight distinct bits, together 0xE4B1. The whole word is compared, so a stray
  // bit fails as well as a lost one.
  EXPECT_EQ(disp_window_flags(d), 0x1u | 0x10 | 0x8000 | 0x4000 | 0x20 | 0x80 | 0x400 | 0x2000);
}

TEST_F(qvRouteWindowTest, HostCallsFindTheDisplayByWindowOrSatellite) {
  EXPECT_EQ(disp_refresh_by_window(&window_token), ERR_FINDDISPLAY);
  EXPECT_EQ(disp_find_by_window(nullptr), d);
  int32_t width = 0, height = 0, flags = 0, unknown = -5;
  double factor = 0;
  // Each tag's value is the address its answer is written to, so the variables must have the width
  // the call writes.
  qvTagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&width)},    {2, reinterpret_cast<uintptr_t>(&height)},
                      {5, reinterpret_cast<uintptr_t>(&flags)},    {11, reinterpret_cast<uintptr_t>(&factor)},
                      {99, reinterpret_cast<uintptr_t>(&unknown)}, {0, 0}};
  EXPECT_EQ(disp_get_window_attrs(&window_token, tags), -1);
  use_token_window();
  // The result counts the answered tags: four of five, since 99 is skipped and leaves its variable
  // at -5.
  EXPECT_EQ(disp_get_window_attrs(&window_token, tags), 4);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(factor, 1.0);
  EXPECT_EQ(unknown, -5);

  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  // Tag 10 makes the first argument a satellite instead of a window, and it is included in the
  // count of 2.
  const qvTagItem by_satellite[] = {{10, 1}, {2, reinterpret_cast<uintptr_t>(&height)}, {0, 0}};
  height = 0;
  EXPECT_EQ(disp_get_window_attrs(s.listener, by_satellite), 2);
  EXPECT_EQ(height, 480);
  forget_window();
}

TEST_F(qvRouteWindowTest, SatelliteResizeResizesTheClosedDisplayAndPostsASizeEvent) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  // The queue has to exist before the resize posts its event, which is read back further down.
  ASSERT_EQ(rt_init_input_queue(), 0);
  EXPECT_EQ(disp_satellite_resize(s.listener, 320, 200, nullptr), 0);
  EXPECT_EQ(d->x11.width, 320);
  EXPECT_EQ(d->x11.height, 200);
  EXPECT_EQ(d->bgpic->shown->width, 320);
  EXPECT_EQ(d->bgpic->shown->height, 200);
  // The satellite asked for it: nobody is told of the size (option 4).
  EXPECT_EQ(s.count(4), 0);
  qvInputEvent event{};
  ASSERT_NE(rt_read_event(nullptr, 0, &event, 0), 0);
  EXPECT_EQ(event.type, 5);
  rt_reset_input_queue();
  disp_remove_listener(s.listener);
  EXPECT_EQ(disp_satellite_resize(s.listener, 10, 10, nullptr), ERR_FINDDISPLAY);
}

}  // namespace
