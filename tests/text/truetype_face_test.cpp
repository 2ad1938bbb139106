// TrueType faces through the commands and the dispatch: the built-in Vera
// faces sized in pixels and points, character maps, kerning, bold and
// italic advances, and glyphs compared with FreeType's own bitmaps.
#include <cstring>
#include <string>
#include <vector>

#include "gfx/kernels/blit.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "text/fonts/builtin_fonts.h"
#include "text/fonts/font.h"
#include "text/fonts/font_tt.h"
#include "text/fonts/text_font_list.h"
#include "text_fixture.h"
#include "truetype_fixture.h"

namespace {

using TrueTypeFaces = qvTextTest;

// Opens a font directly through the text layer, without the script commands, so that a test can
// choose the cache, point size and character map. A failure is recorded here but does not stop the
// test, so callers check for null before using the result. The tests do not free what they get.
qvFont *open_font(const char *name, int32_t size, int32_t cache = 1, int32_t usepoints = 0, int32_t charmap = 0) {
  qvFont *font = nullptr;
  EXPECT_EQ(text_open_font(name, size, FONTENGINE_INBUILT, cache, usepoints, charmap, 0, &font), 0) << name;
  return font;
}

// Reads the picture row by row and masks off the top byte, so comparisons see red, green and blue
// alone.
std::vector<uint32_t> rgb_pixels(qvBitmap *rgb) {
  std::vector<uint32_t> out;
  for (int y = 0; y < rgb->height; y++)
    for (int x = 0; x < rgb->width; x++) out.push_back(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF);
  return out;
}

// Turns UTF-8 into code points for the reference renderer. It knows one-byte and two-byte
// sequences, so the input must be valid and stay within those; a longer sequence would come out
// wrong.
std::vector<uint32_t> latin1_codes(const std::string &utf8) {
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < utf8.size(); i++) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      codes.push_back(c);
    } else {
      // The lead byte gives its low five bits and the next byte its low six: C3 84 becomes 3 << 6
      // | 4, which is C4. The extra step of i then skips the second byte.
      codes.push_back(static_cast<uint32_t>((c & 0x1F) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F)));
      i++;
    }
  }
  return codes;
}

TEST_F(TrueTypeFaces, BuiltInSansInPixelsAndPoints) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20).code, 0);
  qvFont *font = text_current_font();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->kind, FONT_KIND_TRUETYPE);
  EXPECT_EQ(font->height, 20);
  EXPECT_EQ(font->baseline, 16);
  EXPECT_STREQ(font->name, "Bitstream Vera Sans");
  // From the embedded data: no file behind the face.
  EXPECT_EQ(static_cast<qvTrueTypeFace *>(font->driver)->file, nullptr);
  EXPECT_EQ(cc.call("TextHeight", "x").num(0), 20);
  // The same number taken as points gives a larger face, 23 rows high instead of 20, with the
  // baseline at 19 instead of 16.
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20, qvCallTable{{"usepoints", 1}}).code, 0);
  EXPECT_EQ(text_current_font()->height, 23);
  EXPECT_EQ(text_current_font()->baseline, 19);
  // This still refers to the font sized in pixels, although another one is current now, so
  // doubling the scale gives 40 and not 46.
  font_set_scale(font, 2, 2);
  EXPECT_EQ(font->height, 40);
}

TEST_F(TrueTypeFaces, BuiltInFacesNeedNoFontDirectoryNorHome) {
  const char *home = std::getenv("HOME");
  // The value is copied because the pointer from getenv need not stay valid once the variable is
  // removed.
  const std::string saved = home != nullptr ? home : "";
  unsetenv("HOME");
  EXPECT_EQ(cc.call("SetFont", ":::default_serif", 12).code, 0);
  EXPECT_STREQ(text_current_font()->name, "Bitstream Vera Serif");
  // The environment belongs to the whole process, so HOME is put back for later tests, unless it
  // was not set to begin with.
  if (home != nullptr) setenv("HOME", saved.c_str(), 1);
}

TEST_F(TrueTypeFaces, MonoAdvancesWithBoldAndItalic) {
  ASSERT_EQ(cc.call("SetFont", ":::default_mono", 20).code, 0);
  // Ten characters of 10 pixels make 100. Bold widens each by 2, which gives the 120 below.
  EXPECT_EQ(cc.call("TextWidth", "abcdefghij").num(0), 100);
  ASSERT_EQ(cc.call("SetFontStyle", 2).code, 0);
  EXPECT_EQ(cc.call("TextWidth", "abcdefghij").num(0), 120);
  // NORMAL comes between the two styles so that italic is measured without bold. Slanting leaves
  // the advance at 10 pixels a character.
  ASSERT_EQ(cc.call("SetFontStyle", 1).code, 0);
  ASSERT_EQ(cc.call("SetFontStyle", 4).code, 0);
  EXPECT_EQ(cc.call("TextWidth", "abcdefghij").num(0), 100);
  EXPECT_EQ(cc.call("GetKerningPair", "A", "V").num(0), 0);
}

TEST_F(TrueTypeFaces, KerningEntersTheAdvance) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20).code, 0);
  EXPECT_EQ(cc.call("GetKerningPair", "A", "V").num(0), -1);
  // The pair must be one pixel narrower than its letters measured apart, which shows that the
  // kerning of -1 is used in measuring and not just reported.
  EXPECT_EQ(cc.call("TextWidth", "AV").num(0), cc.call("TextWidth", "A").num(0) + cc.call("TextWidth", "V").num(0) - 1);
  // Not two characters: no kerning.
  EXPECT_EQ(font_get_kerning(text_current_font(), "AVA", 0), 0);
}

TEST_F(TrueTypeFaces, CharacterMapsAndBadSizes) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20).code, 0);
  const qvCallTable maps = cc.call("GetCharMaps")[0].tab();
  ASSERT_EQ(maps.size(), 2u);
  // The values are those of the CHARMAP constants: 12 is APPLEROMAN and 2 is UNICODE. The maps 9
  // and 1 asked for below are not in this list, so opening fails, while 12 works.
  EXPECT_EQ(maps[0].num(), 12);
  EXPECT_EQ(maps[1].num(), 2);
  // Each at a key no earlier case opened: the charmap is not in the key.
  EXPECT_EQ(cc.call("SetFont", ":::default_sans", 21, qvCallTable{{"charmap", 9}}).code, ERR_OPENFONT);
  EXPECT_EQ(cc.call("SetFont", ":::default_sans", 22, qvCallTable{{"charmap", 1}}).code, ERR_OPENFONT);
  EXPECT_EQ(cc.call("SetFont", ":::default_sans", 23, qvCallTable{{"charmap", 12}}).code, 0);
  EXPECT_EQ(text_current_font()->charmap, 12);
  for (int size : {0, -5, 1}) {
    qvCallResult r = cc.call("SetFont", ":::default_sans", size);
    EXPECT_EQ(r.code, ERR_OPENFONT) << size;
    // The message carries the face's real name, not the alias that the script passed.
    EXPECT_EQ(std::string(rt_error_args().name),
              "Cannot open font Bitstream Vera Sans with size " + std::to_string(size) + "!");
  }
  // Together with the failing size 1 above, this fixes the smallest size that opens at 2.
  EXPECT_EQ(cc.call("SetFont", ":::default_sans", 2).code, 0);
}

// Pairs the name the text layer opens with the index of the embedded data, so that the reference
// face is built from the same font.
struct GlyphCase {
  const char *name;
  int builtin;
};

TEST_F(TrueTypeFaces, GlyphsEqualFreeTypesBitmapsAtTheDriversPens) {
  const std::string text = "Hamburgefonstiv \xC3\x84\xC3\x96\xC3\x9C\xC3\x9F";
  const std::vector<uint32_t> codes = latin1_codes(text);
  for (const GlyphCase &face :
       {GlyphCase{"Bitstream Vera Sans", TEXT_BUILTIN_SANS}, GlyphCase{"Bitstream Vera Serif", TEXT_BUILTIN_SERIF},
        GlyphCase{"Bitstream Vera Sans Mono", TEXT_BUILTIN_MONO}}) {
    for (int size : {8, 16, 20, 32, 72}) {
      qvFont *font = open_font(face.name, size);
      ASSERT_NE(font, nullptr);
      const qvBuiltinFont *data = text_builtin_font(face.builtin);
      qvRefFace ref("", size, data->data, data->size);
      ASSERT_NE(ref.face, nullptr);
      // The pixel sizes are compared first, since a difference in scale would make all the bitmap
      // comparisons below fail without showing why.
      EXPECT_EQ(static_cast<qvTrueTypeFace *>(font->driver)->pixel_size, ref.pixels);
      // The plane grows with the font: size 8 gives 128 by 16 pixels with the pen at 3, 4.
      // Starting away from the corner also checks that the pen offset is applied.
      const int width = size * 16, height = size * 2, x = 3, y = size / 2;
      for (bool antialias : {true, false}) {
        // Anti-aliased text is drawn into an alpha plane and plain text into a mask, and each must
        // be released by its own free function below.
        qvBitmap *plane = antialias ? bmp_alloc_alpha(width, height, 1, nullptr, 0)
                                    : bmp_alloc_mask(nullptr, width, height, 1, nullptr, 0);
        ASSERT_NE(plane, nullptr);
        ASSERT_EQ(font_render_text(font, plane, x, y, text.c_str(), text.size(), antialias ? 0x10 : 0, 1, nullptr, -1),
                  0);
        EXPECT_EQ(read_plane(plane, !antialias),
                  ref_compose(ref, codes, antialias, x, y, font->baseline, width, height))
            << face.name << " " << size << (antialias ? " anti-aliased" : " mono");
        if (antialias)
          bmp_free_alpha(plane);
        else
          bmp_free_mask(plane);
      }
    }
  }
}

TEST_F(TrueTypeFaces, InkStaysWithinARowOfTheLineBox) {
  for (const char *name : {"Bitstream Vera Sans", "Bitstream Vera Serif", "Bitstream Vera Sans Mono"}) {
    for (int size = 6; size <= 100; size++) {
      qvFont *font = open_font(name, size, 0);
      ASSERT_NE(font, nullptr);
      auto *tt = static_cast<qvTrueTypeFace *>(font->driver);
      for (uint32_t code = 32; code <= 255; code++) {
        // Codes 127 to 159 are control characters, not printable ones, so they are left out.
        if (code >= 127 && code < 160) continue;
        qvTrueTypeGlyph glyph;
        if (font_tt_load_glyph(tt, code, dynlib_freetype.FT_Get_Char_Index(tt->face, code), 0x10, &glyph) != 0)
          continue;
        // A glyph without rows, such as the space, has no ink to place.
        if (glyph.bitmap->rows == 0) continue;
        // The glyph's top counts upwards from the baseline while rows count downwards, hence the
        // subtraction. With a baseline of 16, a glyph with top 15 and 15 rows covers rows 1 up to
        // 16. One row of overhang is allowed at either edge of the line box.
        const int32_t top = font->baseline - glyph.top, bottom = top + static_cast<int32_t>(glyph.bitmap->rows);
        EXPECT_GE(top, -1) << name << " " << size << " " << code;
        EXPECT_LE(bottom, font->height + 1) << name << " " << size << " " << code;
      }
    }
  }
}

TEST_F(TrueTypeFaces, ColourIsTheCoverageBlendedAndTheCacheChangesNothing) {
  qvFont *cached = open_font("Bitstream Vera Sans", 20, 1);
  qvFont *uncached = open_font("Bitstream Vera Sans", 20, 0);
  // The two must be separate fonts, or the comparison of cached with uncached drawing would
  // compare a font with itself.
  ASSERT_TRUE(cached && uncached && cached != uncached);
  const int width = 120, height = 30;
  // Glyph boxes that do not touch: blending glyph by glyph equals
  // blending the composed coverage.
  const char *text = "H I";
  qvBitmap *coverage = bmp_alloc_alpha(width, height, 1, nullptr, 0);
  qvBitmap *want = bmp_alloc_rgb(width, height, 0, nullptr);
  ASSERT_TRUE(coverage && want);
  ASSERT_EQ(font_render_text(cached, coverage, 2, 2, text, 3, 0x10, 0, nullptr, -1), 0);
  // The background must match the one used for the drawn pictures below, because partly covered
  // pixels mix with it.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) bmp_write_pixel(want, x, y, 0x102030, false);
  qvCoverageArgs args{};
  args.colour = 0xFF8000;
  args.mode = COVERAGE_8BIT;
  bmp_blend_color_through_alpha(coverage, 0, 0, want, 0, 0, width, height, args);
  std::vector<std::vector<uint32_t>> drawn;
  // The cached font has already drawn into the coverage plane, so its first turn here can use
  // stored glyphs. The cache is emptied after each turn, so its last turn has to build them again,
  // and all three pictures must agree.
  for (qvFont *font : {cached, uncached, cached}) {
    qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) bmp_write_pixel(rgb, x, y, 0x102030, false);
    ASSERT_EQ(font_render_text(font, rgb, 2, 2, text, 3, 0x10, 0, nullptr, 0xFF8000), 0);
    drawn.push_back(rgb_pixels(rgb));
    bmp_free_rgb(rgb);
    ASSERT_EQ(cc.call("FreeGlyphCache", 0).code, 0);
  }
  EXPECT_EQ(drawn[0], rgb_pixels(want));
  EXPECT_EQ(drawn[1], drawn[0]);
  EXPECT_EQ(drawn[2], drawn[0]);
  bmp_free_alpha(coverage);
  bmp_free_rgb(want);
}

TEST_F(TrueTypeFaces, InvalidUtf8IsDrawnByteByByteAndBlanksHaveNoInk) {
  qvFont *font = open_font("Bitstream Vera Sans", 20);
  ASSERT_NE(font, nullptr);
  std::vector<std::vector<uint8_t>> planes;
  for (int32_t encoding : {1, 0}) {
    qvBitmap *plane = bmp_alloc_alpha(100, 30, 1, nullptr, 0);
    // E9 opens a three-byte sequence in UTF-8, but the t after it is no continuation byte, so the
    // string is invalid. Under encoding 1 it must then look the same as under encoding 0, where
    // each byte is a character.
    ASSERT_EQ(font_render_text(font, plane, 0, 0, "\xE9t\xE9", 3, 0x10, encoding, nullptr, -1), 0);
    planes.push_back(read_plane(plane, false));
    bmp_free_alpha(plane);
  }
  EXPECT_EQ(planes[0], planes[1]);
  // Two empty planes would also be equal, so this makes sure that something was drawn.
  EXPECT_NE(planes[0], std::vector<uint8_t>(planes[0].size(), 0));
  qvTextExtent blanks;
  // Three spaces still advance the pen and keep the line height of 20, but their ink box is all
  // zeros.
  ASSERT_EQ(font_text_extent(font, "   ", 3, 0x10, 0, &blanks), 0);
  EXPECT_GT(blanks.width, 0);
  EXPECT_EQ(blanks.height, 20);
  EXPECT_EQ(std::vector<int32_t>({blanks.min_x, blanks.min_y, blanks.max_x, blanks.max_y}), std::vector<int32_t>(4, 0));
}

}  // namespace
