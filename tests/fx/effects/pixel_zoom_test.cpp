// The pixel zoom against its formulas: in every frame each block of the
// frame's size takes the colour of its top-left pixel of the frame's
// picture (the old picture in the first half of the second zoom), with the
// block sizes of the table; a masked image shows a block where its
// top-left mask bit is set and the old picture elsewhere.
#include <gtest/gtest.h>

#include "kernel_wipe_model.h"
#include "quorvanta/error_codes.h"

namespace {

using kernel_wipe::Fixture;
using kernel_wipe::new_at;
using kernel_wipe::old_at;

constexpr int32_t kZoom1 = 132, kZoom2 = 133;

// The picture and block of counter c; block 0 on the last frame.
struct Phase {
  bool old;
  int32_t block;
};
Phase phase(int32_t effect, bool reverse, int32_t c) {
  if (reverse) return {false, c <= 24 ? c + 1 : 0};
  if (effect == kZoom2) return c <= 23 ? Phase{true, c + 1} : Phase{false, c <= 48 ? 49 - c : 0};
  return {false, c <= 24 ? 25 - c : 0};
}

// 1 new, 0 old, or -1 for a pixel that differs from the model.
bool matches(const std::vector<uint32_t> &px, int32_t w, int32_t h, Phase p, bool masked) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t bx = x / p.block * p.block, by = y / p.block * p.block;
      uint32_t want = p.old ? old_at(bx, by) : new_at(bx, by);
      if (masked && !p.old && !kernel_wipe::masked_on(bx, by)) want = old_at(x, y);
      if (px[static_cast<size_t>(y) * w + x] != want) {
        ADD_FAILURE() << "pixel " << x << "," << y << " block " << p.block << (p.old ? " of the old picture" : "");
        return false;
      }
    }
  return true;
}

using FxPixelZoom = Fixture;

TEST_F(FxPixelZoom, EveryBlockTakesItsTopLeftPixel) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{320, 200}, {37, 23}, {5, 5}, {1, 1}};
  for (int32_t effect : {kZoom1, kZoom2})
    for (bool masked : {false, true})
      for (const Size &s : sizes)
        for (int32_t speed : {int32_t{FX_NORMALSPEED}, 40}) {
          SCOPED_TRACE(testing::Message()
                       << effect << " " << s.w << "x" << s.h << " speed " << speed << (masked ? " masked" : ""));
          qvTransition *t = make(effect, s.w, s.h, speed, masked);
          int32_t drawn = 0, frames = 0;
          bool ok = true;
          ASSERT_EQ(fx.run(t,
                           [&](const qvTransition &r) {
                             ++drawn;
                             frames = r.frames;
                             Phase p = phase(effect, false, r.frame);
                             // The last frame leaves the sharp image.
                             if (p.block == 0) p = {false, 1};
                             const bool checked = s.w < 100 || r.frame <= 2 || r.frame % 8 == 0 || r.frame == r.frames;
                             if (ok && checked) ok = matches(fx.target_pixels(), s.w, s.h, p, masked);
                           }),
                    0);
          EXPECT_EQ(frames, effect == kZoom2 ? 49 : 25);
          EXPECT_EQ(drawn, frames);
        }
}

// Frames 1..24 of a hide use blocks 2..25 (drawn here the same way); a jump
// draws its frame's blocks directly, frame 0 of the first zoom in blocks of
// 25, and a block beyond the image fills it with its top-left colour; a
// jump to the last frame shows what that frame leaves: the sharp image, or
// the old picture after a hide.
TEST_F(FxPixelZoom, JumpsAndHidesDrawTheBlocksOfTheirFrame) {
  for (int32_t effect : {kZoom1, kZoom2})
    for (bool reverse : {false, true})
      for (int32_t n : {0, 1, 12, 23, 24, 25, 30, 48, 49}) {
        if (n > (effect == kZoom1 || reverse ? 25 : 49)) continue;
        SCOPED_TRACE(testing::Message() << effect << (reverse ? " hiding" : "") << " frame " << n);
        qvTransition *t = make(effect, 37, 23, FX_NORMALSPEED);
        t->reverse = reverse ? 1 : 0;
        ASSERT_EQ(t->renderer(t, nullptr), 0);
        EXPECT_EQ(t->frames, effect == kZoom2 ? 49 : 25);
        jump(t, n);
        Phase p = phase(effect, reverse, n);
        if (p.block == 0) p = {reverse, 1};
        matches(fx.target_pixels(), 37, 23, p, false);
        fx_free_transition(t, 1);
      }
  qvTransition *t = make(kZoom1, 10, 10, FX_NORMALSPEED);
  ASSERT_EQ(t->renderer(t, nullptr), 0);
  jump(t, 0);
  for (uint32_t v : fx.target_pixels()) ASSERT_EQ(v, new_at(0, 0));
  fx_free_transition(t, 1);
}

// A hide ends with the old picture back.
TEST_F(FxPixelZoom, AHideEndsOnTheOldPicture) {
  qvTransition *t = make(kZoom1, 37, 23, FX_NORMALSPEED);
  t->reverse = 1;
  int32_t drawn = 0;
  ASSERT_EQ(fx.run(t, [&](const qvTransition &) { ++drawn; }), 0);
  EXPECT_EQ(drawn, 25);
  for (int8_t s : states(37, 23)) ASSERT_EQ(s, 0);
}

}  // namespace
