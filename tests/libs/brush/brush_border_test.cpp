// Borders and shadows of brushes shown as layers: the border image's size,
// offset and coverage, its colour's opacity, the geometry filters moving it
// with the content, and hidden layers leaving no trace of either effect.
#include <cstdlib>
#include <vector>

#include "brush_layers_fixture.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_filters.h"
#include "gfx/store/gfx_planes.h"
#include "gfx/store/masks.h"
#include "libs/layers/layer_effects.h"

namespace {

// Sets up layers with borders and reads back what the border code made of them: the coverage bytes
// in the layer's border plane and the composed colours in the buffer. Layers come either from
// DisplayBrush or, where a test needs an exact mask, straight from layer_new through masked().
class BrushBorders : public BrushLayerWindow {
 protected:
  // Layer positions count from 1, so the count itself names the last layer, the one just
  // displayed.
  static qvLayer *top() { return layer_get_nth(output(), layer_count(output())); }
  // The border plane's bytes of one row.
  static std::vector<uint8_t> border_row(const qvLayerExtra *p, int y) {
    // The row is copied into the vector before the scoped plane goes out of scope, so callers
    // never hold a pointer into the bitmap.
    qvScopedPlane plane(p->border.alpha, false);
    // A row may take more bytes than the border is wide, so the step uses row_bytes and the copy
    // stops after border_width bytes.
    const uint8_t *row = plane.data + static_cast<ptrdiff_t>(y) * plane.row_bytes;
    return std::vector<uint8_t>(row, row + p->border_width);
  }
  // A w x h layer showing its own white image whose mask covers the left
  // `covered` columns, with the style.
  qvLayer *masked(int x, int y, int w, int h, int covered, qvDisplayStyle *style) {
    qvBitmap *rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    bmp_fill_rect(rgb, 0, 0, w, h, 0xFFFFFF);
    qvBitmap *mask = bmp_alloc_mask(rgb, w, h, 1, nullptr, 0);
    bmp_mask_fill_rect(mask, 0, 0, covered, h, MASKVISIBLE);
    // Zeroed memory, so the fields that layer_new does not set start as 0 or null.
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *layer = nullptr;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns one. On failure the layer may stay null, which the caller checks.
    EXPECT_EQ(layer_new(cc.state(), LAYER_BRUSH, nullptr, x, y, w, h, nullptr, style,
                        img_of_planes(rgb, nullptr, mask, nullptr), p, -1, 0, 0, -1, &layer),
              0);
    return layer;
  }
};

TEST_F(BrushBorders, AnOpaqueBrushGetsAFullyCoveredBorderTwiceItsSizeLargerAtItsSize) {
  const Window window = open_black("qv-border-opaque");
  ASSERT_EQ(cc.call("CreateBrush", 1, 20, 20, 0x0000FF).code, 0);
  ASSERT_EQ(
      cc.call("DisplayBrush", 1, 50, 50, qvCallTable{{"border", 1}, {"bordersize", 5}, {"bordercolor", 0x00FF00}}).code,
      0);
  const qvLayerExtra *p = top()->shown;
  ASSERT_NE(p->border.alpha, nullptr);
  // Border size 5 on each side of a 20 x 20 brush gives 20 + 2 * 5 = 30, with the content 5 pixels
  // in from the border image's corner.
  EXPECT_EQ(std::vector<int32_t>({p->border_dx, p->border_dy, p->border_width, p->border_height}),
            (std::vector<int32_t>{5, 5, 30, 30}));
  for (int y : {0, 15, 29}) EXPECT_EQ(border_row(p, y), std::vector<uint8_t>(30, 255)) << y;
  // The content spans columns 50 to 69 and the border 45 to 74, so 46 is border, 44 is just
  // outside and 60 is content.
  EXPECT_EQ(buffer_at(46, 60), 0x00FF00u);
  EXPECT_EQ(buffer_at(44, 60), 0u);
  EXPECT_EQ(buffer_at(60, 60), 0x0000FFu);
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 46, 60) == 0x00FF00u; }));
}

TEST_F(BrushBorders, TheTopByteOfTheBorderColourIsItsTransparency) {
  open_black("qv-border-alpha");
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10, 0x0000FF).code, 0);
  ASSERT_EQ(
      cc.call("DisplayBrush", 1, 50, 50, qvCallTable{{"border", 1}, {"bordersize", 2}, {"bordercolor", 0x80FFFFFFu}})
          .code,
      0);
  // Transparency 0x80 is 128, which leaves an opacity of 255 - 128 = 127. The row is 10 + 2 * 2 =
  // 14 bytes long.
  EXPECT_EQ(border_row(top()->shown, 0), std::vector<uint8_t>(14, 127));
  // Column 49 lies in the border, left of the content at 50. White at about half opacity over
  // black gives roughly 0x7F; the range leaves room for rounding.
  const uint32_t grey = buffer_at(49, 55);
  EXPECT_GT(grey & 0xFF, 0x70u);
  EXPECT_LT(grey & 0xFF, 0x90u);
}

TEST_F(BrushBorders, AnXflipMirrorsTheBorderMaskWithTheContent) {
  open_black("qv-border-xflip");
  qvDisplayStyle style{};
  gfx_default_display_style(&style);
  style.border = qvBorderOptions{1, 0x00FF00, 2, 0};
  qvLayer *plain = masked(20, 20, 20, 10, 5, &style);
  // Switched on after the first layer was made, so one style serves for both the plain and the
  // flipped layer.
  style.filters.slots[LAYER_FILTER_XFLIP].enabled = 1;
  qvLayer *flipped = masked(20, 60, 20, 10, 5, &style);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(flipped, nullptr);
  ASSERT_EQ(layer_compose_rect(cc.state(), disp_globals().current, output(), nullptr, 0, 0, 200, 200, 0), 0);
  // The content covers columns 2..6 of the 24-wide border image unflipped,
  // 17..21 flipped; the far side stays empty.
  const std::vector<uint8_t> a = border_row(plain->shown, 6), b = border_row(flipped->shown, 6);
  ASSERT_EQ(a.size(), 24u);
  EXPECT_EQ(a[3], 255);
  EXPECT_EQ(a[20], 0);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[20], 255);
  // The plain layer shows columns 20 to 24. The flipped one shows 35 to 39, and its border reaches
  // no further left than 33, so column 21 stays black there.
  EXPECT_EQ(buffer_at(21, 25), 0xFFFFFFu);
  EXPECT_EQ(buffer_at(38, 65), 0xFFFFFFu);
  EXPECT_EQ(buffer_at(21, 65), 0u);
}

TEST_F(BrushBorders, AHiddenLayerLeavesNoTraceOfItsBorderOrShadow) {
  open_black("qv-border-hidden");
  ASSERT_EQ(cc.call("CreateBrush", 1, 20, 20, 0x0000FF).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 50, 50,
                    qvCallTable{{"border", 1},
                                {"bordersize", 4},
                                {"bordercolor", 0xFFFFFF},
                                {"shadow", 1},
                                {"shadowcolor", 0xFF0000},
                                {"shadowsize", 6},
                                {"hidden", 1}})
                .code,
            0);
  ASSERT_EQ(layer_compose_rect(cc.state(), disp_globals().current, output(), nullptr, 0, 0, 200, 200, 0), 0);
  // The grid of samples spans the places of the content, the border and the shadow, and the
  // background is black, so a trace of one of them at a sample shows as a non-zero colour.
  for (int y = 30; y < 100; y += 3)
    for (int x = 30; x < 100; x += 3) ASSERT_EQ(buffer_at(x, y), 0u) << x << "," << y;
  // Shown, both appear: the border beside the content, the shadow beyond it.
  qvLayer *layer = top();
  // Setting the field directly does not redraw anything, so the area has to be composed again
  // before the buffer is read.
  layer->hidden = 0;
  ASSERT_EQ(layer_compose_rect(cc.state(), disp_globals().current, output(), nullptr, 0, 0, 200, 200, 0), 0);
  EXPECT_EQ(buffer_at(48, 60), 0xFFFFFFu);
  // The border ends at column and row 73, so (78, 78) can get its red from the shadow alone. Its
  // strength there is not fixed, hence the test for non-zero.
  EXPECT_NE(buffer_at(78, 78) & 0xFF0000, 0u);
}

}  // namespace
