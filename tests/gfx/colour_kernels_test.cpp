// The colour kernels as tables of pixel in and pixel out, in the internal
// 32-bit format (10) and the internal 16-bit format (4), whose channels
// widen by shifting only and so give their own values.
#include "gfx/kernels/colour_kernels.h"

#include "gfx/store/gfx_formats.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Kernel32 = std::function<void(uint32_t *, int, int, int, int)>;
using Kernel16 = std::function<void(uint16_t *, int, int, int, int)>;

uint32_t run32(const Kernel32 &k, uint32_t pixel, int format = PIXFMT_ARGB32) {
  k(&pixel, 1, 1, 1, format);
  return pixel;
}
uint16_t run16(const Kernel16 &k, uint16_t pixel) {
  k(&pixel, 1, 1, 1, PIXFMT_RGB565);
  return pixel;
}
uint32_t grey32(int v) { return gfx_argb_pack({v, v, v}); }
uint16_t grey16(int v) { return static_cast<uint16_t>(gfx_rgb565_pack({v, v, v})); }

struct Case {
  const char *what;
  uint32_t in32, out32;
  uint16_t in16, out16;
};

void check(const std::vector<Case> &cases, const Kernel32 &k32, const Kernel16 &k16) {
  for (const Case &c : cases) {
    EXPECT_EQ(run32(k32, c.in32), c.out32) << c.what;
    EXPECT_EQ(run16(k16, c.in16), c.out16) << c.what;
  }
}

TEST(ColourKernels, Solarize) {
  auto at = [](int t) {
    return std::make_pair(
        Kernel32([t](uint32_t *p, int w, int h, int pitch, int f) { gfx_solarize32(p, w, h, pitch, f, t); }),
        Kernel16([t](uint16_t *p, int w, int h, int pitch, int f) { gfx_solarize16(p, w, h, pitch, f, t); }));
  };
  // Format 4: 128 is R/B 16 and G 32, whose fields invert to 15 and 31
  // (120 and 124); 127 is stored as 120/124 and is not above 127.
  auto [k32, k16] = at(127);
  check({{"128 flips to 127", grey32(128), grey32(127), grey16(128), 0x7BEF},
         {"127 stays", grey32(127), grey32(127), grey16(127), grey16(127)},
         {"channels apart", 0x00FF10C8, 0x00001037, 0xF800, 0x0000}},
        k32, k16);
  auto [n32, n16] = at(255);
  check({{"255 keeps white", 0x00FFFFFF, 0x00FFFFFF, 0xFFFF, 0xFFFF}}, n32, n16);
  EXPECT_EQ(gfx_rgb565_split(0x7BEF).r, 120);
  EXPECT_EQ(gfx_rgb565_split(0x7BEF).g, 124);
}

TEST(ColourKernels, ContrastKeepsGreysGreyAndBendsThem) {
  for (int sign : {1, -1}) {
    Kernel32 k32 = [sign](uint32_t *p, int w, int h, int pitch, int f) { gfx_contrast32(p, w, h, pitch, f, sign); };
    uint32_t out = run32(k32, grey32(90));
    qvRgb8 c = gfx_argb_split(out);
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << sign;
  }
  Kernel32 k32 = [](uint32_t *p, int w, int h, int pitch, int f) { gfx_contrast32(p, w, h, pitch, f, 1); };
  Kernel16 k16 = [](uint16_t *p, int w, int h, int pitch, int f) { gfx_contrast16(p, w, h, pitch, f, 1); };
  check(
      {{"64", grey32(64), grey32(50), grey16(64), static_cast<uint16_t>(48 >> 3 << 11 | 48 >> 2 << 5 | 48 >> 3)},
       {"128", grey32(128), grey32(128), grey16(128), grey16(128)},
       {"192", grey32(192), grey32(205), grey16(192), static_cast<uint16_t>(200 >> 3 << 11 | 204 >> 2 << 5 | 200 >> 3)},
       {"black", 0, 0, 0, 0}},
      k32, k16);
  // A saturated colour goes through the hue sectors and back unchanged in hue.
  qvRgb8 red = gfx_argb_split(run32(k32, 0x00C00000));
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(red.b, 0);
  EXPECT_GT(red.r, 0xC0);
}

TEST(ColourKernels, ModulateIdentityAndHueTurn) {
  auto modulate = [](int l, int s, int h) {
    return Kernel32([=](uint32_t *p, int w, int ht, int pitch, int f) { gfx_modulate32(p, w, ht, pitch, f, l, s, h); });
  };
  Kernel32 same = modulate(100, 100, 100);
  // Every pixel of a coarse sweep comes back, up to one step of truncation.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        qvRgb8 out = gfx_argb_split(run32(same, gfx_argb_pack({r, g, b})));
        EXPECT_NEAR(out.r, r, 1);
        EXPECT_NEAR(out.g, g, 1);
        EXPECT_NEAR(out.b, b, 1);
      }
  qvRgb8 cyan = gfx_argb_split(run32(modulate(100, 100, 200), 0x00FF0000));
  EXPECT_EQ(cyan.r, 0);
  EXPECT_EQ(cyan.g, 254);  // (2/3 - 1/2) x 6 falls just short of 1 and truncates
  EXPECT_EQ(cyan.b, 255);
  EXPECT_EQ(run32(modulate(0, 100, 100), 0x00FF8040), 0u);  // no lightness is black
  Kernel16 same16 = [](uint16_t *p, int w, int h, int pitch, int f) {
    gfx_modulate16(p, w, h, pitch, f, 100, 100, 100);
  };
  EXPECT_EQ(run16(same16, 0xF800), 0xF800);
}

TEST(ColourKernels, SepiaAtZeroIsWhiteRedGreenAndIntensityBlue) {
  Kernel32 k32 = [](uint32_t *p, int w, int h, int pitch, int f) { gfx_sepia32(p, w, h, pitch, f, 0); };
  Kernel16 k16 = [](uint16_t *p, int w, int h, int pitch, int f) { gfx_sepia16(p, w, h, pitch, f, 0); };
  // Intensity of (200, 100, 50): 59.8 + 58.7 + 5.7 = 124.2.
  check({{"colour", 0x00C86432, 0x00FFFF7C, grey16(0), 0xFFE0},
         {"grey 40", grey32(40), 0x00FFFF28, grey16(40), static_cast<uint16_t>(0xFFE0 | 40 >> 3)}},
        k32, k16);
  // Black at 70: red 185, green 255 - 70 x 7 / 6 (173); blue is lifted to
  // T / 7.
  Kernel32 t70 = [](uint32_t *p, int w, int h, int pitch, int f) { gfx_sepia32(p, w, h, pitch, f, 70); };
  EXPECT_EQ(run32(t70, 0), static_cast<uint32_t>(185 << 16 | 173 << 8 | 10));
}

TEST(ColourKernels, GammaMapsOnlyFlaggedChannels) {
  uint8_t up[256], down[256];
  for (int i = 0; i < 256; ++i) {
    up[i] = static_cast<uint8_t>(255 - i);
    down[i] = static_cast<uint8_t>(i / 2);
  }
  Kernel32 k32 = [&](uint32_t *p, int w, int h, int pitch, int f) {
    gfx_gamma32(p, w, h, pitch, f, up, down, up, GAMMA_RED | GAMMA_GREEN);
  };
  Kernel16 k16 = [&](uint16_t *p, int w, int h, int pitch, int f) {
    gfx_gamma16(p, w, h, pitch, f, up, down, up, GAMMA_RED | GAMMA_GREEN);
  };
  // 16-bit: R 0 -> 255 -> 31, G 252 -> 126 -> 31 (6 bits), B 248 kept.
  check({{"mixed", 0x0000FC40, 0x00FF7E40, 0x07FF, static_cast<uint16_t>(0xF800 | 31 << 5 | 31)}}, k32, k16);
}

TEST(ColourKernels, NormalizeStretchesIntensityThroughOneTable) {
  std::vector<uint32_t> flat(16, grey32(100));
  gfx_normalize_kernel(flat.data(), 4, 4, 4, PIXFMT_ARGB32, 4, 0, 15);
  for (uint32_t p : flat) EXPECT_EQ(p, grey32(100));
  // Two levels 50 and 150 stretch to 0 and 255; a colour pixel takes the
  // same table in every channel (not a table per channel).
  std::vector<uint32_t> two = {grey32(50), grey32(150), grey32(50), 0x00966432};
  gfx_normalize_kernel(two.data(), 4, 1, 4, PIXFMT_ARGB32, 4, 0, 3);
  EXPECT_EQ(two[0], 0u);
  EXPECT_EQ(two[1], 0x00FFFFFFu);
  // Intensity of (150, 100, 50) is 109, the second level from the top, so
  // with one pixel allowed above white the bounds are 50 and 109: green 100
  // becomes 50 x 255 / 59.
  EXPECT_EQ(two[3], static_cast<uint32_t>(255 << 16 | 216 << 8 | 0));
  std::vector<uint16_t> sixteen = {grey16(48), grey16(144)};
  gfx_normalize_kernel(sixteen.data(), 2, 1, 2, PIXFMT_RGB565, 2, 0, 2);
  EXPECT_EQ(sixteen[0], 0);
  EXPECT_EQ(sixteen[1], 0xFFFF);
}

TEST(ColourKernels, HistogramLevels) {
  uint32_t empty[256] = {};
  int black = -1, white = -1;
  gfx_histogram_levels(empty, 0, 0, 0, 0, &black, &white);
  EXPECT_EQ(black, 0);
  EXPECT_EQ(white, 0);
  uint32_t spread[256] = {};
  spread[10] = 5;
  spread[20] = 90;
  spread[240] = 5;
  gfx_histogram_levels(spread, 5, 95, 100, 1, &black, &white);
  EXPECT_EQ(black, 20);  // 5 does not exceed 5; 95 does
  EXPECT_EQ(white, 20);  // from the top 5 does not exceed 5, 95 does
  gfx_histogram_levels(spread, 0, 100, 100, 1, &black, &white);
  EXPECT_EQ(black, 10);
  EXPECT_EQ(white, 240);
}

TEST(ColourKernels, MonochromeWriterWhitePerFormat) {
  const uint8_t map[3] = {1, 0, 7};
  struct {
    int format;
    uint32_t white;
  } cases[] = {{PIXFMT_ARGB32, 0x00FFFFFF},
               {PIXFMT_ABGR32, 0x00FFFFFF},
               {PIXFMT_BGRA32, 0xFFFFFF00},
               {PIXFMT_RGBA32, 0xFFFFFF00}};
  for (auto c : cases) {
    uint32_t px[3] = {5, 5, 5};
    gfx_write_mono32(px, 3, 1, 3, c.format, map);
    EXPECT_EQ(px[0], c.white) << c.format;
    EXPECT_EQ(px[1], 0u);
    EXPECT_EQ(px[2], c.white);
  }
  uint16_t px16[3] = {5, 5, 5};
  gfx_write_mono16(px16, 3, 1, 3, PIXFMT_RGB555, map);
  EXPECT_EQ(px16[0], 0xFFFF);
  EXPECT_EQ(px16[1], 0);
}

TEST(ColourKernels, TintMovesByArithmeticShift) {
  uint32_t px[2] = {0x00000000, 0x00FFFFFF};
  gfx_tint_rect32({px, 0, 0, 1, 1, 0x00FFFFFF, 128, 2, PIXFMT_ARGB32});
  gfx_tint_rect32({px, 1, 0, 1, 1, 0x00000000, 128, 2, PIXFMT_ARGB32});
  EXPECT_EQ(px[0], 0x007F7F7Fu);
  EXPECT_EQ(px[1], 0x007F7F7Fu);
  // 16-bit: R and B in 5 bits (0 -> 31 at 128 is 15), G as 8 bits (0 -> 252 is 126, top six bits 31).
  uint16_t p16 = 0;
  gfx_tint_rect16({&p16, 0, 0, 1, 1, 0xFFFF, 128, 1, PIXFMT_RGB565});
  EXPECT_EQ(p16, static_cast<uint16_t>(15 << 11 | 31 << 5 | 15));
  // Other 32-bit formats convert: in RGBA32 red is the top byte (0 towards
  // 255 at 254 is 253).
  uint32_t rgba = 0;
  gfx_tint_rect32({&rgba, 0, 0, 1, 1, 0x00FF0000, 255 - 1, 1, PIXFMT_RGBA32});
  EXPECT_EQ(rgba, 0xFD000000u);
}

TEST(ColourKernels, GreyAndInversion) {
  Kernel32 grey = [](uint32_t *p, int w, int h, int pitch, int f) { gfx_gray32(p, w, h, pitch, f, false); };
  Kernel32 two = [](uint32_t *p, int w, int h, int pitch, int f) { gfx_gray32(p, w, h, pitch, f, true); };
  EXPECT_EQ(run32(grey, 0x00FF0000), grey32(76));
  EXPECT_EQ(run32(two, grey32(128)), 0u);
  EXPECT_EQ(run32(two, grey32(129)), 0x00FFFFFFu);
  uint32_t p = 0x00123456;
  gfx_invert32(&p, 1, 1, 1);
  EXPECT_EQ(p, 0xFFEDCBA9u);
  uint16_t q = 0x1234;
  gfx_invert16(&q, 1, 1, 1);
  EXPECT_EQ(q, 0xEDCB);
}

}  // namespace
