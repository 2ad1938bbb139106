// Brushes shown into a selected brush: the display routine's coordinates,
// parts and draw tags, the select commands and their ends, conversions,
// and the seams through which pictures and clip regions reach brushes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "brush_fixture.h"
#include "gfx/kernels/geometry.h"
#include "gfx/kernels/palette_blit.h"
#include "quorvanta/error_codes.h"
#include "support/display_services_scope.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr int32_t kLayerType = 22, kBGPicType = 1;

// The box of the pixels of a colour in a brush.
struct Box {
  // The box starts inside out, so the first matching pixel sets all four edges. With no match x2
  // stays -1, which tests use as the sign that nothing was drawn; width and height mean nothing
  // then.
  int x1 = INT_MAX, y1 = INT_MAX, x2 = -1, y2 = -1;
  // Both edges belong to the box, hence the + 1: x from 25 to 34 is 10 wide.
  int width() const { return x2 - x1 + 1; }
  int height() const { return y2 - y1 + 1; }
};

class BrushTargets : public qvBrushTest {
 protected:
  // Brush 1 (200 x 200, black) is the target.
  void SetUp() override {
    qvBrushTest::SetUp();
    make(1, 200, 200, 0);
    // Brush 1 stays selected when a test begins, so a DisplayBrush without any further select
    // draws into it.
    ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  }
  // Looks at every pixel for an exact colour match and returns the outer edges only. Gaps inside
  // the drawn area don't show in the result.
  static Box box_of(int32_t id, uint32_t colour) {
    Box b;
    const qvBrush *t = brush(id);
    for (int y = 0; y < t->image.height; ++y)
      for (int x = 0; x < t->image.width; ++x)
        if (pixel(id, x, y) == colour) {
          b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y);
          b.x2 = std::max(b.x2, x), b.y2 = std::max(b.y2, y);
        }
    return b;
  }
};

TEST_F(BrushTargets, DisplayBrushDrawsIntoTheSelectedBrush) {
  make(2, 4, 3, kRed);
  // Four columns and three rows from 10, 10 cover x 10 to 13 and y 10 to 12. The checks below take
  // both far corners and a pixel just outside on either side.
  ASSERT_EQ(cc.call("DisplayBrush", 2, 10, 10).code, 0);
  EXPECT_EQ(pixel(1, 10, 10), kRed);
  EXPECT_EQ(pixel(1, 13, 12), kRed);
  EXPECT_EQ(pixel(1, 14, 12), 0u);
  EXPECT_EQ(pixel(1, 9, 10), 0u);
  EXPECT_EQ(disp_globals().output->modified, 1);
}

TEST_F(BrushTargets, SpecialCoordinatesAndAnchorsResolveAgainstTheTarget) {
  make(2, 10, 20, kRed);
  // The centre is worked out from the selected brush and not from the display: (200 - 10) / 2 = 95
  // and (200 - 20) / 2 = 90.
  ASSERT_EQ(cc.call("DisplayBrush", 2, CENTER, CENTER).code, 0);
  Box b = box_of(1, kRed);
  EXPECT_EQ(b.x1, 95);
  EXPECT_EQ(b.y1, 90);
  make(3, 10, 10, kBlue);
  // An anchor is a fraction of the brush's own size that is taken off the position: 30 - 0.5 * 10
  // = 25.
  ASSERT_EQ(cc.call("DisplayBrush", 3, 30, 30, qvCallTable{{"anchorx", 0.5}, {"anchory", 0.5}}).code, 0);
  b = box_of(1, kBlue);
  EXPECT_EQ(b.x1, 25);
  EXPECT_EQ(b.y1, 25);
  EXPECT_EQ(b.width(), 10);
}

TEST_F(BrushTargets, RotateTagShowsTheBrushTurned) {
  make(2, 40, 10, kRed);
  // A quarter turn swaps the sides, 40 by 10 becoming 10 by 40. Only the size is checked, not
  // where the turned brush lands.
  ASSERT_EQ(cc.call("DisplayBrush", 2, 100, 100, qvCallTable{{"rotate", 90}}).code, 0);
  const Box b = box_of(1, kRed);
  EXPECT_EQ(b.width(), 10);
  EXPECT_EQ(b.height(), 40);
}

TEST_F(BrushTargets, FullTransparencyShowsNothingAndPaletteBrushesRefuseIt) {
  make(2, 10, 10, kRed);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 0, 0, qvCallTable{{"transparency", 255}}).code, 0);
  EXPECT_EQ(box_of(1, kRed).x2, -1);
  // The brush itself keeps no alpha channel.
  EXPECT_EQ(brush(2)->image.alpha, nullptr);
  make_palette(3, 4, 4, 5);
  EXPECT_EQ(cc.call("DisplayBrush", 3, 0, 0, qvCallTable{{"transparency", 100}}).code, ERR_NOPALETTEIMAGE);
  // A number stands where the options table belongs, and it is refused instead of being skipped.
  EXPECT_EQ(cc.call("DisplayBrush", 3, 0, 0, 5).code, ERR_TABEXPECTED);
}

TEST_F(BrushTargets, DisplayBrushPartChecksItsSourceAndCutsTheWidth) {
  make(2, 8, 8, kRed);
  EXPECT_EQ(cc.call("DisplayBrushPart", 2, -1, 0, 0, 0, 4, 4).code, ERR_NEGCOORDS);
  // Column 8 is one past the last of a brush 8 wide. It has its own code, apart from the one for
  // negative coordinates.
  EXPECT_EQ(cc.call("DisplayBrushPart", 2, 8, 0, 0, 0, 4, 4).code, ERR_COORDSRANGE);
  EXPECT_EQ(cc.call("DisplayBrushPart", 2, 0, 0, 0, 0, 0, 4).code, ERR_BADDIMENSIONS);
  // Only 8 - 2 = 6 columns and 8 - 5 = 3 rows are left from 2, 5, so the 100 by 100 asked for is
  // cut down without an error.
  ASSERT_EQ(cc.call("DisplayBrushPart", 2, 2, 5, 20, 20, 100, 100).code, 0);
  const Box b = box_of(1, kRed);
  EXPECT_EQ(b.x1, 20);
  EXPECT_EQ(b.width(), 6);
  EXPECT_EQ(b.height(), 3);
}

TEST_F(BrushTargets, SelectingAgainIsANoOpAndAnotherBrushEndsTheFirst) {
  make(2, 2, 2, kRed);
  // This draw sets the modified mark. The mark is what later tells a select that did nothing from
  // one that started afresh.
  ASSERT_EQ(cc.call("DisplayBrush", 2, 0, 0).code, 0);
  qvBGPic *wrapper = disp_globals().output;
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  EXPECT_EQ(disp_globals().output, wrapper);
  EXPECT_EQ(wrapper->modified, 1);  // a new selection clears it
  make(3, 30, 30, 0);
  // No EndSelect comes first: selecting brush 3 ends the selection of brush 1 by itself, and the
  // target then points at brush 3's own bitmap.
  ASSERT_EQ(cc.call("SelectBrush", 3).code, 0);
  EXPECT_EQ(d->target.rgb, brush(3)->image.rgb);
  EXPECT_EQ(wrapper->modified, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 5, 5).code, 0);
  EXPECT_EQ(pixel(3, 5, 5), kRed);
  EXPECT_EQ(pixel(1, 5, 5), 0u);
}

TEST_F(BrushTargets, DisplayingTheSelectedBrushEndsTheSelection) {
  // A brush can't be source and target at once. The call succeeds, but it ends the selection
  // first, so the EndSelect below has nothing left to end.
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  EXPECT_EQ(d->target_type, TARGET_DISPLAY);
  EXPECT_EQ(disp_globals().output, d->bgpic);
  EXPECT_EQ(cc.call("EndSelect").code, ERR_WRONGUSAGE);
}

TEST_F(BrushTargets, EndSelectTwiceFailsTheSecondTime) {
  EXPECT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(d->target_type, TARGET_DISPLAY);
  EXPECT_EQ(cc.call("EndSelect").code, ERR_WRONGUSAGE);
}

TEST_F(BrushTargets, PlaneSelectionsGiveTheBrushItsPlane) {
  make(2, 4, 4, kRed);
  // The selection made in SetUp is still open here, and the mask selection takes over from it.
  ASSERT_EQ(cc.call("SelectMask", 1).code, 0);
  EXPECT_EQ(d->target_type, TARGET_MASK);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 0, 0).code, 0);
  EXPECT_NE(brush(1)->image.mask, nullptr);
  EXPECT_EQ(brush(1)->image.depth, 32);
  ASSERT_EQ(cc.call("SelectAlphaChannel", 1).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 0, 0).code, 0);
  EXPECT_NE(brush(1)->image.alpha, nullptr);
  // A brush holds a mask or an alpha channel but not both, so the new alpha channel has pushed out
  // the mask.
  EXPECT_EQ(brush(1)->image.mask, nullptr);
  EXPECT_EQ(cc.call("SelectAlphaChannel", 1, 4).code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("SelectMask", 1, 99).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SelectBrush", 77).code, ERR_FINDBRUSH);
  // A failed select leaves the display as the target.
  EXPECT_EQ(d->target_type, TARGET_DISPLAY);
}

// Pens of the brush drawn as they are.
int32_t pen_mode(void) { return PALETTEMODE_PEN; }

// The built-in palette settings but pen mode.
void install_pen_mode(qvDisplayServicesScope &services) {
  // The whole group is copied first and only the mode replaced after it. The other way round, the
  // copy would overwrite pen_mode.
  services.table.draw_palette = disp_default_services()->draw_palette;
  services.table.draw_palette.palette_mode = pen_mode;
  services.install();
}

TEST_F(BrushTargets, PaletteBrushesAreDrawnIntoThroughTheirPens) {
  qvDisplayServicesScope services;
  install_pen_mode(services);
  make_palette(2, 16, 16, 0);
  make_palette(3, 4, 4, 9);
  EXPECT_EQ(cc.call("SelectMask", 2).code, ERR_NOPALETTEIMAGE);
  ASSERT_EQ(cc.call("SelectBrush", 2).code, 0);
  // The target uses the brush's own pen plane and not a copy, so what is drawn lands in the brush
  // directly.
  EXPECT_EQ(d->target.pixels, brush(2)->image.pixels);
  ASSERT_EQ(cc.call("DisplayBrush", 3, 2, 2).code, 0);
  qvScopedPlane pens(brush(2)->image.pixels, false);
  ASSERT_TRUE(pens);
  // Pens take one byte each, at y * row_bytes + x. A 4 by 4 brush at 2, 2 covers 2 to 5 both ways,
  // so 6, 6 keeps pen 0.
  EXPECT_EQ(pens.data[2 * pens.row_bytes + 2], 9);
  EXPECT_EQ(pens.data[5 * pens.row_bytes + 5], 9);
  EXPECT_EQ(pens.data[6 * pens.row_bytes + 6], 0);
}

TEST_F(BrushTargets, APaletteSourceDeeperThanThePaletteTargetIsRefused) {
  qvDisplayServicesScope services;
  install_pen_mode(services);
  make_palette(2, 8, 8, 0, 4);
  make_palette(3, 2, 2, 1, 8);
  make_palette(4, 2, 2, 1, 3);
  ASSERT_EQ(cc.call("SelectBrush", 2).code, 0);
  EXPECT_FALSE(brush_check_target_depth(8));
  EXPECT_TRUE(brush_check_target_depth(4));
  // Depth decides and not the pens in use: brush 3 holds only pen 1, which would fit, but its
  // depth of 8 is more than the target's 4.
  EXPECT_EQ(cc.call("DisplayBrush", 3, 0, 0).code, ERR_DEPTHMISMATCH);
  EXPECT_EQ(cc.call("DisplayBrush", 4, 0, 0).code, 0);
  // Remapped pixels fit any target.
  services.table.draw_palette = disp_default_services()->draw_palette;
  services.install();
  EXPECT_EQ(cc.call("DisplayBrush", 3, 0, 0).code, 0);
}

TEST_F(BrushTargets, SelectBGPicDrawsIntoThePictureThroughTheBrushRoutine) {
  make(2, 3, 3, kRed);
  qvBitmap *rgb = bmp_alloc_rgb(20, 20, 0, nullptr);
  // Gives the picture a known background, since the test later checks a pixel the brush must not
  // have touched.
  bmp_fill_rect(rgb, 0, 0, 20, 20, 0);
  qvBGPic *made = nullptr;
  ASSERT_EQ(bgpic_new(rgb, nullptr, 20, 20, &made), 0);
  ASSERT_EQ(bgpic_insert(cc.state(), made, 5, false), 0);
  ASSERT_EQ(cc.call("SelectBGPic", 5, 0).code, 0);
  EXPECT_EQ(d->target_type, TARGET_BITMAP);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 4, 4).code, 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{5, nullptr}, 0, &pic), 0);
  // Three pixels from 4 on reach 6, so 6, 6 is red and 7, 7 is not. The top byte is masked off
  // because only the colour matters.
  EXPECT_EQ(bmp_read_pixel(pic->base->rgb, 6, 6, false) & 0xFFFFFF, kRed);
  EXPECT_EQ(bmp_read_pixel(pic->base->rgb, 7, 7, false) & 0xFFFFFF, 0u);
}

TEST_F(BrushTargets, ConvertingCopiesBrushesAndPicturesAndNeedsLayersForLayers) {
  make(2, 6, 5, kRed);
  // Converting a brush onto its own number is refused, as CopyBrush refuses it too.
  EXPECT_EQ(cc.call("ConvertToBrush", BRUSH_TYPE, 2, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("ConvertToBrush", kLayerType, 1, 3).code, ERR_NOLAYERS);
  ASSERT_EQ(cc.call("ConvertToBrush", BRUSH_TYPE, 2, 3).code, 0);
  EXPECT_EQ(brush(3)->image.width, 6);
  EXPECT_EQ(pixel(3, 5, 4), kRed);
  // The two brushes must not share a bitmap, or drawing into one would change the other.
  EXPECT_NE(brush(3)->image.rgb, brush(2)->image.rgb);
  ASSERT_EQ(cc.call("CreateGradientBGPic", 5, 0, 0x00FF00, 0x00FF00, 12, 7).code, 0);
  qvCallResult r = cc.call("GetBrushLink", nil, kBGPicType, 5);
  ASSERT_EQ(r.code, 0);
  const auto *linked = static_cast<qvBrush *>(r.pointer(0));
  EXPECT_EQ(linked->image.width, 12);
  // 11, 6 is the last pixel of a picture 12 by 7, so the link covers the whole picture.
  EXPECT_EQ(bmp_read_pixel(linked->image.rgb, 11, 6, false) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(BrushTargets, ClipRegionsAndTexturesReadBrushes) {
  make(2, 8, 8, kRed);
  // Brush 2 exists but has no mask. That is told apart from a brush that can't be found, which is
  // the case of number 9 below.
  EXPECT_EQ(cc.call("CreateClipRegion", 1, TARGET_MASK, 2, 0, 0).code, ERR_NOMASKBRUSH);
  ASSERT_EQ(cc.call("CreateBrush", 3, 8, 8, qvCallTable{{"mask", 1}}).code, 0);
  EXPECT_EQ(cc.call("CreateClipRegion", 1, TARGET_MASK, 3, 0, 0).code, 0);
  EXPECT_EQ(cc.call("CreateClipRegion", 2, TARGET_MASK, 9, 0, 0).code, ERR_FINDBRUSH);
  ASSERT_EQ(cc.call("CreateTexturedBGPic", 4, 2, 16, 16).code, 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{4, nullptr}, 0, &pic), 0);
  // The texture is 8 by 8 and the picture 16 by 16, so 15, 15 can only be red if the brush was
  // repeated in both directions.
  EXPECT_EQ(bmp_read_pixel(pic->sized->rgb, 15, 15, false) & 0xFFFFFF, kRed);
}

// Layers on: every insertion is recorded, and so is every direct draw
// (which reaches the compositor).
struct qvInsertCall {
  int32_t kind, x, y, width, height;
};
std::vector<qvInsertCall> inserts;
int composes = 0;
// Reports success without making a layer. The tests see what would have been inserted, and no
// layer list has to be kept.
int32_t record_insert(qvVmState *, qvBGPic *, const qvLayerInsert &i) {
  inserts.push_back({i.kind, i.x, i.y, i.width, i.height});
  return 0;
}
int32_t count_compose(qvVmState *, qvDisplay *, qvBGPic *, qvImage *, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ++composes;
  return 0;
}

class BrushLayers : public qvBrushTest {
 protected:
  void SetUp() override {
    qvBrushTest::SetUp();
    // Starts from the services in force and replaces two entries, so the rest keeps working. The
    // layers go on last, when both replacements are in place.
    services.table = *disp_services();
    services.table.add_layer = record_insert;
    services.table.compose_rect = count_compose;
    services.install();
    inserts.clear();
    composes = 0;
    d->layers_on = 1;
  }
  void TearDown() override {
    // The layers go off before the base class cleans up, so its work is done as on a display
    // without layers.
    d->layers_on = 0;
    qvBrushTest::TearDown();
  }
  // A member and not a local of SetUp, so that the changed services last through the test body.
  qvDisplayServicesScope services;
};

TEST_F(BrushLayers, ABrushBecomesALayerAndIsDrawnAtOnceUnlessTransformed) {
  make(1, 10, 20, kRed);
  ASSERT_EQ(cc.call("DisplayBrush", 1, CENTER, 5).code, 0);
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(inserts[0].kind, BRUSH_TYPE);
  // CENTER is already resolved when the layer is inserted, here against the display: (640 - 10) /
  // 2 = 315 on a width of 640.
  EXPECT_EQ(inserts[0].x, 315);
  EXPECT_EQ(inserts[0].y, 5);
  EXPECT_EQ(inserts[0].width, 10);
  EXPECT_EQ(composes, 1);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0, qvCallTable{{"rotate", 45}}).code, 0);
  EXPECT_EQ(inserts.size(), 2u);
  // The turned brush was inserted as a second layer but did not cause another direct draw, so the
  // count is still 1.
  EXPECT_EQ(composes, 1);
  brush(1)->scaled_vector = 1;
  EXPECT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, ERR_TFVBRUSH);
  brush(1)->scaled_vector = 0;
}

}  // namespace
