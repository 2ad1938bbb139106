// SetLayerStyle and GetLayerStyle through the command-call helper: the
// cheapest-change rule counted in the layers library's dirty boxes, groups,
// the values as they read back, rebuilds that keep the layer, failures
// that change nothing, and effect images of restyled layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "display/layers/layer_content.h"
#include "display/layers/layer_dirty.h"
#include "display/layers/layer_filters.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic.h"
#include "gfx/store/clip_region.h"
#include "layers_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"

namespace {

// Values equal, tables by their keys in any order.
bool same(const qvCallValue &a, const qvCallValue &b) {
  // Anything but two tables is compared by plain equality, which also settles a table against
  // another kind.
  if (a.kind != qvCallKind::Table || b.kind != qvCallKind::Table) return a == b;
  // With equal sizes and distinct keys, finding each key of one table in the other is enough; no
  // second pass the other way is needed. Nested tables go through the same test.
  if (a.tab().size() != b.tab().size()) return false;
  for (const auto &[key, value] : a.tab().entries) {
    const qvCallValue *other = b.tab().find(key);
    if (other == nullptr || !same(value, *other)) return false;
  }
  return true;
}

class LayerStyle : public qvLayersLibFixture {
 protected:
  qvCallResult set(const qvCallValue &layer, const qvCallTable &style) {
    return cc.call("SetLayerStyle", layer, style);
  }
  qvCallTable get(const qvCallValue &layer) {
    qvCallResult r = cc.call("GetLayerStyle", layer);
    EXPECT_EQ(r.code, 0);
    // After a failed call the tests get an empty table, so a later field lookup fails as an
    // expectation instead of reading past the results.
    return r.size() == 1 ? r[0].tab() : qvCallTable{};
  }
  // Stays at 0 when a SetLayerStyle call gives no cause to redraw, which is how the tests tell a
  // free change from a drawn one.
  int32_t boxes() const { return layer_library_boxes()->count; }
};

TEST_F(LayerStyle, RepeatedValuesRedrawNothingButHiddenAlwaysRedraws) {
  qvLayer *l = add(10, 10, 20, 20, 0xFF0000);
  // These are the values the layer has already, a turn of 360 counting as 0. No box is made, and
  // the sized placement stays the very same record as the base.
  ASSERT_EQ(set(1, {{"scalex", 1}, {"scaley", 1}, {"rotate", 360}, {"transparency", 0}}).code, 0);
  EXPECT_EQ(boxes(), 0);
  EXPECT_EQ(l->sized, l->base);
  // The flag is already off, yet setting it still redraws the layer.
  ASSERT_EQ(set(1, {{"hidden", false}}).code, 0);
  EXPECT_GT(boxes(), 0);
  // When both keys are given in one call, "hidden" decides.
  ASSERT_EQ(set(1, {{"hidden", true}, {"visible", true}}).code, 0);
  EXPECT_EQ(l->hidden, 1);
  EXPECT_EQ(composed(15, 15), numbered(15, 15));
  ASSERT_EQ(set(1, {{"visible", true}}).code, 0);
  EXPECT_EQ(composed(15, 15), 0xFF0000u);
}

// "hidden" and "visible" by the script's truth: False (0) and the empty
// string are off, every other value (the string "0", a table) on.
TEST_F(LayerStyle, FlagsFollowTheScriptsTruth) {
  qvLayer *l = add(10, 10, 20, 20, 0xFF0000);
  struct Row {
    qvCallValue value;
    int on;
  } rows[] = {{0, 0}, {false, 0}, {"", 0}, {-0.0, 0}, {1, 1}, {true, 1}, {"0", 1}, {qvCallTable{}, 1}, {-3, 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.value));
    ASSERT_EQ(set(1, {{"hidden", row.value}}).code, 0);
    EXPECT_EQ(l->hidden, row.on);
    // The same value under the opposite key must turn the flag the other way, so each row changes
    // the layer twice: for 1 it is hidden, then shown.
    ASSERT_EQ(set(1, {{"visible", row.value}}).code, 0);
    EXPECT_EQ(l->hidden, 1 - row.on);
  }
}

TEST_F(LayerStyle, GroupsMoveEveryMemberAndIgnoreKindKeys) {
  qvLayer *members[3];
  for (int i = 0; i < 3; ++i) {
    members[i] = add(50 + 30 * i, 40, 10, 10, 0x00FF00);
    ASSERT_EQ(layer_set_group(members[i], "Team"), 0);
  }
  qvLayer *other = add(200, 40, 10, 10, 0x0000FF);
  // The group was stored as "Team" and is found as "team", so case does not count. The absolute x
  // puts all three members on one place, while the part key, which would make a single brush layer
  // a part layer, is passed over for a group.
  ASSERT_EQ(set("team", {{"x", 10}, {"partx", 2}}).code, 0);
  for (qvLayer *m : members) {
    EXPECT_EQ(m->base->x, 10);
    EXPECT_EQ(m->type, LAYER_BRUSH);
    EXPECT_EQ(m->base->partx, 0);
  }
  EXPECT_EQ(other->base->x, 200);
  EXPECT_EQ(composed(15, 45), 0x00FF00u);
  qvCallResult r = set("nobody", {{"x", 1}});
  EXPECT_EQ(r.code, ERR_FINDLAYER);
  // The result carries what the error is about: the unknown group's name here, the number of the
  // wrong argument below.
  EXPECT_EQ(r.error_name, "nobody");
  EXPECT_EQ(set(9, {{"x", 1}}).code, ERR_LAYERRANGE);
  qvCallResult bad = set(qvCallTable{}, {{"x", 1}});
  EXPECT_EQ(bad.code, ERR_STRORNUM);
  EXPECT_EQ(bad.error_arg, 1);
}

TEST_F(LayerStyle, ValuesAsTheyReadBack) {
  qvLayer *l = add(100, 100, 40, 20, 0xFF0000);
  // A percentage is kept as a scale: half of 40 is drawn 20 wide and the width field reads 0. A
  // width in pixels keeps both, so 80 reads back as 80 with a scale of 80 / 40 = 2.
  ASSERT_EQ(set(1, {{"width", "50%"}}).code, 0);
  qvCallTable t = get(1);
  EXPECT_EQ(t["scalex"].num(), 0.5);
  EXPECT_EQ(t["width"].num(), 0);
  EXPECT_EQ(l->sized->draw_width, 20);
  ASSERT_EQ(set(1, {{"width", 80}}).code, 0);
  EXPECT_EQ(get(1)["scalex"].num(), 2.0);
  EXPECT_EQ(get(1)["width"].num(), 80);
  // Angles read back within one turn: 370 - 360 = 10.
  ASSERT_EQ(set(1, {{"rotate", 370}}).code, 0);
  EXPECT_EQ(get(1)["rotate"].num(), 10);
  // The tint colour alone: stored on an untinted layer, shown on a tinted one.
  ASSERT_EQ(set(1, {{"tintcolor", 0x00FF00}}).code, 0);
  EXPECT_EQ(l->filters[LAYER_FILTER_TINT].enabled, 0);
  EXPECT_EQ(get(1)["tintcolor"].num(), 0x00FF00);
  // Turning back to 0 and to 40 wide puts (110, 105) inside the plain rectangle again. A tint of
  // 255 replaces the red wholly with the colour stored before.
  ASSERT_EQ(set(1, {{"tint", 255}, {"rotate", 0}, {"width", 40}}).code, 0);
  EXPECT_EQ(composed(110, 105), 0x00FF00u);
  ASSERT_EQ(set(1, {{"tintcolor", 0x0000FF}}).code, 0);
  EXPECT_EQ(composed(110, 105), 0x0000FFu);
  EXPECT_EQ(get(1)["tint"].num(), 255);
  // A part turns a brush layer into a part layer; a circle needs a radius.
  ASSERT_EQ(set(1, {{"partx", 10}, {"partwidth", 5}}).code, 0);
  EXPECT_EQ(l->type, LAYER_BRUSHPART);
  EXPECT_EQ(get(1)["partwidth"].num(), 5);
  EXPECT_EQ(set(1, {{"type", static_cast<int>(LAYER_CIRCLE)}}).code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(set(1, {{"type", static_cast<int>(LAYER_VIDEO)}}).code, ERR_WRONGUSAGE);
  // The matrix 0, 0, 0, 1 has the determinant 0 * 1 - 0 * 0 = 0: it flattens the layer to a line
  // and cannot be inverted.
  EXPECT_EQ(set(1, {{"transform", qvCallTable{{0, 0}, {1, 0}, {2, 0}, {3, 1}}}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(set(1, {{"anchorx", 1.5}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(set(1, {{"scalex", 0}}).code, ERR_BADDIMENSIONS);
  // The layer has no palette, so a pen has nothing to pick a colour from.
  EXPECT_EQ(set(1, {{"drawpen", 3}}).code, ERR_NEEDPALETTEIMAGE);
}

TEST_F(LayerStyle, IgnoreAnchorKeepsTheCornerElseTheAnchorStays) {
  qvDisplayOptions o = matrix(1, 0, 0, 1);
  o.anchorx = o.anchory = 0.5;
  qvLayer *a = add(100, 100, 20, 20, 0xFF0000, &o);
  qvLayer *b = add(200, 100, 20, 20, 0xFF0000, &o);
  // With the middle anchor at (100, 100) the layer grows both ways: 40 wide, its corner goes from
  // 100 - 10 = 90 to 100 - 20 = 80.
  ASSERT_EQ(set(1, {{"scalex", 2}, {"scaley", 2}}).code, 0);
  EXPECT_EQ(a->sized->left, 80);  // centre stays at 100
  EXPECT_EQ(a->sized->top, 80);
  // Here the corner, 200 - 10 = 190, is what stays, so the layer grows only to the right and
  // downwards.
  ASSERT_EQ(set(2, {{"scalex", 2}, {"scaley", 2}, {"ignoreanchor", true}}).code, 0);
  EXPECT_EQ(b->sized->left, 190);  // corner stays at (190, 90)
  EXPECT_EQ(b->sized->top, 90);
  EXPECT_EQ(b->sized->draw_width, 40);
}

TEST_F(LayerStyle, RebuildKeepsTheLayerItsPlaceNameAndFilters) {
  const std::string name(200, 'n');
  qvDisplayStyle style{};
  gfx_default_display_style(&style);
  // The copy has no bound of its own: the style's name field must hold 200 characters and the
  // closing zero.
  std::strcpy(style.name, name.c_str());
  // One layer below and one above, so that position 2 shows the rebuilt layer went back between
  // them.
  add(0, 0, 4, 4, 0);
  qvLayer *l = add(10, 10, 30, 30, 0xFF0000, nullptr, &style);
  add(0, 0, 4, 4, 0);
  ASSERT_EQ(set(name.c_str(), {{"filters", qvCallTable{{0, qvCallTable{{"name", "invert"}}}}}}).code, 0);
  ASSERT_EQ(set(2, {{"partx", 5}, {"party", 5}, {"partwidth", 10}, {"partheight", 10}}).code, 0);
  // The kind changes, but the record stays the same one, so pointers to the layer remain good
  // after a rebuild.
  EXPECT_EQ(layer_get_nth(pic, 2), l);
  EXPECT_EQ(l->type, LAYER_BRUSHPART);
  EXPECT_EQ(std::string(l->name), name);
  EXPECT_EQ(l->filters[LAYER_FILTER_INVERT].enabled, 1);
  EXPECT_EQ(l->base->draw_width, 10);
  // The part is 10 x 10 at (10, 10) and still inverted: red shows as cyan at (12, 12), and (25,
  // 25), inside the old 30 x 30 layer, is background again.
  EXPECT_EQ(composed(12, 12), 0x00FFFFu);
  EXPECT_EQ(composed(25, 25), numbered(25, 25));
  EXPECT_EQ(get(name.c_str())["z"].num(), 2);
}

TEST_F(LayerStyle, AFailedCallLeavesTheLayerAsItWas) {
  qvLayer *l = add(10, 10, 20, 20, 0xFF0000);
  qvCallResult r =
      set(1, {{"x", 50}, {"transparency", 100}, {"filters", qvCallTable{{0, qvCallTable{{"name", "fuzzy"}}}}}});
  // The position and the transparency are valid and stand before the bad filter, yet neither is
  // applied: the call must find its errors before it changes the layer.
  EXPECT_EQ(r.code, ERR_UNKNOWNFILTER);
  EXPECT_EQ(l->base->x, 10);
  EXPECT_EQ(l->transparency, 0);
  EXPECT_EQ(boxes(), 0);
  // A size of 0 is refused, and the border key given with it is not applied either.
  EXPECT_EQ(set(1, {{"border", 1}, {"bordersize", 0}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(l->border.border, 0);
}

TEST_F(LayerStyle, BordersShadowsAndHiddenLayersOnTheComposedPicture) {
  qvLayer *l = add(50, 50, 20, 20, 0xFF0000);
  ASSERT_EQ(set(1, {{"border", 1}, {"bordersize", 5}, {"bordercolor", 0x00FF00}}).code, 0);
  EXPECT_EQ(composed(47, 47), 0x00FF00u);
  ASSERT_NE(l->shown->border.alpha, nullptr);
  // The border adds its size on each side: 20 + 2 * 5 = 30, with the content 5 in from its corner.
  EXPECT_EQ(l->shown->border_width, 30);
  EXPECT_EQ(l->shown->border_height, 30);
  EXPECT_EQ(l->shown->border_dx, 5);
  {
    qvScopedPlane plane(l->shown->border.alpha, false);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane.data[0], 255);  // opaque content: an opaque border to its corners
    EXPECT_EQ(plane.data[29 * plane.row_bytes + 29], 255);
  }
  ASSERT_EQ(set(1, {{"shadow", 1},
                    {"shadowdir", 3},
                    {"shadowsize", 10},
                    {"shadowradius", 1},
                    {"shadowsigma", 1},
                    {"shadowcolor", 0x0000FF}})
                .code,
            0);
  EXPECT_EQ(get(1)["shadowsize"].num(), 10);
  // The layer ends at 69 and its border at 74. Moved by 10, the layer's own shadow would end at 79
  // and with its blur of 1 at 80, so colour at 83 shows that the shadow is that of the bordered
  // shape, which reaches 84.
  EXPECT_EQ(composed(83, 83), 0x0000FFu);
  ASSERT_EQ(set(1, {{"hidden", true}}).code, 0);
  // One point each of the border, the content and the shadow: hiding the layer must clear all
  // three.
  for (auto [x, y] : {std::pair{47, 47}, {60, 60}, {83, 83}}) EXPECT_EQ(composed(x, y), numbered(x, y));
  // Shadow fields are reported only while the shadow is on.
  ASSERT_EQ(set(1, {{"shadow", 0}}).code, 0);
  EXPECT_EQ(get(1).find("shadowsize"), nullptr);
}

TEST_F(LayerStyle, MirroringALayerMirrorsItsBorderToo) {
  // Content whose left half shows: the border hugs the left half.
  qvLayer *l = add(100, 100, 40, 20, 0xFF0000);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 40, 20, 1, nullptr, 0);
  {
    qvScopedPlane m(mask, true);
    // The mask holds one bit per pixel, the highest bit first: x = 3 sets 0x80 >> 3 = 0x10 in byte
    // 0. The columns 20 to 39 stay 0 and do not show.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) m.data[y * m.row_bytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  // The test does not free the mask; from here on the layer's image holds it.
  l->base->image.mask = mask;
  ASSERT_EQ(set(1, {{"border", 1}, {"bordersize", 3}, {"bordercolor", 0x00FF00}}).code, 0);
  EXPECT_EQ(composed(98, 110), 0x00FF00u);  // left of the shown half
  // A border around the full 40 pixels would cover 140..142; this one follows the shown pixels,
  // 100..119, and covers 97..99 on their left.
  EXPECT_EQ(composed(141, 110), numbered(141, 110));
  ASSERT_EQ(set(1, {{"filters", qvCallTable{{0, qvCallTable{{"name", "xflip"}}}}}}).code, 0);
  // Mirrored, the shown pixels lie at 120..139 and the border's right side at 140..142, while the
  // left side is background again.
  EXPECT_EQ(composed(130, 110), 0xFF0000u);  // the shown half is now on the right
  EXPECT_EQ(composed(141, 110), 0x00FF00u);
  EXPECT_EQ(composed(98, 110), numbered(98, 110));
}

// Every key of the setter on a brush layer: the value set, and the field
// GetLayerStyle then reports or, for keys that are only written, what can
// be seen of them.
TEST_F(LayerStyle, EveryKeyOfTheTableForTheBrushKinds) {
  // Static, because the lookup below captures nothing and can name a static object but not a local
  // one.
  static qvClipRegion region{};
  // The region is in no registry, so its type and id are filled in by hand for the replaced
  // lookup. Its 100 x 100 area covers the layer at (50, 60).
  region.header.type = CLIPREGION_TYPE;
  region.header.id = 4;
  region.x = region.y = 0;
  region.width = region.height = 100;
  // The layers library's effect images stay: the border key is drawn.
  qvLayerServices layers = layer_services();
  layers.find_clip_region = [](qvObjectRef ref, qvClipRegion **out) -> int32_t {
    *out = ref.id == 4 ? &region : nullptr;
    return ref.id == 4 ? 0 : ERR_WRONGUSAGE;
  };
  const qvLayerServicesScope scope(layers);
  // The field that reports a value may have another name than the key that set it: "bordersize"
  // reads back as "outlinethickness", "edgesize" as "bordersize" and "outlinethickness" as
  // "edgesize". A null check becomes an empty function, which the loop skips.
  struct Row {
    const char *key;
    qvCallValue value;
    const char *field;  // NULL: write-only, `check` says what shows
    qvCallValue expected;
    std::function<void(qvLayer *)> check;
  };
  const qvCallTable filters{{0, qvCallTable{{"name", "blur"}, {"args", qvCallTable{{0, 2.5}}}}}};
  const qvCallTable shadow{{"shadow", 1}, {"shadowsize", 3}, {"shadowdir", 2}};
  // The numbers follow from a 20 x 10 layer at (50, 60): height 40 is a scale of 40 / 10 = 4, an
  // anchorx of 0.5 puts the left edge at 50 - 10 = 40, an anchory of 1 the top at 60 - 10 = 50,
  // and a y of 100001 moves it by 1 to 61. Out of 255, "50%" is cut from 127.5 to 127, and a tint
  // of 300 is held at 255.
  const Row rows[] = {
      {"transform", qvCallTable{{0, 2.0}, {1, 0.0}, {2, 0.0}, {3, 3.0}}, "transform",
       qvCallTable{{0, 2.0}, {1, 0.0}, {2, 0.0}, {3, 3.0}}, [](qvLayer *l) { EXPECT_EQ(l->sized->draw_height, 30); }},
      {"scalex", 2.0, "scalex", 2.0, [](qvLayer *l) { EXPECT_EQ(l->sized->draw_width, 40); }},
      {"scaley", 0.5, "scaley", 0.5, nullptr},
      {"width", "50%", "width", 0, [](qvLayer *l) { EXPECT_EQ(l->options.scalex, 0.5); }},
      {"width", 30, "width", 30, [](qvLayer *l) { EXPECT_EQ(l->sized->draw_width, 30); }},
      {"height", 40, "height", 40, [](qvLayer *l) { EXPECT_EQ(l->options.scaley, 4.0); }},
      {"rotate", 370, "rotate", 10, nullptr},
      {"ignoreanchor", true, nullptr, nil, [](qvLayer *l) { EXPECT_EQ(l->base->x, 50); }},
      {"anchorx", 0.5, "anchorx", 0.5, [](qvLayer *l) { EXPECT_EQ(l->base->left, 40); }},
      {"anchory", 1.0, "anchory", 1.0, [](qvLayer *l) { EXPECT_EQ(l->base->top, 50); }},
      {"translatex", 5, nullptr, nil, [](qvLayer *l) { EXPECT_EQ(l->base->x, 55); }},
      {"translatey", -5, nullptr, nil, [](qvLayer *l) { EXPECT_EQ(l->base->y, 55); }},
      {"x", 7, "x", 7, nullptr},
      {"y", 100001, "y", 61, nullptr},                       // the relative band
      {"smoothscale", true, "smoothscale", false, nullptr},  // kept only with a geometry change
      {"transparency", "50%", "transparency", 127, nullptr},
      {"filters", filters, "filters",
       qvCallTable{{0, qvCallTable{{"name", "blur"}, {"priority", 0}, {"args", qvCallTable{{0, 2.5}}}}}}, nullptr},
      {"tint", 300, "tint", 255, [](qvLayer *l) { EXPECT_EQ(l->filters[LAYER_FILTER_TINT].enabled, 1); }},
      {"tintcolor", 0x123456, "tintcolor", 0x123456, nullptr},
      {"clearfilters", true, nullptr, nil, [](qvLayer *l) { EXPECT_FALSE(layer_has_filters(l->filters)); }},
      {"visible", false, nullptr, nil, [](qvLayer *l) { EXPECT_EQ(l->hidden, 1); }},
      {"hidden", true, "hidden", true, nullptr},
      {"shadow", 1, "shadow", true, nullptr},
      {"shadowcolor", 0xFF, "shadowcolor", nil, nullptr},  // read only while the shadow is on
      {"bordercolor", 0xABCDEF, "edgecolor", 0xABCDEF, nullptr},
      {"borderpen", 4, "borderpen", 4, nullptr},
      {"bordersize", 6, "outlinethickness", 6, nullptr},
      {"edgesize", 8, "bordersize", 8, nullptr},
      {"outlinethickness", 9, "edgesize", 9, nullptr},
      {"border", 1, "border", true, [](qvLayer *l) { EXPECT_NE(l->shown->border.alpha, nullptr); }},
      {"clipregion", 4, "clipregion", 4, nullptr},
      {"nocliptransform", true, nullptr, nil, [](qvLayer *l) { EXPECT_EQ(l->nocliptransform, 1); }},
      {"z", 1, "z", 1, nullptr},
      {"partx", 3, "partx", 3, [](qvLayer *l) { EXPECT_EQ(l->type, LAYER_BRUSHPART); }},
      {"party", 2, "party", 2, nullptr},
      {"partwidth", 4, "partwidth", 4, nullptr},
      {"partheight", 5, "partheight", 5, nullptr},
      {"type", static_cast<int>(LAYER_BRUSHPART), "type", static_cast<int>(LAYER_BRUSHPART), nullptr},
  };
  for (const Row &row : rows) {
    // Each row starts from a fresh stack, so no value set by an earlier row can show. The small
    // layer below gives the "z" row a place to move to.
    layer_free_all(cc.state(), pic, false, false);
    add(0, 0, 4, 4, 0);
    qvLayer *l = add(50, 60, 20, 10, 0xFF0000);
    qvCallTable style{{row.key, row.value}};
    // A conversion needs the object to show as well, so this row sends an id along with its key.
    if (std::strcmp(row.key, "type") == 0) style.entries.push_back({"id", 0});
    ASSERT_EQ(set(2, style).code, 0) << row.key;
    qvLayer *now = layer_get_nth(pic, std::strcmp(row.key, "z") == 0 ? 1 : 2);
    // Still the same record, also for the rows that turn the brush into a part and rebuild the
    // layer.
    ASSERT_EQ(now, l) << row.key;
    if (row.field != nullptr) {
      // The position is looked up again because the "z" row has moved the layer. A field that is
      // not reported compares as Nil, which the "shadowcolor" row expects.
      const qvCallValue got = get(layer_index_of(l))[row.field];
      EXPECT_TRUE(same(got, row.expected)) << row.key << ": " << ::testing::PrintToString(got);
    }
    if (row.check) row.check(l);
  }
  // The shadow group reads back whole while it is on.
  layer_free_all(cc.state(), pic, false, false);
  add(50, 60, 20, 10, 0xFF0000);
  ASSERT_EQ(set(1, shadow).code, 0);
  qvCallTable t = get(1);
  EXPECT_EQ(t["shadowsize"].num(), 3);
  EXPECT_EQ(t["shadowdir"].num(), 2);
  // Palette keys want a palette: the layer's own here.
  EXPECT_EQ(set(1, {{"palettemode", 1}}).code, ERR_NEEDPALETTEIMAGE);
  qvLayer *l = layer_get_nth(pic, 1);
  // Allocated on the heap and not freed by the test, as the layer keeps it. With a palette present
  // the pen keys that failed just before are accepted.
  l->palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  ASSERT_EQ(set(1, {{"palettemode", 0}, {"drawpen", 3}, {"dithermode", 1}}).code, 0);
  t = get(1);
  EXPECT_EQ(t["palettemode"].num(), 0);
  EXPECT_EQ(t["drawpen"].num(), 3);
  EXPECT_EQ(t["dithermode"].num(), 1);
  EXPECT_EQ(set(1, {{"palettemode", 2}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(set(1, {{"dithermode", 2}}).code, ERR_WRONGUSAGE);
}

TEST_F(LayerStyle, OnAPictureDrawnWithPensShadowsAndBordersTakeTheirPens) {
  uint32_t palette[256] = {};
  palette[3] = 0x00FF00;
  palette[5] = 0x0000FF;
  // This array is on the test's own stack, so the picture must let go of it before the test
  // returns; the last statement does so.
  pic->palette = palette;
  qvLayer *l = add(50, 50, 20, 20, 0xFF0000);
  l->palettemode = 0;
  ASSERT_EQ(set(1, {{"shadow", 1},
                    {"shadowdir", 3},
                    {"shadowsize", 10},
                    {"shadowradius", 1},
                    {"shadowsigma", 0.3},
                    {"shadowcolor", 0xFF00FF},
                    {"shadowpen", 3}})
                .code,
            0);
  // The shadow covers 60..79, so (75, 75) lies beyond the layer's edge at 69. It shows pen 3 of
  // the picture's palette, green, and not the magenta given as the colour.
  EXPECT_EQ(composed(75, 75), 0x00FF00u);
  ASSERT_EQ(set(1, {{"border", 1}, {"bordersize", 2}, {"bordercolor", 0xFF00FF}, {"borderpen", 5}}).code, 0);
  // A border of 2 covers 48..49 on the left, drawn in pen 5, blue.
  EXPECT_EQ(composed(49, 60), 0x0000FFu);
  // A pen the picture's depth cannot hold.
  pic->depth = 4;
  // A depth of 4 bits has the pens 0 to 15, so 16 is the first one refused, and the pen set before
  // stays.
  EXPECT_EQ(set(1, {{"borderpen", 16}}).code, ERR_PENRANGE);
  EXPECT_EQ(l->border.borderpen, 5);
  pic->palette = nullptr;
}

// A layer converted to another kind no longer shows its object: an object
// the script freed goes at the end of the call, whatever kind it was shown
// as and whatever the layer became.
using LayerStyleConversion = qvLayersLibBrushFixture;

TEST_F(LayerStyleConversion, AFreedObjectGoesWhenItsLayerIsConvertedAway) {
  // Counts the pictures that a script has freed but that are still kept, by walking the whole list
  // of background pictures.
  auto detached_pictures = [] {
    int n = 0;
    for (const qvBGPic &b : rt_objects(bgpic_first())) n += b.detached != 0 ? 1 : 0;
    return n;
  };
  ASSERT_EQ(cc.call("CreateBGPic", 7, 40, 30, 0x0000FF).code, 0);
  const qvObjectRef ref{7, nullptr};
  // Zeroed, so that only the part's offset needs setting. The 20 x 10 part from (10, 5) ends at
  // (30, 15), inside the 40 x 30 picture.
  auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  p->partx = 10;
  p->party = 5;
  qvLayer *l = nullptr;
  ASSERT_EQ(
      layer_new(cc.state(), LAYER_BGPICPART, &ref, 50, 50, 20, 10, nullptr, nullptr, qvImage{}, p, -1, 0, 0, -1, &l),
      0);
  // Freed by the script, the picture stays for its layer.
  ASSERT_EQ(cc.call("FreeBGPic", 7).code, 0);
  EXPECT_EQ(detached_pictures(), 1);
  // The picture part becomes a whole brush.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", static_cast<int>(LAYER_BRUSH)}, {"id", kBrush}}).code, 0);
  EXPECT_EQ(layer_get_nth(pic, 1)->type, LAYER_BRUSH);
  EXPECT_EQ(composed(52, 52), 0x00FFFFu);
  // The picture goes within the converting call itself; the layer does not have to be removed and
  // no further command is needed.
  EXPECT_EQ(detached_pictures(), 0);
}

}  // namespace
