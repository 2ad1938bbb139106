// Routing of window operations to the adapter, the driver and the
// satellites, the satellite host calls and adapter registration.
#include <gtest/gtest.h>

#include <thread>

#include "display/window/display_route.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"

namespace {

// Drives the window operations and checks who is told: the adapter, the attached satellites, both
// or neither. An operation goes to the adapter if the window is open and the adapter can be
// called, while satellites hear of it in either state. The tests also cover the way back, where
// satellites post input into the display's fields. Adapters and the start-up flag are global, so
// the tear-down resets them even when an ASSERT has ended a test early.
class qvDisplayRouteTest : public qvDisplayCoreOneTest {
 protected:
  void TearDown() override {
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    req_reset_adapter();
    rt_set_plugin_startup_open(false);
    qvDisplayCoreOneTest::TearDown();
  }
};

TEST_F(qvDisplayRouteTest, SatelliteDetachingItselfIsNotCalledAgainAndTheOthersOncePerNotification) {
  qvRecordingSatellite first, detacher, last;
  // This satellite detaches from inside its own callback, so the listener list changes while it is
  // being walked. The one attached after it must still be reached.
  detacher.detach_on_call = true;
  ASSERT_TRUE(first.attach(d));
  ASSERT_TRUE(detacher.attach(d));
  ASSERT_TRUE(last.attach(d));

  disp_fill_rect(d, 1, 2, 3, 4, 0x123456, 0);
  disp_draw_line(d, 0, 0, 5, 5, 0xff);

  // It sees the fill that made it detach, but not the line. The other two see both.
  EXPECT_EQ(detacher.calls.size(), 1u);
  ASSERT_EQ(first.calls.size(), 2u);
  ASSERT_EQ(last.calls.size(), 2u);
  EXPECT_EQ(first.calls[0].words, (std::vector<intptr_t>{1, 2, 3, 4, 0x123456}));
  EXPECT_EQ(last.calls[1].kind, DISP_NOTIFY_LINE);
  EXPECT_EQ(disp_listener_display(detacher.listener), nullptr);
}

TEST_F(qvDisplayRouteTest, OnlyTheBusySatelliteIsToldWhileItAsksForARefresh) {
  qvRecordingSatellite a, b;
  ASSERT_TRUE(a.attach(d));
  ASSERT_TRUE(b.attach(d));
  // A busy listener narrows notifications to itself. Clearing the field afterwards opens them to
  // all satellites again.
  d->listener_busy = b.listener;
  disp_fill_rect(d, 0, 0, 1, 1, 0, 0);
  disp_plot(d, 3, 4, 5);
  d->listener_busy = nullptr;
  EXPECT_EQ(a.calls.size(), 0u);
  EXPECT_EQ(b.calls.size(), 2u);
}

TEST_F(qvDisplayRouteTest, WantFlagsSelectFrameWaitAndPointerSatellites) {
  qvRecordingSatellite plain, pointer;
  // Tag 9 asks for pointer moves, which a satellite without it does not get.
  const qvTagItem tags[] = {{9, 1}, {0, 0}};
  ASSERT_TRUE(plain.attach(d));
  ASSERT_TRUE(pointer.attach(d, tags));
  const int32_t xy[2] = {4, 5};
  disp_notify_listeners(d, DISP_NOTIFY_MOVE_POINTER, xy);
  // Neither satellite asked for frame waits, so this reaches nobody and the pointer satellite
  // stays at one call.
  disp_notify_listeners(d, DISP_NOTIFY_VWAIT, nullptr);
  EXPECT_EQ(plain.calls.size(), 0u);
  ASSERT_EQ(pointer.calls.size(), 1u);
  EXPECT_EQ(pointer.calls[0].words, (std::vector<intptr_t>{4, 5}));
}

TEST_F(qvDisplayRouteTest, AddListenerRefusesTransparentPicturesDoubleBufferingAndRecording) {
  qvRecordingSatellite s;
  // Each obstacle is set alone and cleared before the next, so a refusal has one possible cause.
  d->bgpic->has_transparency = 1;
  EXPECT_FALSE(s.attach(d));
  d->bgpic->has_transparency = 0;
  d->hard_dbuf = 1;
  EXPECT_FALSE(s.attach(d));
  d->hard_dbuf = 0;
  disp_globals().recording = 1;
  EXPECT_FALSE(s.attach(d));
  disp_globals().recording = 0;
  EXPECT_EQ(disp_add_listener(nullptr, &qvRecordingSatellite::callback, &s, nullptr, 0), nullptr);

  int32_t width = 0, height = 0, shown_w = 0;
  // These tags carry addresses that attaching fills in. Tags 1 and 2 receive the scaled size, 1280
  // by 960, while tag 6 receives the width of the shown set.
  const qvTagItem sizes[] = {{1, reinterpret_cast<uintptr_t>(&width)},
                             {2, reinterpret_cast<uintptr_t>(&height)},
                             {6, reinterpret_cast<uintptr_t>(&shown_w)},
                             {0, 0}};
  d->scale_flags.autoscale = 1;
  d->scale_width = 1280;
  d->scale_height = 960;
  ASSERT_TRUE(s.attach(d, sizes));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 960);
  EXPECT_EQ(shown_w, d->bgpic->shown->width);
}

TEST_F(qvDisplayRouteTest, SatelliteInputWritesKeyStateOnlyForCodesInsideTheTable) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  std::vector<uint8_t> before(d->x11.key_state, d->x11.key_state + X11_KEY_STATE_SIZE);
  // Input 5 carries key code, pressed state and qualifiers. Code 400 lies outside the table, so no
  // key is written, yet the qualifiers 0x10 are still stored.
  const int32_t big_key[3] = {400, 1, 0x10};
  disp_satellite_post_input(s.listener, 5, big_key);
  const int32_t big_raw[2] = {400, 1};
  disp_satellite_post_input(s.listener, 8, big_raw);
  // A negative code needs its own check, since it would pass a test against the upper limit alone
  // and write below the raw key range.
  const int32_t negative[2] = {-1, 1};
  disp_satellite_post_input(s.listener, 8, negative);
  EXPECT_EQ(std::vector<uint8_t>(d->x11.key_state, d->x11.key_state + X11_KEY_STATE_SIZE), before);
  EXPECT_EQ(d->qualifiers, 0x10u);

  const int32_t key[3] = {65, 1, 0};
  disp_satellite_post_input(s.listener, 5, key);
  // Input 8 carries raw codes, which are stored from X11_RAW_KEY_BASE upwards; input 5 uses its
  // code directly as the index.
  const int32_t raw[2] = {313, 1};
  disp_satellite_post_input(s.listener, 8, raw);
  EXPECT_EQ(d->x11.key_state[65], 1);
  EXPECT_EQ(d->x11.key_state[X11_RAW_KEY_BASE + 313], 1);

  const int32_t click[3] = {11, 12, 1};
  disp_satellite_post_input(s.listener, 2, click);
  EXPECT_EQ(d->x11.right_button, 1);
  const int32_t moved[2] = {30, 40};
  // Input without a listener is accepted too, and here it lands in the same display.
  disp_satellite_post_input(nullptr, 0, moved);
  EXPECT_EQ(d->mouse_x, 30);
  EXPECT_EQ(d->mouse_y, 40);
  EXPECT_EQ(d->x11.mouse_moved, 1);
}

TEST_F(qvDisplayRouteTest, SatelliteInputFromAnotherThreadRacesNoMainThreadRead) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  std::thread plugin([&s] {
    for (int i = 0; i < 200; ++i) {
      const int32_t key[3] = {65, i & 1, 0};
      disp_satellite_post_input(s.listener, 5, key);
      const int32_t moved[2] = {i, i};
      disp_satellite_post_input(s.listener, 0, moved);
      const int32_t click[3] = {i, i, i & 1};
      disp_satellite_post_input(s.listener, 1, click);
    }
  });
  int32_t seen = 0;
  // Reads the fields while the other thread writes them. The sum depends on timing, so the check
  // on it is loose; a race detector is what gives this loop its force.
  for (int i = 0; i < 200; ++i) seen += d->x11.key_state[65] + d->x11.left_button + d->x11.mouse_moved + d->mouse_x;
  plugin.join();
  EXPECT_GE(seen, 0);
  // After the join the last round decides: i is 199, so the pointer is at 199 and the key state is
  // 199 & 1 = 1.
  EXPECT_EQ(d->mouse_x, 199);
  EXPECT_EQ(d->x11.key_state[65], 1);
}

TEST_F(qvDisplayRouteTest, SetAdapterOnlyInsideTheStartUpWindowAndNotOverAFixedOne) {
  qvFakeDisplayAdapter first, second, third;
  // Registration is refused outside the start-up window, and the current adapter stays unset.
  EXPECT_EQ(disp_set_adapter(&first.record, 0, nullptr), ERR_SETADAPTER);
  EXPECT_EQ(gfx_adapter(), nullptr);

  qvFakeDisplayAdapter not_an_adapter;
  // Without the capability bits the record is no display adapter. The error differs from the one
  // for bad timing, so callers can tell the two apart.
  not_an_adapter.record.w[QVPW_CAPABILITIES] = 0;
  EXPECT_EQ(not_an_adapter.register_with(0), ERR_WRONGUSAGE);

  rt_set_plugin_startup_open(true);
  // Tag 1 gives the format, tag 2 the operations and tag 3 the bitmap features. With no tags the
  // format falls back to 10, as the second adapter shows.
  const qvTagItem tags[] = {{1, 7}, {2, 0x3}, {3, 0x40}, {0, 0}};
  ASSERT_EQ(disp_set_adapter(&first.record, 0x8, tags), 0);
  EXPECT_EQ(gfx_adapter_format(), 7);
  EXPECT_EQ(gfx_adapter_operations(), 0x3u);
  EXPECT_EQ(gfx_adapter_bitmap_features(), 0x40u);
  // The first adapter was not fixed, so it can be replaced. This one is, and the third is refused
  // even though the window is still open.
  ASSERT_EQ(disp_set_adapter(&second.record, DISP_ADAPTER_FIXED, nullptr), 0);
  EXPECT_EQ(gfx_adapter(), &second.record);
  EXPECT_EQ(gfx_adapter_format(), 10);
  EXPECT_EQ(disp_set_adapter(&third.record, 0, nullptr), ERR_SETADAPTER);
  EXPECT_EQ(gfx_adapter(), &second.record);
  rt_set_plugin_startup_open(false);
}

TEST_F(qvDisplayRouteTest, RequesterAdapterFollowsTheSameRules) {
  qvPluginBase record{};
  record.w[QVPW_CAPABILITIES] = PLUGINCAPS_REQUESTERADAPTER;
  EXPECT_EQ(req_set_adapter(&record, 0x4), ERR_SETADAPTER);
  rt_set_plugin_startup_open(true);
  qvPluginBase plain{};
  EXPECT_EQ(req_set_adapter(&plain, 0x4), ERR_WRONGUSAGE);
  ASSERT_EQ(req_set_adapter(&record, 0x1 | 0x4), 0);
  // The accepted flags are written into the plugin's own record: 0x1 | 0x4 = 0x5.
  EXPECT_EQ(record.w[QVPW_REQUESTER_ADAPTER_FLAGS], 0x5u);
  qvPluginBase other{};
  other.w[QVPW_CAPABILITIES] = PLUGINCAPS_REQUESTERADAPTER;
  EXPECT_EQ(req_set_adapter(&other, 0x4), ERR_SETADAPTER);
  EXPECT_EQ(req_adapter(), &record);
  rt_set_plugin_startup_open(false);
}

TEST_F(qvDisplayRouteTest, MousePositionOfAClosedDisplayIsTheStoredOneEvenWithAnAdapter) {
  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(0), 0);
  d->mouse_x = 17;
  d->mouse_y = 23;
  int32_t x = 0, y = 0;
  EXPECT_EQ(disp_get_mouse_pos(d, &x, &y), 0);
  EXPECT_EQ(x, 17);
  EXPECT_EQ(y, 23);
  // The stored position is returned without asking the adapter, because the window is closed.
  EXPECT_EQ(qvFakeDisplayAdapter::count(QVPW_GetMousePos), 0);
}

TEST_F(qvDisplayRouteTest, AdapterDrawsOnlyIntoAnOpenWindowAndSatellitesGetTheConvertedColour) {
  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(0x80), 0);
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));

  // With the window closed the adapter gets nothing, but the satellite is still told. That is why
  // it ends up with four calls while the adapter has three.
  disp_fill_rect(d, 1, 1, 2, 2, 0x00ff0000, 0);
  EXPECT_EQ(qvFakeDisplayAdapter::count(QVPW_RectFill), 0);
  d->state = DISPSTATE_OPEN;
  disp_fill_rect(d, 1, 1, 2, 2, 0x00ff0000, 0);
  disp_plot(d, 1, 1, 0x00ff0000);
  disp_draw_line(d, 1, 1, 2, 2, 0x00ff0000);
  d->state = DISPSTATE_CLOSED;

  // Computed with the same conversion the drawing calls use, so the test does not depend on a
  // particular pixel format. Even the fill on the closed window reports the converted colour.
  const intptr_t converted = gfx_adapter_color(0x00ff0000, false);
  ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_RectFill), 1);
  EXPECT_EQ(qvFakeDisplayAdapter::calls()[0].args.back(), converted);
  EXPECT_EQ(qvFakeDisplayAdapter::count(QVPW_WritePixel), 1);
  EXPECT_EQ(qvFakeDisplayAdapter::count(QVPW_Line), 1);
  ASSERT_EQ(s.calls.size(), 4u);
  for (const qvSatelliteCall &c : s.calls) EXPECT_EQ(c.words.back(), static_cast<int32_t>(converted));
}

TEST_F(qvDisplayRouteTest, AdapterOfTheForeignCallingKindReceivesNothing) {
  qvFakeDisplayAdapter adapter(0, QV_PLUGIN_ABI_FOREIGN);
  // Registration succeeds and the sleep flag is set, yet the adapter is never called: waking
  // returns 1 and the delay returns 0 without it.
  ASSERT_EQ(adapter.register_with(DISP_ADAPTER_SLEEP), 0);
  d->state = DISPSTATE_OPEN;
  disp_fill_rect(d, 0, 0, 1, 1, 0, 0);
  d->state = DISPSTATE_CLOSED;
  EXPECT_EQ(disp_adapter_wake(), 1);
  EXPECT_EQ(disp_delay(cc.state(), 1), 0);
  EXPECT_TRUE(qvFakeDisplayAdapter::calls().empty());
}

}  // namespace
