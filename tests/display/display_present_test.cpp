// Presenting pictures: the scaled copy and its cache, the adapter's
// BltBitMap block, the satellites' present blocks, the letterbox bars and
// the window updates that video threads queue.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "display/window/display_present.h"
#include "display/window/display_route.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "runtime/applet/preload.h"

namespace {

// Pushes a picture through the present path and checks what arrives at the far end. The fixture
// owns a 320 by 240 numbered picture, and its helper hands rectangles of it to disp_present. What
// comes out is read back from recording satellites attached to the display, or from the static
// call list of a fake adapter. Adapter tests must first mark the window open, because blits are
// withheld from a closed one. The adapter and the scaled copy outlive a single present, so the
// tear-down drops both before the base fixture goes.
class qvDisplayPresentTest : public qvDisplayCoreOneTest {
 protected:
  void SetUp() override {
    qvDisplayCoreOneTest::SetUp();
    picture = numbered_bitmap(320, 240);
    ASSERT_NE(picture, nullptr);
  }
  void TearDown() override {
    bmp_free_rgb(picture);
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    disp_free_scaled_cache();
    qvDisplayCoreOneTest::TearDown();
  }
  // The position serves as both the source offset in the picture and the target on the display, so
  // the recorded words repeat it. A scaled size of 0 by 0 means no scaling, and -1 stands for no
  // transparent pen.
  int32_t present(int32_t x, int32_t y, int32_t w, int32_t h, int32_t scaled_w = 0, int32_t scaled_h = 0,
                  qvDisplay *on = nullptr) {
    return disp_present(picture, x, y, on != nullptr ? on : d, x, y, w, h, scaled_w, scaled_h, 0, nullptr, nullptr,
                        nullptr, nullptr, -1, nullptr);
  }
  qvBitmap *picture = nullptr;
};

TEST_F(qvDisplayPresentTest, SatelliteReceivesExactlyThePresentedRectangle) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(present(10, 10, 50, 20), 0);
  ASSERT_EQ(s.calls.size(), 1u);
  // After the leading 1 come the picture size, the source corner, the target corner and the size.
  // The pixels are just the 50 by 20 cut-out, not the whole picture.
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 320, 240, 10, 10, 10, 10, 50, 20}));
  EXPECT_EQ(s.calls[0].pixels, numbered_pixels(10, 10, 50, 20));

  // The flag suppresses the notification but not the success result, so the call count has to stay
  // at 1.
  EXPECT_EQ(disp_present(picture, 0, 0, d, 0, 0, 4, 4, 0, 0, DISP_PRESENT_NO_SATELLITES, nullptr, nullptr, nullptr,
                         nullptr, -1, nullptr),
            0);
  EXPECT_EQ(s.calls.size(), 1u);
}

TEST_F(qvDisplayPresentTest, ScaledPresentGivesWindowSatellitesTheCopyAndUnscaledOnesTheSource) {
  qvRecordingSatellite window, unscaled;
  // Tag 5 asks for unscaled pixels, and the zero pair ends the list. A satellite attached without
  // tags gets the scaled copy instead.
  const qvTagItem tags[] = {{5, 1}, {0, 0}};
  ASSERT_TRUE(window.attach(d));
  ASSERT_TRUE(unscaled.attach(d, tags));
  ASSERT_EQ(present(10, 10, 4, 4, 640, 480), 0);
  ASSERT_EQ(window.calls.size(), 1u);
  // A 4 by 4 request still delivers the whole 640 by 480 copy. In the check below, picture pixel
  // (5, 7) has the value 7 * 4096 + 5 = 28677 and must turn up at index 14 * 640 + 10 = 8970.
  EXPECT_EQ(window.calls[0].words, (std::vector<intptr_t>{1, 640, 480, 0, 0, 0, 0, 640, 480}));
  // Nearest scaling by two: window pixel (2x, 2y) is picture pixel (x, y).
  EXPECT_EQ(window.calls[0].pixels[static_cast<size_t>(2 * 7) * 640 + 2 * 5], (7u << 12) | 5u);
  ASSERT_EQ(unscaled.calls.size(), 1u);
  EXPECT_EQ(unscaled.calls[0].pixels, numbered_pixels(10, 10, 4, 4));
}

TEST_F(qvDisplayPresentTest, DisplaysOfDifferentScaledSizesReallocateTheCopyAtEverySwitch) {
  make_current(2);
  qvDisplay *other = display(2);
  qvRecordingSatellite a, b;
  ASSERT_TRUE(a.attach(d));
  ASSERT_TRUE(b.attach(other));
  // Taken as a difference, so allocations made before this point do not matter.
  const int32_t before = disp_scaled_cache_allocations();
  for (int i = 0; i < 3; ++i) {
    present(0, 0, 8, 8, 640, 480, d);
    present(0, 0, 8, 8, 480, 360, other);
  }
  // There is one cached copy for all displays. Three rounds of two alternating sizes miss it each
  // time, giving 6 allocations; the present after this repeats 480 by 360 and reuses the copy.
  EXPECT_EQ(disp_scaled_cache_allocations() - before, 6);
  present(0, 0, 8, 8, 480, 360, other);
  EXPECT_EQ(disp_scaled_cache_allocations() - before, 6);
}

TEST_F(qvDisplayPresentTest, ScalingAdapterGetsTheSourceWithTheScaledSizeAndOthersTheCopy) {
  d->state = DISPSTATE_OPEN;
  {
    qvFakeDisplayAdapter adapter;
    ASSERT_EQ(adapter.register_with(DISP_ADAPTER_SCALES), 0);
    ASSERT_EQ(present(10, 12, 50, 20, 640, 480), 0);
    ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_BltBitMap), 1);
    const qvFakeAdapterCall &call = qvFakeDisplayAdapter::calls()[0];
    // Reading the block as raw 32-bit words pins its binary layout, which an adapter depends on.
    // Word 6 sits at byte 6 * 4 = 24, and a moved field would slip past checks made by member
    // name.
    int32_t words[8];
    std::memcpy(words, &call.block, sizeof words);
    EXPECT_EQ(words[0], 10);
    EXPECT_EQ(words[1], 12);
    EXPECT_EQ(words[4], 50);
    EXPECT_EQ(words[6], 640);  // offset 24
    EXPECT_EQ(words[7], 480);  // offset 28
    EXPECT_EQ(call.args[0], reinterpret_cast<intptr_t>(bmp_get_handle(picture)));
    EXPECT_EQ(call.args[1] & QV_BLT_SCALED_COPY, 0);
  }
  // The first registration is cleared before the second fake takes over. Its expected count of 1
  // also relies on the static call list starting afresh.
  disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
  {
    qvFakeDisplayAdapter adapter;
    ASSERT_EQ(adapter.register_with(0), 0);
    ASSERT_EQ(present(10, 12, 50, 20, 640, 480), 0);
    ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_BltBitMap), 1);
    const qvFakeAdapterCall &call = qvFakeDisplayAdapter::calls()[0];
    // An adapter that cannot scale gets the handle of the cached copy. The block then carries the
    // copy's size as its plain size and a scaled width of 0, so nothing is left to scale.
    EXPECT_NE(call.args[0], reinterpret_cast<intptr_t>(bmp_get_handle(picture)));
    EXPECT_EQ(call.args[1], static_cast<intptr_t>(QV_BLT_SCALED_COPY));
    EXPECT_EQ(call.block.width, 640);
    EXPECT_EQ(call.block.height, 480);
    EXPECT_EQ(call.block.scaled_width, 0);
  }
  d->state = DISPSTATE_CLOSED;
}

TEST_F(qvDisplayPresentTest, ForeignAdapterAndClosedWindowReceiveNothing) {
  qvFakeDisplayAdapter foreign(0, QV_PLUGIN_ABI_FOREIGN);
  ASSERT_EQ(foreign.register_with(DISP_ADAPTER_SCALES), 0);
  d->state = DISPSTATE_OPEN;
  // Being skipped is not an error: both presents return 0 although the adapter is never called.
  EXPECT_EQ(present(0, 0, 8, 8, 640, 480), 0);
  d->state = DISPSTATE_CLOSED;
  EXPECT_EQ(present(0, 0, 8, 8), 0);
  EXPECT_TRUE(qvFakeDisplayAdapter::calls().empty());
}

TEST_F(qvDisplayPresentTest, PalettePictureGoesToTheAdapterAsRgbWithAMaskUnlessItTakesPalettes) {
  qvBitmap *pens = bmp_alloc_palette(16, 16, 1);
  ASSERT_NE(pens, nullptr);
  uint32_t palette[256] = {};
  palette[0] = 0x112233;
  d->state = DISPSTATE_OPEN;
  // Runs the same present twice, without and with palette support in the adapter. Pen 0 is the
  // transparent one in both rounds.
  for (uint32_t features : {0u, static_cast<uint32_t>(QV_ADAPTER_PALETTE_BLIT)}) {
    qvFakeDisplayAdapter adapter;
    ASSERT_EQ(adapter.register_with(features), 0);
    EXPECT_EQ(disp_present(nullptr, 2, 2, d, 0, 0, 8, 8, 0, 0, 0, nullptr, nullptr, pens, palette, 0, nullptr), 0);
    ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_BltBitMap), 1);
    const qvFakeAdapterCall &call = qvFakeDisplayAdapter::calls()[0];
    if (features == 0) {
      EXPECT_EQ(call.args[1], 0);
      EXPECT_NE(call.block.mask, 0u);
      // The converted RGB rectangle starts at its own origin, so source x 2 becomes 0. In the
      // other branch the palette picture is passed on untouched and keeps its offset of 2.
      EXPECT_EQ(call.block.src_x, 0);
    } else {
      EXPECT_EQ(call.args[1], static_cast<intptr_t>(QV_BLT_PALETTE_SOURCE));
      EXPECT_EQ(call.block.palette, palette);
      EXPECT_EQ(call.block.pen, 0);
      EXPECT_EQ(call.block.src_x, 2);
    }
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
  }
  d->state = DISPSTATE_CLOSED;
  bmp_free_palette(pens);
}

TEST_F(qvDisplayPresentTest, OnlyTopAndBottomMarginsGiveExactlyTwoBars) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  d->margin_top = 30;
  d->margin_bottom = 30;
  disp_fill_borders(d);
  ASSERT_EQ(s.calls.size(), 2u);
  // Bar positions are relative to the picture area, so the top bar starts at -30. The area is 60
  // lower than the window, and the bottom bar begins right where it ends: a window height of 240
  // would give 180.
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{0, -30, d->x11.width, 30, 0}));
  EXPECT_EQ(s.calls[1].words, (std::vector<intptr_t>{0, d->x11.height - 60, d->x11.width, 30, 0}));
}

TEST_F(qvDisplayPresentTest, UpdatesQueuedByAnotherThreadArePresentedOnceInOrderAndEmptyOnesDropped) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  // Each record and its bitmap are handed over to the queue, and nothing here frees them
  // afterwards.
  std::thread video([this] {
    for (int i = 0; i < 200; ++i) {
      auto *u = static_cast<qvPendingUpdate *>(std::calloc(1, sizeof(qvPendingUpdate)));
      u->frame.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
      u->frame.width = u->frame.height = 4;
      u->x = i;
      u->y = 1;
      u->width = u->height = 4;
      disp_queue_update(d, u);
    }
    // Wholly outside the picture area: dropped.
    auto *u = static_cast<qvPendingUpdate *>(std::calloc(1, sizeof(qvPendingUpdate)));
    u->frame.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
    u->frame.width = u->frame.height = 4;
    u->x = d->x11.width + 10;
    u->width = u->height = 4;
    disp_queue_update(d, u);
  });
  // The main thread flushes while the other is still queueing. An error also ends the loop, so the
  // thread gets joined either way.
  int32_t rc = 0;
  while (s.calls.size() < 200 && rc == 0) rc = disp_flush_async_updates(cc.state());
  video.join();
  // The update outside the picture may be queued after the loop has already seen 200 calls.
  // Flushing once more after the join makes sure it is consumed, leaving the count at 200 and the
  // queue empty.
  EXPECT_EQ(disp_flush_async_updates(cc.state()), 0);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(s.calls.size(), 200u);
  // Word 5 is the target x, which was set to the running number, so this proves the order.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(s.calls[i].words[5], i);
  EXPECT_EQ(d->pending, nullptr);
}

}  // namespace
