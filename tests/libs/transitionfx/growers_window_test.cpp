// The scaled growers, flows, strange pushes and zooms as a person sees them
// at the end: the window read back from the test X server.
#include "transitionfx_fixture.h"

namespace {

using GrowersWindow = qvTransitionFxTest;

// Each brush effect of the family ends with the brush exactly over its box
// and the rest of the picture as it was, a brush with a transparent colour
// as DisplayBrush draws it.
TEST_F(GrowersWindow, EveryBrushEffectEndsWithTheBrushOverItsBox) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 37, 23);
  make_noise_brush(2, 37, 23);
  ASSERT_EQ(cc->call("SetBrushTransparency", 2, static_cast<int64_t>(noise(2, 3, 3))).code, 0);
  std::vector<int32_t> ids;
  for (int32_t id = 55; id <= 73; ++id) ids.push_back(id);
  ids.push_back(99);
  ids.push_back(100);
  for (int32_t brush : {1, 2}) {
    bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
    ASSERT_EQ(cc->call("DisplayBrush", brush, 11, 7).code, 0);
    const std::vector<uint32_t> want = window_pixels(d);
    ASSERT_EQ(want.size(), 80u * 60u);
    for (int32_t id : ids) {
      bmp_fill_rect(d->pic.rgb, 0, 0, 80, 60, kGround);
      ASSERT_EQ(cc->call("DisplayBrushFX", brush, 11, 7, id, 6).code, 0) << id;
      const std::vector<uint32_t> got = window_pixels(d);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "brush " << brush << " effect " << id << " at " << i % 80 << "," << i / 80;
    }
  }
}

// A picture transition by zooming ends on the new picture, in the window
// and in the background.
TEST_F(GrowersWindow, AZoomingPictureTransitionEndsOnTheNewPicture) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  for (int32_t id : {118, 119}) {
    ASSERT_EQ(cc->call("CreateBGPic", 2, 64, 48, 0x00FF00).code, 0);
    ASSERT_EQ(cc->call("DisplayTransitionFX", 2, id).code, 0) << id;
    const std::vector<uint32_t> green(64 * 48, 0x00FF00);
    EXPECT_EQ(window_pixels(d), green) << id;
    EXPECT_EQ(background(d), green) << id;
    ASSERT_EQ(cc->call("CreateBGPic", 3, 64, 48, 0xFF0000).code, 0);
    ASSERT_EQ(cc->call("DisplayBGPic", 3).code, 0);
    ASSERT_EQ(cc->call("FreeBGPic", 2).code, 0);
  }
}

}  // namespace
