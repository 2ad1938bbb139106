// Content kinds of the test's own handed to the layers through their
// records alone, with no case or setter of the layers' own for them: a
// plain colour, which the layers convert a layer to, draw at its own size
// and transformed, whose style keys they report and take and every copy of
// whose record they free; and a kind that shows an object, whose traits
// come from its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "display/layers/layer_content.h"
#include "gfx/store/bitmap.h"
#include "layers_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/registry/readers.h"

namespace {

constexpr uint32_t kColourKind = 60;  // no layer kind of the system's own

struct qvColourContent {
  qvLayerContent head;
  uint32_t colour;
};

int live_records = 0;

qvLayerContent *copy_colour(const qvLayerContent *c);
void free_colour(qvLayerContent *c) {
  --live_records;
  delete reinterpret_cast<qvColourContent *>(c);
}
const qvLayerContentOps kColourOps = {copy_colour, free_colour};

qvLayerContent *copy_colour(const qvLayerContent *c) {
  auto *made = new (std::nothrow) qvColourContent(*reinterpret_cast<const qvColourContent *>(c));
  if (made != nullptr) ++live_records;
  return made != nullptr ? &made->head : nullptr;
}

const qvColourContent &colour_of(const qvLayer *layer) {
  return *reinterpret_cast<const qvColourContent *>(layer->base->content);
}

// The colour over the layer's size, stretched by the matrix's scale.
int32_t render_colour(qvVmState *, qvLayer *layer, qvLayerExtra *p, const qvDisplayOptions &options, int32_t) {
  const qvLayerExtra *b = layer->base;
  const int32_t w = std::max(1, static_cast<int32_t>(std::lround(b->width * std::fabs(options.matrix.sx))));
  const int32_t h = std::max(1, static_cast<int32_t>(std::lround(b->height * std::fabs(options.matrix.sy))));
  qvImage made{};
  made.rgb = bmp_alloc_rgb(w, h, 0, nullptr);
  if (made.rgb == nullptr) return ERR_MEM;
  bmp_fill_rect(made.rgb, 0, 0, w, h, colour_of(layer).colour);
  made.width = w;
  made.height = h;
  img_move(&p->image, &made);
  p->width = p->draw_width = w;
  p->height = p->draw_height = h;
  return 0;
}

int32_t convert_to_colour(qvVmState *, const qvLayer *, uint32_t, qvLayerContent **out) {
  auto *c = new (std::nothrow) qvColourContent{{&kColourOps}, 0x00FF00};
  if (c == nullptr) return ERR_MEM;
  ++live_records;
  *out = &c->head;
  return 0;
}

int32_t read_colour_keys(qvVmState *L, int idx, qvLayer *, qvLayerContent *content, bool *rebuild) {
  uint32_t colour = 0;
  if (rt_get_option_uint(L, idx, "colour", &colour) != 0) {
    reinterpret_cast<qvColourContent *>(content)->colour = colour;
    *rebuild = true;
  }
  return 0;
}

void push_colour_fields(qvVmState *L, const qvLayer *, const qvLayerContent *content) {
  rt_set_field_int(L, "colour", reinterpret_cast<const qvColourContent *>(content)->colour);
}

class LayerKindRecord : public qvLayersLibFixture {
 protected:
  void SetUp() override {
    qvLayersLibFixture::SetUp();
    live_records = 0;
    qvLayerKindOps ops;
    ops.render = render_colour;
    ops.convert = convert_to_colour;
    ops.style_keys = read_colour_keys;
    ops.style_fields = push_colour_fields;
    ops.traits = LAYER_TRAIT_RECORD;
    layer_register_kind(kColourKind, ops);
  }
  void TearDown() override {
    layer_register_kind(kColourKind, qvLayerKindOps{});
    qvLayersLibFixture::TearDown();
  }
  qvCallTable style(int layer) {
    qvCallResult r = cc.call("GetLayerStyle", layer);
    EXPECT_EQ(r.code, 0);
    return r.size() == 1 ? r[0].tab() : qvCallTable{};
  }
};

TEST_F(LayerKindRecord, ConvertedDrawnStyledAndFreedThroughTheRecordAlone) {
  // Its traits are its record's: drawn from a record of its own.
  EXPECT_TRUE(layer_kind_has(kColourKind, LAYER_TRAIT_RECORD));
  EXPECT_FALSE(layer_kind_has(kColourKind, LAYER_TRAIT_SHOWS_IMAGE));
  qvLayer *l = add(10, 10, 20, 20, 0xFF0000);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(composed(15, 15), 0xFF0000u);

  // Converted: the record's converter makes the content, its renderer
  // draws it in place of the images the layer held.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", static_cast<int>(kColourKind)}}).code, 0);
  EXPECT_EQ(l->type, kColourKind);
  ASSERT_NE(l->base->content, nullptr);
  EXPECT_EQ(composed(15, 15), 0x00FF00u);
  EXPECT_EQ(composed(29, 29), 0x00FF00u);
  EXPECT_EQ(composed(30, 30), numbered(30, 30));

  // Styled: the kind's field reads back, its key changes the record and
  // the content is drawn anew.
  qvCallTable t = style(1);
  EXPECT_EQ(t["type"].num(), kColourKind);
  EXPECT_EQ(t["colour"].num(), 0x00FF00);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"colour", 0x0000FF}}).code, 0);
  EXPECT_EQ(colour_of(l).colour, 0x0000FFu);
  EXPECT_EQ(style(1)["colour"].num(), 0x0000FF);
  EXPECT_EQ(composed(15, 15), 0x0000FFu);

  // Transformed: the renderer draws the sized placement at twice the width.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}}).code, 0);
  ASSERT_NE(l->sized, l->base);
  EXPECT_EQ(l->sized->draw_width, 40);
  EXPECT_EQ(composed(45, 15), 0x0000FFu);
  EXPECT_EQ(composed(50, 15), numbered(50, 15));

  // Freed: every record the layers made or copied goes with the layer.
  EXPECT_GT(live_records, 0);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  EXPECT_EQ(live_records, 0);
  EXPECT_EQ(composed(15, 15), numbered(15, 15));
}

// A kind of the test's own that shows an object: a tile the object
// registry finds by its id. Its record holds nothing but its traits.
constexpr uint32_t kTileKind = 61;
constexpr uint32_t kTileColour = 0xFF00FF;

struct Tile {
  qvObjectHeader header;
  qvImage image;
};
Tile *tiles = nullptr;

int32_t tile_image(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
  out->image = reinterpret_cast<Tile *>(object)->image;
  return 0;
}

class LayerObjectKindRecord : public qvLayersLibFixture {
 protected:
  int32_t add_libraries() override { return libs.add(cc, {"layers", "graphics"}); }
  void SetUp() override {
    qvLayersLibFixture::SetUp();
    if (HasFatalFailure()) return;
    tile.image.rgb = bmp_alloc_rgb(6, 4, 0, nullptr);
    ASSERT_NE(tile.image.rgb, nullptr);
    bmp_fill_rect(tile.image.rgb, 0, 0, 6, 4, kTileColour);
    tile.image.width = 6;
    tile.image.height = 4;
    tile.image.depth = 24;
    rt_list_init(&tile.header, kTileKind, 1, false);
    tiles = &tile;
    ASSERT_EQ(rt_register_object_image(kTileKind, tile_image, ERR_WRONGUSAGE, &tiles), 0);
  }
  void TearDown() override {
    layer_free_all(cc.state(), pic, false, false);
    layer_register_kind(kTileKind, qvLayerKindOps{});
    rt_register_object_image(kTileKind, nullptr, 0);
    tiles = nullptr;
    img_free(&tile.image);
    qvLayersLibFixture::TearDown();
  }
  void state_traits(uint32_t traits) {
    qvLayerKindOps ops;
    ops.traits = traits;
    layer_register_kind(kTileKind, ops);
  }
  Tile tile{};
};

TEST_F(LayerObjectKindRecord, ItsRecordsTraitsMakeItAnObjectsImage) {
  const qvObjectRef ref{1, nullptr};
  auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  qvLayer *l = nullptr;
  ASSERT_EQ(layer_new(cc.state(), kTileKind, &ref, 10, 10, 6, 4, nullptr, nullptr, qvImage{}, p, -1, 0, 0, -1, &l), 0);
  ASSERT_NE(add(100, 100, 8, 8, 0xFF0000), nullptr);
  // Drawn as the registry's image of its object, with or without traits.
  EXPECT_EQ(composed(12, 12), kTileColour);

  // Without traits: no id, not transformed as an image, no id needed to
  // become one.
  EXPECT_EQ(cc.call("GetAttribute", LAYER_OBJECT_TYPE, 1, ATTR_ID).code, ERR_BADLAYERTYPE);
  qvCallResult r = cc.call("GetLayerStyle", 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].tab().find("id"), nullptr);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 3}}).code, ERR_WRONGUSAGE);

  state_traits(LAYER_TRAIT_OBJECT | LAYER_TRAIT_SHOWS_IMAGE | LAYER_TRAIT_IMAGE);
  qvCallResult id = cc.call("GetAttribute", LAYER_OBJECT_TYPE, 1, ATTR_ID);
  ASSERT_EQ(id.code, 0);
  EXPECT_EQ(id[0].num(), 1);
  r = cc.call("GetLayerStyle", 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].tab()["id"].num(), 1);
  EXPECT_EQ(r[0].tab()["type"].num(), kTileKind);
  // Scaled, its object's image is transformed: twice as wide.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}}).code, 0);
  EXPECT_EQ(l->sized->draw_width, 12);
  EXPECT_EQ(composed(20, 12), kTileColour);
  EXPECT_EQ(composed(22, 12), numbered(22, 12));
  // Another layer becomes one only with the object it is to show.
  EXPECT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"type", static_cast<int>(kTileKind)}}).code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(layer_get_nth(pic, 2)->type, LAYER_BRUSH);
}

}  // namespace
