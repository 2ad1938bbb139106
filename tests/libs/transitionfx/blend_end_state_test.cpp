// What a person sees once a blending effect (cross-fade, fade, blend, the
// four waters, strudel) has run: the window read back from the test X
// server ends on the new picture exactly, for a brush, a masked brush and a
// picture change.
#include "transitionfx_fixture.h"

namespace {

using BlendEndState = qvTransitionFxTest;

struct EffectRun {
  int32_t id, speed;
};
// Fast speeds: a few frames each.
constexpr EffectRun kRuns[] = {{115, 120}, {116, 255}, {117, 255}, {134, 5}, {135, 5}, {136, 5}, {137, 5}, {138, 16}};

TEST_F(BlendEndState, ABrushEndsExactlyAsItsPlainDisplayDrawsIt) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 37, 23);
  make_noise_brush(2, 12, 9);
  ASSERT_EQ(cc->call("SetBrushTransparency", 2, static_cast<int64_t>(noise(2, 3, 3))).code, 0);
  for (int32_t brush : {1, 2}) {
    bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
    ASSERT_EQ(cc->call("DisplayBrush", brush, 11, 7).code, 0);
    const std::vector<uint32_t> want = window_pixels(d);
    for (const EffectRun &run : kRuns) {
      bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
      ASSERT_EQ(cc->call("DisplayBrushFX", brush, 11, 7, run.id, run.speed).code, 0) << run.id;
      EXPECT_EQ(window_pixels(d), want) << "effect " << run.id << " brush " << brush;
    }
  }
}

TEST_F(BlendEndState, APictureChangeEndsOnTheNewPicture) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 64, 48, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 3, 64, 48, 0xFF0000).code, 0);
  int32_t next = 2;
  for (const EffectRun &run : kRuns) {
    const uint32_t colour = next == 2 ? 0x00FF00 : 0xFF0000;
    ASSERT_EQ(cc->call("DisplayTransitionFX", next, run.id, run.speed).code, 0) << run.id;
    const std::vector<uint32_t> want(64 * 48, colour);
    EXPECT_EQ(window_pixels(d), want) << run.id;
    EXPECT_EQ(background(d), want) << run.id;
    next = next == 2 ? 3 : 2;
  }
}

}  // namespace
