// Collision in its forms, as tables of cases over brushes the stand-in
// lookup knows (with masks, alpha channels, palette pixels), boxes and
// layers; and the point test layer buttons use.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "display/events/event_buttons.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/masks.h"
#include "layers_fixture.h"
#include "libs/layers/layer_collision.h"
#include "support/object_image_scope.h"

namespace {

// Brushes by id: 1 plain 10 x 10, 2 masked 10 x 10 with only (0, 0)
// visible, 3 palette 10 x 10 of pen 0 (transparent pen -1), 4 the same
// with pen 0 transparent, 5 alpha 10 x 10 with only (9, 9) opaque.
std::map<int32_t, qvShownImage> &brushes() {
  // Built on first use and shared by the tests in this program, which is why TearDown empties it.
  static std::map<int32_t, qvShownImage> known;
  return known;
}

// Stands in for the real brush lookup. An id that is not in the map gives ERR_FINDBRUSH and leaves
// *out untouched.
int32_t lookup(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
  auto it = brushes().find(object->id);
  if (it == brushes().end()) return ERR_FINDBRUSH;
  *out = it->second;
  return 0;
}

// Allocates one plane of each sort, builds the numbered brushes from them and installs the lookup,
// so that a test can name brushes by id in a Collision call. The fixture keeps ownership of the
// planes; brushes 3 and 4 even share one.
class Collision : public qvLayersLibFixture {
 protected:
  void SetUp() override {
    qvLayersLibFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    rgb = bmp_alloc_rgb(10, 10, 0, nullptr);
    mask = bmp_alloc_mask(rgb, 10, 10, 1, nullptr, 0);
    bmp_mask_fill_rect(mask, 0, 0, 1, 1, MASKVISIBLE);
    pens = bmp_alloc_palette(10, 10, 1);
    alpha = bmp_alloc_alpha(10, 10, 1, nullptr, 0);
    bmp_fill_plane_rect(alpha, 9, 9, 1, 1, 255);
    auto brush = [](qvBitmap *m, qvBitmap *a, qvBitmap *p, int32_t pen) {
      qvShownImage s{};
      s.image = img_of_planes(nullptr, p, m, a);
      // Brush 1 has no planes at all, so its size can come from nowhere but here.
      s.image.width = s.image.height = 10;
      img_set_pen(&s.image, pen);
      return s;
    };
    brushes() = {{1, brush(nullptr, nullptr, nullptr, -1)},
                 {2, brush(mask, nullptr, nullptr, -1)},
                 {3, brush(nullptr, nullptr, pens, -1)},
                 {4, brush(nullptr, nullptr, pens, 0)},
                 {5, brush(nullptr, alpha, nullptr, -1)}};
    // Held in an optional so that the lookup can be installed here and removed at a chosen point
    // in TearDown.
    slot.emplace(DISPOBJ_BRUSH, lookup, ERR_FINDBRUSH);
  }
  void TearDown() override {
    qvLayersLibFixture::TearDown();
    slot.reset();
    brushes().clear();
    // The planes go last, after the brushes that point to them are cleared. Gathering them in one
    // image frees each plane once, however many brushes used it.
    qvImage planes = img_of_planes(rgb, pens, mask, alpha);
    img_free(&planes);
  }
  // An error or an unexpected number of results gives -1, which cannot pass for the expected 0 or
  // 1.
  int32_t collides(const std::vector<qvCallValue> &args) {
    qvCallResult r = cc.call_values("Collision", args);
    EXPECT_EQ(r.code, 0);
    return r.code == 0 && r.size() == 1 ? static_cast<int32_t>(r[0].number) : -1;
  }
  qvBitmap *rgb = nullptr, *mask = nullptr, *pens = nullptr, *alpha = nullptr;
  std::optional<qvObjectImageScope> slot;
};

TEST_F(Collision, BoxesAndBrushes) {
  struct Case {
    const char *what;
    std::vector<qvCallValue> args;
    int32_t expected;
  };
  // The first number picks the form: 14 takes two boxes as x, y, width, height; 3 takes two
  // brushes as id, x, y; 46 takes a brush and then a box. A 10 wide box at 0 covers columns 0 to
  // 9, so one at 10 merely touches it and one at 9 shares a column. In "alpha vs mask" the second
  // brush sits at (9, 9), which puts its visible (0, 0) on the first one's opaque (9, 9).
  const Case cases[] = {
      {"boxes touching", {14, 0, 0, 10, 10, 10, 0, 10, 10}, 0},
      {"boxes overlapping", {14, 0, 0, 10, 10, 9, 0, 10, 10}, 1},
      {"plain brushes by rectangle", {3, 1, 0, 0, 1, 9, 9}, 1},
      {"plain brushes apart", {3, 1, 0, 0, 1, 10, 0}, 0},
      {"masked-out pixel vs box", {46, 2, 0, 0, 5, 5, 5, 5}, 0},
      {"visible mask pixel vs box", {46, 2, 0, 0, 0, 0, 1, 1}, 1},
      {"mask vs mask at the visible pixel", {3, 2, 0, 0, 2, 0, 0}, 1},
      {"mask vs mask offset", {3, 2, 0, 0, 2, 1, 1}, 0},
      {"palette pen -1 is solid", {46, 3, 0, 0, 5, 5, 1, 1}, 1},
      {"palette with transparent pen 0", {46, 4, 0, 0, 0, 0, 10, 10}, 0},
      {"alpha 0 in the overlap", {46, 5, 0, 0, 0, 0, 9, 9}, 0},
      {"alpha opaque pixel", {46, 5, 0, 0, 9, 9, 5, 5}, 1},
      {"alpha vs mask", {3, 5, 0, 0, 2, 9, 9}, 1},
      {"box far out", {46, 2, 0, 0, 1000, 1000, 5, 5}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(collides(c.args), c.expected) << c.what;
  EXPECT_EQ(cc.call("Collision", 3, 9, 0, 0, 1, 0, 0).code, ERR_FINDBRUSH);
  EXPECT_EQ(cc.call("Collision", 99, 0, 0).code, ERR_WRONGUSAGE);
  // The sprite forms find sprites on the screen; none is shown here.
  for (int kind : {32, 48, 58}) EXPECT_EQ(cc.call("Collision", kind, 1, 2).code, ERR_SPRITEONSCREEN) << kind;
}

TEST_F(Collision, PlanesSmallerThanTheRectangleAreNotOverrun) {
  // The rectangle claims more than the mask holds: pixels beyond the plane
  // are no pixels (the sanitizer watches the reads).
  const qvCollisionObject big{0, 0, 50, 50, img_of_planes(nullptr, nullptr, mask, nullptr), 5, 5, nullptr};
  const qvCollisionObject box{0, 0, 50, 50, qvImage{}, 0, 0, nullptr};
  // Reading starts at (5, 5) of the 10 x 10 mask, past its one visible pixel, so nothing hits. The
  // second object starts at (0, 0) and does.
  EXPECT_EQ(layer_pixel_collision(big, box), 0);
  const qvCollisionObject from_visible{0, 0, 50, 50, img_of_planes(nullptr, nullptr, mask, nullptr), 0, 0, nullptr};
  EXPECT_EQ(layer_pixel_collision(from_visible, box), 1);
}

TEST_F(Collision, LayersAsShown) {
  add(10, 10, 10, 10, 0xFF0000);
  qvLayer *b = add(15, 15, 10, 10, 0x00FF00);
  EXPECT_EQ(collides({22, 1, 2}), 1);
  // Both placements are moved. The first layer covers columns 10 to 19, so at 20 the second one
  // touches it without overlapping.
  b->base->left = b->shown->left = 20;
  EXPECT_EQ(collides({22, 1, 2}), 0);
  EXPECT_EQ(collides({47, 1, 19, 19, 1, 1}), 1);
  EXPECT_EQ(collides({47, 1, 20, 19, 1, 1}), 0);
  // Two layers exist, so position 3 is out of range.
  EXPECT_EQ(cc.call("Collision", 22, 1, 3).code, ERR_LAYERRANGE);
  d->layers_on = 0;
  EXPECT_EQ(cc.call("Collision", 22, 1, 2).code, ERR_NOLAYERS);
  // Put back so that teardown meets the display as it was set up.
  d->layers_on = 1;
}

TEST_F(Collision, AShapedClipRegionLimitsTheLayer) {
  qvLayer *l = add(0, 0, 40, 40, 0xFF0000);
  qvClipRegion region{};
  region.x = region.y = 10;
  region.width = region.height = 20;
  qvBitmap *shape_rgb = bmp_alloc_rgb(20, 20, 0, nullptr);
  region.mask = bmp_alloc_mask(shape_rgb, 20, 20, 1, nullptr, 0);
  // With the region at (10, 10), the visible 5 x 5 corner lies at 10 to 14 on the display. The box
  // at 12 hits it, the box at 20 is inside the region but masked out, and the box at 0 misses the
  // region altogether.
  bmp_mask_fill_rect(region.mask, 0, 0, 5, 5, MASKVISIBLE);
  l->base->clipregion = &region;
  EXPECT_EQ(collides({47, 1, 12, 12, 1, 1}), 1);
  EXPECT_EQ(collides({47, 1, 20, 20, 3, 3}), 0);
  EXPECT_EQ(collides({47, 1, 0, 0, 5, 5}), 0);
  // The button test follows the same region.
  const qvButtonLayerOps &ops = evt_button_layer_ops();
  ASSERT_NE(ops.hit, nullptr);
  // The point is taken relative to the region: 11 - 10 = 1 is visible, 25 - 10 = 15 is masked out.
  EXPECT_TRUE(ops.hit(l, 11, 11, true));
  EXPECT_FALSE(ops.hit(l, 25, 25, true));
  EXPECT_FALSE(ops.hit(l, 5, 5, false));
  // The region is a local and its mask is freed below, so the layer must let go of it first.
  // Without it, the point refused above hits.
  l->base->clipregion = nullptr;
  EXPECT_TRUE(ops.hit(l, 5, 5, false));
  bmp_free_mask(region.mask);
  bmp_free_rgb(shape_rgb);
}

TEST_F(Collision, BoxesAgainstLayersFollowTheDisplayScale) {
  qvLayer *l = add(0, 0, 2, 2, 0xFF0000);
  l->shown->left = l->shown->top = 20;
  d->scale_x = d->scale_y = 2.0;
  // The box is scaled before the test: (10, 10) becomes (20, 20), the shown corner of the layer,
  // while (9, 9) with size 1 covers just 18 to 19. At scale 1 the box stays at 10 and misses.
  EXPECT_EQ(collides({47, 1, 10, 10, 1, 1}), 1);
  EXPECT_EQ(collides({47, 1, 9, 9, 1, 1}), 0);
  d->scale_x = d->scale_y = 1.0;
  EXPECT_EQ(collides({47, 1, 10, 10, 1, 1}), 0);
}

TEST_F(Collision, ButtonOpsSeeTheStack) {
  qvLayer *a = add(0, 0, 10, 10, 0xFF0000);
  qvLayer *b = add(0, 0, 10, 10, 0x00FF00);
  b->name = strdup("top");
  const qvButtonLayerOps &ops = evt_button_layer_ops();
  // Counted from 0 at the top, whereas index_of counts from 1 at the bottom, so the lower layer is
  // 1 in both. Past the last layer the answer is nullptr.
  EXPECT_EQ(ops.layer_from_top(pic, 0), b);
  EXPECT_EQ(ops.layer_from_top(pic, 1), a);
  EXPECT_EQ(ops.layer_from_top(pic, 2), nullptr);
  EXPECT_EQ(ops.index_of(pic, a), 1);
  EXPECT_STREQ(ops.name_of(b), "top");
  EXPECT_STREQ(ops.name_of(a), "");
  a->hidden = 1;
  EXPECT_TRUE(ops.hidden(a));
}

}  // namespace
