// A content kind of the test's own, a plain colour, handed to the layers
// through its record alone: the layers convert a layer to it, draw it at
// its own size and transformed, report and take its style keys, and free
// every copy of its record, with no case or setter of their own for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "display/layers/layer_content.h"
#include "gfx/store/bitmap.h"
#include "layers_fixture.h"
#include "quorvanta/error_codes.h"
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

}  // namespace
