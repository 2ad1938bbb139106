// The rectangle wipes drawn through the harness against the model of their
// formulas (wipe_model.h): after the first, a middle and the last frame the
// image box holds the image exactly where the model's rectangles of the
// frames so far lie (cut to the image; a rectangle starting left of or
// above it adds nothing) and the old picture elsewhere; nothing outside the
// box changes; a pixel once shown stays shown; the last frame leaves the
// whole image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "libs/math/math_ops.h"
#include "quorvanta/error_codes.h"
#include "support/fx_harness.h"
#include "wipe_model.h"

namespace {

using wipe_model::Rect;

std::vector<int32_t> wipe_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 24; id <= 46; ++id)
    if (id != 28 && id != 29) ids.push_back(id);
  for (int32_t id : {82, 83}) ids.push_back(id);
  for (int32_t id = 88; id <= 96; ++id) ids.push_back(id);
  for (int32_t id = 105; id <= 110; ++id) ids.push_back(id);
  return ids;
}

class FxWipes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  void TearDown() override {
    img_free(&target);
    fx_fail_allocation(0);
  }

  // Moves the record's image to (kLeft, kTop) of a larger target of the
  // old colour, so that a draw outside the image's box shows.
  void surround(qvTransition *t) {
    img_free(&target);
    target.width = t->image.width + kLeft + 5;
    target.height = t->image.height + kTop + 4;
    target.depth = 24;
    target.rgb = bmp_alloc_rgb(target.width, target.height, 0, nullptr);
    qvScopedLock lock(target.rgb, 0);
    auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
    for (int32_t y = 0; y < target.height; ++y)
      for (int32_t x = 0; x < target.width; ++x)
        pixels[static_cast<size_t>(y) * lock.lock.pitch + x] = 0xFF000000u | qvFxHarness::kOldColour;
    t->target_bitmap = &target;
    t->display_width = target.width;
    t->display_height = target.height;
    t->x = kLeft;
    t->y = kTop;
  }

  static constexpr int32_t kLeft = 3, kTop = 2;
  qvFxHarness fx;
  qvImage target{};
};

// The image's pixels the rectangles cover, marked in `shown`.
void cover(std::vector<char> *shown, int32_t w, int32_t h, const std::vector<Rect> &rects) {
  for (const Rect &r : rects) {
    if (r.x < 0 || r.y < 0) continue;
    for (int32_t y = r.y; y < std::min(r.y + r.h, h); ++y)
      for (int32_t x = r.x; x < std::min(r.x + r.w, w); ++x) (*shown)[static_cast<size_t>(y) * w + x] = 1;
  }
}

class FxWipeFrames : public FxWipes, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FxWipeFrames, ShowWhatTheFormulasCoverFrameByFrame) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{320, 200}, {37, 23}, {7, 300}, {1, 1}, {3, 1}};
  const int32_t effect = GetParam();
  for (const Size &s : sizes)
    for (int32_t speed : {int32_t{FX_NORMALSPEED}, int32_t{FX_FASTSPEED}, 1, 40}) {
      SCOPED_TRACE(testing::Message() << "effect " << effect << " " << s.w << "x" << s.h << " speed " << speed);
      const long seed = 77;
      const wipe_model::Model m = wipe_model::of(effect, s.w, s.h, speed, seed);
      const auto frames = static_cast<int32_t>(m.frames.size());
      const std::set<int32_t> checked{0, frames / 2, frames - 1};
      // Small images are checked after every frame, large ones every so
      // often for the monotone reveal.
      const int32_t every = s.w * s.h <= 1000 ? 1 : std::max(frames / 4, 1);
      std::vector<char> shown(static_cast<size_t>(s.w) * s.h, 0);
      std::vector<uint32_t> before;
      int32_t drawn = 0, announced = 0;
      bool ok = true;
      qvTransition *t = fx.make(effect, s.w, s.h, speed);
      surround(t);
      math_seed_random(seed);
      ASSERT_EQ(fx.run(t,
                       [&](const qvTransition &r) {
                         const int32_t k = r.frame - 1;
                         ++drawn;
                         announced = r.frames;
                         if (k < frames) cover(&shown, s.w, s.h, m.frames[static_cast<size_t>(k)]);
                         const bool exact = checked.count(k) != 0;
                         if (!ok || (!exact && k % every != 0)) return;
                         const std::vector<uint32_t> now = qvFxHarness::pixels_of(target);
                         for (int32_t y = 0; y < target.height && ok; ++y)
                           for (int32_t x = 0; x < target.width && ok; ++x) {
                             const size_t i = static_cast<size_t>(y) * target.width + x;
                             const int32_t ix = x - kLeft, iy = y - kTop;
                             const bool inside = ix >= 0 && iy >= 0 && ix < s.w && iy < s.h;
                             const uint32_t image = inside ? qvFxHarness::noise(1, ix, iy) : 0;
                             if (!before.empty() && before[i] != qvFxHarness::kOldColour && now[i] != before[i]) {
                               ADD_FAILURE() << "pixel " << ix << "," << iy << " lost the image after frame " << k;
                               ok = false;
                             }
                             if (!exact) continue;
                             const bool expect_image = inside && shown[static_cast<size_t>(iy) * s.w + ix] != 0;
                             const uint32_t expected = expect_image ? image : qvFxHarness::kOldColour;
                             if (now[i] != expected) {
                               ADD_FAILURE() << "pixel " << ix << "," << iy << " after frame " << k << " is "
                                             << std::hex << now[i] << ", expected " << expected;
                               ok = false;
                             }
                           }
                         before = now;
                       }),
                0);
      EXPECT_EQ(drawn, frames);
      EXPECT_EQ(announced, frames);
      for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x)
          if (shown[static_cast<size_t>(y) * s.w + x] == 0) {
            ADD_FAILURE() << "the model leaves " << x << "," << y << " unshown";
            y = s.h;
            break;
          }
      if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Effect, FxWipeFrames, ::testing::ValuesIn(wipe_ids()),
                         [](const ::testing::TestParamInfo<int32_t> &info) { return std::to_string(info.param); });

// Every allocation a wipe makes in state 0 can fail: the run ends with
// "Out of memory!" and frees all it took (LeakSanitizer checks at exit).
TEST_F(FxWipes, EachFailingAllocationEndsTheRunWithOutOfMemory) {
  for (int32_t effect : wipe_ids()) {
    SCOPED_TRACE(effect);
    fx_fail_allocation(0);
    ASSERT_EQ(fx.run(fx.make(effect, 37, 23)), 0);
    const int32_t allocations = fx_alloc_count();
    EXPECT_GE(allocations, 1);
    for (int32_t k = 1; k <= allocations + 1; ++k) {
      fx_fail_allocation(k);
      EXPECT_EQ(fx.run(fx.make(effect, 37, 23)), k <= allocations ? ERR_MEM : 0) << "allocation " << k;
    }
  }
  fx_fail_allocation(0);
  ASSERT_EQ(fx.run(fx.make(82, 37, 23)), 0);
  EXPECT_EQ(fx_alloc_count(), 3);  // the block, the order and the search's free numbers
}

std::vector<Rect> *recorded;
void record(const qvTransition *, int32_t x, int32_t y, int32_t w, int32_t h) {
  // What a rectangle adds: nothing when it is empty or starts outside.
  if (x >= 0 && y >= 0 && w > 0 && h > 0) recorded->push_back({x, y, w, h});
}

// A jump replays these wipes silently from frame 0: each starts its
// positions afresh there, so the replay draws what a fresh run's frames
// draw. A jump call itself (state 2) draws nothing.
TEST_F(FxWipes, AReplayFromFrameZeroDrawsTheFramesOfAFreshRun) {
  std::vector<Rect> fresh, replay;
  for (int32_t effect : wipe_ids()) {
    SCOPED_TRACE(effect);
    qvTransition *t = fx.make(effect, 37, 23, FX_FASTSPEED);
    math_seed_random(5);
    t->state = 0;
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    fresh.clear();
    replay.clear();
    recorded = &fresh;
    fx_set_rect_hook(record);
    int32_t done = 0;
    t->state = 2;
    EXPECT_EQ(t->renderer(t, &done), 0);
    EXPECT_TRUE(fresh.empty());
    t->state = 1;
    const int32_t n = std::min(t->frames, 4);
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(t->renderer(t, &done), 0);
    recorded = &replay;
    for (int32_t k = n; k < t->frames - 1; ++k) ASSERT_EQ(t->renderer(t, &done), 0);
    replay.clear();
    t->frame = 0;
    t->silent = 1;
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(t->renderer(t, &done), 0);
    fx_set_rect_hook(nullptr);
    EXPECT_EQ(replay, fresh);
    EXPECT_EQ(t->frame, n);
    fx_free_transition(t, 0);
  }
}

}  // namespace
