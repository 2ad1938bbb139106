// The dissolve against its formulas: a pixel shows the image exactly when
// its threshold (re-drawn from the seed, one rand() % 255 per pixel in row
// order) lies below the level of the frame, and the last frame shows the
// image whole.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel_wipe_model.h"
#include "libs/math/math_ops.h"
#include "quorvanta/error_codes.h"

namespace {

using kernel_wipe::Fixture;

using kernel_wipe::thresholds;

using FxDissolve = Fixture;

// One call of the renderer on a fresh record fills in step and frames, so no frame has to be run.
// The rows pin the step to the range 1 to 8: speed 100 gives 8, while 0 and -7 give 1. The frame
// count is 256 over the step, rounded up: step 3 gives 86, since 85 frames only reach level 255.
TEST_F(FxDissolve, StepsAndFrameCounts) {
  struct Case {
    int32_t speed, step, frames;
  } cases[] = {{FX_NORMALSPEED, 4, 64},
               {FX_FASTSPEED, 8, 32},
               {FX_SLOWSPEED, 2, 128},
               {3, 3, 86},
               {100, 8, 32},
               {0, 1, 256},
               {-7, 1, 256}};
  for (const Case &c : cases) {
    qvTransition *t = make(kDissolve, 5, 5, c.speed);
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    EXPECT_EQ(t->step, c.step) << c.speed;
    EXPECT_EQ(t->frames, c.frames) << c.speed;
    fx_free_transition(t, 1);
  }
}

TEST_F(FxDissolve, ShowsExactlyThePixelsWhoseThresholdLiesBelowTheLevel) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{320, 200}, {37, 23}, {5, 5}, {1, 1}};
  // Speed 3 does not divide 256, so its last level overshoots: 86 * 3 = 258.
  for (const Size &s : sizes)
    for (int32_t speed : {int32_t{FX_NORMALSPEED}, 3}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " speed " << speed);
      const std::vector<uint8_t> map = thresholds(41, s.w, s.h);
      qvTransition *t = make(kDissolve, s.w, s.h, speed);
      int32_t frames = 0, drawn = 0, step = 0;
      std::vector<int8_t> before;
      bool ok = true;
      ASSERT_EQ(fx.run(t,
                       [&](const qvTransition &r) {
                         ++drawn;
                         frames = r.frames;
                         step = r.step;
                         // Pictures under 2000 pixels are compared at every frame. The 320x200
                         // one, with 64000, is compared only at its first, middle and last frames
                         // to keep the run short.
                         const bool checked =
                             s.w * s.h < 2000 || r.frame == 1 || r.frame == r.frames / 2 || r.frame == r.frames;
                         if (!ok || !checked) return;
                         const int32_t level = r.frame * r.step;
                         const std::vector<int8_t> now = states(s.w, s.h);
                         for (size_t i = 0; i < now.size() && ok; ++i) {
                           // A threshold equal to the level still shows the old picture. At step
                           // 4, frame 32 has level 128, so thresholds 0 to 127 show the image and
                           // 128 waits for the next frame.
                           const int8_t want = level >= 256 || map[i] < level ? 1 : 0;
                           if (now[i] != want) {
                             ADD_FAILURE() << "pixel " << i << " at level " << level << " is " << int{now[i]};
                             ok = false;
                           }
                           if (!before.empty() && before[i] == 1 && now[i] != 1) ok = false;
                         }
                         before = now;
                       }),
                0);
      EXPECT_EQ(drawn, frames);
      EXPECT_EQ(frames, fx_frame_count(256, step, 1));
    }
}

TEST_F(FxDissolve, OneSeedGivesOnePatternAndAnotherSeedAnother) {
  // The seed is set before the record is made and run, so the thresholds drawn for it depend on
  // that seed alone.
  auto middle_frame = [&](uint64_t seed) {
    math_seed_random(seed);
    std::vector<uint32_t> picture;
    qvTransition *t = make(kDissolve, 37, 23, FX_NORMALSPEED);
    EXPECT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       // Frame 32 of 64 is at level 128, where about half the pixels have changed.
                       // The last frame would be the same picture for any seed.
                       if (r.frame == 32) picture = fx.target_pixels();
                     }),
              0);
    return picture;
  };
  const std::vector<uint32_t> a = middle_frame(5), b = middle_frame(5), c = middle_frame(6);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

// A jump to frame n draws what n frames drew.
TEST_F(FxDissolve, AJumpDrawsWhatTheFramesBeforeItDrew) {
  // Frame 63 is at level 252, so thresholds 252 to 254 may still show the old picture; frame 64 is
  // the whole image.
  for (int32_t n : {1, 2, 17, 63, 64}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> sequential;
    math_seed_random(9);
    qvTransition *t = make(kDissolve, 37, 23, FX_NORMALSPEED);
    ASSERT_EQ(fx.run(t,
                     [&](const qvTransition &r) {
                       if (r.frame == n) sequential = fx.target_pixels();
                     }),
              0);
    // Seeding again with 9 gives the second record the same thresholds as the first.
    math_seed_random(9);
    t = make(kDissolve, 37, 23, FX_NORMALSPEED);
    // The set-up call comes before the jump because it computes the step from which the level of
    // frame n follows.
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    jump(t, n);
    EXPECT_EQ(fx.target_pixels(), sequential);
    // This record was driven by hand and not through fx.run, so the test frees it itself.
    fx_free_transition(t, 1);
  }
}

// Even at the final level the mask still decides: pixels outside it must keep the old picture,
// state 0.
TEST_F(FxDissolve, TheLastFrameLaysAMaskedImageOverTheOldPicture) {
  qvTransition *t = make(kDissolve, 37, 23, FX_FASTSPEED, true);
  ASSERT_EQ(fx.run(t), 0);
  const std::vector<int8_t> now = states(37, 23);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x)
      ASSERT_EQ(now[static_cast<size_t>(y) * 37 + x], kernel_wipe::masked_on(x, y) ? 1 : 0) << x << "," << y;
}

}  // namespace
