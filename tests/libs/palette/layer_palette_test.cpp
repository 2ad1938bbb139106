// The layers library's palette commands on a layer that shows a palette
// brush: the layer's own colour table (the brush keeps its own), pens,
// transparent pen, depth with the pixels remapped into the layer's private
// copy, a palette object's colours, and a layer without palette content.
#include <gtest/gtest.h>

#include "display/layers/layer.h"
#include "libs/layers/lib_layers.h"
#include "palette_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

class LayerPalette : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
    d->layers_on = 1;
    ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0, qvCallTable{{"palette", GRAY4}, {"fillpen", 2}}).code, 0);
    ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
    layer = layer_get_nth(disp_globals().output, 1);
    ASSERT_NE(layer, nullptr);
  }
  qvLayer *layer = nullptr;
};

TEST_F(LayerPalette, PensAreTheLayersOwn) {
  const uint32_t grey = brush(1)->image.palette[2];
  qvCallResult r = cc.call("GetLayerPen", 1, 2);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(static_cast<uint32_t>(r[0].number), grey);
  ASSERT_EQ(cc.call("SetLayerPen", 1, 2, 0xFF0000).code, 0);
  ASSERT_NE(layer->palette, nullptr);
  EXPECT_EQ(layer->palette[2], 0xFF0000u);
  EXPECT_EQ(brush(1)->image.palette[2], grey);
  EXPECT_EQ(static_cast<uint32_t>(cc.call("GetLayerPen", 1, 2)[0].number), 0xFF0000u);
  EXPECT_EQ(cc.call("GetLayerPen", 1, 4).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("SetLayerTransparentPen", 1, 2).code, 0);
  EXPECT_EQ(layer->transparentpen, 2);
  EXPECT_EQ(cc.call("SetLayerPen", 2, 0, 0).code, ERR_LAYERRANGE);
}

TEST_F(LayerPalette, DepthAndPaletteObjects) {
  ASSERT_EQ(cc.call("SetLayerDepth", 1, 1).code, 0);
  EXPECT_EQ(layer->palettedepth, 1);
  // The brush the script owns is untouched: the layer drew into its copy.
  EXPECT_EQ(brush(1)->image.depth, 2);
  make(7, {0x000000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  ASSERT_EQ(cc.call("SetLayerPalette", 1, 7).code, 0);
  EXPECT_EQ(layer->palette[1], 0x00FF00u);
  EXPECT_EQ(layer->palettedepth, 2);
  EXPECT_NE(cc.call("SetLayerPalette", 1, 8).code, 0);
}

TEST_F(LayerPalette, ARgbLayerHasNoPalette) {
  ASSERT_EQ(cc.call("CreateBrush", 2, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 20, 0).code, 0);
  EXPECT_EQ(cc.call("SetLayerPen", 2, 1, 0).code, ERR_NEEDPALETTEIMAGE);
  d->layers_on = 0;
  EXPECT_EQ(cc.call("SetLayerPen", 1, 1, 0).code, ERR_NOLAYERS);
  d->layers_on = 1;
}

}  // namespace
