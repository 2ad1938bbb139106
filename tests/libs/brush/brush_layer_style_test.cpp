// Brush layers restyled under the test X server: another brush or a part
// of it, a rotated brush, a brush layer opened for drawing (a private copy,
// the script's brush untouched), and a shadow on a display that scales its
// layers, as the window shows it.
#include "brush_layers_fixture.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"

namespace {

TEST_F(BrushLayerWindow, StyleKeysOfBrushLayersReadBackAndRebuild) {
  open_black("qv-style-brush");
  ASSERT_EQ(cc.call("CreateBrush", 1, 40, 40, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("CreateBrush", 2, 20, 10, 0x00FF00).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 10, 10).code, 0);
  qvLayer *l = layer_get_nth(output(), 1);
  ASSERT_EQ(cc.call("SetObjectData", 22, 1, "k", 5).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"id", 2}}).code, 0);
  EXPECT_EQ(layer_get_nth(output(), 1), l);
  const qvCallResult data = cc.call("GetObjectData", 22, 1, "k");
  ASSERT_EQ(data.code, 0);
  EXPECT_EQ(data.num(0), 5);
  qvCallResult r = cc.call("GetLayerStyle", 1);
  ASSERT_EQ(r.code, 0);
  const qvCallTable &t = r[0].tab();
  EXPECT_EQ(t["id"].num(), 2);
  EXPECT_EQ(t["partwidth"].num(), 20);
  EXPECT_EQ(t["partheight"].num(), 10);
  EXPECT_EQ(t["type"].num(), LAYER_BRUSH);
  EXPECT_EQ(buffer_at(12, 12), 0x00FF00u);
  EXPECT_EQ(buffer_at(35, 15), 0u);  // the old brush's area is cleared
  // A part of the brush and back to the whole: 1014 without an id.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"partx", 5}, {"partwidth", 5}, {"partheight", 5}}).code, 0);
  EXPECT_EQ(cc.call("GetLayerStyle", 1)[0].tab()["type"].num(), LAYER_BRUSHPART);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_BRUSH}}).code, ERR_MISSINGPARAMTR);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_BRUSH}, {"id", 1}}).code, 0);
  EXPECT_EQ(l->base->width, 40);
  EXPECT_EQ(buffer_at(45, 45), 0xFF0000u);
  // A turned brush layer.
  ASSERT_EQ(cc.call("SetLayerStyle", 1,
                    qvCallTable{{"rotate", 45}, {"anchorx", 0.5}, {"anchory", 0.5}, {"x", 100}, {"y", 100}})
                .code,
            0);
  EXPECT_GT(l->sized->draw_width, 50);
  EXPECT_EQ(buffer_at(100, 100), 0xFF0000u);
  EXPECT_EQ(buffer_at(45, 45), 0u);
  EXPECT_EQ(buffer_at(l->sized->left + 1, l->sized->top + 1), 0u);  // a corner of the box stays clear
  // Its border follows the turned edges: the box's corners stay clear.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"border", 1}, {"bordersize", 3}, {"bordercolor", 0x00FF00}}).code,
            0);
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  layer_border_rect(l, l->shown, &bx, &by, &bw, &bh);
  EXPECT_EQ(buffer_at(bx + 1, by + 1), 0u);
  EXPECT_EQ(buffer_at(bx + bw / 2, by + 1), 0x00FF00u);
}

TEST_F(BrushLayerWindow, OpeningABrushLayerForDrawingCopiesTheScriptsBrush) {
  open_black("qv-style-open");
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  qvLayer *l = layer_get_nth(output(), 1);
  qvLayerDrawImage img{};
  ASSERT_EQ(layer_open_for_drawing(cc.state(), l, -1, &img), 0);
  ASSERT_NE(img.image.rgb, nullptr);
  EXPECT_EQ(l->object.id, 0);
  EXPECT_EQ(brushes(), 2);
  bmp_fill_rect(img.image.rgb, 0, 0, 10, 10, 0x0000FF);
  qvBrush *script = nullptr;
  ASSERT_EQ(brush_get(qvObjectRef{1, nullptr}, 0, &script), 0);
  EXPECT_EQ(bmp_read_pixel(script->image.rgb, 5, 5, false) & 0xFFFFFF, 0xFF0000u);
  // Opened again: the layer's own copy is drawn into as it is.
  qvLayerDrawImage again{};
  ASSERT_EQ(layer_open_for_drawing(cc.state(), l, -1, &again), 0);
  EXPECT_EQ(again.image.rgb, img.image.rgb);
  l->type = LAYER_NOOBJECT;
  EXPECT_EQ(layer_open_for_drawing(cc.state(), l, -1, &again), ERR_WRONGUSAGE);
  l->type = LAYER_VIDEO;
  EXPECT_EQ(layer_open_for_drawing(cc.state(), l, -1, &again), ERR_VIDEOLAYER);
  l->type = LAYER_BRUSH;
}

TEST_F(BrushLayerWindow, AShadowOnADisplayThatScalesLayersMovesByTheScaledSize) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-style-scaled"},
                                  {"width", 100},
                                  {"height", 100},
                                  {"scalewidth", 200},
                                  {"scaleheight", 200},
                                  {"scalemode", 2},
                                  {"color", 0},
                                  {"layers", 1}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-style-scaled")) != 0; }));
  qvDisplay *d = disp_globals().current;
  ASSERT_EQ(d->scale_x, 2.0);
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 20, 20).code, 0);
  qvLayer *l = layer_get_nth(output(), 1);
  ASSERT_NE(l->shown, l->sized);
  EXPECT_EQ(l->shown->left, 40);
  EXPECT_EQ(l->shown->draw_width, 20);
  ASSERT_EQ(cc.call("SetLayerStyle", 1,
                    qvCallTable{{"shadow", 1},
                                {"shadowdir", 3},
                                {"shadowsize", 4},
                                {"shadowradius", 1},
                                {"shadowsigma", 0.3},
                                {"shadowcolor", 0x00FF00}})
                .code,
            0);
  // The content covers 40..59 of the window; its shadow 8 further right
  // and down (4 scaled by 2), not 4.
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 66, 66) == 0x00FF00u; }))
      << std::hex << pixel_at(window, 66, 66);
  EXPECT_EQ(pixel_at(window, 50, 50), 0xFF0000u);
  EXPECT_EQ(pixel_at(window, 70, 70), 0u);
}

}  // namespace
