// What each layer kind is: every kind of the system against every trait,
// as the kinds are documented (which kinds GetAttribute's ID answers, which
// are image kinds for borders, which keep a part, which are text, shapes or
// rendered from a record), the sources each kind's layers hold, their
// names, and the traits a registered kind's record adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "display/layers/layer.h"
#include "display/layers/layer_content.h"

namespace {

constexpr uint32_t kAllKinds[] = {LAYER_BRUSH,   LAYER_ANIM,   LAYER_NOOBJECT,   LAYER_TEXTOBJECT,
                                  LAYER_TEXTOUT, LAYER_PRINT,  LAYER_BRUSHPART,  LAYER_BGPICPART,
                                  LAYER_BOX,     LAYER_CIRCLE, LAYER_ELLIPSE,    LAYER_LINE,
                                  LAYER_POLYGON, LAYER_ARC,    LAYER_VECTORPATH, LAYER_VIDEO};

struct TraitCase {
  const char *trait_name;
  uint32_t trait;
  std::vector<uint32_t> kinds;  // the documented kinds; every other kind lacks it
};

// Typed from the kinds' documentation, not from the layers' table.
const TraitCase kTraits[] = {
    // GetAttribute's ID answers these; a conversion to one of them needs `id`.
    {"OBJECT",
     LAYER_TRAIT_OBJECT,
     {LAYER_VECTORPATH, LAYER_VIDEO, LAYER_TEXTOBJECT, LAYER_BRUSH, LAYER_ANIM, LAYER_BRUSHPART, LAYER_BGPICPART}},
    // Objects that exist on their own: the record only places them.
    {"SHOWS_IMAGE",
     LAYER_TRAIT_SHOWS_IMAGE,
     {LAYER_BRUSH, LAYER_ANIM, LAYER_BGPICPART, LAYER_BRUSHPART, LAYER_TEXTOBJECT, LAYER_VIDEO}},
    // The image kinds of the border rules.
    {"IMAGE", LAYER_TRAIT_IMAGE, {LAYER_BRUSH, LAYER_ANIM, LAYER_BRUSHPART, LAYER_BGPICPART, LAYER_VIDEO}},
    // GetLayerStyle's and SetLayerStyle's part fields; a copy may clear them.
    {"PART_FIELDS", LAYER_TRAIT_PART_FIELDS, {LAYER_BRUSH, LAYER_BRUSHPART, LAYER_BGPICPART, LAYER_VIDEO}},
    // partx, party: the part's offset in the source, where drawing reads.
    {"PART_OFFSET", LAYER_TRAIT_PART_OFFSET, {LAYER_BRUSHPART, LAYER_BGPICPART, LAYER_VIDEO}},
    // partx holds the frame index.
    {"FRAME", LAYER_TRAIT_FRAME, {LAYER_ANIM}},
    // Turned text from the font; small borders from the text's outline.
    {"TEXT", LAYER_TRAIT_TEXT, {LAYER_TEXTOBJECT, LAYER_TEXTOUT, LAYER_PRINT}},
    // The recolourable kinds, rendered from a record of their own.
    {"RECORD",
     LAYER_TRAIT_RECORD,
     {LAYER_TEXTOUT, LAYER_PRINT, LAYER_BOX, LAYER_CIRCLE, LAYER_ELLIPSE, LAYER_LINE, LAYER_POLYGON, LAYER_ARC,
      LAYER_VECTORPATH}},
    // Shapes drawn anew at every size, not lines.
    {"SHAPE", LAYER_TRAIT_SHAPE, {LAYER_BOX, LAYER_CIRCLE, LAYER_ELLIPSE, LAYER_POLYGON, LAYER_ARC, LAYER_VECTORPATH}},
    // No conversion to it, no `id` key, no drawing into it.
    {"PLAYED", LAYER_TRAIT_PLAYED, {LAYER_VIDEO}},
};

bool listed(const std::vector<uint32_t> &kinds, uint32_t kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST(LayerKinds, EveryKindHasExactlyItsDocumentedTraits) {
  for (const TraitCase &c : kTraits)
    for (uint32_t kind : kAllKinds)
      EXPECT_EQ(layer_kind_has(kind, c.trait), listed(c.kinds, kind))
          << layer_kind_facts(kind)->name << " " << c.trait_name;
  // Asked together, a kind needs every one of them.
  EXPECT_TRUE(layer_kind_has(LAYER_TEXTOUT, LAYER_TRAIT_TEXT | LAYER_TRAIT_RECORD));
  EXPECT_FALSE(layer_kind_has(LAYER_TEXTOBJECT, LAYER_TRAIT_TEXT | LAYER_TRAIT_RECORD));
  // The derived answers agree with the traits.
  for (uint32_t kind : kAllKinds)
    EXPECT_EQ(layer_is_shape_type(kind), layer_kind_has(kind, LAYER_TRAIT_SHAPE) ? 1 : 0) << kind;
}

TEST(LayerKinds, RowsNameEachKindAndTheSourcesItsLayersHold) {
  struct Row {
    uint32_t kind;
    const char *name;
    int32_t collect;
  };
  const Row rows[] = {
      {LAYER_BRUSH, "BRUSH", LAYER_COLLECT_BRUSHES},
      {LAYER_ANIM, "ANIM", LAYER_COLLECT_ANIMS},
      {LAYER_NOOBJECT, "NOOBJECT", 0},
      {LAYER_TEXTOBJECT, "TEXTOBJECT", LAYER_COLLECT_TEXTS},
      {LAYER_TEXTOUT, "TEXTOUT", 0},
      {LAYER_PRINT, "PRINT", 0},
      {LAYER_BRUSHPART, "BRUSHPART", LAYER_COLLECT_BRUSHES},
      {LAYER_BGPICPART, "BGPICPART", LAYER_COLLECT_BGPICS},
      {LAYER_BOX, "BOX", 0},
      {LAYER_CIRCLE, "CIRCLE", 0},
      {LAYER_ELLIPSE, "ELLIPSE", 0},
      {LAYER_LINE, "LINE", 0},
      {LAYER_POLYGON, "POLYGON", 0},
      {LAYER_ARC, "ARC", 0},
      {LAYER_VECTORPATH, "VECTORPATH", 0},
      {LAYER_VIDEO, "VIDEO", LAYER_COLLECT_VIDEOS},
  };
  EXPECT_EQ(std::size(kLayerKinds), std::size(rows));
  for (const Row &r : rows) {
    const qvLayerKindFacts *f = layer_kind_facts(r.kind);
    ASSERT_NE(f, nullptr) << r.name;
    EXPECT_EQ(f->type, r.kind);
    EXPECT_STREQ(f->name, r.name);
    EXPECT_EQ(f->collect, r.collect) << r.name;
    EXPECT_LT(f->type, LAYER_KIND_SLOTS);
  }
  // Numbers no kind of the system has: no row, no trait.
  for (uint32_t other : {0u, 1u, 22u, 60u, 63u, 64u, 1000u}) {
    EXPECT_EQ(layer_kind_facts(other), nullptr) << other;
    EXPECT_FALSE(layer_kind_has(other, LAYER_TRAIT_OBJECT)) << other;
  }
}

class LayerKindRecords : public ::testing::Test {
 protected:
  void TearDown() override {
    for (uint32_t kind : {60u, 1000u, uint32_t{LAYER_BOX}}) layer_register_kind(kind, qvLayerKindOps{});
  }
};

TEST_F(LayerKindRecords, ARecordStatesTheTraitsOfAKindTheSystemDoesNotKnow) {
  for (uint32_t kind : {60u, 1000u}) {  // in the table's range and beyond it
    qvLayerKindOps ops;
    ops.traits = LAYER_TRAIT_OBJECT | LAYER_TRAIT_SHOWS_IMAGE;
    layer_register_kind(kind, ops);
    EXPECT_TRUE(layer_kind_has(kind, LAYER_TRAIT_OBJECT | LAYER_TRAIT_SHOWS_IMAGE)) << kind;
    EXPECT_FALSE(layer_kind_has(kind, LAYER_TRAIT_IMAGE)) << kind;
    // A record of traits alone is a record: it takes the kind's place.
    EXPECT_EQ(layer_kind_ops(kind).traits, ops.traits) << kind;
    // The record removed, the kind is unknown again.
    layer_register_kind(kind, qvLayerKindOps{});
    EXPECT_FALSE(layer_kind_has(kind, LAYER_TRAIT_OBJECT)) << kind;
  }
}

TEST_F(LayerKindRecords, ASystemKindsRecordAddsToItsRowAndTakesNothingAway) {
  qvLayerKindOps ops;
  ops.traits = LAYER_TRAIT_OBJECT;
  layer_register_kind(LAYER_BOX, ops);
  EXPECT_TRUE(layer_kind_has(LAYER_BOX, LAYER_TRAIT_OBJECT | LAYER_TRAIT_SHAPE | LAYER_TRAIT_RECORD));
  // A library's record without traits leaves the row as it is.
  layer_register_kind(LAYER_BOX, qvLayerKindOps{});
  EXPECT_FALSE(layer_kind_has(LAYER_BOX, LAYER_TRAIT_OBJECT));
  EXPECT_TRUE(layer_kind_has(LAYER_BOX, LAYER_TRAIT_SHAPE | LAYER_TRAIT_RECORD));
}

}  // namespace
