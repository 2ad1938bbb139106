// Presenting with transforms, video overlays and palette displays, and the
// window updates of video threads that go to layers, to the adapter's video
// output or through the layer path of an auto-scaled display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "display/window/bgpic_display.h"
#include "display/window/display_mailbox.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "support/display_services_scope.h"

namespace {

class qvPresentMediaTest : public qvDisplayCorePictureTest {
 protected:
  void TearDown() override {
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    d->state = DISPSTATE_CLOSED;
    d->hard_dbuf = 0;
    qvDisplayCorePictureTest::TearDown();
  }
  int32_t present(uint32_t options = 0, const qvPresentTransform *transform = nullptr) {
    return disp_present(d->pic.rgb, 2, 3, d, 2, 3, 8, 4, 0, 0, options, nullptr, nullptr, nullptr, nullptr, -1,
                        transform);
  }
  static qvPendingUpdate *update(qvBitmap *frame, int32_t x, int32_t y, void *target = nullptr,
                                 qvVideoOutput *out = nullptr) {
    auto *u = static_cast<qvPendingUpdate *>(std::calloc(1, sizeof(qvPendingUpdate)));
    u->frame.rgb = frame;
    u->frame.width = frame->width;
    u->frame.height = frame->height;
    u->x = x;
    u->y = y;
    u->width = frame->width;
    u->height = frame->height;
    u->target = target;
    u->video_output = out;
    return u;
  }
};

TEST_F(qvPresentMediaTest, TransformRecordFillsTheAdapterBlock) {
  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(0), 0);
  d->state = DISPSTATE_OPEN;
  qvPresentTransform t{{1.5, 0.25, -0.25, 2.0}, 5.5, {1, 2, 3, 4, 5, 6, 7, 8}, 7};
  ASSERT_EQ(present(0, &t), 0);
  ASSERT_EQ(present(), 0);
  ASSERT_EQ(qvFakeDisplayAdapter::calls().size(), 2u);
  const qvFakeAdapterCall &with = qvFakeDisplayAdapter::calls()[0];
  EXPECT_EQ(with.transform, (std::vector<double>{1.5, 0.25, -0.25, 2.0, 0.0, 0.0}));
  EXPECT_EQ(with.block.transform_value, 5.5);
  EXPECT_EQ(std::memcmp(with.block.transform_bytes, t.bytes, 8), 0);
  EXPECT_EQ(with.block.transform_word, 7);
  const qvFakeAdapterCall &without = qvFakeDisplayAdapter::calls()[1];
  EXPECT_EQ(without.block.transform, nullptr);
  EXPECT_EQ(without.block.transform_word, -1);
}

int overlay_calls = 0;
qvBitmap *overlay_of(qvBGPic *pic, qvDisplay *) {
  ++overlay_calls;
  return bmp_alloc_mask(nullptr, pic->shown->width, pic->shown->height, 1, nullptr, 0);
}

TEST_F(qvPresentMediaTest, SatellitesGetTheVideoOverlayOnlyWithoutAnAdapterAndUnlessTheCallerSkipsIt) {
  qvDisplayServicesScope services;
  services.table.media.overlay_mask = overlay_of;
  services.install();
  overlay_calls = 0;
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  ASSERT_EQ(present(), 0);
  ASSERT_EQ(present(DISP_PRESENT_NO_OVERLAY), 0);
  ASSERT_EQ(disp_present_clipped(d->pic.rgb, 0, 0, d, 0, 0, 4, 4), 0);
  // The software double buffer keeps the window untouched; satellites are
  // still told.
  d->state = DISPSTATE_OPEN;
  d->hard_dbuf = 1;
  ASSERT_EQ(present(), 0);
  ASSERT_EQ(s.calls.size(), 4u);
  EXPECT_NE(s.calls[0].overlay, 0u);
  EXPECT_EQ(s.calls[0].overlay_pitch, 40);  // 320 bits a row
  EXPECT_EQ(s.calls[1].overlay, 0u);
  EXPECT_EQ(s.calls[2].overlay, 0u);
  EXPECT_NE(s.calls[3].overlay, 0u);
  EXPECT_EQ(s.calls[3].pixels, numbered_pixels(2, 3, 8, 4));
  EXPECT_EQ(overlay_calls, 2);

  d->hard_dbuf = 0;
  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(0), 0);
  ASSERT_EQ(present(), 0);
  EXPECT_EQ(s.calls.back().overlay, 0u);
  EXPECT_EQ(overlay_calls, 2);
}

TEST_F(qvPresentMediaTest, PaletteDisplayShowsVideoFramesThroughItsPalette) {
  qvBGPic *pens = nullptr;
  ASSERT_EQ(bgpic_new(nullptr, bmp_alloc_palette(32, 16, 1), 32, 16, &pens), 0);
  pens->palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  for (uint32_t i = 0; i < 256; ++i) pens->palette[i] = i * 0x010101u;
  d->bgpic = pens;
  ASSERT_EQ(bgpic_set_display_background(d, pens), 0);
  ASSERT_NE(d->pic.pixels, nullptr);
  qvRecordingSatellite as_pens, as_rgb;
  const qvTagItem want_pixels[] = {{8, 1}, {0, 0}};
  ASSERT_TRUE(as_pens.attach(d, want_pixels));
  ASSERT_TRUE(as_rgb.attach(d));

  qvBitmap *frame = bmp_alloc_rgb(6, 6, 0, nullptr);
  bmp_fill_rect(frame, 0, 0, 6, 6, 0x050505);
  ASSERT_EQ(disp_present_clipped(frame, 1, 1, d, 10, 2, 3, 2), 0);
  bmp_free_rgb(frame);
  // The frame goes as pens of the rectangle (their values come from the
  // graphics core's palette remap), converted back for RGB satellites.
  ASSERT_EQ(as_pens.calls.size(), 1u);
  EXPECT_EQ(as_pens.calls[0].words, (std::vector<intptr_t>{4, 3, 2, 0, 0, 10, 2, 3, 2}));
  ASSERT_EQ(as_pens.calls[0].pixels.size(), 6u);
  for (uint32_t pen : as_pens.calls[0].pixels) EXPECT_EQ(pen, 5u);
  ASSERT_EQ(as_rgb.calls.size(), 1u);
  EXPECT_EQ(as_rgb.calls[0].words, (std::vector<intptr_t>{1, 3, 2, 0, 0, 10, 2, 3, 2}));
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(as_rgb.calls[0].pixels[i], as_pens.calls[0].pixels[i] * 0x010101u);

  bgpic_free_display_background(d);
  d->bgpic = pic;
  bgpic_free_record(pens);
}

TEST_F(qvPresentMediaTest, LayerUpdatesGoToTheLayerAndAdapterFramesToTheVideoOutput) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  int layer = 0;
  // A layer's update replaces its content; the window gets nothing now.
  disp_queue_update(d, update(bmp_alloc_rgb(4, 4, 0, nullptr), 0, 0, &layer));
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  EXPECT_EQ(s.calls.size(), 0u);

  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(0), 0);
  d->state = DISPSTATE_OPEN;
  qvVideoOutput out{};
  out.frame.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
  out.layer_path = 1;
  qvBitmap *frame = bmp_alloc_rgb(4, 4, 0, nullptr);
  disp_queue_update(d, update(frame, 5, 6, nullptr, &out));
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  // The output keeps the frame (the old one is freed) and it is presented.
  EXPECT_EQ(out.frame.rgb, frame);
  EXPECT_EQ(out.x, 5);
  EXPECT_EQ(out.y, 6);
  EXPECT_EQ(out.width, 4);
  EXPECT_EQ(out.layer_path, 0);
  ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_BltBitMap), 1);
  EXPECT_EQ(qvFakeDisplayAdapter::calls()[0].args[0], reinterpret_cast<intptr_t>(bmp_get_handle(frame)));
  EXPECT_EQ(qvFakeDisplayAdapter::calls()[0].block.dst_x, 5);
  ASSERT_EQ(s.calls.size(), 1u);
  img_free(&out.frame);
}

TEST_F(qvPresentMediaTest, AnAdapterPresentsAFrameWithoutVideoOutputAsTheDriverWould) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(0), 0);
  d->state = DISPSTATE_OPEN;
  qvBitmap *frame = bmp_alloc_rgb(4, 4, 0, nullptr);
  const auto handle = reinterpret_cast<intptr_t>(bmp_get_handle(frame));
  // The queue frees the frame once it is shown.
  disp_queue_update(d, update(frame, 5, 6));
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_BltBitMap), 1);
  EXPECT_EQ(qvFakeDisplayAdapter::calls()[0].args[0], handle);
  EXPECT_EQ(qvFakeDisplayAdapter::calls()[0].block.dst_x, 5);
  EXPECT_EQ(qvFakeDisplayAdapter::calls()[0].block.dst_y, 6);
  ASSERT_EQ(s.calls.size(), 1u);
}

qvVideoOutput *watched = nullptr;
std::vector<int32_t> marks_seen;
intptr_t note_mark(void *, void *, qvBltBitMapBlock *, uint32_t, intptr_t) {
  marks_seen.push_back(watched->layer_path);
  marks_seen.push_back(disp_globals().current->header.id);
  return 0;
}

TEST_F(qvPresentMediaTest, AutoscaledAdapterDisplayRedrawsThroughTheLayerPathAndPutsTheCurrentDisplayBack) {
  make_current(2);
  qvDisplay *current = display(2);
  d->scale_flags.autoscale = 1;
  d->scale_width = 640;
  d->scale_height = 480;
  d->target_type = 3;
  qvBitmap *target = d->pic.rgb;
  d->target.rgb = target;
  qvFakeDisplayAdapter adapter;
  adapter.record.w[QVPW_BltBitMap] = reinterpret_cast<uintptr_t>(&note_mark);
  ASSERT_EQ(adapter.register_with(0), 0);
  d->state = DISPSTATE_OPEN;
  qvVideoOutput out{};
  watched = &out;
  marks_seen.clear();
  disp_queue_update(d, update(bmp_alloc_rgb(4, 4, 0, nullptr), 0, 0, nullptr, &out));
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  // Drawn as display 1 with the video marked, the whole scaled picture.
  EXPECT_EQ(marks_seen, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(out.layer_path, 0);
  EXPECT_EQ(disp_globals().current, current);
  EXPECT_EQ(disp_globals().output, current->bgpic);
  EXPECT_EQ(d->target_type, 3);
  EXPECT_EQ(d->target.rgb, target);
  img_free(&out.frame);
  d->target_type = 21;
  d->target.rgb = nullptr;
  d->scale_flags.autoscale = 0;
  d->scale_width = d->scale_height = 0;
}

// A mailbox node filled as a refresh thread fills it: a 4x4 frame of one
// colour, drawn into the bitmap the node came back with when it has one.
qvPendingUpdate *post_colour(qvFrameMailbox *box, uint32_t colour) {
  qvPendingUpdate *u = disp_mailbox_node(box);
  if (u->frame.rgb == nullptr) u->frame.rgb = bmp_alloc_rgb(4, 4, 0, nullptr);
  bmp_fill_rect(u->frame.rgb, 0, 0, 4, 4, colour);
  u->frame.width = u->width = 4;
  u->frame.height = u->height = 4;
  u->x = 1;
  u->y = 2;
  disp_mailbox_post(box, u);
  return u;
}

TEST_F(qvPresentMediaTest, AMailboxPresentsItsLatestPostOnceAndReusesItsNodes) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  qvFrameMailbox box;
  disp_attach_mailbox(&box, d);
  qvPendingUpdate *first = post_colour(&box, 0x111111);
  qvBitmap *first_bitmap = first->frame.rgb;
  // A second post replaces the first, never shown; its node is filled next.
  qvPendingUpdate *second = post_colour(&box, 0x222222);
  EXPECT_NE(second, first);
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 4, 4, 0, 0, 1, 2, 4, 4}));
  EXPECT_EQ(s.calls[0].pixels, std::vector<uint32_t>(16, 0x222222));
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  EXPECT_EQ(s.calls.size(), 1u);
  // The replaced node comes back with its bitmap; the shown one stays with
  // the pump until its next take.
  EXPECT_EQ(post_colour(&box, 0x333333), first);
  EXPECT_EQ(first->frame.rgb, first_bitmap);
  EXPECT_EQ(box.front, second);
  // A drop shows nothing; a display that goes takes its mailboxes along.
  disp_mailbox_drop(&box);
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  EXPECT_EQ(s.calls.size(), 1u);
  post_colour(&box, 0x444444);
  disp_drop_pending(d);
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  EXPECT_EQ(s.calls.size(), 1u);
  disp_attach_mailbox(&box, d);
  post_colour(&box, 0x555555);
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_EQ(s.calls[1].pixels, std::vector<uint32_t>(16, 0x555555));
  // Detached, every node and bitmap is freed (LeakSanitizer).
  post_colour(&box, 0x666666);
  disp_detach_mailbox(&box);
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  EXPECT_EQ(s.calls.size(), 2u);
}

// A pump that lags behind its poster by a few posts a pass: each pass
// shows the last post made before it and nothing older after it, and the
// replaced posts' nodes come back, so that four nodes at most go round.
TEST_F(qvPresentMediaTest, AMailboxThePumpLagsBehindShowsOnlyTheLatestPostOfEachPass) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  qvFrameMailbox box;
  disp_attach_mailbox(&box, d);
  std::set<const qvPendingUpdate *> nodes;
  uint32_t colour = 0;
  size_t shown = 0;
  for (int posts : {1, 2, 3, 1, 5, 1, 1, 4, 2, 2, 1}) {
    SCOPED_TRACE(colour);
    for (int i = 0; i < posts; i++) nodes.insert(post_colour(&box, ++colour));
    ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
    ASSERT_EQ(s.calls.size(), ++shown);
    EXPECT_EQ(s.calls.back().pixels, std::vector<uint32_t>(16, colour));
    ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
    EXPECT_EQ(s.calls.size(), shown);
  }
  EXPECT_LE(nodes.size(), 4u);
  disp_detach_mailbox(&box);
}

// The poster fits its rectangle to the display; a display that shrank
// before the pump came cuts the frame to what is left, and one that went
// too small shows nothing.
TEST_F(qvPresentMediaTest, AMailboxPostIsCutToADisplayThatShrankSinceItWasPosted) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  qvFrameMailbox box;
  disp_attach_mailbox(&box, d);
  const int32_t width = d->x11.width, height = d->x11.height;
  d->x11.width = 3;
  d->x11.height = 5;
  post_colour(&box, 0x777777);
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 4, 4, 0, 0, 1, 2, 2, 3}));
  d->x11.width = 1;
  post_colour(&box, 0x888888);
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  EXPECT_EQ(s.calls.size(), 1u);
  d->x11.width = width;
  d->x11.height = height;
  disp_detach_mailbox(&box);
}

// A poster thread against the pump: every picture shown is newer than the
// one before, the last post is shown, nothing is shown twice, and the
// poster's nodes go round.
TEST_F(qvPresentMediaTest, AMailboxHandsPostsFromAThreadToThePumpInOrder) {
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(d));
  qvFrameMailbox box;
  disp_attach_mailbox(&box, d);
  constexpr uint32_t kPosts = 3000;
  std::atomic<bool> done{false};
  std::set<const qvPendingUpdate *> nodes;
  std::thread poster([&] {
    for (uint32_t n = 1; n <= kPosts; n++) nodes.insert(post_colour(&box, n));
    done = true;
  });
  while (!done.load()) ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  poster.join();
  ASSERT_EQ(disp_flush_async_updates(cc.state()), 0);
  ASSERT_FALSE(s.calls.empty());
  uint32_t last = 0;
  for (const qvSatelliteCall &c : s.calls) {
    ASSERT_EQ(c.pixels.size(), 16u);
    EXPECT_GT(c.pixels[0], last);
    EXPECT_EQ(c.pixels, std::vector<uint32_t>(16, c.pixels[0]));
    last = c.pixels[0];
  }
  EXPECT_EQ(last, kPosts);
  // No node is made per post.
  EXPECT_LE(nodes.size(), 4u);
  disp_detach_mailbox(&box);
}

}  // namespace
