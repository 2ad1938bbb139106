// Vector text on the text library's fonts: AddTextToPath takes the current
// TrueType font, and the face it shares with the font keeps drawing at its
// own size afterwards.
#include <vector>

#include "gfx/store/bitmap.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "quorvanta/error_codes.h"
#include "text/fonts/font.h"
#include "text/fonts/font_tt.h"
#include "text_fixture.h"
#include "truetype_fixture.h"

namespace {

class TrueTypeVector : public qvTextTest {
 protected:
  void SetUp() override {
    qvTextTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"vectorgraphics"}), 0);
  }

  std::vector<uint8_t> draw_bold(qvFont *font) {
    qvBitmap *plane = bmp_alloc_alpha(80, 40, 1, nullptr, 0);
    EXPECT_EQ(font_render_text(font, plane, 2, 4, "Hg", 2, 0x12, 0, nullptr, -1), 0);
    std::vector<uint8_t> out = read_plane(plane, false);
    bmp_free_alpha(plane);
    return out;
  }

  std::vector<double> extents_of_text_path(int32_t id) {
    EXPECT_EQ(cc.call("StartPath", id).code, 0);
    EXPECT_EQ(cc.call("AddTextToPath", id, "Hg").code, 0);
    qvCallResult r = cc.call("GetPathExtents", id);
    EXPECT_EQ(r.code, 0);
    return {r.num(0), r.num(1), r.num(2), r.num(3)};
  }
};

TEST_F(TrueTypeVector, BitmapFontsHaveNoVectorText) {
  ASSERT_EQ(cc.call("SetFont", "topaz", 8).code, 0);
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  EXPECT_EQ(cc.call("AddTextToPath", 1, "Ab").code, ERR_VFONTTYPE);
}

TEST_F(TrueTypeVector, PathTextLeavesTheFontsOwnSizeAlone) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20).code, 0);
  qvFont *font = text_current_font();
  const std::vector<uint8_t> before = draw_bold(font);
  const std::vector<double> shared = extents_of_text_path(1);
  EXPECT_GT(shared[2] - shared[0], 20);
  // Bold glyphs are never cached: they are loaded at the face's size.
  EXPECT_EQ(draw_bold(font), before);
  // A font of its own (the cache flag is part of the key) gives the same
  // path.
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20, qvCallTable{{"cache", 0}}).code, 0);
  ASSERT_NE(text_current_font(), font);
  EXPECT_EQ(extents_of_text_path(2), shared);
  EXPECT_EQ(draw_bold(font), before);
}

// Cached glyphs are measured and drawn from their stored bitmaps, with no
// load that would make the font's size current again: their advances must
// not follow the size path text left on the shared face.
TEST_F(TrueTypeVector, CachedGlyphsKeepTheirAdvancesAfterPathText) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20).code, 0);
  qvFont *font = text_current_font();
  qvTextExtent before{}, after{};
  ASSERT_EQ(font_text_extent(font, "Hamburg", 7, 0x10, 0, &before), 0);
  ASSERT_EQ(font_text_extent(font, "Hamburg", 7, 0x10, 0, &before), 0);  // now from the cache
  extents_of_text_path(1);
  ASSERT_EQ(font_text_extent(font, "Hamburg", 7, 0x10, 0, &after), 0);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.max_x, before.max_x);
}

}  // namespace
