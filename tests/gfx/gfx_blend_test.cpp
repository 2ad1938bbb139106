// Alpha kernels (kinds 0-2) and coverage kernels (modes 0-4), against
// references written from the channel formulas.
#include "gfx/kernels/gfx_blend.h"
#include "gfx/store/gfx_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// d + (s - d) x a / 256 rounded toward minus infinity.
int ref_mix(int d, int s, int a) { return d + static_cast<int>(std::floor((s - d) * a / 256.0)); }

// Pitches count pixels and equal the width, so rows have no padding. Fields not set here stay
// zero: a caller testing kind 2 must add the destination alpha plane, and one passing a null src
// must set colour.
qvBlendJob job_for(const void *src, void *dst, const uint8_t *alpha, int width, int height, int format) {
  qvBlendJob job{};
  job.src = src;
  job.src_pitch = width;
  job.dst = dst;
  job.dst_pitch = width;
  job.width = width;
  job.height = height;
  job.alpha = alpha;
  job.alpha_pitch = width;
  job.format = format;
  return job;
}

TEST(GfxBlend, KindZeroHalfWayBothWays) {
  const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
  const uint8_t a = 128;
  uint32_t dst = black;
  gfx_blend_alpha32(job_for(&white, &dst, &a, 1, 1, PIXFMT_ARGB32));
  EXPECT_EQ(dst, 0x007F7F7Fu);  // 255 x 128 >> 8, alpha byte 0
  dst = white;
  gfx_blend_alpha32(job_for(&black, &dst, &a, 1, 1, PIXFMT_ARGB32));
  EXPECT_EQ(dst, 0x007F7F7Fu);  // -255 x 128 >> 8 floors to -128
  // The same through the kind table, 16 bits.
  const uint16_t white16 = 0xFFFF, black16 = 0;
  uint16_t dst16 = black16;
  gfx_blend_kernels16[0](job_for(&white16, &dst16, &a, 1, 1, PIXFMT_RGB565));
  // White in 565 expands to 248, 252, 248. Halving gives 124, 126, 124, and packing back to 5, 6
  // and 5 bits leaves 120, 124, 120, which is 0x787C78.
  EXPECT_EQ(gfx_pixel_to_argb(dst16, PIXFMT_RGB565, false), 0x787C78u);  // 248/252 x 128 >> 8, truncated
  EXPECT_EQ(gfx_blend_kernels32[0], &gfx_blend_alpha32);
  EXPECT_EQ(gfx_blend_kernels32[1], &gfx_copy_where_alpha32);
  EXPECT_EQ(gfx_blend_kernels32[2], &gfx_composite_alpha32);
  EXPECT_EQ(gfx_blend_kernels16[2], &gfx_composite_alpha16);
}

// Destination (d, 255 - d, d ^ 0x5A), source (s, 255 - s, s ^ 0xA5): every
// (a, d, s) in one pass per a.
void sweep_kind0(int format) {
  const bool wide = format == PIXFMT_ARGB32;
  const int n = 256 * 256;
  std::vector<uint32_t> src32(n), dst32(n), start32(n);
  std::vector<uint16_t> src16(n), dst16(n), start16(n);
  for (int i = 0; i < n; ++i) {
    // The high byte of i is the destination value and the low byte the source value, so 65536
    // pixels hold every pair once.
    const uint32_t d = i >> 8, s = i & 0xFF;
    // Green runs opposite to red, so whenever one channel rises the other falls, and both signs of
    // the floored shift are tested in each pass. The top bytes 0x77 and 0x99 differ to show which
    // word was kept or copied whole.
    const uint32_t dc = 0x77000000u | d << 16 | (255 - d) << 8 | (d ^ 0x5A);
    const uint32_t sc = 0x99000000u | s << 16 | (255 - s) << 8 | (s ^ 0xA5);
    start32[i] = dc, src32[i] = sc;
    start16[i] = static_cast<uint16_t>(gfx_argb_to_pixel(dc, format, false));
    src16[i] = static_cast<uint16_t>(gfx_argb_to_pixel(sc, format, false));
  }
  std::vector<uint8_t> alpha(n);
  for (int a = 0; a < 256; ++a) {
    std::fill(alpha.begin(), alpha.end(), static_cast<uint8_t>(a));
    // The kernel writes over its destination, so each alpha has to start from the original picture
    // again.
    dst32 = start32, dst16 = start16;
    if (wide) {
      gfx_blend_alpha32(job_for(src32.data(), dst32.data(), alpha.data(), 256, 256, format));
    } else {
      gfx_blend_alpha16(job_for(src16.data(), dst16.data(), alpha.data(), 256, 256, format));
    }
    for (int i = 0; i < n; ++i) {
      uint32_t want;
      // For 16 bits the reference starts from the packed pixel expanded again, since that reduced
      // value is what the kernel sees.
      const uint32_t d = wide ? start32[i] : gfx_pixel_to_argb(start16[i], format, false);
      const uint32_t s = wide ? src32[i] : gfx_pixel_to_argb(src16[i], format, false);
      // The ends bypass the formula: 0 leaves the destination word as it was and 255 copies the
      // source word, top byte included. The formula at 255 would stop short, as 0 towards 255
      // gives 254.
      if (a == 0 || a == 255) {
        want = wide ? (a == 0 ? start32[i] : src32[i]) : (a == 0 ? start16[i] : src16[i]);
      } else {
        uint32_t mixed = 0;
        for (int shift : {16, 8, 0}) {
          mixed |= static_cast<uint32_t>(ref_mix((d >> shift) & 0xFF, (s >> shift) & 0xFF, a)) << shift;
        }
        // The mixed 32-bit word has a zero top byte; the 16-bit one is mixed at 8 bits a channel
        // and only then packed.
        want = wide ? mixed : gfx_argb_to_pixel(mixed, format, false);
      }
      const uint32_t got = wide ? dst32[i] : dst16[i];
      ASSERT_EQ(got, want) << "a " << a << " d " << (i >> 8) << " s " << (i & 0xFF);
    }
  }
}

TEST(GfxBlend, KindZeroSweepArgb32) { sweep_kind0(PIXFMT_ARGB32); }
TEST(GfxBlend, KindZeroSweepRgb565) { sweep_kind0(PIXFMT_RGB565); }

TEST(GfxBlend, KindZeroConvertsOtherFormats) {
  const uint8_t a = 128;
  const uint32_t src = gfx_argb_to_pixel(0xFFFFFF, PIXFMT_BGRA32, false);
  uint32_t dst = gfx_argb_to_pixel(0x000000, PIXFMT_BGRA32, false);
  gfx_blend_alpha32(job_for(&src, &dst, &a, 1, 1, PIXFMT_BGRA32));
  // In this format the alpha byte is the lowest, so the cleared byte shows up at the end of the
  // word.
  EXPECT_EQ(dst, 0x7F7F7F00u);
  const uint16_t src16 = static_cast<uint16_t>(gfx_argb_to_pixel(0xFF0000, PIXFMT_BGR555_SWAPPED, false));
  uint16_t dst16 = 0;
  gfx_blend_alpha16(job_for(&src16, &dst16, &a, 1, 1, PIXFMT_BGR555_SWAPPED));
  // Red 0xFF packs to 5 bits and expands to 248; half is 124, which packs back to 120 = 0x78.
  EXPECT_EQ(gfx_pixel_to_argb(dst16, PIXFMT_BGR555_SWAPPED, false), 0x780000u);
}

TEST(GfxBlend, CopyWhereAlphaWithSourceOrColour) {
  const uint32_t src[3] = {1, 2, 3};
  const uint8_t alpha[3] = {0, 1, 255};
  uint32_t dst[3] = {9, 9, 9};
  gfx_copy_where_alpha32(job_for(src, dst, alpha, 3, 1, PIXFMT_ARGB32));
  // Alpha is only a test for nonzero here: 1 copies the source as fully as 255, with no blending.
  EXPECT_EQ(std::vector<uint32_t>(dst, dst + 3), (std::vector<uint32_t>{9, 2, 3}));
  uint16_t dst16[3] = {9, 9, 9};
  qvBlendJob job = job_for(nullptr, dst16, alpha, 3, 1, PIXFMT_RGB565);
  // With a null source this word is written as it stands, so it must already be in the
  // destination's pixel format.
  job.colour = 0x1234;
  gfx_copy_where_alpha16(job);
  EXPECT_EQ(std::vector<uint16_t>(dst16, dst16 + 3), (std::vector<uint16_t>{9, 0x1234, 0x1234}));
}

// Kind 2 reference from its four steps.
uint32_t ref_composite(uint32_t dst, uint32_t src, int a, int d, int limit_rb, int limit_g) {
  // wd is the share of the destination that shows through, ao the combined alpha. For d = 200 and
  // a = 100, wd = (31000 + 127) / 255 = 122 and ao = (31000 + 25500 + 127) / 255 = 222. Callers
  // must keep a above 0, because a = 0 with d = 0 makes ao 0 and the last step divides by it.
  const int wd = (d * (255 - a) + 127) / 255;
  const int ao = std::min(255, (d * (255 - a) + a * 255 + 127) / 255);
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int dc = (dst >> shift) & 0xFF, sc = (src >> shift) & 0xFF;
    const int limit = shift == 8 ? limit_g : limit_rb;
    // The +127 rounds a division by 255 but is too much for a small ao, so the quotient can pass
    // the largest channel value. The limit keeps it from spilling into the next channel.
    out |= static_cast<uint32_t>(std::min(limit, (wd * dc + a * sc + 127) / ao)) << shift;
  }
  return out;
}

void sweep_kind2(int format) {
  const bool wide = format == PIXFMT_ARGB32;
  // Only a few colour pairs, because each one runs through all 65536 combinations of source and
  // destination alpha. They include black on white both ways and equal colours.
  const uint32_t channels[][2] = {{0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000}, {0x123456, 0xFEDCBA},
                                  {0x808080, 0x7F7F7F}, {0xF8FCF8, 0xF8FCF8}, {0x0A0B0C, 0x32FF01}};
  const int n = 256 * 256;
  std::vector<uint8_t> alpha(n), dst_alpha(n);
  // Source alpha changes by row and destination alpha by column.
  for (int i = 0; i < n; ++i) alpha[i] = static_cast<uint8_t>(i >> 8), dst_alpha[i] = static_cast<uint8_t>(i);
  for (const auto &pair : channels) {
    const uint32_t dpix = gfx_argb_to_pixel(0x55000000u | pair[0], format, true);
    const uint32_t spix = gfx_argb_to_pixel(0x66000000u | pair[1], format, true);
    std::vector<uint32_t> src32(n, spix), dst32(n, dpix);
    std::vector<uint16_t> src16(n, static_cast<uint16_t>(spix)), dst16(n, static_cast<uint16_t>(dpix));
    qvBlendJob job = wide ? job_for(src32.data(), dst32.data(), alpha.data(), 256, 256, format)
                          : job_for(src16.data(), dst16.data(), alpha.data(), 256, 256, format);
    // The plane is filled once for all pairs and read after each run as the old destination alpha,
    // so the comparison relies on the kernel leaving it unchanged.
    job.dst_alpha = dst_alpha.data();
    job.dst_alpha_pitch = 256;
    if (wide) {
      gfx_composite_alpha32(job);
    } else {
      gfx_composite_alpha16(job);
    }
    // Expands the packed pixels rather than reusing pair, so the 16-bit reference works on the
    // reduced channels.
    const uint32_t d8 = gfx_pixel_to_argb(dpix, format, false), s8 = gfx_pixel_to_argb(spix, format, false);
    for (int i = 0; i < n; ++i) {
      const int a = alpha[i], d = dst_alpha[i];
      // At 0 and 255 the expected result is the untouched word or the source word, whatever the
      // destination alpha is.
      uint32_t want = a == 0 ? dpix : a == 255 ? spix : 0;
      if (a != 0 && a != 255) {
        // 248 and 252 are the largest values that 5-bit and 6-bit channels expand to.
        want = ref_composite(d8, s8, a, d, wide ? 255 : 248, wide ? 255 : 252);
        if (!wide) want = gfx_argb_to_pixel(want, format, false);
      }
      ASSERT_EQ(wide ? dst32[i] : dst16[i], want) << "a " << a << " d " << d << std::hex << " pair " << pair[0];
    }
  }
}

TEST(GfxBlend, KindTwoSweepArgb32) { sweep_kind2(PIXFMT_ARGB32); }
TEST(GfxBlend, KindTwoSweepRgb565) { sweep_kind2(PIXFMT_RGB565); }

TEST(GfxBlend, KindTwoOverClearDestinationAddsOne) {
  const uint32_t src = 0x323232;  // 50 per channel
  uint32_t dst = 0x00C0C0C0;
  const uint8_t a = 100, d = 0;
  // With d = 0 the destination has no share and ao equals a = 100. The rounding term 127 divided
  // by 100 then adds a full step, which lifts 50 to 51 and 0 to 1.
  qvBlendJob job = job_for(&src, &dst, &a, 1, 1, PIXFMT_ARGB32);
  job.dst_alpha = &d;
  job.dst_alpha_pitch = 1;
  gfx_composite_alpha32(job);
  EXPECT_EQ(dst, 0x333333u);  // (100 x 50 + 127) / 100 = 51
  // Without a source the constant colour composites.
  dst = 0x00C0C0C0;
  job.src = nullptr;
  job.colour = 0xFF0000;
  gfx_composite_alpha32(job);
  EXPECT_EQ(dst, 0xFF0101u);  // red (100 x 255 + 127) / 100 limited to 255; 0 becomes 1
}

// One row without padding. Intensity, the destination alpha plane, the 16-bit words and the second
// source stay zero, so tests of modes that need them must set them afterwards.
qvCoverageJob coverage_job(const uint8_t *cover, void *dst, int width, int format, uint32_t colour, int mode) {
  qvCoverageJob job{};
  job.coverage = cover;
  job.coverage_pitch = width;
  job.dst = dst;
  job.dst_pitch = width;
  job.width = width;
  job.height = 1;
  job.format = format;
  job.colour = colour;
  job.mode = mode;
  return job;
}

TEST(GfxCoverage, HardEightBitAndSixBit) {
  const uint8_t cover[4] = {0, 1, 128, 255};
  uint32_t dst[4] = {0, 0, 0, 0};
  // Hard mode writes the whole colour word for any nonzero coverage.
  gfx_coverage_color32(coverage_job(cover, dst, 4, PIXFMT_ARGB32, 0xFFFFFFFF, COVERAGE_HARD));
  EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), (std::vector<uint32_t>{0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  std::fill(dst, dst + 4, 0);
  gfx_coverage_color32(coverage_job(cover, dst, 4, PIXFMT_ARGB32, 0xFFFFFFFF, COVERAGE_8BIT));
  // Coverage 1 gives 255 x 1 >> 8 = 0 and leaves black. Coverage 255 copies the colour word with
  // its top byte, while a blended pixel gets a zero top byte.
  EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), (std::vector<uint32_t>{0, 0, 0x7F7F7F, 0xFFFFFFFF}));
  const uint8_t six[4] = {0, 32, 64, 65};
  std::fill(dst, dst + 4, 0);
  gfx_coverage_color32(coverage_job(six, dst, 4, PIXFMT_ARGB32, 0xFFFFFF, COVERAGE_6BIT));
  // 32 x 4 = 128 blends, 64 copies, 65 x 4 keeps its low byte 4.
  EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), (std::vector<uint32_t>{0, 0x7F7F7F, 0xFFFFFF, 0x030303}));
  uint16_t dst16[4] = {0, 0, 0, 0};
  gfx_coverage_color16(coverage_job(six, dst16, 4, PIXFMT_RGB565, 0xFFFF, COVERAGE_6BIT));
  // White expands to 248, 252, 248, and half of that is 124, 126, 124 = 0x7C7E7C before packing.
  EXPECT_EQ(dst16[1], gfx_argb_to_pixel(0x7C7E7C, PIXFMT_RGB565, false));
  EXPECT_EQ(dst16[2], 0xFFFF);
}

TEST(GfxCoverage, DestinationAlphaModes) {
  // Mode 2: clear destination alpha takes the colour and I x c / 255.
  const uint8_t cover[3] = {255, 100, 128};
  uint32_t dst[3] = {0x112233, 0x000000, 0x000000};
  uint8_t alpha[3] = {0, 0, 200};
  qvCoverageJob job = coverage_job(cover, dst, 3, PIXFMT_ARGB32, 0xFFFFFF, COVERAGE_DEST_ALPHA);
  job.intensity = 255;
  job.dst_alpha = alpha;
  job.dst_alpha_pitch = 3;
  gfx_coverage_color32(job);
  EXPECT_EQ(dst[0], 0xFFFFFFu);
  EXPECT_EQ(alpha[0], 255);
  // At a clear destination alpha the colour is stored unblended even at coverage 100; the partial
  // coverage goes into the alpha instead, 255 x 100 / 255 = 100.
  EXPECT_EQ(dst[1], 0xFFFFFFu);
  EXPECT_EQ(alpha[1], 100);
  // Set alpha: the pixel blends by c and alpha becomes I x (d + (c - d) x c >> 8) / 255.
  EXPECT_EQ(dst[2], 0x7F7F7Fu);
  EXPECT_EQ(alpha[2], 200 + ((128 - 200) * 128 >> 8));  // 164 (flooring: -36)
  // Mode 3: the whole word enters at a clear alpha (a word above 255
  // saturates the byte), its low byte weighs the blend at a set alpha.
  const uint8_t unused[3] = {0, 0, 0};
  const uint16_t words[3] = {0x0100, 0x0100, 0x0080};
  uint32_t dst3[3] = {0, 0, 0};
  uint8_t alpha3[3] = {0, 50, 50};
  job = coverage_job(unused, dst3, 3, PIXFMT_ARGB32, 0xFFFFFF, COVERAGE_ARRAY16);
  job.intensity = 128;
  job.words = words;
  job.words_pitch = 3;
  job.dst_alpha = alpha3;
  job.dst_alpha_pitch = 3;
  gfx_coverage_color32(job);
  EXPECT_EQ(dst3[0], 0xFFFFFFu);
  EXPECT_EQ(alpha3[0], 128);             // 128 x 256 / 255
  EXPECT_EQ(dst3[1], 0u);                // low byte 0: no blend
  EXPECT_EQ(alpha3[1], 128 * 50 / 255);  // 25
  EXPECT_EQ(dst3[2], 0x7F7F7Fu);         // weight 128
  // 78 is 128 - 50, and 78 x 128 >> 8 = 39, so the alpha is 128 x 89 / 255 = 44.
  EXPECT_EQ(alpha3[2], 128 * (50 + (78 * 128 >> 8)) / 255);
}

TEST(GfxCoverage, SecondSourceReplacesTheColour) {
  const uint8_t cover[2] = {255, 128};
  // The second source supplies the colour pixel by pixel, so 0xF800 must not show up in either
  // result. Full coverage copies 0x1234 unchanged, and 128 blends 0xFFFF half way over black.
  const uint16_t second[2] = {0x1234, 0xFFFF};
  uint16_t dst[2] = {0, 0};
  qvCoverageJob job = coverage_job(cover, dst, 2, PIXFMT_RGB565, 0xF800, COVERAGE_8BIT);
  job.second = second;
  job.second_pitch = 2;
  gfx_coverage_color16(job);
  EXPECT_EQ(dst[0], 0x1234);
  EXPECT_EQ(dst[1], gfx_argb_to_pixel(0x7C7E7C, PIXFMT_RGB565, false));
}

}  // namespace
