// GetAttribute of layers, on a display with layers on that shows brushes.
#include "brush_fixture.h"
#include "libs/layers/lib_layers.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"

namespace {

// Checks what GetAttribute answers for ATTR_TYPE_LAYER: SetUp adds the layers library to the brush
// fixture, get forwards a layer number and an attribute, and the one case builds two brush layers,
// then compares values first and error codes after.
class LayerAttributes : public qvBrushTest {
 protected:
  void SetUp() override {
    qvBrushTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
  }
  template <class... A>
  qvCallResult get(A &&...args) {
    return cc.call("GetAttribute", ATTR_TYPE_LAYER, std::forward<A>(args)...);
  }
};

TEST_F(LayerAttributes, RowsOfABrushLayer) {
  // Asked while layers are still off, so the error is ERR_NOLAYERS and not a complaint about the
  // layer number.
  EXPECT_EQ(get(1, ATTR_WIDTH).code, ERR_NOLAYERS);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  make(3, 40, 30, 0xFF0000);
  ASSERT_EQ(cc.call("DisplayBrush", 3, 10, 20).code, 0);
  make(4, 8, 8, 0x00FF00);
  ASSERT_EQ(cc.call("DisplayBrush", 4, 0, 0).code, 0);

  struct Row {
    int32_t layer, attribute;
    double value;
  };
  // Layers are numbered in the order the brushes were shown: brush 3 is layer 1 and brush 4 layer
  // 2. ATTR_ID therefore gives 3 and 4, while ATTR_ZPOS of the second gives 2.
  const Row rows[] = {
      {1, ATTR_WIDTH, 40},    {1, ATTR_HEIGHT, 30},
      {1, ATTR_XPOS, 10},     {1, ATTR_YPOS, 20},
      {1, ATTR_RAWWIDTH, 40}, {1, ATTR_RAWXPOS, 10},
      {1, ATTR_TYPE, 3},      {1, ATTR_VISIBLE, 1},
      {1, ATTR_LAYERID, 1},   {2, ATTR_ZPOS, 2},
      {1, ATTR_ID, 3},        {2, ATTR_ID, 4},
      {1, ATTR_DEPTH, 24},    {1, ATTR_TRANSPARENTPEN, -1},
      {1, ATTR_LAYERS, 2},
  };
  for (const Row &r : rows) EXPECT_EQ(get(r.layer, r.attribute).num(0), r.value) << r.layer << " " << r.attribute;
  EXPECT_EQ(get(1, ATTR_GROUP).str(0), "");
  EXPECT_TRUE(get(1, ATTR_BUTTON).values[0].is_nil());
  EXPECT_EQ(get(1, ATTR_FONTNAME).code, ERR_NOTXTLAYER);
  EXPECT_EQ(get(1, ATTR_FRAMEDELAY).code, ERR_NOANMLAYER);
  EXPECT_EQ(get(1, ATTR_NUMFRAMES).code, ERR_BADLAYERTYPE);
  EXPECT_EQ(get(99, ATTR_WIDTH).code, ERR_LAYERRANGE);
  EXPECT_EQ(get(1, ATTR_COUNT).code, ERR_UNKNOWNATTR);
  EXPECT_EQ(get(1, 1000).code, ERR_UNKNOWNATTR);
}

}  // namespace
