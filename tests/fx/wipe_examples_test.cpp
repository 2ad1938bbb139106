// The rectangle wipes' worked figures, seen from the rectangles each frame
// hands the copy helper: steps, frame counts and the strips of chosen
// frames; the puzzle's tile order against the linear search it replaces;
// and the repaired corners (a reveal one column wide, a quad-rectangle whose
// long side is within one step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "fx/effects/effects.h"
#include "fx/fx_draw.h"
#include "libs/math/math_ops.h"
#include "support/fx_harness.h"
#include "wipe_model.h"

namespace {

using wipe_model::Rect;

std::vector<Rect> *current;
void record_example(const qvTransition *, int32_t x, int32_t y, int32_t w, int32_t h) {
  current->push_back({x, y, w, h});
}

class FxWipeFigures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  void TearDown() override { fx_set_rect_hook(nullptr); }

  // Runs the effect and gives the rectangles of each frame; `step` and
  // `announced` receive the record's step and frame count.
  std::vector<std::vector<Rect>> frames_of(int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t *step = nullptr,
                                           int32_t *announced = nullptr) {
    std::vector<std::vector<Rect>> frames(1);
    current = &frames.back();
    fx_set_rect_hook(record_example);
    EXPECT_EQ(fx.run(fx.make(effect, w, h, speed),
                     [&](const qvTransition &t) {
                       if (step != nullptr) *step = t.step;
                       if (announced != nullptr) *announced = t.frames;
                       frames.emplace_back();
                       current = &frames.back();
                     }),
              0);
    fx_set_rect_hook(nullptr);
    frames.pop_back();
    return frames;
  }

  qvFxHarness fx;
};

std::vector<Rect> rows(std::initializer_list<std::pair<int32_t, int32_t>> spans, int32_t w) {
  std::vector<Rect> r;
  for (const auto &[a, b] : spans) r.push_back({0, a, w, b - a + 1});
  return r;
}

std::vector<Rect> columns(std::initializer_list<int32_t> lines, int32_t h) {
  std::vector<Rect> r;
  for (int32_t c : lines) r.push_back({c, 0, 1, h});
  return r;
}

// The box the rectangles of a frame span.
Rect bounds(const std::vector<Rect> &rects) {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (const Rect &r : rects) {
    if (r.w <= 0 || r.h <= 0) continue;
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

TEST_F(FxWipeFigures, CurtainsRevealsAndLines) {
  int32_t step = 0;
  EXPECT_EQ(frames_of(26, 4, 10, 3, &step),
            (std::vector<std::vector<Rect>>{rows({{4, 6}, {3, 5}}, 4), rows({{7, 9}, {0, 2}}, 4)}));
  EXPECT_EQ(step, 2);
  EXPECT_EQ(frames_of(27, 4, 10, 3),
            (std::vector<std::vector<Rect>>{rows({{0, 3}, {6, 9}}, 4), rows({{4, 7}, {2, 5}}, 4), rows({{5, 8}}, 4)}));
  // A speed above half the width gives columns of one step; above half the
  // height, the rows reveal by half the height.
  auto left = frames_of(30, 20, 3, 15, &step);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(left.size(), 10u);
  EXPECT_EQ(left.back(), (std::vector<Rect>{{18, 0, 2, 3}}));
  EXPECT_EQ(frames_of(32, 3, 20, 15, &step), (std::vector<std::vector<Rect>>{rows({{0, 10}}, 3), rows({{9, 19}}, 3)}));
  EXPECT_EQ(step, 10);
  EXPECT_EQ(frames_of(37, 4, 6, FX_NORMALSPEED),
            (std::vector<std::vector<Rect>>{columns({0}, 6), columns({2}, 6), columns({3}, 6), columns({3}, 6),
                                            columns({1}, 6)}));
  EXPECT_EQ(
      frames_of(34, 5, 6, FX_NORMALSPEED),
      (std::vector<std::vector<Rect>>{columns({0, 3}, 6), columns({2, 1}, 6), columns({4, 0}, 6), columns({4, 0}, 6)}));
}

// On an image one column wide the left and right reveals copy column 0 in
// their one frame: a step of 1 would start the band left of the image, and
// the effect would end without ever showing it.
TEST_F(FxWipeFigures, ARevealOneColumnWideShowsTheColumn) {
  for (int32_t effect : {30, 31}) {
    int32_t step = -1;
    EXPECT_EQ(frames_of(effect, 1, 5, FX_NORMALSPEED, &step), (std::vector<std::vector<Rect>>{{{0, 0, 1, 5}}}))
        << effect;
    EXPECT_EQ(step, 0);
    ASSERT_EQ(fx.run(fx.make(effect, 1, 5)), 0);
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(fx.target_pixels()[static_cast<size_t>(y)], qvFxHarness::noise(1, 0, y));
  }
}

TEST_F(FxWipeFigures, GrowingAndShrinkingRectangles) {
  int32_t step = 0;
  auto center = frames_of(38, 200, 100, 10, &step);
  EXPECT_EQ(step, 10);
  ASSERT_EQ(center.size(), 20u);
  EXPECT_EQ(bounds(center[0]), (Rect{95, 47, 10, 6}));
  EXPECT_EQ(bounds(center[19]), (Rect{0, 0, 200, 100}));
  // An odd free width widens the rectangle by a column: equal margins.
  EXPECT_EQ(bounds(frames_of(38, 201, 100, 10)[0]), (Rect{95, 47, 11, 6}));
  // A square's rectangle is one line higher than wide.
  EXPECT_EQ(bounds(frames_of(46, 40, 40, 5)[1]), (Rect{0, 0, 10, 11}));
  frames_of(38, 40, 20, 11, &step);
  EXPECT_EQ(step, 1);
  // The shrinking holes: into the top left corner for SOUTHEAST, into the
  // bottom right one for NORTHWEST; what stays old lies in the hole.
  for (int32_t effect : {92, 96}) {
    SCOPED_TRACE(effect);
    const int32_t w = 60, h = 30;
    int32_t frames = 0;
    ASSERT_EQ(fx.run(fx.make(effect, w, h, 6),
                     [&](const qvTransition &t) {
                       ++frames;
                       const std::vector<uint32_t> px = fx.target_pixels();
                       const size_t corner = effect == 92 ? 0 : px.size() - 1;
                       const bool last = t.frame == t.frames;
                       EXPECT_EQ(px[corner] == qvFxHarness::kOldColour, !last) << "frame " << t.frame;
                       for (int32_t y = 0; y < h; ++y)
                         for (int32_t x = 0; x < w; ++x) {
                           if (px[static_cast<size_t>(y) * w + x] != qvFxHarness::kOldColour) continue;
                           // Old pixels lie in the hole of long side w - 6 (frame + 1).
                           const int32_t hole = w - 6 * t.frame;
                           const int32_t dx = effect == 92 ? x : w - 1 - x, dy = effect == 92 ? y : h - 1 - y;
                           EXPECT_LT(dx, hole);
                           EXPECT_LT(dy, hole / 2 + 1);
                         }
                     }),
              0);
    EXPECT_EQ(frames, fx_frame_count(w - 6, 6, 0));
  }
}

TEST_F(FxWipeFigures, PuzzleTilesAndDiagonalSquares) {
  int32_t step = 0, announced = 0;
  math_seed_random(3);
  auto puzzle = frames_of(82, 100, 100, FX_NORMALSPEED, &step, &announced);
  EXPECT_EQ(step, 5);
  EXPECT_EQ(puzzle.size(), 441u);
  EXPECT_EQ(announced, 441);
  frames_of(82, 100, 100, 2, &step);
  EXPECT_EQ(step, 5);
  EXPECT_EQ(frames_of(82, 100, 100, 50, &step).size(), 9u);
  EXPECT_EQ(step, 50);

  auto diagonal = frames_of(83, 100, 50, 10, &step);
  ASSERT_EQ(diagonal.size(), 15u);
  EXPECT_EQ(diagonal[0], (std::vector<Rect>{{0, 0, 10, 10}}));
  EXPECT_EQ(diagonal[1], (std::vector<Rect>{{10, 0, 10, 10}, {0, 10, 10, 10}}));
  EXPECT_EQ(diagonal[13][4], (Rect{90, 40, 10, 10}));
  for (const Rect &r : diagonal[14]) EXPECT_TRUE(r.x >= 100 || r.y >= 50);
}

TEST_F(FxWipeFigures, UpAndDownAndSplit) {
  int32_t step = 0;
  auto updown = frames_of(110, 320, 200, FX_NORMALSPEED, &step);
  EXPECT_EQ(step, 5);
  ASSERT_EQ(updown.size(), 161u);
  EXPECT_EQ(updown[0], (std::vector<Rect>{{0, 0, 41, 7}, {41, 194, 41, 7}}));
  EXPECT_EQ(updown.back(), (std::vector<Rect>{{0, 0, 320, 200}}));
  // 12 rows at step 30: passes 0, 2 and then 5, which ends it whole.
  auto flat = frames_of(110, 2000, 12, FX_NORMALSPEED, &step);
  EXPECT_EQ(step, 30);
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(flat[1][0], (Rect{4 * 251, 0, 251, 32}));
  EXPECT_EQ(flat[2], (std::vector<Rect>{{0, 0, 2000, 12}}));

  auto split = frames_of(108, 200, 100, FX_NORMALSPEED, &step);
  EXPECT_EQ(step, 1);
  ASSERT_EQ(split.size(), 51u);
  for (int32_t k : {0, 1, 25, 50})
    EXPECT_EQ(std::vector<Rect>(split[k].begin(), split[k].begin() + 4),
              (std::vector<Rect>{{50 - k, 0, 1, 100}, {50 + k, 0, 1, 100}, {150 - k, 0, 1, 100}, {150 + k, 0, 1, 100}}))
        << k;
  EXPECT_EQ(split[50].back(), (Rect{0, 0, 200, 100}));
}

TEST_F(FxWipeFigures, Spiral) {
  int32_t step = 0;
  auto spiral = frames_of(105, 320, 200, FX_NORMALSPEED, &step);
  EXPECT_EQ(step, 10);
  ASSERT_EQ(spiral.size(), 176u);
  for (int32_t k = 0; k < 20; ++k) EXPECT_EQ(spiral[k], (std::vector<Rect>{{274, 10 * k, 46, 10}}));
  EXPECT_EQ(spiral[20], (std::vector<Rect>{{274, 199, 46, 10}}));
  EXPECT_EQ(spiral[21], (std::vector<Rect>{{264, 166, 10, 34}}));
  struct Case {
    int32_t speed, step, frames;
  } cases[] = {{30, 30, 35}, {31, 30, 35}, {0, 1, 0}, {-4, 1, 0}};
  for (const Case &c : cases) {
    const auto frames = frames_of(105, 100, 100, c.speed, &step);
    EXPECT_EQ(step, c.step) << c.speed;
    if (c.frames != 0) {
      EXPECT_EQ(frames.size(), static_cast<size_t>(c.frames)) << c.speed;
    }
  }
  EXPECT_EQ(frames_of(105, 1, 1, FX_NORMALSPEED).size(), 23u);
}

// A quad-rectangle whose long side is within one step starts both pairs in
// its first frame: that frame ends it with the whole image, as the frame
// count says, instead of one frame more.
TEST_F(FxWipeFigures, AQuadRectangleWithinOneStepEndsInItsCountedFrame) {
  struct Case {
    int32_t w, h, speed;
  } cases[] = {{1, 1, FX_NORMALSPEED}, {10, 10, 10}, {30, 7, 30}};
  for (const Case &c : cases) {
    int32_t announced = 0;
    const auto frames = frames_of(107, c.w, c.h, c.speed, nullptr, &announced);
    EXPECT_EQ(announced, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].back(), (Rect{0, 0, c.w, c.h}));
  }
  // A long side above the step is as before: 40 at step 30 takes two.
  EXPECT_EQ(frames_of(107, 40, 10, 30).size(), 2u);
}

// The order is the linear search's, found in a few word scans per tile.
TEST_F(FxWipeFigures, ThePuzzleOrderIsTheLinearSearchsPermutation) {
  struct Case {
    int32_t n;
    long seed;
  } cases[] = {{1, 1}, {2, 1}, {7, 42}, {64, 1}, {65, 42}, {441, 1}, {441, 123456}, {2000, 1}, {2000, 42}};
  for (const auto &[n, seed] : cases) {
    SCOPED_TRACE(testing::Message() << n << " tiles, seed " << seed);
    srand48(seed);
    const std::vector<int32_t> expected = wipe_model::puzzle_order(n);
    std::vector<int32_t> order(static_cast<size_t>(n), -1);
    math_seed_random(static_cast<uint64_t>(seed));
    ASSERT_EQ(fx_puzzle_order(order.data(), n), 0);
    EXPECT_EQ(order, expected);
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
  }
  // One seed, one show: the same tiles in the same order.
  math_seed_random(9);
  const auto first = frames_of(82, 61, 33, FX_FASTSPEED);
  math_seed_random(9);
  EXPECT_EQ(frames_of(82, 61, 33, FX_FASTSPEED), first);
}

// 4000 x 4000 at speed 5: 641,601 tiles ordered in state 0 without the
// quadratic search (which would take hours).
TEST_F(FxWipeFigures, ALargePuzzleIsOrderedAtOnce) {
  auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
  t->image.width = t->image.height = 4000;
  t->step = 5;
  t->free_private = fx_free_puzzle;
  math_seed_random(1);
  ASSERT_EQ(fx_render_puzzle(t, nullptr), 0);
  EXPECT_EQ(t->frames, 641601);
  fx_free_transition(t, 1);
  // Beside the same rule over an ordered set: the largest free number at
  // or below each draw, else the smallest above it.
  for (int32_t n : {4200, 641601}) {
    std::set<int32_t> free_numbers;
    for (int32_t i = 0; i < n; ++i) free_numbers.insert(free_numbers.end(), i);
    std::vector<int32_t> expected, order(static_cast<size_t>(n));
    srand48(5);
    for (int32_t i = 0; i < n; ++i) {
      auto at = free_numbers.upper_bound(static_cast<int32_t>(drand48() * n));
      at = at == free_numbers.begin() ? at : std::prev(at);
      expected.push_back(*at);
      free_numbers.erase(at);
    }
    math_seed_random(5);
    ASSERT_EQ(fx_puzzle_order(order.data(), n), 0);
    EXPECT_EQ(order, expected) << n;
  }
}

// An image without pixels ends every wipe in the one frame its count
// gives, without dividing by its height or its long side.
TEST_F(FxWipeFigures, AnEmptyImageEndsEveryWipeAtOnce) {
  for (int32_t effect : {24, 25, 30, 31, 32, 34, 37, 38, 82, 83, 88, 105, 106, 107, 108, 110}) {
    SCOPED_TRACE(effect);
    auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
    t->effect = effect;
    t->step = FX_NORMALSPEED;
    t->renderer = fx_effect_renderer(effect);
    t->free_private = fx_effect(effect)->free_private;
    std::vector<Rect> rects;
    current = &rects;
    fx_set_rect_hook(record_example);
    int32_t frames = 0;
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    t->state = 1;
    for (int32_t done = 0; done == 0 && frames <= t->frames; ++frames) ASSERT_EQ(t->renderer(t, &done), 0);
    fx_set_rect_hook(nullptr);
    EXPECT_EQ(frames, t->frames);
    // The lines keep the speed as it came.
    if (effect < 34 || effect > 37) {
      EXPECT_GE(t->step, 0);
    }
    fx_free_transition(t, 1);
  }
}

}  // namespace
