// Clip regions through their commands: creation with special coordinates,
// the cut at the left and top with the region's own mask copy, the fit
// check of SetClipRegion and what an active region changes, freeing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/window/display_refresh.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/masks.h"
#include "graphics_fixture.h"
#include "libs/graphics/clip_regions.h"
#include "libs/layers/lib_layers.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// Creates clip regions by command, then looks at the stored rectangle and mask, at the output's
// active region and at the text margins that follow it. Regions come from plain boxes or from the
// mask of a fake brush that the tests put into the object registry, which has to be installed
// before such a region is made and removed afterwards. The layer tests add a second user of a
// region: freeing one that a layer draws through only detaches it, and a later source collection
// releases it.
constexpr int kBox = 14;
constexpr int kMask = 28;

class ClipRegions : public qvGraphicsTest {
 protected:
  // Looks a region up by number as {1, nullptr} or by handle as {0, pointer}. The find's error
  // code is dropped: r starts as null, and tests read null as not found.
  static qvClipRegion *region(qvObjectRef ref) {
    qvClipRegion *r = nullptr;
    graphics_find_clip_region(ref, &r, 0);
    return r;
  }
};

TEST_F(ClipRegions, BoxesAreCutAtTheLeftAndTopAndNeedAVisiblePart) {
  ASSERT_EQ(cc.call("CreateClipRegion", 1, kBox, -10, 0, 50, 50).code, 0);
  const qvClipRegion *r = region({1, nullptr});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->x, 0);
  // Ten of the 50 columns lie left of 0, so x moves from -10 to 0 and 40 columns remain.
  EXPECT_EQ(r->width, 40);
  EXPECT_EQ(r->height, 50);
  // From -60 a width of 50 ends at -10, so no column is visible and creation fails.
  EXPECT_EQ(cc.call("CreateClipRegion", 1, kBox, -60, 0, 50, 50).code, ERR_WRONGUSAGE);
  EXPECT_EQ(region({1, nullptr}), nullptr);  // the old region 1 went first
  EXPECT_EQ(cc.call("CreateClipRegion", 1, 99).code, ERR_WRONGUSAGE);
}

TEST_F(ClipRegions, NilCreatesAtSpecialCoordinatesAndReturnsTheHandle) {
  const qvCallResult r = cc.call("CreateClipRegion", nil, kBox, CENTER, CENTER, 100, 100);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  const qvClipRegion *made = region({0, r.pointer(0)});
  ASSERT_NE(made, nullptr);
  // On the 640 x 480 display, centring 100 x 100 gives (640 - 100) / 2 = 270 and (480 - 100) / 2 =
  // 190.
  EXPECT_EQ(made->x, 270);
  EXPECT_EQ(made->y, 190);
  // A region created under a number returns no value; only the nil form hands back a handle.
  EXPECT_EQ(cc.call("CreateClipRegion", 2, kBox, 0, 0, 5, 5).size(), 0u);
  EXPECT_EQ(graphics_count_clip_regions(), 2);
}

TEST_F(ClipRegions, SetClipRegionChecksTheFitAndMovesTheTextCursor) {
  ASSERT_EQ(cc.call("CreateClipRegion", 1, kBox, 600, 0, 50, 50).code, 0);
  // Creation accepts a box past the right edge; the fit is checked here, where 600 + 50 = 650
  // exceeds the width of 640.
  EXPECT_EQ(cc.call("SetClipRegion", 1).code, ERR_WRONGCLIPREG);
  ASSERT_EQ(cc.call("CreateClipRegion", 2, kBox, 100, 40, 200, 100).code, 0);
  ASSERT_EQ(cc.call("SetClipRegion", 2).code, 0);
  EXPECT_EQ(disp_globals().output->clip, region({2, nullptr}));
  EXPECT_EQ(d->text_x, 100);
  // The margin is the last column inside the region: 100 + 200 - 1 = 299.
  EXPECT_EQ(d->text_margin_right, 299);
  EXPECT_EQ(gfx_resolve_x(CENTER, 10, 0, 0), 100 + 95);  // inside the active region
  // Number 0 switches clipping off and gives the text margin back the full width.
  ASSERT_EQ(cc.call("SetClipRegion", 0).code, 0);
  EXPECT_EQ(disp_globals().output->clip, nullptr);
  EXPECT_EQ(d->text_margin_right, 639);
  EXPECT_EQ(cc.call("SetClipRegion", 9).code, ERR_FINDCLIPREGION);
  d->target_type = TARGET_MASK;
  EXPECT_EQ(cc.call("SetClipRegion", 2).code, ERR_WRONGUSAGE);
  d->target_type = DISPLAY_TYPE;
}

TEST_F(ClipRegions, FreeingForgetsTheActiveRegionAndASecondFreeFails) {
  ASSERT_EQ(cc.call("CreateClipRegion", 3, kBox, 0, 0, 10, 10).code, 0);
  ASSERT_EQ(cc.call("SetClipRegion", 3).code, 0);
  ASSERT_EQ(cc.call("FreeClipRegion", 3).code, 0);
  // The output must not keep a pointer to the freed region.
  EXPECT_EQ(disp_globals().output->clip, nullptr);
  EXPECT_EQ(cc.call("FreeClipRegion", 3).code, ERR_FINDCLIPREGION);
  EXPECT_EQ(rt_error_args().arg, 3);
}

// A brush type of the test's own in the object registry: brush 5, 30 x 20,
// lends `brush_mask` as its image's mask.
qvBitmap *brush_mask = nullptr;
struct FakeBrush {
  qvObjectHeader header;
};
FakeBrush fake_brush{};
// Head of the list, registered by address. Setting it to null empties the list, so brush 5 is no
// longer found.
FakeBrush *fake_brushes = nullptr;

// Lends whatever brush_mask holds at the time of the call and keeps no ownership. A null
// brush_mask therefore gives a 30 x 20 brush without a mask.
int32_t fake_brush_image(qvObjectHeader *, int32_t, int32_t, qvShownImage *shown) {
  qvImage *out = &shown->image;
  out->mask = brush_mask;
  out->width = 30;
  out->height = 20;
  return 0;
}

// A failed ASSERT in here leaves only this helper; the calling test carries on.
void install_fake_brushes(bool on) {
  fake_brushes = nullptr;
  if (on) {
    rt_list_init(&fake_brush.header, 3, 5, false);
    fake_brush.header.next = nullptr;
    fake_brushes = &fake_brush;
    ASSERT_EQ(rt_register_object_list(&fake_brushes), 0);
  }
  ASSERT_EQ(rt_register_object_image(3, on ? fake_brush_image : nullptr, ERR_FINDBRUSH), 0);
}

TEST_F(ClipRegions, AMaskRegionGetsItsOwnCopyOfTheVisiblePart) {
  EXPECT_EQ(cc.call("CreateClipRegion", 1, kMask, 5, 0, 0).code, ERR_FINDBRUSH);
  brush_mask = bmp_alloc_mask(nullptr, 30, 20, 1, nullptr, 0);
  bmp_mask_fill_rect(brush_mask, 10, 0, 1, 20, MASKVISIBLE);  // column 10 only
  install_fake_brushes(true);
  EXPECT_EQ(cc.call("CreateClipRegion", 1, kMask, 6, 0, 0).code, ERR_FINDBRUSH);
  EXPECT_EQ(rt_error_args().arg, 6);
  ASSERT_EQ(cc.call("CreateClipRegion", 1, kMask, 5, -10, 5).code, 0);
  const qvClipRegion *r = region({1, nullptr});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->x, 0);
  EXPECT_EQ(r->y, 5);
  // The brush is 30 wide and starts at -10, so 20 columns stay, and brush column 10 becomes column
  // 0 of the copy.
  EXPECT_EQ(r->width, 20);
  ASSERT_NE(r->mask, brush_mask);
  EXPECT_EQ(r->mask->width, 20);
  EXPECT_NE(bmp_read_pixel(r->mask, 0, 3, true), 0u);  // the brush's column 10
  EXPECT_EQ(bmp_read_pixel(r->mask, 1, 3, true), 0u);
  EXPECT_NE(gfx_state().clip_scratch.plane.data, nullptr);
  ASSERT_EQ(cc.call("CreateClipRegion", 2, kMask, 5, 0, 0).code, 0);
  EXPECT_NE(region({2, nullptr})->mask, brush_mask);  // uncut, still a copy
  // Both regions hold copies by now, so the brush's mask can go before they do.
  bmp_free_mask(brush_mask);
  brush_mask = nullptr;
  // The brush is still found, but its image has no mask to copy.
  EXPECT_EQ(cc.call("CreateClipRegion", 3, kMask, 5, 0, 0).code, ERR_NOMASKBRUSH);
  install_fake_brushes(false);
}

}  // namespace

// A layer drawing through region 1 keeps it after the script frees it; the
// compositor's source collection frees it once no layer uses it.
class ClipRegionsInLayers : public ClipRegions {
 protected:
  void SetUp() override {
    ClipRegions::SetUp();
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
    d->layers_on = 1;
  }
  // The new layer takes the region active at this moment, so a test that wants a clipped layer
  // calls SetClipRegion first. Returns null if the layer could not be made.
  qvLayer *add_layer() {
    qvBitmap *rgb = bmp_alloc_rgb(8, 8, 0, nullptr);
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *layer = nullptr;
    EXPECT_EQ(layer_new(cc.state(), LAYER_BRUSH, nullptr, 0, 0, 8, 8, nullptr, nullptr,
                        img_of_planes(rgb, nullptr, nullptr, nullptr), p, -1, 0, 0, -1, &layer),
              0);
    return layer;
  }
};

TEST_F(ClipRegionsInLayers, AFreedRegionStaysDrawableForItsLayerAndIsFreedOnce) {
  brush_mask = bmp_alloc_mask(nullptr, 30, 20, 1, nullptr, 0);
  install_fake_brushes(true);
  ASSERT_EQ(cc.call("CreateClipRegion", 1, kMask, 5, 0, 0).code, 0);
  install_fake_brushes(false);
  bmp_free_mask(brush_mask);
  ASSERT_EQ(cc.call("SetClipRegion", 1).code, 0);
  // Kept as a raw pointer because region 1 can no longer be looked up once it is freed by the
  // script.
  qvClipRegion *used = region({1, nullptr});
  qvLayer *layer = add_layer();
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->base->clipregion, used);

  ASSERT_EQ(cc.call("FreeClipRegion", 1).code, 0);
  // Detached means hidden from lookups by number but still allocated for the layer.
  EXPECT_EQ(used->detached, 1);
  EXPECT_EQ(disp_globals().output->clip, nullptr);
  const qvCallResult again = cc.call("FreeClipRegion", 1);
  EXPECT_EQ(again.code, ERR_FINDCLIPREGION);
  char text[128];
  rt_format_error(again.code, text, sizeof text);
  EXPECT_STREQ(text, "Could not find clip region 1!");
  EXPECT_EQ(cc.call("SetClipRegion", 1).code, ERR_FINDCLIPREGION);
  // Still drawable: the layer's region keeps its rectangle and mask.
  EXPECT_EQ(bmp_read_pixel(used->mask, 29, 19, true), 0u);
  EXPECT_EQ(layer_compose_rect(cc.state(), d, d->bgpic, nullptr, 0, 0, 64, 64, 0), 0);

  layer_collect_sources(cc.state(), 0);  // in use: kept
  EXPECT_EQ(graphics_count_clip_regions(), 1);
  // The layer was the last user, so the next collection brings the count from 1 to 0.
  ASSERT_EQ(layer_remove(cc.state(), layer, true, nullptr, nullptr, false), 0);
  layer_collect_sources(cc.state(), 0);
  EXPECT_EQ(graphics_count_clip_regions(), 0);
}

TEST_F(ClipRegionsInLayers, ARegionNoLayerUsesIsFreedAtOnce) {
  ASSERT_EQ(cc.call("CreateClipRegion", 2, kBox, 0, 0, 10, 10).code, 0);
  ASSERT_NE(add_layer(), nullptr);  // made without an active region
  // No layer holds region 2, so the count drops to 0 without a call to layer_collect_sources.
  ASSERT_EQ(cc.call("FreeClipRegion", 2).code, 0);
  EXPECT_EQ(graphics_count_clip_regions(), 0);
}
