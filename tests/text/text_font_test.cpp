// The built-in font: measuring through the commands, drawing into masks,
// RGB and palette pixels, fonts by name and the share list, font objects,
// and the UTF-8 decoding of the dispatch.
#include <cstring>
#include <string>
#include <vector>

#include "generated_output.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "temp_dir.h"
#include "text/fonts/font.h"
#include "text/fonts/font_bitmap.h"
#include "text/fonts/font_find.h"
#include "text/fonts/text_font_info.h"
#include "text/fonts/text_font_list.h"
#include "text_fixture.h"

namespace {

using TextFonts = qvTextTest;

// The ink box, whose maxx and maxy are inclusive and whose y counts from the baseline, followed by
// the advance width and line height. Topaz "ab" has miny -6 and maxy 1, which is 8 rows.
struct Extent {
  int32_t minx, maxx, miny, maxy, width, height;
};

Extent extent_of(const qvCallResult &r) {
  const qvCallTable &t = r[0].tab();
  return {static_cast<int32_t>(t["minx"].num()),  static_cast<int32_t>(t["maxx"].num()),
          static_cast<int32_t>(t["miny"].num()),  static_cast<int32_t>(t["maxy"].num()),
          static_cast<int32_t>(t["width"].num()), static_cast<int32_t>(t["height"].num())};
}

TEST_F(TextFonts, MeasuresInTopazWithEveryStyle) {
  // Two topaz cells of 8 pixels each.
  EXPECT_EQ(cc.call("TextWidth", "ab").num(0), 16);
  EXPECT_EQ(cc.call("TextHeight", "x").num(0), 8);
  EXPECT_EQ(cc.call("TextWidth", "ab", 2).code, ERR_WRONGUSAGE);
  struct Case {
    uint32_t style;
    Extent want;
  };
  // The styles move only the ink box, while width and height stay 16 and 8. Style 64 grows the box
  // by 2 on every side, from 0, 15, -6, 1 to -2, 17, -8, 3; style 32 extends it by 4 to the right
  // and downwards only.
  for (const Case &c : std::vector<Case>{{1, {0, 15, -6, 1, 16, 8}},
                                         {2, {0, 16, -6, 1, 16, 8}},
                                         {4, {-1, 18, -6, 1, 16, 8}},
                                         {64, {-2, 17, -8, 3, 16, 8}},
                                         {32, {0, 19, -6, 5, 16, 8}}}) {
    // Each case starts from a reset state, so the style of the case before cannot add to the box;
    // the font is then chosen again.
    text_reset_state();
    text_state()->s.font = font_default();
    ASSERT_EQ(cc.call("SetFontStyle", c.style).code, 0);
    Extent e = extent_of(cc.call("TextExtent", "ab"));
    EXPECT_EQ(e.minx, c.want.minx) << c.style;
    EXPECT_EQ(e.maxx, c.want.maxx) << c.style;
    EXPECT_EQ(e.miny, c.want.miny) << c.style;
    EXPECT_EQ(e.maxy, c.want.maxy) << c.style;
    EXPECT_EQ(e.width, c.want.width) << c.style;
    EXPECT_EQ(e.height, c.want.height) << c.style;
  }
  // Empty text measures zero in all six fields, height included, and not the font's height of 8.
  Extent empty = extent_of(cc.call("TextExtent", ""));
  EXPECT_EQ(std::vector<int32_t>({empty.minx, empty.maxx, empty.miny, empty.maxy, empty.width, empty.height}),
            std::vector<int32_t>(6, 0));
  EXPECT_EQ(cc.call("GetKerningPair", "A", "V").num(0), 0);
  EXPECT_EQ(cc.call("GetCharMaps")[0].tab().size(), 0u);
}

// The strip's bit for a pixel of a glyph of the built-in font.
bool strip_bit(uint8_t c, int x, int y) {
  auto *data = static_cast<qvBitmapFontData *>(font_default()->driver);
  // The high 16 bits of a charloc entry are the glyph's bit offset in the strip, where all glyphs
  // lie side by side. Codes below lochar would index before the table, so callers pass only
  // characters the font has.
  uint32_t loc = data->charloc[c - data->lochar];
  return gfx_mask_bit(data->chardata + y * data->modulo, static_cast<int>(loc >> 16) + x);
}

TEST_F(TextFonts, DrawsTopazIntoMaskRgbAndPalettePixels) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, 32, 8, 1, nullptr, 0);
  qvBitmap *rgb = bmp_alloc_rgb(32, 8, 0, nullptr);
  qvBitmap *pens = bmp_alloc_palette(32, 8, 1);
  ASSERT_TRUE(mask && rgb && pens);
  // The RGB pixels are set to black first, since the comparison below expects 0 wherever there is
  // no ink.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 32; x++) bmp_write_pixel(rgb, x, y, 0, false);
  // A null font draws with the built-in one. The last argument is the colour in the target's own
  // terms: -1 for a mask, an RGB value, or a pen number.
  ASSERT_EQ(font_render_text(nullptr, mask, 0, 0, "Hi", 2, 1, 0, nullptr, -1), 0);
  ASSERT_EQ(font_render_text(nullptr, rgb, 0, 0, "Hi", 2, 1, 0, nullptr, 0xFF0000), 0);
  ASSERT_EQ(font_render_text(nullptr, pens, 0, 0, "Hi", 2, 1, 0, nullptr, 3), 0);
  uint8_t *pen_data;
  int pen_row;
  intptr_t lock = bmp_lock_plane(pens, &pen_data, &pen_row, false);
  ASSERT_NE(lock, 0);
  int inked = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 32; x++) {
      // "Hi" fills columns 0 to 15. The other 16 columns must stay empty, which catches glyphs
      // that spill over.
      bool want = x < 16 && strip_bit(x < 8 ? 'H' : 'i', x % 8, y);
      inked += want;
      EXPECT_EQ(bmp_read_pixel(mask, x, y, true) != 0, want) << x << "," << y;
      // Only the colour channels are compared; the top byte is masked off.
      EXPECT_EQ(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF, want ? 0xFF0000u : 0u) << x << "," << y;
      EXPECT_EQ(pen_data[y * pen_row + x], want ? 3 : 0) << x << "," << y;
    }
  bmp_unlock_plane(lock);
  // Guards against a strip with hardly any ink, for which the loop above would prove little.
  EXPECT_GT(inked, 10);
  bmp_free_mask(mask);
  bmp_free_rgb(rgb);
  bmp_free_palette(pens);
}

TEST_F(TextFonts, ClipsGlyphsAndConvertsUtf8) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, 16, 8, 1, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  // The clip cuts the second glyph; the first reaches past the left edge.
  qvClipRect clip = {0, 0, 11, 8};
  // From x = -3 the cells cover -3 to 4, 5 to 12 and 13 to 20. The right edge of 11 is exclusive,
  // so the second glyph loses two columns and the third lies wholly outside.
  ASSERT_EQ(font_render_text(nullptr, mask, -3, 0, "MMM", 3, 1, 0, &clip, -1), 0);
  for (int y = 0; y < 8; y++)
    for (int x = 11; x < 16; x++) EXPECT_EQ(bmp_read_pixel(mask, x, y, true), 0u) << x << "," << y;
  struct Case {
    const char *text;
    uint8_t glyph;
  };
  // U+00E9 has a glyph of its own, while U+20AC lies beyond the font's range and is drawn as a
  // question mark.
  for (const Case &c : std::vector<Case>{{"\xC3\xA9", 0xE9}, {"\xE2\x82\xAC", '?'}}) {
    qvBitmap *one = bmp_alloc_mask(nullptr, 8, 8, 1, nullptr, 0);
    ASSERT_EQ(font_render_text(nullptr, one, 0, 0, c.text, std::strlen(c.text), 1, 1, nullptr, -1), 0);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) EXPECT_EQ(bmp_read_pixel(one, x, y, true) != 0, strip_bit(c.glyph, x, y));
    bmp_free_mask(one);
  }
  bmp_free_mask(mask);
}

TEST_F(TextFonts, TopazSharesGlyphsAsDesigned) {
  auto *data = static_cast<qvBitmapFontData *>(font_default()->driver);
  ASSERT_EQ(data->count, 225);
  // Comparing whole entries compares offset and width together, so equal values mean the same cell
  // of the strip. The table starts at code 32.
  auto loc = [&](int c) { return data->charloc[c - 32]; };
  EXPECT_EQ(loc(128), loc(159));
  EXPECT_EQ(loc(160), loc(32));
  EXPECT_EQ(loc(248), loc(48));
  for (int c : {242, 243, 245, 246}) EXPECT_EQ(loc(c), loc(c - 32));
  // Codes 32 to 255 use entries 0 to 223, so entry 224 belongs to no code. Its cell is number 187,
  // at bit 1496, far below 224 * 8 because many codes share cells.
  EXPECT_EQ(data->charloc[224] >> 16, 187u * 8);
  for (int i = 0; i < 225; i++) EXPECT_EQ(data->charloc[i] & 0xFFFF, 8u);
}

TEST_F(TextFonts, TopazStripIsWhatTheGeneratorWrites) {
  qv_expect_generator_output("gen_topaz_font.py", {"src/text/fonts/generated/topaz8.inc"}, true);
}

TEST_F(TextFonts, FontsByNameAndTheirErrors) {
  EXPECT_EQ(cc.call("SetFont", "topaz", 8).code, 0);
  EXPECT_EQ(text_current_font(), font_default());
  // Topaz exists in size 8 only, and another size is refused instead of scaled.
  qvCallResult r = cc.call("SetFont", "topaz", 9);
  EXPECT_EQ(r.code, ERR_OPENFONT);
  EXPECT_EQ(std::string(rt_error_args().name), "Cannot open font topaz with size 9!");
  EXPECT_EQ(cc.call("SetFont", ":::default_bitmap", 8).code, 0);
  EXPECT_EQ(cc.call("SetFont", ":::default_bitmap", 8, qvCallTable{{"usepoints", 1}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetFont", "sub/t.font", 8).code, ERR_FONTPATH2);
  qvCallResult table = cc.call("SetFont", "topaz", 8, 5);
  EXPECT_EQ(table.code, ERR_TABEXPECTED);
  // The 5 stands where the options table belongs, and the error names it as the third argument.
  EXPECT_EQ(rt_error_args().arg, 3);
}

TEST_F(TextFonts, FontObjectsComeAndGoWhileTheFontStays) {
  // With nil in place of a number the command picks the id itself and returns it as r[0].
  qvCallResult r = cc.call("OpenFont", nil, "topaz", 8);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(cc.call("SetFontStyle", 2).code, 0);
  ASSERT_EQ(cc.call("UseFont", r[0]).code, 0);
  // UseFont clears the style, so the 2 set just before reads back as 0.
  EXPECT_EQ(cc.call("GetFontStyle").num(0), 0);
  ASSERT_EQ(cc.call("OpenFont", 1, "topaz", 8).code, 0);
  ASSERT_EQ(cc.call("UseFont", 1).code, 0);
  // Object 1 is closed while its font is the current one. The object is gone at once, as the
  // second close shows, but the font stays usable: "abc" still measures 3 * 8 = 24.
  EXPECT_EQ(cc.call("CloseFont", 1).code, 0);
  qvCallResult again = cc.call("CloseFont", 1);
  EXPECT_EQ(again.code, ERR_FINDFONT2);
  EXPECT_EQ(rt_error_args().arg, 1);
  EXPECT_EQ(cc.call("TextWidth", "abc").num(0), 24);
  EXPECT_EQ(cc.call("FreeGlyphCache", 0).code, 0);
  EXPECT_EQ(cc.call("FreeGlyphCache", 1, 1).code, ERR_FINDFONT2);
}

TEST_F(TextFonts, TopazAttributes) {
  qvFontAttributes a;
  text_font_attributes(font_default(), &a);
  // The baseline of 6 splits the 8 rows into 6 above and 2 below.
  EXPECT_EQ(a.ascender, 6);
  EXPECT_EQ(a.descender, 2);
  EXPECT_STREQ(a.name, "topaz");
  EXPECT_EQ(a.size, 8);
  EXPECT_EQ(a.type, 0);
  EXPECT_EQ(a.depth, 1);
  EXPECT_EQ(a.transparent_pen, -1);
  EXPECT_EQ(a.palette, nullptr);
}

TEST_F(TextFonts, AddFontPathLocksAndStoresOnce) {
  qvTempDir dir;
  qvCallResult missing = cc.call("AddFontPath", dir.path + "/none");
  EXPECT_EQ(missing.code, ERR_LOCK2);
  EXPECT_EQ(std::string(rt_error_args().name), dir.path + "/none");
  ASSERT_EQ(cc.call("AddFontPath", dir.path).code, 0);
  // Adding the same path again succeeds but stores nothing, so the count below stays at 1.
  ASSERT_EQ(cc.call("AddFontPath", dir.path).code, 0);
  EXPECT_EQ(font_path_count(), 1u);
}

// A plain TEST, because the decoder needs neither the libraries nor a display.
TEST(FontCodes, DecodesUpToFiveByteForms) {
  uint32_t buffer[8];
  uint32_t *codes;
  size_t count;
  int32_t allocated;
  // The lead byte F8 adds no bits; 88 adds 8, shifted up by three groups of 6 bits, and 8 << 18 =
  // 0x200000. The code fits the caller's buffer, so allocated stays 0.
  ASSERT_EQ(font_utf8_to_codes("\xF8\x88\x80\x80\x80", 5, 1, buffer, sizeof buffer, &codes, &count, &allocated), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(codes[0], 0x200000u);
  EXPECT_EQ(allocated, 0);
  EXPECT_EQ(font_utf8_to_codes("\xFC\x84\x80\x80\x80\x80", 6, 1, buffer, sizeof buffer, &codes, &count, &allocated),
            ERR_WRONGUSAGE);
  // The C3 announces a second byte that the length of 2 leaves out.
  EXPECT_EQ(font_utf8_to_codes("a\xC3", 2, 1, nullptr, 0, &codes, &count, &allocated), ERR_WRONGUSAGE);
  EXPECT_EQ(font_utf8_to_codes("a", 1, 0, buffer, sizeof buffer, &codes, &count, &allocated), ERR_WRONGUSAGE);
  // Without a buffer the decoder allocates one and sets allocated, so the caller must release it
  // with font_free_codes. Three bytes become two codes.
  ASSERT_EQ(font_utf8_to_codes("a\xC3\xA9", 3, 1, nullptr, 0, &codes, &count, &allocated), 0);
  EXPECT_EQ(allocated, 1);
  EXPECT_EQ(std::vector<uint32_t>(codes, codes + count), (std::vector<uint32_t>{'a', 0xE9}));
  font_free_codes(codes);
}

}  // namespace
