// The scroll effects (47-54) on the move engine: the path each takes (the
// engine's trace of every frame's position), the window at their end, the
// speeds and curves they hand on, their failures, and layers moved whole,
// synchronously and as an asynchronous job.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "anim/move.h"
#include "gfx/kernels/geometry.h"
#include "runtime/registry/registry.h"
#include "transitionfx_fixture.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

class Scroll : public qvTransitionFxTest {
 protected:
  void SetUp() override {
    qvTransitionFxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(*cc, {"moveobject"}), 0);
    seen().clear();
    sprite_move_set_trace(record);
  }
  void TearDown() override {
    sprite_move_set_trace(nullptr);
    sprite_move_fail_allocation(0);
    qvTransitionFxTest::TearDown();
  }
  static Points &seen() {
    static Points list;
    return list;
  }
  static void record(const qvMoveJob *job, bool changed) {
    if (!changed) seen().emplace_back(job->x, job->y);
  }
  static int32_t locks(int32_t id) { return rt_find_object(3, qvObjectRef{id, nullptr})->lock_count; }
  // An 80 x 60 display with layers on and noise brush 1 (12 x 8) shown at
  // 30, 20 as layer 1.
  qvLayer *brush_layer(qvDisplay **d) {
    *d = open(80, 60);
    if (*d == nullptr) return nullptr;
    make_noise_brush(1, 12, 8);
    EXPECT_EQ(cc->call("EnableLayers").code, 0);
    EXPECT_EQ(cc->call("DisplayBrush", 1, 30, 20).code, 0);
    return layer_get_nth((*d)->bgpic, 1);
  }
};

TEST_F(Scroll, ScrollLeftComesInFromJustLeftOfThePictureAndEndsOverItsBox) {
  qvDisplay *d = open(160, 100);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 20, 10);
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 100, 50, 47, 10).code, 0);
  Points want;
  for (int32_t x = -10; x < 100; x += 10) want.emplace_back(x, 50);
  want.emplace_back(100, 50);
  EXPECT_EQ(seen(), want);
  const std::vector<uint32_t> shown = window_pixels(d);
  ASSERT_EQ(shown.size(), 160u * 100u);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      const bool inside = x >= 100 && x < 120 && y >= 50 && y < 60;
      ASSERT_EQ(shown[static_cast<size_t>(y) * 160 + x], inside ? noise(1, x - 100, y - 50) : kGround) << x << "," << y;
    }
  EXPECT_EQ(locks(1), 0);
}

// A brush shown at minus its width comes in from where it ends: the engine
// then starts 10 pixels left of and above the end, and still ends there.
TEST_F(Scroll, AScrollWhoseStartIsItsEndStartsBesideIt) {
  qvDisplay *d = open(160, 100);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 20, 10);
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, -20, 50, 47, 1).code, 0);
  ASSERT_EQ(seen().size(), 10u);
  EXPECT_EQ(seen().front(), std::make_pair(-29, 41));
  EXPECT_EQ(seen().back(), std::make_pair(-20, 50));
  EXPECT_EQ(locks(1), 0);
}

TEST_F(Scroll, EveryDirectionEndsWithTheBrushExactlyOverItsBox) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  expect_brushes_over_box(d, {47, 48, 49, 50, 51, 52, 53, 54}, 7);
}

TEST_F(Scroll, SpeedsAndCurvesAreTheEnginesAndSpeedZeroFailsFirst) {
  qvDisplay *d = open(160, 100);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 20, 10);
  for (auto [speed, step] : {std::pair{-2, 15}, {-1, 10}, {-3, 5}, {7, 7}}) {
    seen().clear();
    ASSERT_EQ(cc->call("DisplayBrushFX", 1, 100, 50, 47, speed).code, 0);
    ASSERT_GE(seen().size(), 2u);
    EXPECT_EQ(seen()[0].first, -20 + step) << speed;
    EXPECT_EQ(seen()[1].first - seen()[0].first, step) << speed;
  }
  const std::vector<uint32_t> before = window_pixels(d);
  seen().clear();
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 30, 50, 47, 0).code, ERR_WRONGUSAGE);
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(window_pixels(d), before);
  EXPECT_EQ(locks(1), 0);
  // Parameter 4: the engine's sine curve, as MoveBrush takes it.
  seen().clear();
  ASSERT_EQ(cc->call("MoveBrush", 1, LEFTOUT, 50, 100, 50, qvCallTable{{"fx", 4}}).code, 0);
  const Points sine = seen();
  seen().clear();
  ASSERT_EQ(cc->call("DisplayBrushFX", 1, 100, 50, 47, -1, 4).code, 0);
  EXPECT_EQ(seen(), sine);
  for (int32_t parameter : {9, -1}) {
    seen().clear();
    ASSERT_EQ(cc->call("DisplayBrushFX", 1, 100, 50, 47, -1, parameter).code, 0);
    for (const auto &p : seen()) EXPECT_EQ(p.second, 50) << parameter;
  }
  // A far end asks for no table at all, and leaves the window as it was.
  seen().clear();
  const std::vector<uint32_t> shown = window_pixels(d);
  EXPECT_EQ(cc->call("DisplayBrushFX", 1, 1000000000, 50, 47).code, ERR_MEM);
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(window_pixels(d), shown);
  EXPECT_EQ(locks(1), 0);
}

TEST_F(Scroll, EachFailedAllocationOfTheEngineEndsTheRunAndLeavesNothing) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 12, 8);
  int32_t failed = 0;
  for (int32_t k = 1; k <= 4; ++k) {
    sprite_move_fail_allocation(k);
    const int32_t rc = cc->call("DisplayBrushFX", 1, 30, 20, 53, 9, 1).code;
    sprite_move_fail_allocation(0);
    if (rc != 0) ++failed;
    EXPECT_TRUE(rc == 0 || rc == ERR_MEM || rc == ERR_BITMAP) << k << " " << rc;
    EXPECT_EQ(locks(1), 0) << k;
  }
  EXPECT_EQ(failed, 3);
  for (int32_t k = 1; k <= 3; ++k) {
    fx_fail_allocation(k);
    const int32_t rc = cc->call("DisplayBrushFX", 1, 30, 20, 47).code;
    fx_fail_allocation(0);
    EXPECT_TRUE(rc == 0 || rc == ERR_MEM) << k << " " << rc;
    EXPECT_EQ(locks(1), 0) << k;
  }
}

TEST_F(Scroll, LayersMoveWholeAndAreBackInPlaceAfterwards) {
  qvDisplay *d = nullptr;
  qvLayer *layer = brush_layer(&d);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(cc->call("HideLayerFX", 1, 51).code, 0);
  ASSERT_FALSE(seen().empty());
  EXPECT_EQ(seen().front().first, 40);  // away from its place, towards the top right
  EXPECT_EQ(seen().back(), std::make_pair(80, -8));
  EXPECT_EQ(layer->hidden, 1);
  EXPECT_EQ(layer->base->x, 30);
  EXPECT_EQ(layer->base->y, 20);
  for (int32_t id = 47; id <= 54; ++id) {
    seen().clear();
    ASSERT_EQ(cc->call("ShowLayerFX", 1, id, 9).code, 0) << id;
    EXPECT_EQ(seen().back(), std::make_pair(30, 20)) << id;
    EXPECT_EQ(layer->hidden, 0);
    EXPECT_EQ(layer->base->x, 30);
    ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  }
  // Asynchronously: one frame per AsyncDrawFrame, no jumps.
  seen().clear();
  const qvCallResult r = cc->call("ShowLayerFX", 1, qvCallTable{{"type", 47}, {"async", true}});
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(cc->call("AsyncDrawFrame", r[0], 2).code, ERR_ANIMFRAME);
  int32_t calls = 0;
  for (bool done = false; !done && calls < 100; ++calls) {
    const qvCallResult s = cc->call("AsyncDrawFrame", r[0]);
    ASSERT_EQ(s.code, 0);
    done = s[0].boolean;
  }
  EXPECT_EQ(static_cast<size_t>(calls), seen().size() + 1);  // the last call finishes the job
  EXPECT_EQ(layer->base->x, 30);
  EXPECT_EQ(layer->base->y, 20);
  EXPECT_EQ(layer->hidden, 0);
  EXPECT_EQ(locks(1), 0);
}

// A handler that resizes the display in the fourth event poll of a
// synchronous layer scroll (no autoscale, no layer scaling): the layer goes
// back to its place and the scroll starts again from outside, so the path
// is its first three frames and then the whole path once more.
TEST_F(Scroll, AResizeDuringALayerScrollPutsTheLayerBackAndStartsAgain) {
  qvDisplay *d = nullptr;
  qvLayer *layer = brush_layer(&d);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 47, 9).code, 0);
  const Points whole = seen();
  ASSERT_GT(whole.size(), 3u);
  ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  static qvCommandCall *call;
  static int polls;
  static std::pair<int32_t, int32_t> at_resize;
  static qvLayer *moved;
  call = cc.get();
  polls = 0;
  moved = layer;
  qvHook *hook = rt_add_poll_hook(
      [](qvVmState *, void *) -> int32_t {
        if (++polls != 4) return 0;
        at_resize = {moved->shown->x, moved->shown->y};
        EXPECT_EQ(call->call("ChangeDisplaySize", 100, 70).code, 0);
        return 0;
      },
      nullptr);
  seen().clear();
  const int32_t rc = cc->call("ShowLayerFX", 1, 47, 9).code;
  rt_remove_hook(hook);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(d->bgpic->shown->width, 100);
  EXPECT_EQ(at_resize, whole[2]);  // half-way when the handler ran
  Points want(whole.begin(), whole.begin() + 3);
  want.insert(want.end(), whole.begin(), whole.end());
  EXPECT_EQ(seen(), want);
  EXPECT_EQ(std::vector<int32_t>({layer->base->x, layer->base->y, layer->shown->x, layer->shown->y}),
            std::vector<int32_t>({30, 20, 30, 20}));
  EXPECT_EQ(layer->hidden, 0);
  EXPECT_EQ(layer_count(d->bgpic), 1);
  EXPECT_EQ(locks(1), 0);
}

// A printed text shown up to its second line scrolls as what that line
// shows: the path runs from outside to the line's box and, shown or
// hidden, the layer ends with its place, size and images as before.
TEST_F(Scroll, ATextShownUpToOneOfItsFramesScrollsTheLinesItShows) {
  qvDisplay *d = open(120, 90);
  ASSERT_NE(d, nullptr);
  qvLayer *layer = text_shown_to_line_2(d);
  ASSERT_NE(layer, nullptr);
  qvLayerExtra *p = layer->shown;
  const qvLayerExtra before = *p;
  const Coverage box = coverage_of(p->image.alpha, p->image.width, p->image.height);
  ASSERT_GE(box.x1, 0);
  const int32_t cut_x = before.x + box.x0, cut_y = before.y + box.y0, cut_w = box.x1 - box.x0 + 1;
  ASSERT_LT(box.y1 - box.y0 + 1, p->image.height / 2);  // one line of three
  auto unchanged = [&] {
    EXPECT_EQ(std::vector<int32_t>({p->x, p->y, p->width, p->height, p->image.width, p->image.height}),
              std::vector<int32_t>(
                  {before.x, before.y, before.width, before.height, before.image.width, before.image.height}));
    EXPECT_EQ(p->image.rgb, before.image.rgb);
    EXPECT_EQ(p->image.alpha, before.image.alpha);
  };
  ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
  ASSERT_EQ(cc->call("ShowLayerFX", 1, 47, 9).code, 0);
  ASSERT_GE(seen().size(), 2u);
  EXPECT_EQ(seen().front(), std::make_pair(-cut_w + 9, cut_y));
  EXPECT_EQ(seen().back(), std::make_pair(cut_x, cut_y));
  for (const auto &pos : seen()) EXPECT_EQ(pos.second, cut_y);
  unchanged();
  EXPECT_EQ(layer->hidden, 0);
  // Away to the right: hidden at the end, in its place.
  seen().clear();
  ASSERT_EQ(cc->call("HideLayerFX", 1, 48, 9).code, 0);
  ASSERT_FALSE(seen().empty());
  EXPECT_EQ(seen().front(), std::make_pair(cut_x + 9, cut_y));
  EXPECT_EQ(seen().back(), std::make_pair(120, cut_y));
  unchanged();
  EXPECT_EQ(layer->hidden, 1);
}

}  // namespace
