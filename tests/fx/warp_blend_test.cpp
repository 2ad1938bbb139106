// The helpers the blending and warping renderers share: the mask and plane
// routines bit by bit, the opacity plane, the composite blit against the
// old picture, the line mapper's wrapper, the fade's work images and
// layer preparation on a placement made by hand, and the looks at the
// layers under a layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "blend_model.h"
#include "display/layers/layer.h"
#include "display/window/draw_image.h"
#include "fx/effects/effects.h"
#include "fx/effects/fade.h"
#include "fx/effects/warp_blend.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "support/fx_harness.h"

namespace {

std::vector<uint8_t> plane_bytes(qvBitmap *plane, int32_t rows) {
  qvScopedPlane p(plane, false);
  return std::vector<uint8_t>(p.data, p.data + static_cast<size_t>(p.row_bytes) * rows);
}

void fill_plane(qvBitmap *plane, int32_t rows, uint32_t seed) {
  qvScopedPlane p(plane, true);
  for (int32_t i = 0; i < p.row_bytes * rows; ++i) p.data[i] = static_cast<uint8_t>(qvFxHarness::noise(seed, i, 0));
}

class FxWarpBlend : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fx.open(), 0); }
  qvFxHarness fx;
};

// Mode 0 only clears bits where the pen matches, mode 1 only sets them
// where it does not, other modes change nothing; a width of 13 leaves the
// last byte's three spare bits as they were.
TEST_F(FxWarpBlend, UpdateMaskByPenChangesOnlyWhatItsModeSays) {
  const int32_t w = 13, h = 5, pen = 7;
  qvBitmap *pens = bmp_alloc_palette(w, h, 1);
  {
    qvScopedPlane p(pens, true);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) p.data[y * p.row_bytes + x] = (x + y) % 3 == 0 ? pen : x;
  }
  for (int32_t mode : {0, 1, 2, -1}) {
    SCOPED_TRACE(mode);
    qvBitmap *mask = bmp_alloc_mask(nullptr, w, h, 1, nullptr, 0);
    fill_plane(mask, h, 9);
    const std::vector<uint8_t> before = plane_bytes(mask, h);
    fx_update_mask_by_pen(pens, pen, mask, w, h, mode);
    const std::vector<uint8_t> after = plane_bytes(mask, h);
    const size_t row = before.size() / h;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < static_cast<int32_t>(row) * 8; ++x) {
        const bool was = gfx_mask_bit(&before[y * row], x), now = gfx_mask_bit(&after[y * row], x);
        const bool matches = x < w && ((x + y) % 3 == 0 || x == pen);
        bool want = was;
        if (x < w && mode == 0 && matches) want = false;
        if (x < w && mode == 1 && !matches) want = true;
        ASSERT_EQ(now, want) << x << "," << y;
      }
    bmp_free_mask(mask);
  }
  bmp_free_palette(pens);
}

TEST_F(FxWarpBlend, PlaneThroughMaskKeepsOrDropsTheSourceByTheMask) {
  const int32_t w = 19, h = 4;
  qvBitmap *mask = bmp_alloc_mask(nullptr, w, h, 1, nullptr, 0);
  qvBitmap *source = bmp_alloc_alpha(w, h, 1, nullptr, 0), *dest = bmp_alloc_alpha(w, h, 1, nullptr, 0);
  fill_plane(source, h, 3);
  const std::vector<uint8_t> src = plane_bytes(source, h);
  for (int32_t invert : {0, 1}) {
    fill_plane(dest, h, 4);
    fx_plane_through_mask(mask, dest, source, w, h, invert);
    const std::vector<uint8_t> got = plane_bytes(dest, h);
    const size_t row = got.size() / h;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(got[y * row + x], invert != 0 ? src[y * row + x] : 0) << x;
  }
  // Half the mask set: the other half takes the other rule.
  bmp_mask_fill_rect(mask, 0, 0, 8, h, MASKVISIBLE);
  fx_plane_through_mask(mask, dest, source, w, h, 0);
  const std::vector<uint8_t> got = plane_bytes(dest, h);
  const size_t row = got.size() / h;
  for (int32_t x = 0; x < w; ++x) EXPECT_EQ(got[row + x], x < 8 ? src[row + x] : 0) << x;
  bmp_free_mask(mask);
  bmp_free_alpha(source);
  bmp_free_alpha(dest);
}

TEST_F(FxWarpBlend, AnOpacityPlaneComesFromTheMaskTheAlphaOrNothing) {
  const int32_t w = 10, h = 3;
  qvBitmap *mask = bmp_alloc_mask(nullptr, w, h, 1, nullptr, 0);
  bmp_mask_fill_rect(mask, 2, 0, 3, h, MASKVISIBLE);
  qvBitmap *alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
  fill_plane(alpha, h, 5);
  struct Case {
    qvBitmap *mask, *alpha;
  } cases[] = {{mask, alpha}, {nullptr, alpha}, {nullptr, nullptr}};
  const std::vector<uint8_t> a = plane_bytes(alpha, h);
  for (const Case &c : cases) {
    qvBitmap *plane = fx_make_opacity_plane(c.mask, c.alpha, w, h);
    ASSERT_NE(plane, nullptr);
    const std::vector<uint8_t> got = plane_bytes(plane, h);
    const size_t row = got.size() / h;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t want = c.mask != nullptr    ? (x >= 2 && x < 5 ? 255 : 0)
                             : c.alpha != nullptr ? a[y * row + x]
                                                  : 255;
        ASSERT_EQ(got[y * row + x], want) << x << "," << y;
      }
    bmp_free_alpha(plane);
  }
  bmp_free_mask(mask);
  bmp_free_alpha(alpha);
}

// A soft alpha edge blends with the old picture, not with what the
// target held there.
TEST_F(FxWarpBlend, CompositeBlitBlendsEdgesWithTheOldPicture) {
  const int32_t w = 16, h = 6;
  qvTransition *t = fx.make(115, w, h);
  t->old_image = blend_model::rgb_image(w, h, [](int32_t, int32_t) { return 0x4080C0u; });
  t->image.alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
  t->owns_alpha = 1;
  {
    qvScopedPlane p(t->image.alpha, true);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) p.data[y * p.row_bytes + x] = static_cast<uint8_t>(x * 17);
  }
  // What the image over the old picture looks like, drawn independently.
  qvImage want_image = blend_model::rgb_image(w, h, [](int32_t, int32_t) { return 0x4080C0u; });
  qvDrawImage d{};
  d.src = t->image;
  d.dst = want_image;
  d.width = w;
  d.height = h;
  d.flags = 0x13;
  d.transparent_pen = -1;
  d.palette_mode = d.pen = d.dither_mode = -1;
  disp_draw_image(d);
  const std::vector<uint32_t> want = qvFxHarness::pixels_of(want_image);
  qvImage target = blend_model::rgb_image(w + 4, h + 2, [](int32_t, int32_t) { return 0xFF00FFu; });
  qvImage scratch = blend_model::rgb_image(w, h, [](int32_t, int32_t) { return 0u; });
  fx_composite_blit(t, t->image, 0, 0, &target, 3, 1, w, h, target.width, target.height, 0x13, 0, scratch);
  const std::vector<uint32_t> got = qvFxHarness::pixels_of(target);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y + 1) * target.width + x + 3], want[static_cast<size_t>(y) * w + x])
          << x << "," << y;
  EXPECT_EQ(got[0], 0xFF00FFu);
  // In layer mode nothing is presented while frames replay or are
  // presented once per frame.
  EXPECT_EQ(fx_composite_layer_mode(t, 2), 2);
  t->silent = 1;
  EXPECT_EQ(fx_composite_layer_mode(t, 2), 10);
  t->silent = 0;
  t->back_buffer_only = 1;
  EXPECT_EQ(fx_composite_layer_mode(t, 1), 9);
  for (qvImage *image : {&want_image, &target, &scratch}) img_free(image);
  fx_free_transition(t, 0);
}

// With no angles every line of the roll takes the source line at the
// front; a roll wholly outside the picture copies nothing.
TEST_F(FxWarpBlend, RollMapLinesWithoutAnglesRepeatsTheFrontLine) {
  const int32_t w = 7, h = 12, n = 4;
  qvImage src = blend_model::rgb_image(w, h, [](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); });
  qvImage dst = blend_model::rgb_image(w, h, [](int32_t, int32_t) { return 0u; });
  const double angles[n] = {0, 0, 0, 0};
  for (int32_t front : {5, 3, -10, 40}) {
    SCOPED_TRACE(front);
    qvWaveJob roll{};
    roll.offsets = angles;
    roll.width = w;
    roll.height = h;
    roll.line_count = n;
    roll.front = front;
    roll.first_line = 1234;
    fx_roll_map_lines(src.rgb, nullptr, nullptr, -1, dst.rgb, nullptr, &roll);
    const std::vector<uint32_t> got = qvFxHarness::pixels_of(dst);
    if (front >= h || front < 0) {
      EXPECT_EQ(roll.first_line, WAVE_NO_LINE);
      EXPECT_EQ(roll.lines_copied, 0);
      continue;
    }
    EXPECT_EQ(roll.first_line, std::max(front - n + 1, 0));
    for (int32_t f = std::max(front - n + 1, 0); f <= front; ++f)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(got[static_cast<size_t>(f) * w + x], qvFxHarness::noise(1, x, front));
  }
  img_free(&src);
  img_free(&dst);
}

// A layer with one placement whose work images are made here, as the
// layer-mode preparation leaves them.
struct HandLayer {
  qvLayer layer{};
  qvLayerExtra placement{};
  HandLayer(int32_t w, int32_t h, bool pens) {
    layer.shown = &placement;
    placement.width = w;
    placement.height = h;
    qvImage &work = placement.xf;
    work.width = w;
    work.height = h;
    if (pens) {
      work.pixels = bmp_alloc_palette(w, h, 1);
      work.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
      work.owns_palette = true;
    } else {
      work.rgb = bmp_alloc_rgb(w, h, 0, nullptr);
      work.alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
    }
  }
  ~HandLayer() { img_free(&placement.xf); }
};

// The fade's fill of a palette placement: a one-pen silhouette of the
// image on its transparent pen, pen 1 when that pen is 0 and pen 0
// otherwise; the palette view changes the placement's palette in place.
TEST_F(FxWarpBlend, FadePrepareLayerPaintsThePensSilhouette) {
  const int32_t w = 9, h = 4;
  for (int32_t pen : {0, 5}) {
    SCOPED_TRACE(pen);
    HandLayer hand(w, h, true);
    qvTransition *t = fx.make(116, w, h);
    fx_free_sources(t);
    t->image.pixels = bmp_alloc_palette(w, h, 1);
    t->image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    t->owns_palette_pixels = t->owns_palette = 1;
    img_set_pen(&t->image, pen);
    {
      qvScopedPlane p(t->image.pixels, true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p.data[y * p.row_bytes + x] = x < 4 ? pen : 20 + x;
    }
    t->layer = &hand.layer;
    t->layer_mode = 1;
    t->private_data = std::calloc(1, sizeof(qvFadeState));
    t->free_private = fx_free_fade;
    hand.placement.xf.palette[3] = 0x123456;
    ASSERT_EQ(fx_fade_prepare_layer(t, 1), 0);
    auto *f = static_cast<qvFadeState *>(t->private_data);
    const int32_t silhouette = pen == 0 ? 1 : 0;
    EXPECT_EQ(f->silhouette_pen, silhouette);
    EXPECT_EQ(f->palette_area[3], 0x123456u);
    const std::vector<uint8_t> got = plane_bytes(hand.placement.xf.pixels, h);
    const size_t row = got.size() / h;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(got[y * row + x], x < 4 ? pen : silhouette) << x << "," << y;
    ASSERT_NE(f->palette_view, nullptr);
    ASSERT_EQ(gfx_fill_rect(f->palette_view, 0, 0, 256, 1, 0xA0B0C0, 255), 0);
    EXPECT_EQ(hand.placement.xf.palette[3] & 0xFFFFFF, 0xA0B0C0u);
    // A palette array replaced under the layer gets a view of its own.
    auto *replaced = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    std::free(hand.placement.xf.palette);
    hand.placement.xf.palette = replaced;
    ASSERT_EQ(fx_fade_prepare_layer(t, 0), 0);
    EXPECT_EQ(f->palette_viewed, replaced);
    ASSERT_EQ(gfx_fill_rect(f->palette_view, 0, 0, 256, 1, 0x010203, 255), 0);
    EXPECT_EQ(replaced[200] & 0xFFFFFF, 0x010203u);
    // A run broken off right after a jump leaves the layer's remap mark:
    // the free function takes it back.
    hand.layer.fx_force_remap = 1;
    fx_free_fade(t, 0);
    EXPECT_EQ(hand.layer.fx_force_remap, 0);
    EXPECT_EQ(f->palette_view, nullptr);
    t->layer = nullptr;  // the hand-made layer is not the compositor's
    fx_free_transition(t, 0);
  }
}

// A second work image frees the first (LeakSanitizer checks at exit); a
// first FADE over palette pixels works in pens with the colour in entry 0.
TEST_F(FxWarpBlend, FadeAllocWorkReplacesTheWorkImage) {
  qvTransition *t = fx.make(116, 8, 6, FX_NORMALSPEED, 0x112233);
  t->private_data = std::calloc(1, sizeof(qvFadeState));
  t->free_private = fx_free_fade;
  auto *f = static_cast<qvFadeState *>(t->private_data);
  ASSERT_EQ(fx_fade_alloc_work(t, 1), 0);
  EXPECT_NE(f->work_rgb, nullptr);
  ASSERT_EQ(fx_fade_alloc_work(t, 1), 0);
  qvBitmap *pens = bmp_alloc_palette(8, 6, 1);
  f->current_palette_pixels = pens;
  ASSERT_EQ(fx_fade_alloc_work(t, 1), 0);
  EXPECT_EQ(f->work_rgb, nullptr);
  EXPECT_NE(f->work_palette_pixels, nullptr);
  EXPECT_NE(f->colour_plane, nullptr);
  EXPECT_EQ(f->palette_area[0], 0x112233u);
  ASSERT_EQ(fx_fade_alloc_work(t, 0), 0);
  EXPECT_NE(f->work_rgb, nullptr);
  EXPECT_EQ(f->work_palette_pixels, nullptr);
  bmp_free_palette(pens);
  fx_free_transition(t, 0);
}

// Layers under a layer: only visible ones whose box overlaps count, and
// the walk stops at the layer; the bottom layer has none.
TEST_F(FxWarpBlend, TheSnapshotCountsTheVisibleOverlappingLayersBelow) {
  qvLayer layers[4]{};
  qvLayerExtra boxes[4]{};
  qvListNode tail{};
  const int32_t at[4][4] = {{0, 0, 10, 10}, {50, 50, 5, 5}, {8, 8, 4, 4}, {5, 5, 10, 10}};
  for (int32_t i = 0; i < 4; ++i) {
    boxes[i].x = at[i][0];
    boxes[i].y = at[i][1];
    boxes[i].width = at[i][2];
    boxes[i].height = at[i][3];
    layers[i].shown = &boxes[i];
    layers[i].type = 3;
    layers[i].object.id = 10 + i;
    layers[i].node.next = i < 3 ? &layers[i + 1].node : &tail;
  }
  qvFxLayerItem items[4]{};
  EXPECT_EQ(fx_snapshot_layers_below(&layers[0], &layers[0], items), 0);
  EXPECT_EQ(items[0].layer, nullptr);
  EXPECT_EQ(fx_snapshot_layers_below(&layers[0], &layers[3], items), 2);
  EXPECT_EQ(items[0].layer, &layers[0]);
  EXPECT_EQ(items[1].layer, &layers[2]);
  EXPECT_EQ(items[1].x, 8);
  EXPECT_EQ(items[1].object_id, 12);
  layers[2].hidden = 1;
  EXPECT_EQ(fx_snapshot_layers_below(&layers[0], &layers[3], nullptr), 1);
  layers[0].deferred = 1;
  EXPECT_EQ(fx_snapshot_layers_below(&layers[0], &layers[3], nullptr), 0);
  EXPECT_EQ(fx_has_animated_layer_below(&layers[0], &layers[3]), 0);
}

}  // namespace
