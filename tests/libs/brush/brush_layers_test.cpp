// Brushes shown as layers on a display window under the test X server:
// DisplayBrush inserts a layer, the compositor recomposes the damaged
// rectangle and the window shows it; brushes that layers show are kept
// when freed and copied once when changed; layer names reach the option
// readers and the object-data commands.
#include "brush_layers_fixture.h"

namespace {

TEST_F(BrushLayerWindow, TwoBrushesComposeMixAndRemovingOnePresentsOnlyItsBox) {
  const Window window = open_black("qv-layers-road");
  ASSERT_NE(window, 0u);
  ASSERT_EQ(cc.call("CreateBrush", 1, 40, 40, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("CreateBrush", 2, 40, 40, 0x0000FF).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 30, 30, qvCallTable{{"transparency", 128}}).code, 0);
  ASSERT_EQ(layer_count(output()), 2);
  // 255 - 128 = 127: red under blue gives (127, 0, 127).
  const struct {
    int x, y;
    uint32_t rgb;
  } expected[] = {{20, 20, 0xFF0000}, {5, 5, 0}, {40, 40, 0x7F007F}, {60, 60, 0x00007F}};
  for (const auto &e : expected) {
    EXPECT_EQ(buffer_at(e.x, e.y), e.rgb) << e.x << "," << e.y;
    EXPECT_TRUE(pump_until([&] { return pixel_at(window, e.x, e.y) == e.rgb; }))
        << e.x << "," << e.y << " " << std::hex << pixel_at(window, e.x, e.y);
  }
  qvRecordingSatellite s;
  ASSERT_TRUE(s.attach(disp_globals().current));
  ASSERT_EQ(layer_remove(cc.state(), layer_get_nth(output(), 2), false, nullptr, nullptr, false), 0);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].words, (std::vector<intptr_t>{1, 200, 200, 30, 30, 30, 30, 40, 40}));
  EXPECT_EQ(buffer_at(60, 60), 0u);
  EXPECT_EQ(buffer_at(40, 40), 0xFF0000u);
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 60, 60) == 0; }));
  EXPECT_EQ(pixel_at(window, 40, 40), 0xFF0000u);
}

TEST_F(BrushLayerWindow, AFreedBrushLivesUntilItsLastLayerGoes) {
  open_black("qv-layers-free");
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0x00FF00).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 50, 50).code, 0);
  ASSERT_EQ(cc.call("FreeBrush", 1).code, 0);
  ASSERT_EQ(brushes(), 1);
  EXPECT_EQ(brush_first()->detached, 1);
  // The layers show the record itself; the script no longer reaches it.
  EXPECT_EQ(brush_first()->header.handle, brush_first());
  EXPECT_EQ(cc.call("FreeBrush", 1).code, ERR_FINDBRUSH);
  brush_collect_detached(cc.state());
  EXPECT_EQ(brushes(), 1);
  // Still drawn from the kept record.
  ASSERT_EQ(layer_compose_rect(cc.state(), disp_globals().current, output(), nullptr, 0, 0, 200, 200, 0), 0);
  EXPECT_EQ(buffer_at(55, 55), 0x00FF00u);
  ASSERT_EQ(layer_remove(cc.state(), layer_get_nth(output(), 1), false, nullptr, nullptr, false), 0);
  EXPECT_EQ(brushes(), 1);
  ASSERT_EQ(layer_remove(cc.state(), layer_get_nth(output(), 1), false, nullptr, nullptr, false), 0);
  EXPECT_EQ(brushes(), 0);
}

TEST_F(BrushLayerWindow, CollectGarbageFreesWhatALayerFreeWithoutCollectionLeft) {
  open_black("qv-layers-gc");
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0x00FF00).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("FreeBrush", 1).code, 0);
  layer_free_all(cc.state(), output(), false, false);
  EXPECT_EQ(brushes(), 1);
  ASSERT_EQ(cc.call("CollectGarbage", 0).code, 0);
  EXPECT_EQ(brushes(), 0);
}

TEST_F(BrushLayerWindow, AChangedBrushIsCopiedOnceForAllItsLayersAndAnUnshownOneIsChangedInPlace) {
  open_black("qv-layers-cow");
  ASSERT_EQ(cc.call("CreateBrush", 1, 20, 20, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("CreateBrush", 2, 20, 20, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("DisplayBrushPart", 1, 5, 5, 10, 10, 100, 100).code, 0);
  qvBrush *b = nullptr;
  ASSERT_EQ(brush_get(qvObjectRef{1, nullptr}, OBJGET_MODIFY, &b), 0);
  ASSERT_EQ(brushes(), 3);
  const qvLayer *a = layer_get_nth(output(), 1), *part = layer_get_nth(output(), 2);
  EXPECT_EQ(part->type, LAYER_BRUSHPART);
  EXPECT_EQ(part->shown->draw_width, 15);
  EXPECT_EQ(a->object.id, 0);
  EXPECT_NE(a->object.handle, b);
  EXPECT_EQ(a->object.handle, part->object.handle);
  EXPECT_EQ(a->source.id, 1);
  // The script changes its own brush; the layers keep the old pixels.
  bmp_fill_rect(b->image.rgb, 0, 0, 20, 20, 0x0000FF);
  ASSERT_EQ(layer_compose_rect(cc.state(), disp_globals().current, output(), nullptr, 0, 0, 200, 200, 0), 0);
  EXPECT_EQ(buffer_at(2, 2), 0xFF0000u);
  EXPECT_EQ(buffer_at(20, 20), 0xFF0000u);
  // A second change finds no layer on the script's brush; nor on brush 2.
  ASSERT_EQ(brush_get(qvObjectRef{1, nullptr}, OBJGET_MODIFY, &b), 0);
  ASSERT_EQ(brush_get(qvObjectRef{2, nullptr}, OBJGET_MODIFY, &b), 0);
  EXPECT_EQ(brushes(), 3);
}

TEST_F(BrushLayerWindow, LayerNamesReachTheOptionReadersAndTheObjectData) {
  open_black("qv-layers-names");
  EXPECT_EQ(cc.call("SetObjectData", 22, 1, "k", 5).code, ERR_LAYERRANGE);
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 20, 20, qvCallTable{{"name", "top"}}).code, 0);
  // "insertpos" by name reads the layer's position.
  ASSERT_EQ(cc.call("DisplayBrush", 1, 40, 40, qvCallTable{{"insertpos", "TOP"}}).code, 0);
  ASSERT_EQ(layer_find_by_name(output(), "top"), 3);
  EXPECT_EQ(layer_get_nth(output(), 2)->base->x, 40);
  const qvCallResult missing = cc.call("DisplayBrush", 1, 0, 0, qvCallTable{{"insertpos", "nope"}});
  EXPECT_EQ(missing.code, ERR_FINDLAYER);
  EXPECT_EQ(missing.error_name, "nope");
  // Object data of a layer by name and by position, freed with the layer.
  ASSERT_EQ(cc.call("SetObjectData", 22, "top", "k", 5).code, 0);
  const qvCallResult got = cc.call("GetObjectData", 22, 3, "k");
  ASSERT_EQ(got.code, 0);
  EXPECT_EQ(got.num(0), 5);
  EXPECT_EQ(cc.call("SetObjectData", 22, "absent", "k", 5).code, ERR_FINDLAYER);
  EXPECT_EQ(cc.call("SetObjectData", 22, 9, "k", 5).code, ERR_LAYERRANGE);
  ASSERT_EQ(layer_remove(cc.state(), layer_get_nth(output(), 3), true, nullptr, nullptr, false), 0);
  // With layers off the object-data commands refuse layers.
  disp_globals().current->layers_on = 0;
  EXPECT_EQ(cc.call("SetObjectData", 22, 1, "k", 5).code, ERR_NOLAYERS);
  disp_globals().current->layers_on = 1;
}

TEST_F(BrushLayerWindow, EnableLayersSwitchesThemOnForTheCurrentDisplay) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-layers-enable"}, {"width", 50}, {"height", 50}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  EXPECT_EQ(disp_globals().current->layers_on, 0);
  EXPECT_EQ(cc.call("EnableLayers", 1).code, ERR_TOOMANYARGS);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  EXPECT_EQ(disp_globals().current->layers_on, 1);
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  EXPECT_EQ(layer_count(output()), 1);
}

}  // namespace
