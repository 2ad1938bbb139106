// Mixing an image over another at an opacity: the mix kernels of both
// depths, and the RGB and palette destinations of gfx_blend_image.
#include "gfx/image/image_blend.h"

#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "blend_images.h"

namespace {

uint32_t rgb(int r, int g, int b) { return gfx_argb_pack({r, g, b}); }

class ImageBlend : public ::testing::Test {
 protected:
  void SetUp() override { gfx_reset_state(); }
  void TearDown() override {
    for (qvBitmap *b : rgb_) bmp_free_rgb(b);
    for (qvBitmap *b : planes_) bmp_free_palette(b);
  }
  qvBitmap *argb(std::vector<uint32_t> &px, int width) {
    rgb_.push_back(bmp_alloc_rgb(width, static_cast<int>(px.size()) / width, BMP_ALLOC_EXTERNAL, px.data()));
    return rgb_.back();
  }
  qvBitmap *pens(std::vector<uint8_t> values) {
    qvBitmap *b = bmp_alloc_palette(static_cast<int>(values.size()), 1, 1);
    std::copy(values.begin(), values.end(), static_cast<qvPlane *>(b->handle)->data);
    planes_.push_back(b);
    return b;
  }
  static std::vector<uint8_t> bytes(qvBitmap *b) {
    auto *p = static_cast<qvPlane *>(b->handle);
    return std::vector<uint8_t>(p->data, p->data + p->width);
  }
  std::vector<qvBitmap *> rgb_, planes_;
};

TEST_F(ImageBlend, OpacityEndsOfTheMixKernels) {
  std::vector<uint32_t> src = {rgb(0, 10, 250), rgb(0, 0, 0)};
  for (int opacity : {255, 0}) {
    std::vector<uint32_t> dst = {rgb(200, 200, 200), rgb(200, 100, 0)};
    ASSERT_EQ(gfx_blend_image(blend_target(argb(dst, 2), nullptr, nullptr, 24),
                              blend_source(argb(src, 2), nullptr, nullptr, nullptr, nullptr), -1, 0, 0, 0, 0, 2, 1,
                              opacity, false, 0, 0),
              0);
    if (opacity == 255)
      EXPECT_EQ(dst, src);
    else  // one step short of the destination: 0 + ((255 * 200) >> 8)
      EXPECT_EQ(dst, (std::vector<uint32_t>{rgb(199, 199, 200), rgb(199, 99, 0)}));
  }
  // 16 bits: red and blue in their five bits, green as eight.
  uint16_t s16[2] = {0xF800, 0x001F}, d16[2] = {0x07E0, 0x07E0};
  qvMixJob job{s16, d16, 0, 0, 0, 0, 2, 1, 2, 2, 0, 128, PIXFMT_RGB565, 2, nullptr, 0, nullptr, 0, -1};
  gfx_mix16(job);
  // r: 31 + ((127 * -31) >> 8) = 15; g: 0 + ((127 * 252) >> 8) = 125 -> 124.
  EXPECT_EQ(d16[0], 15 << 11 | (124 >> 2) << 5);
  EXPECT_EQ(d16[1], (124 >> 2) << 5 | 15);
  job.opacity = 255;
  gfx_mix16(job);
  EXPECT_EQ(d16[0], 0xF800);
}

// Unmasked 32-bit rows take a fast path: bit for bit the per-pixel rule
// (each channel s + (((255 - o) x (d - s)) >> 8) with a flooring shift,
// the fourth byte 0) and what the masked path gives through a mask of all
// set bits, at every opacity, for rows of any length and any offsets.
TEST_F(ImageBlend, UnmaskedArgbRowsMixAsThePerPixelRule) {
  constexpr int kPitch = 16, kRows = 3;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<uint32_t> src(kPitch * kRows), start(kPitch * kRows);
  for (uint32_t &v : src) v = next();
  for (uint32_t &v : start) v = next();
  const std::vector<uint8_t> all_set(kRows * 2, 0xFF);
  for (int width : {1, 3, 4, 5, 8, 11})
    for (int opacity = 0; opacity <= 255; ++opacity) {
      std::vector<uint32_t> fast = start, masked = start;
      qvMixJob job{src.data(), fast.data(),   2, 1,       3, 0,       width, 2, kPitch, kPitch, 0,
                   opacity,    PIXFMT_ARGB32, 4, nullptr, 0, nullptr, 0,     -1};
      gfx_mix32(job);
      job.dst = masked.data();
      job.src_mask = all_set.data();
      job.src_mask_row_bytes = 2;
      gfx_mix32(job);
      std::vector<uint32_t> want = start;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) {
          const uint32_t s = src[(1 + y) * kPitch + 2 + x];
          uint32_t &d = want[y * kPitch + 3 + x];
          uint32_t out = 0;
          for (int shift : {0, 8, 16}) {
            const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
            out |= static_cast<uint32_t>(sc + (((255 - opacity) * (dc - sc)) >> 8)) << shift;
          }
          d = out;
        }
      ASSERT_EQ(fast, want) << "width " << width << " opacity " << opacity;
      ASSERT_EQ(masked, want) << "width " << width << " opacity " << opacity;
    }
}

TEST_F(ImageBlend, PensMasksAndTheTransparentPen) {
  uint32_t palette[256] = {};
  palette[1] = 0xFF0000;
  palette[2] = 0x00FF00;
  std::vector<uint32_t> dst(3, rgb(1, 2, 3));
  ASSERT_EQ(gfx_blend_image(blend_target(argb(dst, 3), nullptr, nullptr, 24),
                            blend_source(nullptr, nullptr, nullptr, pens({1, 2, 1}), palette), 2, 0, 0, 0, 0, 3, 1, 255,
                            true, 0, 0),
            0);
  EXPECT_EQ(dst, (std::vector<uint32_t>{0xFF0000, rgb(1, 2, 3), 0xFF0000}));
  // Only where the source mask is set; the rectangle is clipped.
  std::vector<uint32_t> src = {7, 8, 9};
  qvBitmap *mask = bmp_alloc_mask(nullptr, 3, 1, 1, nullptr, 0);
  {
    qvScopedPlane bits(mask, true);
    bits.data[0] = 0xA0;  // columns 0 and 2
  }
  ASSERT_EQ(gfx_blend_image(blend_target(argb(dst, 3), nullptr, nullptr, 24),
                            blend_source(argb(src, 3), mask, nullptr, nullptr, nullptr), -1, 1, 0, 1, 0, 5, 1, 255,
                            false, 0, 0),
            0);
  EXPECT_EQ(dst, (std::vector<uint32_t>{0xFF0000, rgb(1, 2, 3), 9}));
  bmp_free_mask(mask);
}

TEST_F(ImageBlend, AlphaChannelScaledByTheOpacity) {
  std::vector<uint32_t> src = {rgb(255, 255, 255), rgb(255, 255, 255)}, dst = {0, 0};
  qvBitmap *alpha = bmp_alloc_alpha(2, 1, 1, nullptr, 0);
  {
    qvScopedPlane a(alpha, true);
    a.data[0] = 255;
    a.data[1] = 0;
  }
  ASSERT_EQ(gfx_blend_image(blend_target(argb(dst, 2), nullptr, nullptr, 24),
                            blend_source(argb(src, 2), nullptr, alpha, nullptr, nullptr), -1, 0, 0, 0, 0, 2, 1, 128,
                            false, 0, 0),
            0);
  EXPECT_EQ(gfx_argb_split(dst[0]).g, 128 * 255 / 255 * 255 >> 8);
  EXPECT_EQ(dst[1], 0u);
  // Only the alpha channel: its colour is painted through it.
  std::vector<uint32_t> plain = {0, 0};
  ASSERT_EQ(gfx_blend_image(blend_target(argb(plain, 2), nullptr, nullptr, 24),
                            blend_source(nullptr, nullptr, alpha, nullptr, nullptr), 0x0000FF, 0, 0, 0, 0, 2, 1, 255,
                            false, 0, 0),
            0);
  EXPECT_EQ(plain, (std::vector<uint32_t>{0x0000FF, 0}));
  bmp_free_alpha(alpha);
}

TEST_F(ImageBlend, PaletteDestinationPicksPensOfTheMixedColour) {
  uint32_t palette[256] = {};
  for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i) * 0x010101u;
  qvBitmap *dst = pens({0, 0, 0, 100});
  std::vector<uint32_t> src = {rgb(200, 200, 200), rgb(200, 200, 200), rgb(200, 200, 200), 0};
  // Half way from black to grey 200 lands near grey 100.
  ASSERT_EQ(gfx_blend_image(blend_target(nullptr, dst, palette, 8),
                            blend_source(argb(src, 4), nullptr, nullptr, nullptr, nullptr), -1, 0, 0, 0, 0, 3, 1, 128,
                            false, 0, 0),
            0);
  std::vector<uint8_t> got = bytes(dst);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[static_cast<size_t>(i)], 100, 4) << i;
  EXPECT_EQ(got[3], 100);
  // Source pens through the destination's palette at full opacity: the
  // transparent pen stays out.
  qvBitmap *out = pens({9, 9, 9, 9});
  ASSERT_EQ(gfx_blend_image(blend_target(nullptr, out, palette, 8),
                            blend_source(nullptr, nullptr, nullptr, pens({4, 5, 6, 7}), nullptr), 6, 0, 0, 0, 0, 4, 1,
                            255, false, 0, 0),
            0);
  got = bytes(out);
  EXPECT_EQ(got[2], 9);
  EXPECT_NEAR(got[0], 4, 3);
}

}  // namespace
