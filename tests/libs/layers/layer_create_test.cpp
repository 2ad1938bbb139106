// Making, copying, naming, finding and printing layers through the
// commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/layers/layer_content.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_style.h"
#include "display/window/bgpic_select.h"
#include "layers_fixture.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_api.h"

namespace {

// Runs the layer commands and then checks the result through the layer list and the composed
// picture. Positions count from 1 at the bottom, and new layers go on top when the position is 0,
// so layer_get_nth with layer_count finds the one just added.
class LayerCreate : public qvLayersLibBrushFixture {
 protected:
  int32_t index_of(const qvLayer *l) { return layer_index_of(l); }
};

TEST_F(LayerCreate, CreateLayerMakesSolidMaskedAndClearLayers) {
  ASSERT_EQ(cc.call("CreateLayer", 10, 10, 20, 20, qvCallTable{{"color", 0xFF0000}}).code, 0);
  ASSERT_EQ(layer_count(pic), 1);
  EXPECT_EQ(composed(15, 15), 0xFF0000u);
  ASSERT_EQ(cc.call("CreateLayer", 10, 10, 20, 20, qvCallTable{{"clear", true}, {"mask", true}, {"color", 0xFF}}).code,
            0);
  qvLayer *clear = layer_get_nth(pic, 2);
  EXPECT_EQ(clear->base->width, 20);
  // The clear layer lies over the red one in the same place, so red showing through proves that it
  // is transparent.
  EXPECT_EQ(composed(15, 15), 0xFF0000u);
  ASSERT_EQ(cc.call("CreateLayer", 40, 10, 4, 4, qvCallTable{{"alphachannel", true}, {"color", 0xFF}}).code, 0);
  EXPECT_EQ(composed(41, 11), 0x0000FFu);
  // A layer can have a mask or an alpha channel, not both.
  EXPECT_EQ(cc.call("CreateLayer", 0, 0, 4, 4, qvCallTable{{"alphachannel", true}, {"mask", true}}).code,
            ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateLayer", 0, 0, 4, 4, qvCallTable{{"frames", -1}}).code, ERR_WRONGUSAGE);
  // The two refused calls left no layer behind: just the three successful ones count.
  EXPECT_EQ(layer_count(pic), 3);
}

// "clear" and "hidden" are read by the script's truth: False (0) and the
// empty string are off; the string "0" and a table are on.
TEST_F(LayerCreate, FlagsFollowTheScriptsTruth) {
  // The source of the CopyLayer calls below. It and its copies stay within the first ten columns,
  // clear of the pixels tested at 100 and beyond.
  add(0, 0, 10, 10, 0xFF0000);
  struct Row {
    qvCallValue value;
    int on;
  } rows[] = {{0, 0}, {false, 0}, {"", 0}, {1, 1}, {true, 1}, {"0", 1}, {qvCallTable{{1, 1}}, 1}, {0.25, 1}};
  int x = 100;
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.value));
    ASSERT_EQ(
        cc.call("CreateLayer", x, 100, 4, 4, qvCallTable{{"clear", row.value}, {"mask", 1}, {"color", 0xFF}}).code, 0);
    // A clear layer leaves the background pixel, given by numbered(); otherwise the layer's own
    // blue is seen. Moving x by 10 gives each 4 wide layer fresh ground.
    EXPECT_EQ(composed(x + 1, 101), row.on != 0 ? numbered(x + 1, 101) : 0x0000FFu);
    ASSERT_EQ(cc.call("CopyLayer", 1, 0, qvCallTable{{"hidden", row.value}}).code, 0);
    EXPECT_EQ(layer_get_nth(pic, layer_count(pic))->hidden, row.on);
    x += 10;
  }
}

TEST_F(LayerCreate, InsertLayerPositions) {
  qvLayer *a = add(0, 0, 10, 10, 0xFF0000);
  qvLayer *b = add(0, 0, 10, 10, 0x00FF00);
  ASSERT_EQ(cc.call("InsertLayer", 1, static_cast<int>(LAYER_BRUSH), 5, 0, 0).code, 0);
  // Inserting at 1 goes below what is there, so the old bottom layer moves up to 2 and the green
  // one still covers the new brush.
  EXPECT_EQ(index_of(a), 2);
  EXPECT_EQ(layer_get_nth(pic, 1)->source.id, 5);
  EXPECT_EQ(composed(2, 2), 0x00FF00u);
  // Both 0 and a position beyond the top append at the top; a negative one is refused further
  // down.
  for (int pos : {0, 99}) {
    ASSERT_EQ(cc.call("InsertLayer", pos, static_cast<int>(LAYER_BRUSH), 5, 0, 0).code, 0);
    EXPECT_EQ(layer_get_nth(pic, layer_count(pic))->source.id, 5);
  }
  EXPECT_EQ(composed(2, 2), 0x00FFFFu);
  // Special coordinates resolve against the brush's size.
  ASSERT_EQ(cc.call("InsertLayer", 0, static_cast<int>(LAYER_BRUSH), 5, -100000, -100000, 1).code, 0);
  qvLayer *centred = layer_get_nth(pic, layer_count(pic));
  // These are the coordinates that centre an 8 x 6 image on a 320 x 240 picture: (320 - 8) / 2 =
  // 156 and (240 - 6) / 2 = 117.
  EXPECT_EQ(centred->base->x, 156);
  EXPECT_EQ(centred->base->y, 117);
  EXPECT_EQ(centred->hidden, 1);
  // One insertion went below it and the others above, so it has moved up just once, from 2 to 3.
  EXPECT_EQ(index_of(b), 3);
  EXPECT_EQ(cc.call("InsertLayer", -1, static_cast<int>(LAYER_BRUSH), 5, 0, 0).code, ERR_INVINSERT);
  EXPECT_EQ(cc.call("InsertLayer", 1, static_cast<int>(LAYER_BRUSH), 6, 0, 0).code, ERR_FINDBRUSH);
  EXPECT_EQ(cc.call("InsertLayer", 1, LAYER_OBJECT_TYPE, 1, 0, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("InsertLayer", 1, static_cast<int>(LAYER_ANIM), 1, 0, 0).code, ERR_FINDANIM);
  // Without the text library no text object can be looked up.
  EXPECT_EQ(cc.call("InsertLayer", 1, static_cast<int>(LAYER_TEXTOBJECT), 1, 0, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("InsertLayer", 1, static_cast<int>(LAYER_VIDEO), 1, 0, 0).code, ERR_FINDVIDEO);
  EXPECT_EQ(cc.call("InsertLayer", 1, static_cast<int>(LAYER_BOX), 1, 0, 0).code, ERR_WRONGUSAGE);
}

TEST_F(LayerCreate, CopyLayerCopiesEverythingButTheName) {
  qvLayer *src = add(30, 30, 10, 10, 0xFF0000);
  ASSERT_EQ(cc.call("SetLayerName", 1, "red").code, 0);
  qvVmState *L = cc.state();
  // The value is pushed, stored from stack index -1 and popped again, so the stack is level for
  // the command calls that follow.
  vm_push_number(L, 1);
  ASSERT_EQ(rt_set_object_data(L, "k", -1, &src->userdata), 0);
  vm_pop(L, 1);
  src->shadow.shadow = 1;
  ASSERT_EQ(cc.call("CopyLayer", "red", 0).code, 0);
  qvLayer *copy = layer_get_nth(pic, 2);
  ASSERT_NE(copy, src);
  // Names are unique among layers, so the copy starts without one.
  EXPECT_EQ(copy->name, nullptr);
  EXPECT_EQ(copy->shadow.shadow, 1);
  EXPECT_NE(copy->base, src->base);
  EXPECT_EQ(copy->base->x, 30);
  // The user data is a copy: a new value on the source leaves the copy's.
  qvObjectData *copied = rt_find_object_data(copy->userdata, "k");
  ASSERT_NE(copied, nullptr);
  // The reference is remembered because it identifies the stored value: if the copy shared the
  // source's entry, the new value set next would show up here as another reference.
  const int32_t ref = copied->ref;
  vm_push_number(L, 2);
  ASSERT_EQ(rt_set_object_data(L, "k", -1, &src->userdata), 0);
  vm_pop(L, 1);
  EXPECT_EQ(rt_find_object_data(copy->userdata, "k")->ref, ref);
  // Clearing the entry on the source must not take the copy's with it.
  ASSERT_EQ(rt_clear_object_data(L, &src->userdata, "k"), 1);
  EXPECT_NE(rt_find_object_data(copy->userdata, "k"), nullptr);
  // Moving the copy leaves the source.
  ASSERT_EQ(cc.call("TranslateLayer", 2, 100, 0).code, 0);
  EXPECT_EQ(src->base->x, 30);
  // The source still covers 30 to 39 and the copy now covers 130 to 139, so both points are red.
  EXPECT_EQ(composed(35, 35), 0xFF0000u);
  EXPECT_EQ(composed(135, 35), 0xFF0000u);
  // Named, hidden, at the bottom; a group's name is taken.
  ASSERT_EQ(cc.call("CopyLayer", 1, 1, qvCallTable{{"name", "second"}, {"hidden", true}}).code, 0);
  EXPECT_STREQ(layer_get_nth(pic, 1)->name, "second");
  EXPECT_EQ(layer_get_nth(pic, 1)->hidden, 1);
  ASSERT_EQ(layer_set_group(copy, "crowd"), 0);
  // Layer names and group names share one space and are compared without regard to case, so
  // "Crowd" clashes with the group "crowd".
  EXPECT_EQ(cc.call("CopyLayer", 1, 0, qvCallTable{{"name", "Crowd"}}).code, ERR_NAMEUSED);
  EXPECT_EQ(cc.call("CopyLayer", 1, 0, qvCallTable{{"name", std::string(256, 'n')}}).code, ERR_NAMETOOLONG);
  EXPECT_EQ(cc.call("CopyLayer", 9, 0).code, ERR_LAYERRANGE);
  EXPECT_EQ(layer_count(pic), 3);
}

TEST_F(LayerCreate, NamesAndExistence) {
  add(0, 0, 10, 10, 0xFF0000);
  qvLayer *top = add(0, 0, 10, 10, 0x00FF00);
  // Position 0 means the top layer here.
  ASSERT_EQ(cc.call("SetLayerName", 0, "Top").code, 0);
  EXPECT_STREQ(top->name, "Top");
  // A layer may take its own name again in another case; a clash needs another layer, as the next
  // call shows. That refused call leaves the bottom layer unnamed.
  EXPECT_EQ(cc.call("SetLayerName", 2, "top").code, 0);
  EXPECT_EQ(cc.call("SetLayerName", 1, "TOP").code, ERR_NAMEUSED);
  EXPECT_EQ(layer_get_nth(pic, 1)->name, nullptr);
  qvCallResult r = cc.call("LayerExists", "TOP");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r[0], qvCallValue(1));
  // An empty name removes the name, after which the layer can no longer be found by it.
  ASSERT_EQ(cc.call("SetLayerName", 2, "").code, 0);
  EXPECT_EQ(top->name, nullptr);
  EXPECT_EQ(cc.call("LayerExists", "top")[0], qvCallValue(0));
  EXPECT_EQ(cc.call("SetLayerName", 3, "x").code, ERR_LAYERRANGE);
  ASSERT_EQ(layer_set_group(top, "g"), 0);
  // LayerExists looks for layers, so a group of that name does not count.
  EXPECT_EQ(cc.call("LayerExists", "g")[0], qvCallValue(0));
}

TEST_F(LayerCreate, GetLayerAtPosReportsTheUpperEvenWhenHidden) {
  add(0, 0, 20, 20, 0xFF0000);
  qvLayer *upper = add(10, 10, 20, 20, 0x00FF00);
  upper->name = strdup("upper");
  upper->hidden = 1;
  // The upper layer covers 10 to 29 and is found although hidden. At (5, 5) there is just the
  // lower one, which has no name and answers an empty string.
  qvCallResult r = cc.call("GetLayerAtPos", 15, 15);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r[0], qvCallValue(2));
  EXPECT_EQ(r[1], qvCallValue("upper"));
  r = cc.call("GetLayerAtPos", 5, 5);
  EXPECT_EQ(r[0], qvCallValue(1));
  EXPECT_EQ(r[1], qvCallValue(""));
  r = cc.call("GetLayerAtPos", 100, 100);
  EXPECT_EQ(r[0], qvCallValue(0));
  // A display that scales layers by 2: script points are doubled.
  upper->shown = layer_copy_content(upper->type, upper->base, false, false);
  upper->shown->left = upper->shown->top = 200;
  d->scale_flags.layerscale = 1;
  d->scale_width = 640;
  d->scale_height = 480;
  d->scale_x = d->scale_y = 2.0;
  // Scaled by 2 the point is (210, 210), inside the layer shown from 200 on.
  r = cc.call("GetLayerAtPos", 105, 105);
  EXPECT_EQ(r[0], qvCallValue(2));
  d->scale_flags.layerscale = 0;
  d->scale_x = d->scale_y = 1.0;
  d->scale_width = d->scale_height = 0;
}

TEST_F(LayerCreate, DumpDisableAndTargets) {
  qvLayer *l = add(0, 0, 20, 20, 0xFF0000);
  l->name = strdup("one");
  // A display that scales layers shows them from a placement of their own.
  l->shown = layer_copy_content(l->type, l->base, false, false);
  ASSERT_NE(l->shown, nullptr);
  l->shown->left = 40;
  l->shown->draw_width = 40;
  for (int which : {0, 2}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(cc.call("DumpLayers", which).code, 0);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("Layers: 1\n"), std::string::npos);
    // The number in brackets is the placement chosen by the argument: with 2 it is the shown one,
    // 40, and with 0 the base value again.
    EXPECT_NE(text.find(which == 2 ? "X: 0 (40)" : "X: 0 (0)"), std::string::npos) << text;
    EXPECT_NE(text.find(which == 2 ? "Width: 20 (40)" : "Width: 20 (20)"), std::string::npos) << text;
    EXPECT_NE(text.find("(1) BRUSH #0"), std::string::npos) << text;
  }
  EXPECT_STREQ(layer_type_name(LAYER_VECTORPATH), "VECTORPATH");
  EXPECT_STREQ(layer_type_name(LAYER_TEXTOUT), "TEXTOUT");
  d->scale_flags.layerscale = 1;
  // Layers cannot be switched off while the display scales them, so the flag is cleared before the
  // call that must succeed.
  EXPECT_EQ(cc.call("DisableLayers").code, ERR_NODISLAYERS);
  d->scale_flags.layerscale = 0;
  ASSERT_EQ(cc.call("DisableLayers").code, 0);
  EXPECT_EQ(d->layers_on, 0);
  // Disabling keeps the layers in the list; it makes the commands refuse until layers_on is set
  // again.
  EXPECT_EQ(layer_count(pic), 1);
  EXPECT_EQ(cc.call("GetLayerAtPos", 1, 1).code, ERR_NOLAYERS);
  EXPECT_EQ(cc.call("CreateLayer", 0, 0, 4, 4).code, ERR_NOLAYERS);
  d->layers_on = 1;
}

TEST_F(LayerCreate, SelectLayerDrawsIntoTheLayersOwnImage) {
  qvLayer *l = add(10, 10, 20, 20, 0xFF0000);
  ASSERT_EQ(cc.call("SelectLayer", 1).code, 0);
  EXPECT_EQ(d->target_type, TARGET_BITMAP);
  // The target is the layer's own bitmap and not a copy, so what is drawn shows once the layer is
  // composed.
  ASSERT_EQ(d->target.rgb, l->base->image.rgb);
  // Coordinates are the layer's own: 0 to 4 here is 10 to 14 on the display, so (12, 12) turns
  // green and (20, 20) stays red.
  bmp_fill_rect(d->target.rgb, 0, 0, 5, 5, 0x00FF00);
  // Layer commands refuse while the layer is the target.
  EXPECT_EQ(cc.call("HideLayer", 1).code, ERR_SELECTBRUSH);
  // Ends the selection and makes the picture the output again, which composing and the next
  // SelectLayer call depend on.
  ASSERT_EQ(bgpic_end_select(d, false), 0);
  EXPECT_EQ(disp_globals().output, pic);
  EXPECT_EQ(composed(12, 12), 0x00FF00u);
  EXPECT_EQ(composed(20, 20), 0xFF0000u);
  EXPECT_EQ(cc.call("SelectLayer", 2).code, ERR_LAYERRANGE);
}

}  // namespace
