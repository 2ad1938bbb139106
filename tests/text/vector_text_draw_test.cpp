// Vector text drawn with DrawPath on the text library's fonts: the text
// item finds its font again through the font list at every drawing, and a
// key that no loaded font holds any longer refuses to draw.
#include "libs/draw/lib_draw.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"
#include "text/fonts/text_fonts.h"
#include "text_fixture.h"
#include "vector/vector_engine.h"

namespace {

class VectorTextDrawing : public qvTextTest {
 protected:
  void SetUp() override {
    qvTextTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"draw", "vectorgraphics"}), 0);
    ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
  }
};

TEST_F(VectorTextDrawing, TextFindsItsFontAtEveryDrawing) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 40).code, 0);
  ASSERT_EQ(cc.call("StartPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddTextToPath", 1, "Hg").code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 10, 10, 0xFF0000).code, 0);
  // Another font made current leaves the path's own font in place.
  ASSERT_EQ(cc.call("SetFont", ":::default_serif", 12).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 10, 10, 0xFF0000).code, 0);
  qvVectorFontSource font{};
  qvPath *path = nullptr;
  ASSERT_EQ(vec_get_path(qvObjectRef{1, nullptr}, &path), 0);
  const auto key = static_cast<uint32_t>(vec_read_int(path->stream + 4));
  ASSERT_EQ(text_vector_font_by_key(key, &font), 0);
  EXPECT_EQ(font.size, 40);
  // The fonts' vector handles freed: no loaded font holds the item's key.
  text_free_vector_fonts(vec_free_font_handle);
  EXPECT_EQ(text_vector_font_by_key(key, &font), ERR_VFONT);
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, 0xFF0000).code, ERR_VFONT);
}

}  // namespace
