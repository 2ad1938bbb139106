// The effects that move the old picture, as a person sees them: each
// picture change ends with the window and the background showing the new
// picture, whatever was shown before.
#include "layer_job_fixture.h"

namespace {

using MoversWindow = qvTransitionFxTest;

void fill_noise(qvBGPic *picture, uint32_t seed) {
  for (int32_t y = 0; y < picture->shown->height; ++y)
    for (int32_t x = 0; x < picture->shown->width; ++x)
      bmp_fill_rect(picture->shown->rgb, x, y, 1, 1, qvFxHarness::noise(seed, x, y));
}

using fx_layer_job::mover_ids;

// The pens of a palette image, or (write) set from a pattern.
std::vector<uint8_t> pens_of(const qvImage &image, uint32_t seed, bool write) {
  std::vector<uint8_t> out;
  qvScopedLock lock(image.pixels, write ? 0 : BMP_LOCK_READ);
  auto *pens = static_cast<uint8_t *>(lock.lock.pixels);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      uint8_t &pen = pens[static_cast<size_t>(y) * lock.lock.pitch + x];
      if (write) pen = static_cast<uint8_t>(qvFxHarness::noise(seed, x, y) % 16);
      out.push_back(pen);
    }
  return out;
}

TEST_F(MoversWindow, EveryPictureChangeEndsShowingTheNewPicture) {
  constexpr int32_t w = 40, h = 30;
  qvDisplay *d = open(w, h);
  ASSERT_NE(d, nullptr);
  for (int32_t id : {2, 3}) {
    ASSERT_EQ(cc->call("CreateBGPic", id, w, h, 0).code, 0);
    qvBGPic *picture = nullptr;
    ASSERT_EQ(bgpic_get(qvObjectRef{id, nullptr}, 0, &picture), 0);
    fill_noise(picture, static_cast<uint32_t>(id));
  }
  std::vector<uint32_t> want;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) want.push_back(noise(2, x, y));
  for (int32_t id : mover_ids()) {
    ASSERT_EQ(cc->call("DisplayBGPic", 3).code, 0);
    ASSERT_EQ(cc->call("DisplayTransitionFX", 2, id).code, 0) << id;
    EXPECT_EQ(window_pixels(d), want) << id;
    EXPECT_EQ(background(d), want) << id;
  }
}

// On palette pictures of 16 grey pens each run ends on the new picture's
// pens.
TEST_F(MoversWindow, OnPalettePicturesEveryChangeEndsOnTheNewPicturesPens) {
  constexpr int32_t w = 24, h = 18;
  qvDisplay *d = open(w, h);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  std::vector<uint8_t> want;
  for (int32_t id : {2, 3}) {
    ASSERT_EQ(cc->call("CreateBGPic", id, w, h, qvCallTable{{"palette", -990}}).code, 0);  // PALETTE_GRAY16
    qvBGPic *picture = nullptr;
    ASSERT_EQ(bgpic_get(qvObjectRef{id, nullptr}, 0, &picture), 0);
    ASSERT_NE(picture->shown->pixels, nullptr);
    const std::vector<uint8_t> pens = pens_of(*picture->shown, static_cast<uint32_t>(id), true);
    if (id == 2) want = pens;
  }
  for (int32_t id : mover_ids()) {
    ASSERT_EQ(cc->call("DisplayBGPic", 3).code, 0);
    ASSERT_EQ(cc->call("DisplayTransitionFX", 2, id).code, 0) << id;
    ASSERT_NE(d->pic.pixels, nullptr);
    EXPECT_EQ(pens_of(d->pic, 0, false), want) << id;
  }
}

}  // namespace
