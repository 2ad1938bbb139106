// Pixel formats: colour to pixel and back, the per-pixel converters, the
// ARGB writer and the RGB reader.
#include "gfx/store/gfx_formats.h"
#include "gfx/kernels/gfx_copy.h"
#include "gfx/store/mask_spans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

// Pins colour conversion to literal expected words, so a shift or mask that moves in one format
// shows up as one failing case. Single colours go through gfx_argb_to_pixel and back through
// gfx_pixel_to_argb, first against tables and then as a round trip. The later tests cover the
// converters to and from the internal layouts, then the rectangle writer and reader, whose alpha
// handling differs by format. The last test checks mask spans against a bit-by-bit model. The
// tests share no state and can run in any order.
struct ToPixelCase {
  uint32_t colour;
  int format;
  // When false, the alpha byte comes out as 0: 0x80112233 in PIXFMT_ARGB32 gives 0x00112233, and
  // 0x80112233 when true.
  bool keep_alpha;
  uint32_t pixel;
};

TEST(GfxFormats, ColourToPixel) {
  // The first case traces the 565 packing: 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, so 2
  // << 11 | 13 << 5 | 10 = 0x11AA. The swapped formats exchange the two bytes afterwards, turning
  // 0x7C00 into 0x007C. Plane, mask and unknown ids yield 0.
  const ToPixelCase cases[] = {
      {0x123456, PIXFMT_RGB565, false, 0x11AA},
      {0x80112233, PIXFMT_ARGB32, false, 0x00112233},
      {0x80112233, PIXFMT_ARGB32, true, 0x80112233},
      {0xFF0000, PIXFMT_RGB555, false, 0x7C00},
      {0xFF0000, PIXFMT_BGR555, false, 0x001F},
      {0xFF0000, PIXFMT_RGB555_SWAPPED, false, 0x007C},
      {0xFF0000, PIXFMT_BGR555_SWAPPED, false, 0x1F00},
      {0xFF0000, PIXFMT_RGB565, false, 0xF800},
      {0xFF0000, PIXFMT_BGR565, false, 0x001F},
      {0xFF0000, PIXFMT_RGB565_SWAPPED, false, 0x00F8},
      {0x00FF00, PIXFMT_RGB555, false, 0x03E0},
      {0x00FF00, PIXFMT_RGB565, false, 0x07E0},
      {0x112233, PIXFMT_RGB24, false, 0x112233},
      {0x112233, PIXFMT_BGR24, false, 0x332211},
      {0x80112233, PIXFMT_BGRA32, false, 0x33221100},
      {0x80112233, PIXFMT_BGRA32, true, 0x33221180},
      {0x80112233, PIXFMT_RGBA32, true, 0x11223380},
      {0x80112233, PIXFMT_ABGR32, false, 0x00332211},
      {0x80112233, PIXFMT_ABGR32, true, 0x80332211},
      {0x112233, PIXFMT_PLANE8, false, 0},
      {0x112233, PIXFMT_MASK1, false, 0},
      {0x112233, -1, false, 0},
  };
  for (const ToPixelCase &c : cases) {
    EXPECT_EQ(gfx_argb_to_pixel(c.colour, c.format, c.keep_alpha), c.pixel)
        << std::hex << c.colour << " fmt " << std::dec << c.format;
  }
}

// The low bits are left at 0 rather than filled from the high ones, so white does not return as
// 0xFF: five bits give 31 << 3 = 0xF8 and six give 63 << 2 = 0xFC.
TEST(GfxFormats, PixelToColourWidensByShiftingOnly) {
  EXPECT_EQ(gfx_pixel_to_argb(0xFFFF, PIXFMT_RGB565, false), 0xF8FCF8u);
  EXPECT_EQ(gfx_pixel_to_argb(0x7FFF, PIXFMT_RGB555, false), 0xF8F8F8u);
  EXPECT_EQ(gfx_pixel_to_argb(0x001F, PIXFMT_BGR565, false), 0xF80000u);
  EXPECT_EQ(gfx_pixel_to_argb(0x00F8, PIXFMT_RGB565_SWAPPED, false), 0xF80000u);
  EXPECT_EQ(gfx_pixel_to_argb(0x33221180, PIXFMT_BGRA32, true), 0x80112233u);
  EXPECT_EQ(gfx_pixel_to_argb(0x33221180, PIXFMT_BGRA32, false), 0x00112233u);
  EXPECT_EQ(gfx_pixel_to_argb(0x11223380, PIXFMT_RGBA32, true), 0x80112233u);
  EXPECT_EQ(gfx_pixel_to_argb(0x80332211, PIXFMT_ABGR32, true), 0x80112233u);
  // The 24-bit formats convert in one direction only: gfx_argb_to_pixel packs them, but this
  // function answers 0.
  for (int format : std::initializer_list<int>{PIXFMT_RGB24, PIXFMT_BGR24, PIXFMT_PLANE8, PIXFMT_MASK1, 99}) {
    EXPECT_EQ(gfx_pixel_to_argb(0x123456, format, true), 0u) << format;
  }
}

// Every format's pixel round-trips to the colour cut to that format's bits.
TEST(GfxFormats, RoundTripKeepsTheFormatsBits) {
  for (int format = 0; format <= PIXFMT_ABGR32; ++format) {
    // Reading a 24-bit pixel back gives 0, so these two cannot round-trip.
    if (format == PIXFMT_RGB24 || format == PIXFMT_BGR24) continue;
    for (uint32_t colour : {0x00000000u, 0x80FFFFFFu, 0x12345678u, 0xFF0080FEu, 0x7F01FE03u}) {
      uint32_t cut = colour;
      // Relies on the numeric order of the ids, with the 555 formats below PIXFMT_RGB565. The
      // 16-bit masks also clear the top byte, since alpha is lost there even with keep_alpha true.
      // For 565, 0x12345678 is cut to 0x00305478.
      if (format < PIXFMT_RGB565)
        cut &= 0x00F8F8F8;
      else if (format <= PIXFMT_BGR565_SWAPPED)
        cut &= 0x00F8FCF8;
      EXPECT_EQ(gfx_pixel_to_argb(gfx_argb_to_pixel(colour, format, true), format, true), cut)
          << format << " " << std::hex << colour;
    }
  }
}

TEST(GfxFormats, SizesByFormat) {
  // Both arrays are indexed by format id, so their order must follow the ids. The 555 formats
  // count 15 bits but still occupy 2 bytes.
  const int bits[] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32, 8};
  const int bytes[] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 1};
  for (int format = 0; format <= PIXFMT_PLANE8; ++format) {
    EXPECT_EQ(gfx_format_bits(format), bits[format]);
    EXPECT_EQ(gfx_format_bytes(format), bytes[format]);
  }
  // PIXFMT_MASK1 reports size 0 just as an invalid id does, so a caller cannot tell them apart by
  // size.
  for (int format : std::initializer_list<int>{-1, PIXFMT_MASK1, 16}) {
    EXPECT_EQ(gfx_format_bits(format), 0);
    EXPECT_EQ(gfx_format_bytes(format), 0);
  }
}

TEST(GfxFormats, InternalConvertersDropAlphaAndPassOthers) {
  EXPECT_EQ(gfx_argb_from_internal32(PIXFMT_BGRA32, 0x80112233), 0x33221100u);
  EXPECT_EQ(gfx_argb_from_internal32(PIXFMT_ARGB32, 0x80112233), 0x80112233u);
  EXPECT_EQ(gfx_argb_to_internal32(PIXFMT_RGBA32, 0x11223380), 0x00112233u);
  EXPECT_EQ(gfx_argb_to_internal32(PIXFMT_ARGB32, 0x80112233), 0x80112233u);
  EXPECT_EQ(gfx_rgb565_to_format16(PIXFMT_RGB555, 0xFFFF), 0x7FFFu);
  EXPECT_EQ(gfx_rgb565_to_format16(PIXFMT_RGB555, 0x0020), 0x0000u);  // green's low bit goes
  EXPECT_EQ(gfx_format16_to_rgb565(PIXFMT_RGB555, 0x7FFF), 0xFFDFu);  // and comes back as 0
  for (int format = 0; format <= PIXFMT_BGR565_SWAPPED; ++format) {
    // Each value has bit 0x0020 clear, because the 555 formats cannot hold green's lowest bit.
    // That is why green is 0x07C0 and not 0x07E0, and why 0xA5A5 is masked to 0xA585.
    for (uint32_t v : {0xF800u, 0x07C0u, 0x001Fu, 0xA5A5u & 0xFFDFu}) {
      EXPECT_EQ(gfx_format16_to_rgb565(format, gfx_rgb565_to_format16(format, v)), v) << format;
    }
  }
}

TEST(GfxFormats, ArgbWriterStoresRedPerFormat) {
  const uint32_t red = 0x00FF0000;
  const struct {
    int format;
    uint16_t value;
  } cases16[] = {{PIXFMT_RGB555, 0x7C00}, {PIXFMT_BGR555, 0x001F}, {PIXFMT_RGB565, 0xF800}, {PIXFMT_BGR565, 0x001F}};
  for (const auto &c : cases16) {
    // The write goes to column 1, so out[0] serves as a guard that must keep its 1.
    uint16_t out[2] = {1, 1};
    gfx_write_argb16(&red, out, 0, 0, 1, 0, 1, 1, 1, 2, c.format);
    EXPECT_EQ(out[1], c.value) << c.format;
    EXPECT_EQ(out[0], 1) << c.format;
  }
  const struct {
    int format;
    uint32_t value;
  } cases32[] = {{PIXFMT_ARGB32, 0x00FF0000},
                 {PIXFMT_BGRA32, 0x0000FF00},
                 {PIXFMT_RGBA32, 0xFF000000},
                 {PIXFMT_ABGR32, 0x000000FF}};
  for (const auto &c : cases32) {
    uint32_t out = 1;
    gfx_write_argb32(&red, &out, 0, 0, 0, 0, 1, 1, 1, 1, c.format);
    EXPECT_EQ(out, c.value) << c.format;
  }
  const uint32_t with_alpha = 0x80FF0000;
  uint32_t out = 0;
  gfx_write_argb32(&with_alpha, &out, 0, 0, 0, 0, 1, 1, 1, 1, PIXFMT_ARGB32);
  EXPECT_EQ(out, 0x80FF0000u);  // format 10 keeps all four bytes
}

TEST(GfxFormats, RgbReaderPerFormat) {
  const uint32_t word = 0x336699FF;
  uint32_t out = 0;
  const qvRect one{0, 0, 1, 1};
  // Alpha survives here, while the RGBA32 and ABGR32 reads below return a top byte of 0. The bytes
  // 33 66 99 FF are blue, green, red and alpha, giving 0xFF996633.
  gfx_read_rgb_rect_kernel(&word, &out, one, 1, 4, PIXFMT_BGRA32);
  EXPECT_EQ(out, 0xFF996633u);
  gfx_read_rgb_rect_kernel(&word, &out, one, 1, 4, PIXFMT_RGBA32);
  EXPECT_EQ(out, 0x00336699u);
  gfx_read_rgb_rect_kernel(&word, &out, one, 1, 4, PIXFMT_ABGR32);
  EXPECT_EQ(out, 0x00FF9966u);
  gfx_read_rgb_rect_kernel(&word, &out, one, 1, 4, PIXFMT_ARGB32);
  EXPECT_EQ(out, word);
  const uint16_t white = 0xFFFF;
  gfx_read_rgb_rect_kernel(&white, &out, one, 1, 2, PIXFMT_RGB565);
  EXPECT_EQ(out, 0xF8FCF8u);
  // The seed 7 distinguishes an output left alone from one written as 0.
  out = 7;
  gfx_read_rgb_rect_kernel(&white, &out, one, 1, 2, PIXFMT_RGB555);  // the caller's job
  EXPECT_EQ(out, 7u);
}

TEST(GfxFormats, RgbReaderPacksRowsWithoutGaps) {
  // A 4 x 3 picture; the rectangle (1, 1, 2, 2) comes out as four words.
  std::vector<uint32_t> pixels(12);
  for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint32_t>(i);
  // The fifth word is a guard against writing past the four pixels. Rows 1 and 2 start at 1 * 4 +
  // 1 = 5 and 2 * 4 + 1 = 9, and the output advances by the rectangle's width, not the picture's
  // pitch.
  std::vector<uint32_t> out(5, 0xDEAD);
  gfx_read_rgb_rect_kernel(pixels.data(), out.data(), qvRect{1, 1, 2, 2}, 4, 4, PIXFMT_ARGB32);
  EXPECT_EQ(out, (std::vector<uint32_t>{5, 6, 9, 10, 0xDEAD}));
}

}  // namespace

// Every span of a 48-column row, set and cleared over a mixed pattern,
// against the bit-by-bit rule: the bits outside it stay.
TEST(GfxFormats, MaskSpansChangeTheirColumnsOnly) {
  const std::vector<uint8_t> pattern{0xA5, 0x3C, 0x00, 0xFF, 0x5A, 0xC3};
  for (int first = 0; first < 48; ++first) {
    // The last column is inclusive, so starting at first - 1 covers the empty span, which must
    // change nothing, even as 0..-1.
    for (int last = first - 1; last < 48; ++last) {
      for (bool on : {true, false}) {
        std::vector<uint8_t> row = pattern, want = pattern;
        gfx_mask_fill_span(row.data(), first, last, on);
        for (int x = first; x <= last; ++x) {
          if (on) {
            gfx_mask_set(want.data(), x);
          } else {
            gfx_mask_clear(want.data(), x);
          }
        }
        ASSERT_EQ(row, want) << first << ".." << last << " " << on;
      }
    }
  }
}
