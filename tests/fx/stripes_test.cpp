// The stripe, blind, bar and quarter renderers against a model of their
// rectangles: after chosen frames the target holds the image exactly where
// the model's rectangles of the frames so far lie, and the old picture
// everywhere else; the last frame leaves the image whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "fx/fx_alloc.h"
#include "fx/fx_draw.h"
#include "fx/wipe_model.h"
#include "quorvanta/error_codes.h"
#include "support/fx_harness.h"

namespace {

using wipe_model::Rect;

// The effect as the formulas give it: its frame count and the rectangles
// of frame k, written per frame rather than as a running position.
struct Model {
  int32_t frames = 0;
  // Takes k from 0 and may return rectangles that reach past the picture, so whoever reads them
  // has to clip. The lambdas stored here copy their captures, which lets a Model outlive the
  // model_of call that built it.
  std::function<std::vector<Rect>(int32_t)> rects;
};

// Picks the formulas by id: 0..13 stripes, 14..23 blinds, 28 bars, and anything else falls through
// to the quarters, so a new effect needs its own branch. size_param reaches only ids 0 and 7.
Model model_of(int32_t effect, int32_t w, int32_t h, int32_t speed, int32_t size_param) {
  Model m;
  if (effect <= 13) {
    const bool across = effect <= 6;
    const int32_t first = across ? 0 : 7;
    // Past the first id of each group the stripe size doubles with the id: 1 gives 2 << 0 = 2, 3
    // gives 2 << 2 = 8 and 6 gives 64.
    const int32_t size = effect == first ? std::max(size_param, 1) : 2 << (effect - first - 1);
    const int32_t extent = across ? w : h, other = across ? h : w;
    // Kept below the extent so that at least two frames are drawn; on an extent of 1 the inner
    // minimum is 0 and the outer maximum restores a step of 1.
    const int32_t step = std::max(1, std::min(fx_step_size(speed, extent, 70, 30, 200), extent - 1));
    m.frames = fx_frame_count(extent - step, step, 0);
    m.rects = [=](int32_t k) {
      // The last position is held back so that the strip ends flush with the edge: 37 wide at step
      // 5 runs 0, 5, up to 30 and then 32, eight frames in all.
      const int32_t pos = std::min(k * step, extent - step);
      std::vector<Rect> r;
      for (int32_t a = 0; a < other; a += 2 * size) {
        if (across) {
          r.push_back({pos, a, step, size});
          // Every second stripe mirrors the position and comes in from the far edge, starting at
          // extent - step.
          r.push_back({extent - pos - step, a + size, step, size});
        } else {
          r.push_back({a, pos, size, step});
          r.push_back({a + size, extent - pos - step, size, step});
        }
      }
      return r;
    };
  } else if (effect <= 23) {
    const bool rows = effect <= 18;
    const int32_t blind = 8 << (effect - (rows ? 14 : 19));
    // Counts whole blinds only; the loop below goes on to i == n for the part blind at the end.
    // Where the blind divides the extent, that one lies wholly outside the picture.
    const int32_t n = (rows ? h : w) / blind;
    const int32_t step = std::max(1, std::min(fx_step_size(speed, blind, 8, 3, 20), blind / 2));
    m.frames = fx_frame_count(blind - step, step, 0);
    m.rects = [=](int32_t k) {
      // Here pos is the far edge of the strip, hence k + 1 and the later - step. A blind of 16 at
      // step 5 gives 5, 10, 15 and 16, so the last strip is 11..15.
      const int32_t pos = std::min((k + 1) * step, blind);
      std::vector<Rect> r;
      for (int32_t i = 0; i <= n; ++i)
        r.push_back(rows ? Rect{0, pos + i * blind - step, w, step} : Rect{pos + i * blind - step, 0, step, h});
      return r;
    };
  } else if (effect == 28) {
    const int32_t step = std::min(fx_step_size(speed, 16, 16, 8, 40), 8);
    // c runs through two phases, columns up to 8 and rows from 9 to 23. At step 1 it goes 0, 2, up
    // to 22 and then 23: thirteen frames.
    m.frames = fx_frame_count(23, step + 1, 0);
    m.rects = [=](int32_t k) {
      int32_t c = k * (step + 1);
      if (c > 22) c = 23;
      std::vector<Rect> r;
      if (c < 9) {
        for (int32_t x = 0; x + 16 <= w; x += 16) r.push_back({x, 0, c + 1, h});
        // The columns beyond the last whole cell of 16 are drawn at once in each frame of this
        // phase: on a width of 37, five of them at x 32.
        r.push_back({w / 16 * 16, 0, w % 16, h});
      } else {
        // Grows from 2 rows of each 16 at c = 9 to all 16 at c = 23, so the last frame alone
        // covers the picture.
        for (int32_t y = 0; y + 16 <= h; y += 16) r.push_back({0, y, w, c - 7});
        r.push_back({0, h / 16 * 16, w, h % 16});
      }
      return r;
    };
  } else {
    const int32_t w2 = w / 2, h2 = h / 2;
    // Fewer than 4 rows give a step of 0, which still moves on because strips are step + 1 rows
    // high and advance by as much.
    const int32_t step = std::min(fx_step_size(speed, w, 70, 30, 200), h / 4);
    const int32_t last = h - 1 - h2 - step;
    m.frames = fx_frame_count(last, step + 1, 0);
    m.rects = [=](int32_t k) {
      const int32_t p = std::min(k * (step + 1), last);
      // The right half runs upward: `lower` is the strip that ends at row 0, `upper` the one that
      // starts against the bottom edge.
      const int32_t lower = h - p - h2 - step - 1, upper = h - 1 - p - step;
      std::vector<Rect> r{
          {0, p, w2, step + 1}, {0, h2 + p, w2, step + 1}, {w2, lower, w2, step + 1}, {w2, upper, w2, step + 1}};
      // The halves cover 2 * w2 columns; the odd one left over moves with the right half. On a
      // width of 1 it is the whole picture.
      if (w % 2 != 0) {
        r.push_back({2 * w2, lower, 1, step + 1});
        r.push_back({2 * w2, upper, 1, step + 1});
      }
      return r;
    };
  }
  return m;
}

class FxStripes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  void TearDown() override { fx_set_rect_hook(nullptr); }
  qvFxHarness fx;
};

// What the target must hold after frames 0..k of the model.
std::vector<uint32_t> expected_after(const Model &m, int32_t k, int32_t w, int32_t h) {
  // Replays the frames from the start, because each one adds only its own strips; the loop bounds
  // clip rectangles that leave the picture.
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, qvFxHarness::kOldColour);
  for (int32_t f = 0; f <= k; ++f)
    for (const Rect &r : m.rects(f))
      for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.h, h); ++y)
        for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.w, w); ++x)
          out[static_cast<size_t>(y) * w + x] = qvFxHarness::noise(1, x, y);
  return out;
}

TEST_F(FxStripes, EveryEffectCoversWhatTheFormulasSayFrameByFrame) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{320, 200}, {37, 23}, {1, 1}, {3, 1}, {1, 3}};
  std::vector<int32_t> effects;
  for (int32_t id = 0; id <= 23; ++id) effects.push_back(id);
  effects.push_back(28);
  effects.push_back(29);
  for (int32_t effect : effects)
    for (const Size &s : sizes)
      for (int32_t speed : {int32_t{FX_NORMALSPEED}, int32_t{FX_FASTSPEED}, int32_t{FX_SLOWSPEED}, 5}) {
        SCOPED_TRACE(testing::Message() << "effect " << effect << " " << s.w << "x" << s.h << " speed " << speed);
        const Model m = model_of(effect, s.w, s.h, speed, 5);
        // The set folds equal entries together when there are only one or two frames.
        const std::set<int32_t> checked{0, m.frames / 2, m.frames - 1};
        int32_t frames = 0;
        bool exact = true;
        ASSERT_EQ(fx.run(fx.make(effect, s.w, s.h, speed, 5),
                         [&](const qvTransition &t) {
                           const int32_t k = t.frame - 1;
                           ++frames;
                           // After one mismatch the remaining checks of the run are skipped, so it
                           // is reported once.
                           if (checked.count(k) == 0 || !exact) return;
                           exact = fx.target_pixels() == expected_after(m, k, s.w, s.h);
                           EXPECT_TRUE(exact) << "after frame " << k;
                         }),
                  0);
        EXPECT_EQ(frames, m.frames);
        std::vector<uint32_t> whole(static_cast<size_t>(s.w) * s.h);
        for (int32_t y = 0; y < s.h; ++y)
          for (int32_t x = 0; x < s.w; ++x) whole[static_cast<size_t>(y) * s.w + x] = qvFxHarness::noise(1, x, y);
        EXPECT_EQ(fx.target_pixels(), whole);
      }
}

// record_stripe has no state of its own and writes through this pointer, so it must point at a
// live vector before the hook is installed and a run starts.
std::vector<Rect> *stripe_rects;
void record_stripe(const qvTransition *, int32_t x, int32_t y, int32_t w, int32_t h) {
  stripe_rects->push_back({x, y, w, h});
}

// The figures the formulas give for a few cases, seen from the rectangles a
// frame asks for.
TEST_F(FxStripes, FrameCountsAndTheLastFramesAsTheFormulasGiveThem) {
  std::vector<Rect> rects;
  stripe_rects = &rects;
  fx_set_rect_hook(record_stripe);
  struct Case {
    const char *what;
    int32_t effect, w, h, speed, frames;
    Rect last_first;  // the first rectangle of the last frame
  } cases[] = {
      {"HSTRIPES8 at normal speed", 3, 320, 200, FX_NORMALSPEED, 80, {316, 0, 4, 8}},
      {"BARS at slow speed", 28, 64, 48, FX_SLOWSPEED, 13, {0, 0, 64, 16}},
      {"VBLINDS128 on 100 columns: one blind", 23, 100, 10, FX_NORMALSPEED, 8, {112, 0, 16, 10}},
      {"QUARTERS on 3 rows: rows of 1", 29, 40, 3, FX_NORMALSPEED, 2, {0, 1, 20, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t frames = 0;
    size_t per_frame = 0;
    ASSERT_EQ(fx.run(fx.make(c.effect, c.w, c.h, c.speed),
                     [&](const qvTransition &) {
                       ++frames;
                       per_frame = rects.size();
                       if (frames == c.frames) {
                         // The hook sees rectangles unclipped and in drawing order: the blind of
                         // 128 at step 16 ends at x 112, beyond the 100 columns.
                         const Rect &r = rects.front();
                         EXPECT_EQ(r.x, c.last_first.x);
                         EXPECT_EQ(r.y, c.last_first.y);
                         EXPECT_EQ(r.w, c.last_first.w);
                         EXPECT_EQ(r.h, c.last_first.h);
                       }
                       rects.clear();
                     }),
              0);
    EXPECT_EQ(frames, c.frames);
    if (c.effect == 23) {
      EXPECT_EQ(per_frame, 1u);
    }
  }
}

// Without a parameter HSTRIPES draws its stripe size with rand; an image
// narrower than the divisor drawn gets stripes of 1.
TEST_F(FxStripes, ARandomStripeSizeFollowsRand) {
  std::vector<Rect> rects;
  stripe_rects = &rects;
  fx_set_rect_hook(record_stripe);
  for (int32_t width : {320, 3, 1}) {
    SCOPED_TRACE(width);
    std::srand(4321);
    // The order of the two draws matters: the first becomes the size, the second the divisor,
    // 2..9.
    const int32_t r1 = std::rand();
    const int32_t d = std::rand() % 8 + 2;
    // The size comes from the width although the stripes are stacked by height. On widths 3 and 1
    // the quotient is 0 or 1, so the size is 1 whatever is drawn.
    const int32_t expected = width / d > 0 ? std::max(r1 % (width / d), 1) : 1;
    std::srand(4321);
    rects.clear();
    ASSERT_EQ(fx.run(fx.make(0, width, 40, FX_NORMALSPEED, FX_RANDOMPARAMETER)), 0);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.front().h, expected);
  }
}

TEST_F(FxStripes, APrivateBlockThatCannotBeHadEndsTheRunCleanly) {
  for (int32_t effect : {0, 7, 14, 19, 28, 29}) {
    fx_fail_allocation(1);
    EXPECT_EQ(fx.run(fx.make(effect, 16, 16)), ERR_MEM) << effect;
  }
  fx_fail_allocation(0);
}

}  // namespace
