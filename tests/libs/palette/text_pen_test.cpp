// Text on a palette picture in pen mode: the render core draws into the
// draw library's pen image and writes the text's pens, its tags' pens
// included, and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "gfx/store/bitmap.h"
#include "libs/draw/lib_draw.h"
#include "libs/layers/lib_layers.h"
#include "libs/text/lib_text.h"
#include "palette/palette_settings.h"
#include "palette_fixture.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"
#include "shapes/pen_image.h"
#include "text/layout/text_state.h"
#include "text/render/text_render.h"

namespace {

class TextPenTest : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"draw", "text"}), 0);
    ASSERT_EQ(text_init_font_engine(), 0);
    // Eight colours at depth 3; a 64 x 16 picture of pen 0.
    make(2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF}, 3);
    ASSERT_EQ(cc.call("CreateBGPic", 5, 64, 16, qvCallTable{{"palette", 2}, {"fillpen", 0}}).code, 0);
    ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
    ASSERT_EQ(cc.call("SetPaletteMode", PALETTEMODE_PEN_VALUE).code, 0);
  }
  void TearDown() override {
    cc.call("EndSelect");
    libs.free_all();
    draw_set_palette_settings(nullptr);
    PaletteTest::TearDown();
  }
  // The pens of picture 5.
  std::vector<uint8_t> pens() {
    qvBGPic *pic = nullptr;
    EXPECT_EQ(bgpic_get(qvObjectRef{5, nullptr}, 0, &pic), 0);
    std::vector<uint8_t> out;
    if (pic == nullptr) return out;
    qvScopedPlane plane(pic->base->pixels, false);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) out.push_back(plane.data[y * plane.row_bytes + x]);
    return out;
  }
  static std::set<uint8_t> distinct(const std::vector<uint8_t> &v) { return {v.begin(), v.end()}; }
};

TEST_F(TextPenTest, TextWritesTheDrawPen) {
  ASSERT_EQ(cc.call("SetDrawPen", 3).code, 0);
  ASSERT_EQ(cc.call("TextOut", 0, 0, "x").code, 0);
  EXPECT_EQ(distinct(pens()), (std::set<uint8_t>{0, 3}));
  // An anti-aliased style loses its anti-aliasing here: no 1255 for topaz.
  ASSERT_EQ(cc.call("SetFontStyle", 16).code, 0);
  ASSERT_EQ(cc.call("TextOut", 16, 0, "y").code, 0);
  EXPECT_EQ(distinct(pens()), (std::set<uint8_t>{0, 3}));
}

TEST_F(TextPenTest, TagsNamePensNotColours) {
  const std::vector<uint8_t> before = pens();
  EXPECT_EQ(cc.call("TextOut", 0, 0, "[color=$FF]x").code, ERR_NOPALETTEMODE);
  EXPECT_EQ(pens(), before);
  ASSERT_EQ(cc.call("TextOut", 0, 0, "[pen=4]x").code, 0);
  EXPECT_EQ(distinct(pens()), (std::set<uint8_t>{0, 4}));
  // A pen beyond the picture's depth, and more than 256 distinct pens
  // (the collector keeps 256: nothing is read past its table).
  EXPECT_EQ(cc.call("TextOut", 0, 8, "[pen=8]x").code, ERR_PENRANGE);
  std::string many;
  for (int pen = 0; pen <= 256; ++pen) many += "[pen=" + std::to_string(pen) + "]a";
  EXPECT_EQ(cc.call("TextOut", 0, 8, many.c_str()).code, ERR_PENRANGE);
  EXPECT_EQ(distinct(pens()), (std::set<uint8_t>{0, 4}));
}

// With layers on a palette display, a text's border goes to the layer: a
// border pen beyond the picture's depth is refused before anything is
// inserted.
TEST_F(TextPenTest, LayerBorderPenBeyondTheDepth) {
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  ASSERT_EQ(libs.add(cc, {"layers"}), 0);
  ASSERT_EQ(cc.call("CreateDisplay", 3, qvCallTable{{"palette", 2}, {"hidden", 1}}).code, 0);
  ASSERT_EQ(cc.call("SelectDisplay", 3).code, 0);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  text_state()->s.borderpen = 8;
  ASSERT_EQ(cc.call("SetFontStyle", 64).code, 0);
  EXPECT_EQ(cc.call("TextOut", 0, 0, "x").code, ERR_PENRANGE);
  EXPECT_EQ(layer_count(disp_globals().output), 0);
  text_state()->s.borderpen = 7;
  ASSERT_EQ(cc.call("TextOut", 0, 0, "x").code, 0);
  EXPECT_EQ(layer_count(disp_globals().output), 1);
}

}  // namespace
