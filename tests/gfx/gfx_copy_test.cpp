// Copies, fills, mask colouring, palette drawing and alpha extraction.
#include "gfx/kernels/gfx_copy.h"
#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint32_t> numbered_pixels(int count) {
  std::vector<uint32_t> v(count);
  for (int i = 0; i < count; ++i) v[i] = 0x1000u + i;
  return v;
}

TEST(GfxCopy, RectangleCopyTouchesOnlyTheRectangle) {
  // 6 x 4 source and destination, copy (1, 1, 3, 2) to (2, 0).
  std::vector<uint32_t> src = numbered_pixels(24), dst(24, 0);
  gfx_copy_rect32(src.data(), 1, 1, dst.data(), 2, 0, 3, 2, 6, 6);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      bool in = y < 2 && x >= 2 && x < 5;
      EXPECT_EQ(dst[y * 6 + x], in ? src[(y + 1) * 6 + (x - 1)] : 0u) << x << "," << y;
    }
  }
  std::vector<uint16_t> src16(8, 0xABCD), dst16(8, 0);
  gfx_copy_rect16(src16.data(), 0, 0, dst16.data(), 1, 1, 2, 1, 4, 4);
  EXPECT_EQ(dst16, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0xABCD, 0xABCD, 0}));
  gfx_copy_rect16(src16.data(), 0, 0, dst16.data(), 0, 0, 0, 5, 4, 4);  // width 0: nothing
  gfx_copy_rect16(src16.data(), 0, 0, dst16.data(), 0, 0, -3, 1, 4, 4);
  EXPECT_EQ(dst16[0], 0);
}

TEST(GfxCopy, MaskedCopyFollowsTheSourceMask) {
  std::vector<uint32_t> src = numbered_pixels(16 * 2), dst(16 * 2, 0);
  std::vector<uint8_t> mask(2 * 2, 0);
  gfx_copy_masked32(src.data(), 0, 0, dst.data(), 0, 0, 16, 2, 16, 16, mask.data(), 2);
  EXPECT_EQ(dst, std::vector<uint32_t>(32, 0));  // an all-clear mask copies nothing
  mask[0] = 0x80;
  gfx_copy_masked32(src.data(), 0, 0, dst.data(), 0, 0, 16, 2, 16, 16, mask.data(), 2);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(dst[i], i == 0 ? src[0] : 0u) << i;
  // The mask is indexed at the source position: source (9, 1) is bit 6 of
  // byte 1 of row 1.
  std::fill(dst.begin(), dst.end(), 0);
  mask = {0, 0, 0, 0x40};
  gfx_copy_masked32(src.data(), 8, 1, dst.data(), 0, 0, 4, 1, 16, 16, mask.data(), 2);
  EXPECT_EQ(dst[0], 0u);
  EXPECT_EQ(dst[1], src[16 + 9]);
  EXPECT_EQ(dst[2], 0u);
  std::vector<uint16_t> src16(8, 0x1234), dst16(8, 0);
  const uint8_t mask16[] = {0xA0};
  gfx_copy_masked16(src16.data(), 0, 0, dst16.data(), 0, 0, 4, 1, 8, 8, mask16, 1);
  EXPECT_EQ(dst16, (std::vector<uint16_t>{0x1234, 0, 0x1234, 0, 0, 0, 0, 0}));
}

// Every start column within a mask byte and widths across several bytes,
// over masks of whole, empty and mixed bytes, against the per-pixel rule.
TEST(GfxCopy, MaskedCopyAgreesWithThePerPixelRuleAtEveryOffset) {
  constexpr int kPitch = 48;
  const std::vector<uint32_t> src = numbered_pixels(kPitch * 2);
  const std::vector<uint8_t> mask{0xFF, 0x00, 0xA5, 0x3C, 0xFF, 0x81, 0x00, 0x7E,
                                  0x12, 0xFF, 0xFF, 0x00, 0xC3, 0x5A, 0x0F, 0xF0};
  for (int sx = 0; sx < 9; ++sx) {
    for (int width = 0; width <= 36; ++width) {
      std::vector<uint32_t> dst32(kPitch * 2, 7);
      std::vector<uint16_t> src16(src.begin(), src.end()), dst16(kPitch * 2, 7);
      gfx_copy_masked32(src.data(), sx, 1, dst32.data(), 3, 0, width, 1, kPitch, kPitch, mask.data(), 8);
      gfx_copy_masked16(src16.data(), sx, 1, dst16.data(), 3, 0, width, 1, kPitch, kPitch, mask.data(), 8);
      for (int x = 0; x < kPitch; ++x) {
        const bool copied = x >= 3 && x < 3 + width && gfx_mask_bit(mask.data() + 8, sx + x - 3);
        const uint32_t want = copied ? src[kPitch + sx + x - 3] : 7u;
        ASSERT_EQ(dst32[x], want) << sx << " " << width << " " << x;
        ASSERT_EQ(dst16[x], static_cast<uint16_t>(want)) << sx << " " << width << " " << x;
      }
    }
  }
}

// Each vector build the processor runs, over rows long enough for several
// of its turns, at every start column within a mask byte: the destination
// holds the source exactly where the mask bit is set and its own pixel
// elsewhere, whatever the mask bytes (whole, empty, mixed at random).
TEST(GfxCopy, EachMaskedCopyBuildAgreesWithThePerPixelRule) {
  constexpr int kPitch = 80, kRows = 3;
  const std::vector<uint32_t> src = numbered_pixels(kPitch * kRows);
  std::vector<uint8_t> mask(10 * kRows);
  uint32_t seed = 12345;
  for (size_t i = 0; i < mask.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    mask[i] = i % 7 == 0 ? 0xFF : i % 5 == 0 ? 0 : static_cast<uint8_t>(seed >> 24);
  }
  for (int level : {0, 2}) {
    if (!qv_vector_level_usable(level)) continue;
    for (int sx = 0; sx < 9; ++sx)
      for (int width : {0, 7, 16, 17, 33, 48, 64, 71}) {
        std::vector<uint32_t> dst(kPitch * kRows, 7);
        gfx_copy_masked32_build(src.data(), sx, 0, dst.data(), 1, 0, width, kRows, kPitch, kPitch, mask.data(), 10,
                                level);
        for (int y = 0; y < kRows; ++y)
          for (int x = 0; x < kPitch; ++x) {
            const int u = sx + x - 1;
            const bool copied = x >= 1 && x < 1 + width && gfx_mask_bit(mask.data() + 10 * y, u);
            ASSERT_EQ(dst[y * kPitch + x], copied ? src[y * kPitch + u] : 7u)
                << "level " << level << " sx " << sx << " width " << width << " at " << x << "," << y;
          }
      }
  }
}

// The copy with a masked copy over it in one pass, each build the
// processor runs, against the two passes' per-pixel rule: the source where
// its mask bit is set, else the pixel below; the runs beside the masked
// part from below; nothing outside the rectangle touched. Rows of whole
// 32-column turns (a sprite 32, 64 or 96 pixels wide) and rows with
// shorter turns and a rest, at every start column within a mask byte, over
// whole, empty and mixed mask bytes, beside runs short and long.
TEST(GfxCopy, EachCopyOverBuildAgreesWithTheTwoPasses) {
  constexpr int kPitch = 160, kRows = 3, kMaskBytes = 20;
  const std::vector<uint32_t> src = numbered_pixels(kPitch * kRows);
  std::vector<uint32_t> under(kPitch * kRows);
  for (int i = 0; i < kPitch * kRows; ++i) under[i] = 0x900000u + i;
  std::vector<uint8_t> mask(kMaskBytes * kRows);
  uint32_t seed = 777;
  for (size_t i = 0; i < mask.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    mask[i] = i % 7 == 0 ? 0xFF : i % 5 == 0 ? 0 : static_cast<uint8_t>(seed >> 24);
  }
  for (int level : {0, 1, 2}) {
    if (!qv_vector_level_usable(level)) continue;
    for (int sx = 0; sx < 9; ++sx)
      for (int width : {0, 1, 7, 16, 17, 32, 33, 64, 71, 96, 130})
        for (int side : {0, 1, 3, 17}) {
          qvCopyOverJob job{};
          job.src = src.data();
          job.sx = sx;
          job.sy = 0;
          job.src_pitch = kPitch;
          job.mask = mask.data();
          job.mask_row_bytes = kMaskBytes;
          job.under = under.data();
          job.ux = job.dx = side + 1;
          job.uy = job.dy = 0;
          job.under_pitch = job.dst_pitch = kPitch;
          job.width = width;
          job.height = kRows;
          job.left = side;
          job.right = side / 2;
          std::vector<uint32_t> dst(kPitch * kRows, 7);
          job.dst = dst.data();
          gfx_copy_over_masked32_build(job, level);
          for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kPitch; ++x) {
              const int u = sx + x - job.dx;
              const bool inside = x >= job.dx && x < job.dx + width;
              const bool beside =
                  width > 0 && ((x >= 1 && x < job.dx) || (x >= job.dx + width && x < job.dx + width + job.right));
              const size_t at = static_cast<size_t>(y) * kPitch + x;
              const uint32_t want = inside && gfx_mask_bit(mask.data() + kMaskBytes * y, u) ? src[y * kPitch + u]
                                    : inside || beside                                      ? under[at]
                                                                                            : 7u;
              ASSERT_EQ(dst[at], want) << "level " << level << " sx " << sx << " width " << width << " side " << side
                                       << " at " << x << "," << y;
            }
        }
  }
}

TEST(GfxCopy, FillAndMaskColouring) {
  std::vector<uint32_t> pixels(12, 0);
  gfx_fill_rect32(pixels.data(), 4, 1, 1, 2, 2, 0xCAFEF00D);
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0xCAFEF00D, 0xCAFEF00D, 0, 0, 0xCAFEF00D, 0xCAFEF00D, 0}));
  std::vector<uint16_t> pixels16(4, 0);
  gfx_fill_rect16(pixels16.data(), 2, 0, 1, 2, 1, 0xF800);
  EXPECT_EQ(pixels16, (std::vector<uint16_t>{0, 0, 0xF800, 0xF800}));

  // A glyph: mask x 3 of rows 1 and 2; the colour lands where bits are set.
  const uint8_t glyph[] = {0x00, 0x18, 0x10};  // row 1 bits 3,4; row 2 bit 3
  std::vector<uint32_t> dst(2 * 2, 0);
  gfx_draw_mask_color32(glyph, dst.data(), 3, 1, 0, 0, 2, 2, 1, 2, 0xFF);
  EXPECT_EQ(dst, (std::vector<uint32_t>{0xFF, 0xFF, 0xFF, 0}));
  std::vector<uint16_t> dst16(2 * 2, 0);
  gfx_draw_mask_color16(glyph, dst16.data(), 3, 1, 0, 0, 2, 2, 1, 2, 0x1F);
  EXPECT_EQ(dst16, (std::vector<uint16_t>{0x1F, 0x1F, 0x1F, 0}));
}

// A 4 x 2 pen picture: pen 0 (transparent) at alternate places.
struct PaletteFixture {
  uint8_t pens[8] = {0, 1, 2, 0, 3, 0, 0, 4};
  uint32_t palette[256];
  PaletteFixture() {
    for (int i = 0; i < 256; ++i) palette[i] = 0x80000000u | static_cast<uint32_t>(i) * 0x010101u;
  }
  qvPaletteJob job(void *pixels, int format) {
    qvPaletteJob j{};
    j.pens = pens;
    j.pixels = pixels;
    j.width = 4;
    j.height = 2;
    j.pitch = 4;
    j.pen_row_bytes = 4;
    j.transparent_pen = 0;
    j.format = format;
    j.palette = palette;
    return j;
  }
};

TEST(GfxPalette, MaskOutputStaysClearExactlyAtTheTransparentPen) {
  PaletteFixture f;
  std::vector<uint32_t> pixels(8, 0xDEADBEEF);
  uint8_t mask[2] = {0, 0};
  qvPaletteJob job = f.job(pixels.data(), PIXFMT_ARGB32);
  job.mask_out = mask;
  job.mask_out_row_bytes = 1;
  gfx_palette_to_rgb32(job);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], f.palette[f.pens[i]]) << i;  // pen 0 gets entry 0 too
  EXPECT_EQ(mask[0], 0x60);                                                     // pens 0 1 2 0
  EXPECT_EQ(mask[1], 0x90);                                                     // pens 3 0 0 4
}

TEST(GfxPalette, AlphaOutputClipMaskAndPlainDrawing) {
  PaletteFixture f;
  // Alpha output: 255 for every pen but the transparent one, others untouched.
  std::vector<uint16_t> pixels16(8, 0);
  uint8_t alpha[8] = {};
  qvPaletteJob job = f.job(pixels16.data(), PIXFMT_RGB565);
  job.alpha_out = alpha;
  job.alpha_out_pitch = 4;
  gfx_palette_to_rgb16(job);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(alpha[i], f.pens[i] == 0 ? 0 : 255) << i;
    EXPECT_EQ(pixels16[i], gfx_argb_to_pixel(f.palette[f.pens[i]], PIXFMT_RGB565, false)) << i;
  }
  // Clip mask with a bit offset of 2: row 0 uses bits 2-5 of 0x3C (all set),
  // row 1 bits 2-5 of 0x20 (only column 0); the transparent pen never drawn.
  std::vector<uint32_t> pixels(8, 7);
  const uint8_t clip[2] = {0x3C, 0x20};
  job = f.job(pixels.data(), PIXFMT_BGRA32);
  job.clip_mask = clip;
  job.clip_bit_offset = 2;
  job.clip_row_bytes = 1;
  gfx_palette_to_rgb32(job);
  const uint32_t e = gfx_argb_from_internal32(PIXFMT_BGRA32, f.palette[1]);
  EXPECT_EQ(pixels[1], e);
  EXPECT_EQ(pixels[0], 7u);
  EXPECT_EQ(pixels[4], gfx_argb_from_internal32(PIXFMT_BGRA32, f.palette[3]));
  EXPECT_EQ(pixels[7], 7u);
  // Plain: the transparent pen is left alone; -1 matches no pen.
  std::fill(pixels.begin(), pixels.end(), 7);
  job = f.job(pixels.data(), PIXFMT_ARGB32);
  gfx_palette_to_rgb32(job);
  EXPECT_EQ(pixels[0], 7u);
  EXPECT_EQ(pixels[1], f.palette[1]);  // format 10 keeps the entry's top byte
  job.transparent_pen = -1;
  gfx_palette_to_rgb32(job);
  EXPECT_EQ(pixels[0], f.palette[0]);
}

TEST(GfxCopy, AlphaBytesFromArgb) {
  const uint32_t argb[6] = {0x01000000, 0x02FFFFFF, 0xFF000000, 0x10000000, 0x20000000, 0x30000000};
  uint8_t alpha[4] = {9, 9, 9, 9};
  gfx_copy_argb_alpha_bytes(argb, 2, 2, 3, alpha, 2);
  EXPECT_EQ(alpha[0], 0x01);
  EXPECT_EQ(alpha[1], 0x02);
  EXPECT_EQ(alpha[2], 0x10);
  EXPECT_EQ(alpha[3], 0x20);
}

}  // namespace
