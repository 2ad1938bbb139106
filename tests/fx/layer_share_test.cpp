// The work set showing the image's own pixels after a whole-image copy:
// every later write into either (a rectangle of another image into the
// work set, a fill of the image, the next frame's rectangles) leaves both
// as a copy would, pixel for pixel against a plain per-pixel model.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fx_layer_harness.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"

namespace {

constexpr int32_t kW = 37, kH = 23;

std::vector<uint32_t> rgb_of(qvBitmap *rgb) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) out.push_back(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF);
  return out;
}

std::vector<uint32_t> noise(uint32_t seed) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) out.push_back(qvFxHarness::noise(seed, x, y) & 0xFFFFFF);
  return out;
}

// `from` pasted over `into` at the rectangle (same place in both).
void paste(std::vector<uint32_t> &into, const std::vector<uint32_t> &from, int32_t x0, int32_t y0, int32_t w,
           int32_t h) {
  for (int32_t y = y0; y < y0 + h; ++y)
    for (int32_t x = x0; x < x0 + w; ++x) into[static_cast<size_t>(y) * kW + x] = from[static_cast<size_t>(y) * kW + x];
}

using FxLayerShare = qvFxLayerHarness;

TEST_F(FxLayerShare, AWholeImageCopyBehavesAsACopyUnderLaterWrites) {
  qvTransition *t = make_layer_run(38, add_noise_layer(kW, kH, false));
  ASSERT_NE(t, nullptr);
  qvImage &work = fx_work_set(t);
  const std::vector<uint32_t> image = noise(1);
  ASSERT_EQ(rgb_of(t->image.rgb), image);

  // The whole image: the work set shows it.
  ASSERT_EQ(fx_layer_blit(t->image, 0, 0, work, 0, 0, kW, kH, t, FXBLIT_NO_PRESENT), 0);
  EXPECT_EQ(work.rgb->handle, t->image.rgb->handle);
  EXPECT_EQ(rgb_of(work.rgb), image);

  // A rectangle of another image into the work set: the image keeps its
  // pixels.
  qvImage other = qvFxHarness::rgb_image(kW, kH, [](int32_t x, int32_t y) { return qvFxHarness::noise(5, x, y); });
  ASSERT_EQ(fx_layer_blit(other, 3, 4, work, 3, 4, 10, 6, t, FXBLIT_NO_PRESENT), 0);
  std::vector<uint32_t> expected = image;
  paste(expected, noise(5), 3, 4, 10, 6);
  EXPECT_EQ(rgb_of(work.rgb), expected);
  EXPECT_EQ(rgb_of(t->image.rgb), image);

  // Shared again, then the image written: the work set keeps what it had.
  ASSERT_EQ(fx_layer_blit(t->image, 0, 0, work, 0, 0, kW, kH, t, FXBLIT_NO_PRESENT), 0);
  bmp_fill_rect(t->image.rgb, 0, 0, 5, 5, 0x123456);
  EXPECT_EQ(rgb_of(work.rgb), image);
  std::vector<uint32_t> filled = image;
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) filled[static_cast<size_t>(y) * kW + x] = 0x123456;
  EXPECT_EQ(rgb_of(t->image.rgb), filled);

  // A copy that is not of the whole image, or not in place, copies.
  ASSERT_EQ(fx_layer_blit(t->image, 1, 0, work, 0, 0, kW - 1, kH, t, FXBLIT_NO_PRESENT), 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW - 1; ++x)
      EXPECT_EQ(bmp_read_pixel(work.rgb, x, y, false) & 0xFFFFFF, filled[static_cast<size_t>(y) * kW + x + 1]);

  img_free(&other);
  EXPECT_EQ(run(t), 0);
}

}  // namespace
