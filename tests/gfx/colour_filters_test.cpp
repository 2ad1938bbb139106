// The colour filters on bitmaps: locking, the choice of kernel by depth,
// and the loops the filters own (grey, invert, tint, key masks, colour
// replacement, palette pixels to RGB).
#include "gfx/filters/colour_filters.h"

#include "gfx/kernels/colour_kernels.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"
#include "quorvanta/error_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t grey(int v) { return gfx_argb_pack({v, v, v}); }

class ColourFilters : public ::testing::Test {
 protected:
  void SetUp() override { gfx_reset_state(); }
  void TearDown() override {
    for (qvBitmap *b : owned_) bmp_free_rgb(b);
  }
  // Caller-owned ARGB32 pixels as a bitmap of format 10.
  qvBitmap *argb(std::vector<uint32_t> &px, int width) {
    qvBitmap *b = bmp_alloc_rgb(width, static_cast<int>(px.size()) / width, BMP_ALLOC_EXTERNAL, px.data());
    owned_.push_back(b);
    return b;
  }
  // A software bitmap whose pixel buffer says it holds the given 32-bit format.
  qvBitmap *of_format(int format, int width, int height) {
    qvBitmap *b = bmp_alloc_rgb(width, height, 0, nullptr);
    static_cast<qvPixelBuffer *>(b->handle)->pixel_format = format;
    owned_.push_back(b);
    return b;
  }
  static uint32_t *pixels_of(qvBitmap *b) {
    return reinterpret_cast<uint32_t *>(static_cast<qvPixelBuffer *>(b->handle)->pixels);
  }
  std::vector<qvBitmap *> owned_;
};

TEST_F(ColourFilters, GreyTwoLevelAndInversion) {
  std::vector<uint32_t> px = {0x00FF0000, grey(128), grey(129), 0x00123456};
  qvBitmap *b = argb(px, 4);
  EXPECT_EQ(gfx_to_gray(b, 1, 1, false, nullptr), 0);
  EXPECT_EQ(px[0], grey(76));
  EXPECT_EQ(gfx_to_monochrome(b, 3, 1, 0), 0);
  EXPECT_EQ(px[1], 0u);
  EXPECT_EQ(px[2], 0x00FFFFFFu);
  std::vector<uint32_t> one = {0x00123456};
  EXPECT_EQ(gfx_invert_colors(argb(one, 1), 1, 1, nullptr), 0);
  EXPECT_EQ(one[0], 0xFFEDCBA9u);
  uint8_t bytes[4] = {0, 0xFF, 0x0F, 0x80};
  gfx_invert_bytes(bytes, 2, 2);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0xFF, 0, 0xF0, 0x7F}));
}

TEST_F(ColourFilters, DitheredMonochromeSpreadsTheErrorAndKeepsLightWhite) {
  // A flat mid grey comes out as a pattern of both levels, about half of
  // each; darker and lighter rows keep their weight.
  constexpr int kW = 16;
  std::vector<uint32_t> px;
  for (int v : {64, 128, 192})
    for (int i = 0; i < kW * 2; ++i) px.push_back(grey(v));
  px.push_back(grey(0));  // black and white make the palette's two ends
  px.push_back(grey(255));
  px.resize(kW * 7, grey(255));
  ASSERT_EQ(gfx_to_monochrome(argb(px, kW), kW, 7, 1), 0);
  auto whites = [&](int row0) {
    int n = 0;
    for (int i = row0 * kW; i < (row0 + 2) * kW; ++i) {
      EXPECT_TRUE(px[i] == 0 || px[i] == 0x00FFFFFFu) << i;
      n += px[i] != 0;
    }
    return n;
  };
  int dark = whites(0), mid = whites(2), light = whites(4);
  EXPECT_LT(dark, mid);
  EXPECT_LT(mid, light);
  EXPECT_NEAR(mid, kW, 4);
  // Two colours, the light one first: it still becomes white.
  std::vector<uint32_t> two = {grey(230), grey(20), grey(230), grey(20)};
  ASSERT_EQ(gfx_to_monochrome(argb(two, 4), 4, 1, 1), 0);
  EXPECT_EQ(two, (std::vector<uint32_t>{0x00FFFFFF, 0, 0x00FFFFFF, 0}));
}

TEST_F(ColourFilters, TintOfARectangle) {
  std::vector<uint32_t> px = {0, 0x00FFFFFF, 0, 0};
  qvBitmap *b = argb(px, 4);
  EXPECT_EQ(gfx_fill_rect(b, 0, 0, 1, 1, 0xFFFFFFFF, 128), 0);
  EXPECT_EQ(gfx_fill_rect(b, 1, 0, 1, 1, 0xFF000000, 128), 0);
  EXPECT_EQ(px[0], grey(127));
  EXPECT_EQ(px[1], grey(127));
  EXPECT_EQ(gfx_fill_rect(b, 2, 0, 9, 1, 0x00ABCDEF, 255), 0);  // solid, clipped to the bitmap
  EXPECT_EQ(px[2], 0x00ABCDEFu);
  EXPECT_EQ(px[3], 0x00ABCDEFu);
  EXPECT_EQ(gfx_fill_rect(b, -3, 0, 4, 1, 0x00010203, 255), 0);  // clipped on the left too
  EXPECT_EQ(px[0], 0x00010203u);
  EXPECT_EQ(px[1], grey(127));
}

TEST_F(ColourFilters, GammaOfOneNeitherChangesNorLocks) {
  qvBitmap unlockable{};
  EXPECT_EQ(gfx_gamma(&unlockable, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(gfx_gamma(&unlockable, 1, 1, 2, 1, 1), ERR_LOCKBMAP);
  std::vector<uint32_t> px = {0x00404040};
  EXPECT_EQ(gfx_gamma(argb(px, 1), 1, 1, 1, 2, 0), 0);
  uint8_t table[256];
  gfx_gamma_table(table, 2);
  EXPECT_EQ(px[0], static_cast<uint32_t>(0x40 << 16 | table[0x40] << 8 | 0));  // blue gamma 0 gives 0
  EXPECT_EQ(table[64], 128);                                                   // sqrt(64/255) x 255 + 0.5
  EXPECT_EQ(table[255], 255);
}

TEST_F(ColourFilters, ContrastStepKeepsBlackAndMidGrey) {
  std::vector<uint32_t> px = {0, grey(128), grey(64)};
  EXPECT_EQ(gfx_contrast(argb(px, 3), 3, 1, true, 1, nullptr), 0);
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[1], grey(128));
  EXPECT_EQ(px[2], grey(50));
  int r = 128, g = 128, b = 128;
  gfx_contrast_pixel(1, r, g, b);
  EXPECT_EQ(r, 128);
  std::vector<uint32_t> none = {grey(64)};
  EXPECT_EQ(gfx_contrast(argb(none, 1), 1, 1, true, 0, nullptr), 0);
  EXPECT_EQ(none[0], grey(64));
}

TEST_F(ColourFilters, SolarizeModulateSepiaAndNormalizeDrivers) {
  std::vector<uint32_t> px = {grey(128), 0x00FF0000};
  qvBitmap *b = argb(px, 2);
  EXPECT_EQ(gfx_solarize(b, 2, 1, 400), 0);  // clamped to 255: nothing flips
  EXPECT_EQ(px[0], grey(128));
  EXPECT_EQ(gfx_solarize(b, 2, 1, 127), 0);
  EXPECT_EQ(px[0], grey(127));
  EXPECT_EQ(gfx_modulate(b, 2, 1, 1, 1, 2), 0);  // hue factor 2 turns the wheel half round
  EXPECT_EQ(gfx_argb_split(px[1]).r, 0);
  EXPECT_EQ(gfx_modulate(b, 2, 1, -1, 1, 1), 0);  // negative lightness is none
  EXPECT_EQ(px[1], 0u);
  std::vector<uint32_t> sepia = {grey(0), grey(60), grey(200), grey(255)};
  EXPECT_EQ(gfx_sepia_tone(argb(sepia, 4), 4, 1, 80), 0);
  qvRgb8 warm = gfx_argb_split(sepia[1]);
  EXPECT_GT(warm.r, warm.g);
  EXPECT_GT(warm.g, warm.b);
  std::vector<uint32_t> flat(16, grey(100));
  EXPECT_EQ(gfx_normalize_auto(argb(flat, 4), 4, 4, nullptr), 0);
  for (uint32_t p : flat) EXPECT_EQ(p, grey(100));
}

TEST_F(ColourFilters, CharcoalDrawsDarkEdgesOnWhite) {
  std::vector<uint32_t> px(8 * 8, grey(40));
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) px[y * 8 + x] = grey(220);
  EXPECT_EQ(gfx_charcoal(argb(px, 8), nullptr, 8, 8, 1, 1), 0);
  EXPECT_EQ(px[0], grey(255));                                          // flat areas turn white
  EXPECT_LT(gfx_argb_split(px[3 * 8 + 4]).r, gfx_argb_split(px[0]).r);  // the edge is dark
}

TEST_F(ColourFilters, KeyMaskOfRgba32IgnoresTheAlphaByte) {
  qvBitmap *b = of_format(PIXFMT_RGBA32, 3, 1);
  uint32_t *px = pixels_of(b);
  px[0] = 0x11223344;  // colour 0x112233 with alpha 0x44
  px[1] = 0x112233FF;
  px[2] = 0x11223400;
  qvBitmap *mask = gfx_mask_from_key_color(b, 3, 1, 0x00112233);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(static_cast<qvPlane *>(mask->handle)->data[0] & 0xE0, 0x20);
  bmp_free_mask(mask);
  uint16_t sixteen[2] = {0x1234, 0x4321};
  uint8_t bits[2] = {0xFF, 0xFF};
  gfx_mask_from_key16(sixteen, bits, 2, 1, 2, 0xFFFF4321, 2);
  EXPECT_EQ(bits[0] & 0xC0, 0x80);
}

TEST_F(ColourFilters, ReplacementsChain) {
  const uint32_t pairs[] = {1, 2, 2, 3, 7, 8, 0xFFFFFFFF};
  uint32_t px[3] = {0xFF000001, 2, 5};
  gfx_replace_colors32(3, 1, pairs, px, 3, 0x00FFFFFF);
  EXPECT_EQ(px[0], 3u);  // 1 became 2 and then 3; the compare ignores the top byte
  EXPECT_EQ(px[1], 3u);
  EXPECT_EQ(px[2], 5u);
  const uint32_t none[] = {0xFFFFFFFF, 9};
  gfx_replace_colors32(3, 1, none, px, 3, 0x00FFFFFF);
  EXPECT_EQ(px[2], 5u);
  uint16_t p16[2] = {0x1234, 0x5678};
  const uint32_t pairs16[] = {0xABCD1234, 0x5678, 0xFFFFFFFF};
  gfx_replace_colors16(2, 1, pairs16, p16, 2);
  EXPECT_EQ(p16[0], 0x5678);
}

TEST_F(ColourFilters, PalettePixelsToRgbWithAPlane) {
  qvBitmap *pens = bmp_alloc_palette(4, 2, 1);
  uint8_t *data = static_cast<qvPlane *>(pens->handle)->data;
  int row = static_cast<qvPlane *>(pens->handle)->row_bytes;
  data[row + 1] = 1;
  data[row + 2] = 2;
  const uint32_t palette[3] = {0x00000000, 0x00FF0000, 0x0000FF00};
  qvImage source = img_of_planes(nullptr, pens, nullptr, nullptr);
  source.palette = const_cast<uint32_t *>(palette);
  qvImage out{};
  ASSERT_EQ(gfx_palette_to_rgb(source, 1, 1, 2, 1, 0, false, &out), 0);
  ASSERT_NE(out.rgb, nullptr);
  ASSERT_NE(out.alpha, nullptr);
  EXPECT_EQ(out.mask, nullptr);
  EXPECT_EQ(out.pixels, nullptr);
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 1);
  EXPECT_EQ(pixels_of(out.rgb)[0], 0x00FF0000u);
  EXPECT_EQ(pixels_of(out.rgb)[1], 0x0000FF00u);
  const qvPlane &a = *static_cast<qvPlane *>(out.alpha->handle);
  EXPECT_EQ(a.data[0], 255);
  img_free(&out);
  // Pen 0 transparent with a mask wanted: only the other pens are set.
  ASSERT_EQ(gfx_palette_to_rgb(source, 0, 1, 3, 1, 1, true, &out), 0);
  EXPECT_EQ(out.alpha, nullptr);
  EXPECT_EQ(static_cast<qvPlane *>(out.mask->handle)->data[0] & 0xE0, 0xA0);
  img_free(&out);
  bmp_free_palette(pens);
}

}  // namespace
