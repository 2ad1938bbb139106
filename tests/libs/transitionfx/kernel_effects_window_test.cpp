// The roll and wallpaper, clock wipe, star, sun, pixel zoom and dissolve
// effects through their commands: what the window shows once each has run,
// on a brush, a picture and a layer they hide.
#include "transitionfx_fixture.h"

namespace {

using KernelEffects = qvTransitionFxTest;

// A brush ends drawn exactly over its box, the rest of the picture as it
// was, at an odd size and at a single pixel.
TEST_F(KernelEffects, EachLeavesTheBrushExactlyOverItsBox) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  expect_brushes_over_box(d, kKernelEffectIds, 20);
}

// A picture shown with each effect ends as the new picture, in the window
// and in the display's background.
TEST_F(KernelEffects, EachShowsTheNewPictureWhole) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  for (int32_t id : kKernelEffectIds) {
    const uint32_t colour = 0x000F00u * static_cast<uint32_t>(id % 16 + 1);
    ASSERT_EQ(cc->call("CreateBGPic", 2, 64, 48, colour).code, 0) << id;
    ASSERT_EQ(cc->call("DisplayTransitionFX", 2, id, 30).code, 0) << id;
    const std::vector<uint32_t> whole(64 * 48, colour);
    EXPECT_EQ(window_pixels(d), whole) << id;
    EXPECT_EQ(background(d), whole) << id;
    ASSERT_EQ(cc->call("CreateBGPic", 3, 64, 48, 0x000080).code, 0);
    ASSERT_EQ(cc->call("DisplayBGPic", 3).code, 0);
    ASSERT_EQ(cc->call("FreeBGPic", 2).code, 0);
  }
}

}  // namespace

namespace {

// A layer hidden with each effect, the script waiting for the end (the
// roll and the pixel zoom hide it in layer mode, the others reveal the
// picture without it over it): the window ends on the picture as it was
// under the layer, the layer hidden.
TEST_F(KernelEffects, EachHidesALayerDownToThePictureUnderIt) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 37, 23);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  const std::vector<uint32_t> without(80 * 60, kGround);
  for (int32_t id : kKernelEffectIds) {
    SCOPED_TRACE(id);
    ASSERT_EQ(cc->call("DisplayBrush", 1, 11, 7).code, 0);
    ASSERT_NE(window_pixels(d), without);
    ASSERT_EQ(cc->call("HideLayerFX", 1, id, 20).code, 0);
    EXPECT_EQ(layer_get_nth(d->bgpic, 1)->hidden, 1);
    EXPECT_EQ(window_pixels(d), without);
    ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
  }
}

}  // namespace
