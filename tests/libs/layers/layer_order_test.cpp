// Moving, showing, hiding, reordering and removing layers through the
// commands: what the second picture buffer shows after each redraw, which
// areas were redrawn (a marker colour the compositor overwrites), the
// stack's order, and the errors.
#include <gtest/gtest.h>

#include <cstring>

#include "display/layers/layer_position.h"
#include "display/layers/layer_style.h"
#include "layers_fixture.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_api.h"

namespace {

// Builds small stacks of coloured layers, changes them with the script commands and compares the
// stack's order, the layers' records and the composed pixels. The stack is read as a list of
// pointers from back to front, so a test sees which layer stands where and that the same records
// were kept. Painting the marker just before a command tells redrawn pixels from untouched ones. A
// few tests set fields such as the hidden flag or the group directly, to start from a state
// without running the command under test.
class LayerOrder : public qvLayersLibFixture {
 protected:
  // Fills the second buffer with the marker: a pixel that was redrawn no
  // longer holds it.
  void mark() { bmp_fill_rect(d->pic2.rgb, 0, 0, 320, 240, kMarker); }
  uint32_t shown(int x, int y) { return bmp_read_pixel(d->pic2.rgb, x, y, false) & 0xFFFFFF; }
  std::vector<qvLayer *> stack() {
    std::vector<qvLayer *> out;
    for (qvLayer &l : layer_walk(pic)) out.push_back(&l);
    return out;
  }
  qvLayer *hidden_layer(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    qvLayer *l = add(x, y, w, h, colour);
    // Only the flag changes; no command runs, so nothing is redrawn for it here.
    l->hidden = 1;
    return l;
  }
};

TEST_F(LayerOrder, ShowLayerShowsInPlaceOrCentres) {
  qvLayer *l = hidden_layer(10, 20, 20, 10, 0xFF0000);
  mark();
  ASSERT_EQ(cc.call("ShowLayer", 1).code, 0);
  EXPECT_EQ(l->hidden, 0);
  EXPECT_EQ(l->base->x, 10);
  EXPECT_EQ(shown(15, 25), 0xFF0000u);
  // Centred by its anchor: the middle anchor puts the position in the middle.
  l->hidden = 1;
  l->anchorx = l->anchory = 0.5;
  // The anchor was changed by hand, so the placement must be worked out again. With the middle
  // anchor, (20, 25) puts the 20 x 10 layer's corner back at (10, 20).
  layer_place_at(l, l->base, 20, 25);
  ASSERT_EQ(cc.call("ShowLayer", 1, -100000, -100000).code, 0);
  // The middle of the 320 x 240 picture is (160, 120); half the layer's size less gives its
  // corner, (150, 115).
  EXPECT_EQ(l->base->x, 160);
  EXPECT_EQ(l->base->y, 120);
  EXPECT_EQ(l->shown->left, 150);
  EXPECT_EQ(composed(150, 115), 0xFF0000u);
  EXPECT_EQ(composed(149, 115), numbered(149, 115));
}

TEST_F(LayerOrder, ShowLayerOnAGroupKeepsTheMembersApart) {
  qvLayer *a = hidden_layer(0, 0, 10, 10, 0x00FF00);
  qvLayer *b = hidden_layer(30, 20, 10, 10, 0x0000FF);
  ASSERT_EQ(layer_set_group(a, "pair"), 0);
  ASSERT_EQ(layer_set_group(b, "pair"), 0);
  ASSERT_EQ(cc.call("ShowLayer", "pair").code, 0);
  EXPECT_EQ(a->hidden + b->hidden, 0);
  EXPECT_EQ(a->base->x, 0);
  EXPECT_EQ(b->base->x, 30);
  // The 40 x 30 box around both is centred; the members keep their offsets.
  ASSERT_EQ(cc.call("ShowLayer", "pair", -100000, -100000).code, 0);
  // The box starts at ((320 - 40) / 2, (240 - 30) / 2) = (140, 105). The second member lay 30
  // right of and 20 below the first, so it lands on (170, 125).
  EXPECT_EQ(a->base->x, 140);
  EXPECT_EQ(a->base->y, 105);
  EXPECT_EQ(b->base->x, 170);
  EXPECT_EQ(b->base->y, 125);
  // Relative values move each member from its own place.
  ASSERT_EQ(cc.call("ShowLayer", "pair", 100000 + 5, 100000).code, 0);
  EXPECT_EQ(a->base->x, 145);
  EXPECT_EQ(b->base->x, 175);
  ASSERT_EQ(cc.call("HideLayer", "pair").code, 0);
  EXPECT_EQ(a->hidden + b->hidden, 2);
  EXPECT_EQ(composed(146, 106), numbered(146, 106));
  EXPECT_EQ(cc.call("ShowLayer", "nobody").code, ERR_FINDLAYER);
}

TEST_F(LayerOrder, HidingAHiddenLayerStillRedrawsItsArea) {
  hidden_layer(40, 40, 10, 10, 0xFF0000);
  mark();
  ASSERT_EQ(cc.call("HideLayer", 1).code, 0);
  EXPECT_EQ(shown(45, 45), numbered(45, 45));
  EXPECT_EQ(shown(60, 60), kMarker);
}

TEST_F(LayerOrder, RelativeCoordinatesAndTranslate) {
  qvLayer *l = add(10, 10, 10, 10, 0xFF0000);
  // An offset added to LAYER_USE_POSITION moves from the present place, 10 + 20 = 30; the bare
  // constant keeps y.
  ASSERT_EQ(cc.call("ShowLayer", 1, LAYER_USE_POSITION + 20, LAYER_USE_POSITION).code, 0);
  EXPECT_EQ(l->base->x, 30);
  EXPECT_EQ(l->base->y, 10);
  mark();
  ASSERT_EQ(cc.call("TranslateLayer", 1, -5, 7).code, 0);
  // The layer goes from x 30..39, y 10..19 to x 25..34, y 17..26. The point (34, 12) lies only in
  // the old place and (26, 18) only in the new one.
  EXPECT_EQ(l->base->x, 25);
  EXPECT_EQ(l->base->y, 17);
  // The old and the new place are both redrawn.
  EXPECT_EQ(shown(34, 12), numbered(34, 12));
  EXPECT_EQ(shown(26, 18), 0xFF0000u);
  EXPECT_EQ(shown(100, 100), kMarker);
}

TEST_F(LayerOrder, SetPositionCollectsDamageForTheCaller) {
  qvLayer *l = add(10, 10, 10, 10, 0xFF0000);
  qvLayerRect acc{};
  layer_set_position(cc.state(), l, &acc, 30, 15, 0, nullptr);
  // The rectangle starts empty and grows to hold both places: x 10..39 is 30 wide, y 10..24 is 15
  // high.
  EXPECT_EQ(acc.x, 10);
  EXPECT_EQ(acc.y, 10);
  EXPECT_EQ(acc.width, 30);
  EXPECT_EQ(acc.height, 15);
  qvLayerRect none{};
  layer_set_position(cc.state(), l, &none, 5, 5, LAYER_MOVE_NO_REDRAW, nullptr);
  // Without a redraw the caller's rectangle stays empty, though the layer has moved.
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(l->base->x, 5);
  // Only the shown place.
  layer_set_position(cc.state(), l, &none, 50, 60, LAYER_MOVE_SHOWN_ONLY | LAYER_MOVE_NO_REDRAW, nullptr);
  EXPECT_EQ(l->shown->left, 50);
  EXPECT_EQ(l->base->x, 5);
}

TEST_F(LayerOrder, SwapLayers) {
  qvLayer *l1 = add(0, 0, 10, 10, 0x110000);
  qvLayer *l2 = add(0, 0, 10, 10, 0x220000);
  qvLayer *l3 = add(5, 5, 10, 10, 0x330000);
  mark();
  ASSERT_EQ(cc.call("SwapLayers", 2, 3).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l1, l3, l2}));
  // All three layers cover (7, 7), so it shows the last of the stack, which is the front.
  EXPECT_EQ(shown(7, 7), 0x220000u);
  // Positions run from 1 to the count: a layer cannot be swapped with itself, and 0 and 4 are
  // outside a stack of three.
  EXPECT_EQ(cc.call("SwapLayers", 2, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SwapLayers", 2, 4).code, ERR_LAYERRANGE);
  EXPECT_EQ(cc.call("SwapLayers", 0, 1).code, ERR_LAYERRANGE);
  ASSERT_EQ(cc.call("SwapLayers", 3, 1).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l2, l3, l1}));
  // One of them wholly outside the picture: nothing is redrawn.
  qvLayer *far = add(1000, 1000, 10, 10, 0x440000);
  mark();
  ASSERT_EQ(cc.call("SwapLayers", 1, 4).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{far, l3, l1, l2}));
  EXPECT_EQ(shown(2, 2), kMarker);
}

TEST_F(LayerOrder, ToFrontToBackAndZPos) {
  qvLayer *l[4];
  for (int i = 0; i < 4; ++i) l[i] = add(0, 0, 10, 10, 0x100000u * (i + 1));
  // Without a second argument the layer changes places with the front one: 2 and 4 swap and the
  // third stays.
  ASSERT_EQ(cc.call("LayerToFront", 2).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[0], l[3], l[2], l[1]}));
  // With 0 the layer is taken out and put in at the front instead, so the layers behind its old
  // place each move down by one. LayerToBack makes the same distinction at the other end.
  ASSERT_EQ(cc.call("LayerToFront", 2, 0).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[0], l[2], l[1], l[3]}));
  ASSERT_EQ(cc.call("LayerToBack", 4).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[3], l[2], l[1], l[0]}));
  ASSERT_EQ(cc.call("LayerToBack", 3, 0).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[1], l[3], l[2], l[0]}));
  EXPECT_EQ(composed(5, 5), 0x100000u);
  // Position 0 stands for the front.
  ASSERT_EQ(cc.call("SetLayerZPos", 1, 0).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[3], l[2], l[0], l[1]}));
  l[2]->name = strdup("two");
  // A name can give the target: the layer at 4 takes position 2, where "two" is, and pushes "two"
  // and the layer after it up by one.
  ASSERT_EQ(cc.call("SetLayerZPos", 4, "two").code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[3], l[1], l[2], l[0]}));
  EXPECT_EQ(cc.call("SetLayerZPos", 1, -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetLayerZPos", 2, 2).code, 0);
  EXPECT_EQ(cc.call("LayerToFront", 9).code, ERR_LAYERRANGE);
}

TEST_F(LayerOrder, RemoveLayerAndGroups) {
  qvLayer *a = add(0, 0, 10, 10, 0x00FF00);
  add(20, 0, 10, 10, 0x0000FF);
  qvLayer *c = add(40, 0, 10, 10, 0x00FF00);
  ASSERT_EQ(layer_set_group(a, "g"), 0);
  ASSERT_EQ(layer_set_group(c, "g"), 0);
  mark();
  ASSERT_EQ(cc.call("RemoveLayer", "g").code, 0);
  EXPECT_EQ(layer_count(pic), 1);
  EXPECT_EQ(shown(5, 5), numbered(5, 5));
  EXPECT_EQ(shown(45, 5), numbered(45, 5));
  // The two members' areas are redrawn separately; one box around both would have covered this
  // point between them.
  EXPECT_EQ(shown(25, 5), kMarker);
  EXPECT_EQ(cc.call("RemoveLayer", 2).code, ERR_LAYERRANGE);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  EXPECT_EQ(layer_count(pic), 0);
}

TEST_F(LayerOrder, UndoRemovesTheNthShowingTheObject) {
  const qvObjectRef brush{7, nullptr};
  qvLayer *l[4];
  for (int i = 0; i < 4; ++i) {
    l[i] = add(10 * i, 0, 10, 10, 0xFF0000);
    // The third layer shows brush 8 and the others brush 7, so the count of matching layers must
    // step over it.
    l[i]->source = l[i]->object = i == 2 ? qvObjectRef{8, nullptr} : brush;
  }
  ASSERT_EQ(cc.call("Undo", static_cast<int>(LAYER_BRUSH), 7).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[0], l[1], l[2]}));
  // Counted from the front among the layers showing brush 7, the second is the first of the stack.
  ASSERT_EQ(cc.call("Undo", static_cast<int>(LAYER_BRUSH), 7, 2).code, 0);
  EXPECT_EQ(stack(), (std::vector<qvLayer *>{l[1], l[2]}));
  // An object or a kind that no layer matches is no error; nothing is removed.
  EXPECT_EQ(cc.call("Undo", static_cast<int>(LAYER_BRUSH), 9).code, 0);
  EXPECT_EQ(cc.call("Undo", static_cast<int>(LAYER_BOX), 7).code, 0);
  EXPECT_EQ(layer_count(pic), 2);
}

TEST_F(LayerOrder, RemoveLayersShowsTheBareBackgroundFreeLayersKeepsTheLook) {
  add(10, 10, 20, 20, 0xFF0000);
  ASSERT_EQ(cc.call("FreeLayers").code, 0);
  EXPECT_EQ(layer_count(pic), 0);
  // FreeLayers leaves the layer's pixels in the picture as part of its background.
  EXPECT_EQ(composed(15, 15), 0xFF0000u);
  EXPECT_EQ(composed(50, 50), numbered(50, 50));
  // The red left there is put back to the background's own colour, since the check after
  // RemoveLayers expects it at this pixel.
  set_pixel(15, 15, numbered(15, 15));
  add(10, 10, 20, 20, 0x00FF00);
  mark();
  ASSERT_EQ(cc.call("RemoveLayers").code, 0);
  EXPECT_EQ(layer_count(pic), 0);
  EXPECT_EQ(shown(15, 15), numbered(15, 15));
  // This point is far from the layer and held the marker, so RemoveLayers redraws more than the
  // layer's area.
  EXPECT_EQ(shown(300, 200), numbered(300, 200));
}

TEST_F(LayerOrder, EveryWayOfFreeingALayerFreesItsRecords) {
  // The sanitizer's leak check sees a name or user data left behind.
  qvVmState *L = cc.state();
  for (const char *how : {"RemoveLayer", "RemoveLayers", "FreeLayers", "Undo"}) {
    qvLayer *l = add(0, 0, 4, 4, 0xFF0000);
    l->name = strdup("named");
    vm_push_number(L, 1);
    ASSERT_EQ(rt_set_object_data(L, "k", -1, &l->userdata), 0);
    vm_pop(L, 1);
    if (std::strcmp(how, "Undo") == 0) {
      ASSERT_EQ(cc.call(how, static_cast<int>(LAYER_BRUSH)).code, 0) << how;
    } else if (std::strcmp(how, "RemoveLayer") == 0) {
      ASSERT_EQ(cc.call(how, 1).code, 0) << how;
    } else {
      ASSERT_EQ(cc.call(how).code, 0) << how;
    }
    EXPECT_EQ(layer_count(pic), 0) << how;
  }
  // A layer without object still owns its records.
  qvLayer *l = add(0, 0, 4, 4, 0xFF0000);
  l->name = strdup("empty");
  l->type = LAYER_NOOBJECT;
  layer_free_all(L, pic, false, true);
  EXPECT_EQ(layer_count(pic), 0);
}

TEST_F(LayerOrder, CommandsCheckTheTarget) {
  add(0, 0, 10, 10, 0xFF0000);
  // Layer 1 exists, so the errors come from the switch and not from the target. It is set back
  // before the fixture's tear-down.
  d->layers_on = 0;
  for (const char *name : {"ShowLayer", "HideLayer", "RemoveLayer", "LayerToFront"})
    EXPECT_EQ(cc.call(name, 1).code, ERR_NOLAYERS) << name;
  EXPECT_EQ(cc.call("RemoveLayers").code, ERR_NOLAYERS);
  d->layers_on = 1;
}

}  // namespace
