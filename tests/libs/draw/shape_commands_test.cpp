// The shape and pixel commands on display 1 (640 x 480, black, not
// opened): pixels read back from its picture buffer or from a brush
// selected for drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "display/layers/layer.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display_present.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "display_satellite.h"
#include "gfx/store/adapter_view.h"
#include "libs/brush/brush_fixture.h"
#include "libs/draw/lib_draw.h"
#include "libs/layers/lib_layers.h"
#include "libs/palette/lib_palette.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "palette/palette.h"
#include "quorvanta/error_codes.h"
#include "shapes/box_pixels.h"
#include "shapes/draw_style.h"
#include "shapes/shape_render.h"
#include "shapes/shape_services.h"
#include "support/display_services_scope.h"
#include "support/draw_style_values.h"
#include "text/fonts/font_tt.h"

namespace {

// A point table as Polygon reads it: values from index 0 on.
qvCallTable points_of(std::initializer_list<double> values) {
  qvCallTable t;
  int i = 0;
  for (double v : values) t.entries.push_back({i++, v});
  return t;
}

class DrawShapes : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    ASSERT_EQ(libs.add(cc, {"draw"}), 0);
    // The draw library alone: no vector engine.
    qvShapeServices shapes = *shape_services();
    shapes.engine_shape = nullptr;
    shape_install_services(&shapes);
    ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
  }
  void TearDown() override {
    libs.free_all();
    shape_services_reset();
    qvBrushTestOf<>::TearDown();
  }
  // The columns of a row that hold the colour.
  int row_count(uint32_t colour, int y) { return count(colour, 0, y, 639, y); }
};

TEST_F(DrawShapes, ConstantsAndTheirValues) {
  std::map<std::string, double> values;
  int n = 0;
  for (const qvConstantEntry *c = lib_draw_constants; c->name != nullptr; ++c, ++n) values[c->name] = c->num;
  EXPECT_EQ(n, 30);
  EXPECT_EQ(values["RED"], 0xFF0000);
  EXPECT_EQ(values["SILVER"], 0xC0C0C0);
  EXPECT_EQ(values["ARC"], 31);
  EXPECT_EQ(values["PLOT"], 18);
  EXPECT_EQ(values["POLYGON"], 27);
  EXPECT_EQ(values["ARROWHEAD_DOUBLE"], 2);
  EXPECT_EQ(values["FILLTEXTURE"], 3);
}

// Sizes, counts and options out of range, each before anything is drawn.
TEST_F(DrawShapes, WrongUsage) {
  const qvCallTable points = points_of({0, 0, 10, 0, 10, 10});
  EXPECT_EQ(cc.call("Box", 10, 10, 0, 5).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Box", 10, 10, 5, -1, RED).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Circle", 10, 10, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Ellipse", 10, 10, 5, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Arc", 10, 10, 5, 5, -1, 90).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Polygon", 0, 0, points, 1000).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Polygon", 0, 0, points, 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("Line", 0, 0, 10, 10, RED, qvCallTable{{"arrowhead", 3}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(count(RED, 0, 0, 20, 20), 0);
}

TEST_F(DrawShapes, CentredBoxFillsItsRectangle) {
  ASSERT_EQ(cc.call("Box", CENTER, CENTER, 100, 50, RED).code, 0);
  EXPECT_EQ(count(RED, 270, 215, 369, 264), 100 * 50);
  EXPECT_EQ(count(RED, 0, 0, 639, 479), 100 * 50);
}

TEST_F(DrawShapes, TransparencyByteBlends) {
  ASSERT_EQ(cc.call("Box", 0, 0, 10, 10, 0x80FF0000u).code, 0);
  const uint32_t p = at(5, 5);
  EXPECT_NEAR(static_cast<int>(p >> 16), 127, 2);
  EXPECT_EQ(p & 0xFFFF, 0u);
}

TEST_F(DrawShapes, BoxHalfOutsideDrawsTheVisiblePart) {
  ASSERT_EQ(cc.call("Box", -10, -10, 20, 20, RED).code, 0);
  EXPECT_EQ(count(RED, 0, 0, 20, 20), 100);
}

// The frame of a box half outside has no edge along the display border:
// only its right and bottom edges are drawn.
TEST_F(DrawShapes, OutlineHalfOutsideKeepsOnlyItsOwnEdges) {
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("Box", -10, -10, 20, 20, RED).code, 0);
  EXPECT_EQ(count(RED, 0, 0, 20, 20), 19);
  EXPECT_EQ(at(9, 0), RED);
  EXPECT_EQ(at(0, 9), RED);
  EXPECT_NE(at(0, 0), RED);
}

// An outline box: the 1-pixel frame.
TEST_F(DrawShapes, OutlineBox) {
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("Box", 10, 10, 100, 50, RED).code, 0);
  EXPECT_EQ(count(RED, 0, 0, 200, 100), 2 * (100 + 50) - 4);
  EXPECT_EQ(at(10, 10), RED);
  EXPECT_EQ(at(109, 59), RED);
  EXPECT_NE(at(50, 30), RED);
}

TEST_F(DrawShapes, RoundedCornersAndANearlySharpOne) {
  ASSERT_EQ(cc.call("Box", 0, 0, 50, 50, RED, qvCallTable{{"roundlevel", 20}, {"cornerb", 0}}).code, 0);
  EXPECT_NE(at(0, 0), RED);   // top-left rounded by 20 % of 25
  EXPECT_NE(at(49, 0), RED);  // top-right
  EXPECT_NE(at(49, 49), RED);
  EXPECT_EQ(at(0, 49), RED);  // bottom-left only 1 %
  EXPECT_EQ(at(25, 25), RED);
}

TEST_F(DrawShapes, ClosedTriangle) {
  ASSERT_EQ(cc.call("Polygon", 100, 100, points_of({0, 0, 10, 0, 10, 10}), 3, RED).code, 0);
  EXPECT_EQ(at(109, 101), RED);
  EXPECT_NE(at(101, 109), RED);
  EXPECT_EQ(at(100, 100), RED);
}

// Script angles grow clockwise on screen: 0 to 90 is the bottom-right
// quarter, and the same quarter drawn the other way round. The position is
// the corner of the whole ellipse's box.
TEST_F(DrawShapes, ArcQuarters) {
  ASSERT_EQ(cc.call("Arc", 100, 100, 20, 20, 0, 90, RED).code, 0);
  EXPECT_EQ(at(130, 130), RED);
  EXPECT_NE(at(110, 110), RED);
  EXPECT_NE(at(130, 110), RED);
  ASSERT_EQ(cc.call("Arc", 300, 100, 20, 20, 90, 0, BLUE, qvCallTable{{"clockwise", 0}}).code, 0);
  EXPECT_EQ(at(330, 130), BLUE);
  EXPECT_NE(at(310, 110), BLUE);
  ASSERT_EQ(cc.call("Arc", 100, 100, 20, 20, 45, 45, BLUE).code, 0);  // nothing
  EXPECT_EQ(at(130, 130), RED);
}

TEST_F(DrawShapes, CircleLegacyRotationAndIgnoredRotateKey) {
  ASSERT_EQ(cc.call("Circle", 100, 100, 10, BLUE, 45).code, 0);
  ASSERT_EQ(cc.call("Circle", 200, 100, 10, qvCallTable{{"rotate", 45}}).code, 0);
  EXPECT_EQ(cc.call("Circle", 100, 100, 10, BLUE, qvCallTable{{"rotate", "x"}}).code, 0);
}

TEST_F(DrawShapes, Lines) {
  ASSERT_EQ(cc.call("Line", 5, 5, 5, 5, RED).code, 0);
  EXPECT_EQ(count(RED, 0, 0, 20, 20), 1);
  EXPECT_EQ(at(5, 5), RED);
  EXPECT_EQ(cc.call("Line", -50, 10, -20, 30, RED).code, 0);
  ASSERT_EQ(cc.call("Line", 100, 100, 200, 100, BLUE, qvCallTable{{"thickness", 0}}).code, 0);
  EXPECT_EQ(count(BLUE, 150, 90, 150, 110), 1);
  ASSERT_EQ(cc.call("Line", 100, 300, 200, 300, BLUE, qvCallTable{{"thickness", 100}}).code, 0);
  EXPECT_NEAR(count(BLUE, 150, 200, 150, 400), 64, 1);
}

// Thin lines go straight into the output: cut to the display (and to a
// clip region) first, into a selected mask, alpha channel or palette
// brush through its planes.
TEST_F(DrawShapes, ThinLinesStraightIntoTheOutput) {
  ASSERT_EQ(cc.call("Line", -10, 5, 10, 5, RED).code, 0);
  EXPECT_EQ(count(RED, 0, 0, 639, 20), 11);
  ASSERT_EQ(cc.call("Line", 630, 100, 650, 120, RED).code, 0);
  EXPECT_EQ(count(RED, 600, 90, 639, 130), 10);
  EXPECT_EQ(at(639, 109), RED);
  ASSERT_EQ(cc.call("CreateClipRegion", 1, 14, 100, 200, 10, 10).code, 0);
  ASSERT_EQ(cc.call("SetClipRegion", 1).code, 0);
  ASSERT_EQ(cc.call("Line", 90, 205, 120, 205, BLUE).code, 0);
  ASSERT_EQ(cc.call("SetClipRegion", 0).code, 0);
  EXPECT_EQ(count(BLUE, 80, 200, 130, 210), 10);
  EXPECT_EQ(at(100, 205), BLUE);
  EXPECT_EQ(at(109, 205), BLUE);

  make(1, 8, 8, BLUE);
  ASSERT_EQ(cc.call("SelectMask", 1).code, 0);
  ASSERT_EQ(cc.call("SetMaskMode", 1).code, 0);
  ASSERT_EQ(cc.call("Line", 0, 0, 7, 7).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 3, 3)[0].num(), 0);
  EXPECT_EQ(cc.call("ReadPixel", 3, 4)[0].num(), 1);
  ASSERT_EQ(cc.call("SelectAlphaChannel", 1).code, 0);
  ASSERT_EQ(cc.call("SetAlphaIntensity", 77).code, 0);
  ASSERT_EQ(cc.call("Line", 0, 2, 7, 2).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 4, 2)[0].num(), 77);
  EXPECT_EQ(cc.call("ReadPixel", 4, 3)[0].num(), 255);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(pixel(1, 3, 3), BLUE);

  make_palette(2, 8, 8, 0);
  ASSERT_EQ(cc.call("SelectBrush", 2).code, 0);
  ASSERT_EQ(cc.call("Line", 0, 1, 7, 1, 6).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 5, 1)[0].num(), 6);
  EXPECT_EQ(cc.call("ReadPixel", 5, 2)[0].num(), 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
}

// A video playing straight on the display keeps thin lines off the
// direct path: the line is drawn as an image, the same pixels in the
// picture buffer.
int busy_asks = 0;
// Videos play straight on the display (as a layer, none).
bool video_playing_straight(const qvDisplay *, bool direct_only, bool) {
  busy_asks++;
  return direct_only;
}

TEST_F(DrawShapes, ThinLinesOverAPlayingVideoTakeTheImageRoute) {
  int32_t rc = 0;
  {
    qvDisplayServicesScope services;
    services.table.media.videos_busy = video_playing_straight;
    services.install();
    busy_asks = 0;
    rc = cc.call("Line", 10, 5, 20, 5, RED).code;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_GE(busy_asks, 1);
  EXPECT_EQ(count(RED, 0, 0, 639, 20), 11);
}

TEST_F(DrawShapes, ThinArrowheadIsAFilledTriangle) {
  ASSERT_EQ(cc.call("Line", 100, 100, 110, 100, RED, qvCallTable{{"arrowhead", 1}}).code, 0);
  // The triangle reaches about 12 pixels back from the tip.
  EXPECT_EQ(at(110, 100), RED);
  EXPECT_EQ(at(104, 101), RED);
  EXPECT_EQ(at(104, 99), RED);
  EXPECT_NE(at(104, 104), RED);
  EXPECT_GE(count(RED, 95, 95, 111, 105), 20);
}

TEST_F(DrawShapes, ThickArrowLineSetsTheFillStyle) {
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("GetFillStyle")[0].num(), FILLNONE);
  ASSERT_EQ(cc.call("Line", 100, 100, 200, 100, RED, qvCallTable{{"thickness", 4}, {"arrowhead", 1}}).code, 0);
  EXPECT_EQ(cc.call("GetFillStyle")[0].num(), FILLCOLOR);
  EXPECT_EQ(at(199, 100), RED);
  EXPECT_EQ(at(120, 100), RED);
}

TEST_F(DrawShapes, PlotAndReadPixel) {
  ASSERT_EQ(cc.call("Plot", 3, 4, RED).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 3, 4)[0].num(), RED);
  EXPECT_EQ(cc.call("ReadPixel", 4, 4)[0].num(), 0);
  EXPECT_EQ(cc.call("ReadPixel", -1, 0).code, ERR_PIXELRANGE);
  EXPECT_EQ(cc.call("ReadPixel", 640, 0).code, ERR_PIXELRANGE);
  d->layers_on = 1;
  EXPECT_EQ(cc.call("Plot", 3, 4, RED).code, ERR_LAYERSUPPORT2);
  d->layers_on = 0;
}

TEST_F(DrawShapes, ClsOnTheDisplayRestoresItsPicture) {
  ASSERT_EQ(cc.call("Box", 0, 0, 10, 10, BLUE).code, 0);
  ASSERT_EQ(cc.call("Cls", RED).code, 0);
  EXPECT_EQ(count(BLUE, 0, 0, 10, 10), 0);
  EXPECT_EQ(count(RED, 0, 0, 10, 10), 0);
}

TEST_F(DrawShapes, ClsOnABrushFillsItOpaque) {
  make(1, 8, 8, BLUE);
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  ASSERT_EQ(cc.call("Cls", RED).code, 0);
  ASSERT_EQ(cc.call("Box", 2, 2, 2, 2, BLUE).code, 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(pixel(1, 0, 0), RED);
  EXPECT_EQ(pixel(1, 7, 7), RED);
  EXPECT_EQ(pixel(1, 2, 2), BLUE);
}

// With the adapter's hardware double buffer the adapter keeps the back
// buffer: Cls asks it to clear with the colour.
std::vector<std::pair<void *, uint32_t>> clears;
intptr_t adapter_cls(void *window, uint32_t colour, intptr_t) {
  clears.emplace_back(window, colour);
  return 0;
}
intptr_t adapter_dbuf(void *, intptr_t, void *) { return 0; }

TEST_F(DrawShapes, ClsOnAnAdapterDoubleBufferGoesToTheAdapter) {
  qvFakeDisplayAdapter adapter{DISP_ADAPTER_DOUBLEBUFFER};
  adapter.record.w[QVPW_BeginDoubleBuffer] = reinterpret_cast<uintptr_t>(&adapter_dbuf);
  adapter.record.w[QVPW_EndDoubleBuffer] = reinterpret_cast<uintptr_t>(&adapter_dbuf);
  adapter.record.w[QVPW_Cls] = reinterpret_cast<uintptr_t>(&adapter_cls);
  ASSERT_EQ(adapter.register_with(DISP_ADAPTER_DOUBLEBUFFER), 0);
  clears.clear();
  d->state = DISPSTATE_OPEN;
  ASSERT_EQ(gfx_begin_double_buffer(cc.state(), d, true), 0);
  ASSERT_EQ(d->hard_dbuf, 1);
  EXPECT_EQ(cc.call("Cls", RED).code, 0);
  ASSERT_EQ(gfx_end_double_buffer(cc.state(), d), 0);
  // Software double buffering clears its own back buffer.
  ASSERT_EQ(gfx_begin_double_buffer(cc.state(), d, false), 0);
  EXPECT_EQ(cc.call("Cls", BLUE).code, 0);
  EXPECT_EQ(bmp_read_pixel(d->back.rgb, 5, 5, false) & 0xFFFFFF, BLUE);
  ASSERT_EQ(gfx_end_double_buffer(cc.state(), d), 0);
  d->state = DISPSTATE_CLOSED;
  disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
  EXPECT_EQ(clears, (std::vector<std::pair<void *, uint32_t>>{{reinterpret_cast<void *>(d->x11.window), RED}}));
}

// A gradient fill paints the box from the gradient renderer: a linear
// gradient at 0 degrees runs from the start colour at the top to the end
// colour at the bottom.
TEST_F(DrawShapes, GradientFilledBox) {
  ASSERT_EQ(cc.call("SetFillStyle", FILLGRADIENT, 0, 0x000000, 0xFFFFFF).code, 0);
  for (int form : {1, ANTIALIAS}) {
    SCOPED_TRACE(form);
    ASSERT_EQ(cc.call("Cls").code, 0);
    ASSERT_EQ(cc.call("SetFormStyle", form).code, 0);
    ASSERT_EQ(cc.call("Box", 10, 10, 20, 100).code, 0);
    const uint32_t top = at(15, 11), bottom = at(15, 108), middle = at(15, 60);
    EXPECT_LT(top & 0xFF, 20u);
    EXPECT_GT(bottom & 0xFF, 235u);
    EXPECT_GT(middle & 0xFF, 100u);
    EXPECT_LT(middle & 0xFF, 160u);
    EXPECT_EQ(at(10, 60), at(29, 60));  // the same along a row
    EXPECT_EQ(at(15, 110), 0u);
    EXPECT_EQ(at(30, 60), 0u);
  }
  // A circle takes the gradient inside its outline only.
  ASSERT_EQ(cc.call("Circle", 300, 100, 20).code, 0);
  EXPECT_EQ(at(301, 101), 0u);
  EXPECT_GT(at(320, 138) & 0xFF, 200u);
  EXPECT_LT(at(320, 102) & 0xFF, 50u);
}

// A texture fill tiles the brush from the style's offsets; the brush is
// looked up when the shape is drawn.
TEST_F(DrawShapes, TextureFilledBoxTilesTheBrush) {
  make(1, 4, 4, BLUE);
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  ASSERT_EQ(cc.call("Plot", 0, 0, RED).code, 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 1).code, 0);
  ASSERT_EQ(cc.call("Box", 10, 10, 8, 8).code, 0);
  EXPECT_EQ(at(10, 10), RED);
  EXPECT_EQ(at(14, 14), RED);
  EXPECT_EQ(at(11, 10), BLUE);
  EXPECT_EQ(count(RED, 10, 10, 17, 17), 4);
  EXPECT_EQ(count(BLUE, 10, 10, 17, 17), 60);
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 1, 1, 0).code, 0);
  ASSERT_EQ(cc.call("Box", 30, 10, 8, 8).code, 0);
  EXPECT_EQ(at(33, 10), RED);
  EXPECT_EQ(at(30, 10), BLUE);
  // Twice the scale: the red texel covers 2 x 2 pixels.
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 1).code, 0);
  ASSERT_EQ(cc.call("Box", 50, 10, 8, 8, qvCallTable{{"scalex", 2}, {"scaley", 2}}).code, 0);
  EXPECT_EQ(count(RED, 40, 0, 80, 40), 16);
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 9).code, 0);
  EXPECT_EQ(cc.call("Box", 10, 10, 8, 8).code, ERR_FINDBRUSH);
}

// A selected mask: boxes change its bits by the mask mode (no RGB pixels
// are drawn), Plot the same, ReadPixel answers the bits, Cls goes over the
// whole mask.
TEST_F(DrawShapes, BoxPlotReadPixelAndClsOnASelectedMask) {
  make(1, 8, 8, BLUE);
  ASSERT_EQ(cc.call("SelectMask", 1).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 0, 0)[0].num(), 1);  // all visible when made
  ASSERT_EQ(cc.call("SetMaskMode", 1).code, 0);       // MASKINVISIBLE
  ASSERT_EQ(cc.call("Box", 2, 2, 3, 3, RED).code, 0);
  ASSERT_EQ(cc.call("Plot", 7, 7).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 3, 3)[0].num(), 0);
  EXPECT_EQ(cc.call("ReadPixel", 7, 7)[0].num(), 0);
  EXPECT_EQ(cc.call("ReadPixel", 5, 5)[0].num(), 1);
  EXPECT_EQ(cc.call("ReadPixel", 8, 0).code, ERR_PIXELRANGE);
  ASSERT_EQ(cc.call("SetMaskMode", 0).code, 0);
  ASSERT_EQ(cc.call("Cls").code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 3, 3)[0].num(), 1);
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("SetMaskMode", 3).code, 0);  // MASKXOR: an outline only
  ASSERT_EQ(cc.call("Box", 1, 1, 4, 4).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 1, 1)[0].num(), 0);
  EXPECT_EQ(cc.call("ReadPixel", 4, 4)[0].num(), 0);
  EXPECT_EQ(cc.call("ReadPixel", 2, 2)[0].num(), 1);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(pixel(1, 3, 3), BLUE);
}

// A selected alpha channel takes the alpha intensity, the shadow and
// border boxes included; VANILLACOPY writes the colour's opacity with
// Plot.
TEST_F(DrawShapes, BoxWithEffectsPlotAndClsOnASelectedAlphaChannel) {
  make(1, 16, 16, BLUE);
  ASSERT_EQ(cc.call("SelectAlphaChannel", 1).code, 0);
  ASSERT_EQ(cc.call("SetAlphaIntensity", 100).code, 0);
  ASSERT_EQ(cc.call("Cls").code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 0, 0)[0].num(), 100);
  ASSERT_EQ(cc.call("SetAlphaIntensity", 200).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0x00FF00, 2, 4).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", 64, BLUE, 1).code, 0);
  ASSERT_EQ(cc.call("Box", 4, 4, 4, 4, RED).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 5, 5)[0].num(), 200);   // body
  EXPECT_EQ(cc.call("ReadPixel", 3, 5)[0].num(), 200);   // border
  EXPECT_EQ(cc.call("ReadPixel", 5, 9)[0].num(), 200);   // shadow, 2 down
  EXPECT_EQ(cc.call("ReadPixel", 5, 10)[0].num(), 100);  // beyond it
  ASSERT_EQ(cc.call("SetAlphaIntensity", -1).code, 0);
  ASSERT_EQ(cc.call("Plot", 0, 0, 0x40000000u).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 0, 0)[0].num(), 255 - 0x40);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
}

// A palette brush is drawn into through its pens: the nearest pen in
// remap mode, the draw pen in pen mode; ReadPixel reads its pens.
TEST_F(DrawShapes, BoxPlotAndClsIntoAPaletteBrush) {
  make_palette(1, 8, 8, 0);
  auto pen_at = [](int x, int y) {
    qvScopedPlane pens(brush(1)->image.pixels, false);
    return pens ? pens.data[y * pens.row_bytes + x] : -1;
  };
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  ASSERT_EQ(cc.call("Box", 1, 1, 2, 2, 5).code, 0);
  ASSERT_EQ(cc.call("Plot", 6, 6, 9).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 1, 1)[0].num(), 5);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  EXPECT_EQ(pen_at(2, 2), 5);
  EXPECT_EQ(pen_at(6, 6), 9);
  EXPECT_EQ(pen_at(3, 3), 0);
  const qvDrawPaletteSettings pens{0, 0};
  draw_set_palette_settings(&pens);
  draw_set_pens(7, 0, 0);
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  ASSERT_EQ(cc.call("Cls", RED).code, 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  draw_set_palette_settings(nullptr);
  EXPECT_EQ(pen_at(0, 0), 7);
}

// A palette display: boxes, lines and points are drawn as pens into its
// picture buffer, the nearest pen in remap mode, the draw pen in pen mode.
TEST_F(DrawShapes, PaletteDisplayTakesPens) {
  ASSERT_EQ(libs.add(cc, {"palette"}), 0);
  qvCallTable colours;
  int key = 0;
  for (uint32_t c : {0x000000u, RED, BLUE, 0x00FF00u}) colours.entries.push_back({key++, c});
  ASSERT_EQ(cc.call("CreatePalette", 5, colours, qvCallTable{{"depth", 2}}).code, 0);
  ASSERT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"palette", 5}, {"width", 64}, {"height", 64}}).code, 0);
  ASSERT_EQ(cc.call("SelectDisplay", 2).code, 0);
  qvDisplay *pal = disp_globals().current;
  ASSERT_NE(pal->pic.pixels, nullptr);
  ASSERT_EQ(cc.call("Box", 1, 1, 4, 4, 0x0000F0).code, 0);  // nearest: blue
  ASSERT_EQ(cc.call("Line", 0, 10, 9, 10, RED).code, 0);
  ASSERT_EQ(cc.call("Plot", 20, 20, 0x10FF10).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 2, 2)[0].num(), BLUE);
  EXPECT_EQ(cc.call("ReadPixel", 5, 10)[0].num(), RED);
  EXPECT_EQ(cc.call("ReadPixel", 20, 20)[0].num(), 0x00FF00);
  EXPECT_EQ(cc.call("ReadPixel", 6, 6)[0].num(), 0);
  const qvDrawPaletteSettings pens{0, 0};
  draw_set_palette_settings(&pens);
  draw_set_pens(3, 0, 0);
  ASSERT_EQ(cc.call("Box", 30, 30, 4, 4, RED).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 31, 31)[0].num(), 0x00FF00);
  // A palette texture fills a polygon with its own pens.
  make_palette(7, 2, 2, 2, 2);
  draw_set_pens(1, 0, 0);
  ASSERT_EQ(cc.call("SelectBrush", 7).code, 0);
  ASSERT_EQ(cc.call("Plot", 0, 0).code, 0);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 7).code, 0);
  ASSERT_EQ(cc.call("Polygon", 40, 40, points_of({0, 0, 7, 0, 7, 7, 0, 7}), 4).code, 0);
  draw_set_palette_settings(nullptr);
  EXPECT_EQ(cc.call("ReadPixel", 40, 40)[0].num(), RED);
  EXPECT_EQ(cc.call("ReadPixel", 42, 42)[0].num(), RED);
  EXPECT_EQ(cc.call("ReadPixel", 41, 40)[0].num(), BLUE);
  EXPECT_EQ(cc.call("ReadPixel", 47, 47)[0].num(), BLUE);
  EXPECT_EQ(cc.call("ReadPixel", 48, 47)[0].num(), 0);
  libs.free_all();
  disp_services_reset();
}

// The direct box path leaves a box that an on-screen sprite overlaps to
// the image route (which keeps sprites on top), and only such a box.
TEST_F(DrawShapes, DirectBoxDeclinesOnlyForOverlappedSprites) {
  qvShapeRequest r;
  draw_init_request(&r, SHAPE_BOX, draw_style_defaults());
  r.x = 10, r.y = 10, r.width = 20, r.height = 20, r.color = RED;
  draw_setup_paint(&r);
  qvScreenSprite sprite{};
  sprite.x = sprite.y = 25;
  sprite.width = sprite.height = 10;
  qvBGPic *out = disp_globals().output;
  out->sprites = &sprite;
  EXPECT_EQ(draw_box_pixels(cc.state(), r, nullptr), 0);
  sprite.x = 30;  // just right of the box
  EXPECT_EQ(draw_box_pixels(cc.state(), r, nullptr), BOX_DRAWN);
  out->sprites = nullptr;
  EXPECT_EQ(at(29, 29), RED);
}

// A transparent Plot into a brush without an alpha channel blends.
TEST_F(DrawShapes, PlotIntoABrushBlendsWithoutAnAlphaChannel) {
  make(1, 4, 4, 0x000000);
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  ASSERT_EQ(cc.call("Plot", 1, 1, 0x80FF0000u).code, 0);
  ASSERT_EQ(cc.call("ReadPixel", 1, 1)[0].num(), 0x7E0000);  // 127 x 255 / 256
  EXPECT_EQ(cc.call("ReadPixel", -1, 1).code, ERR_PIXELRANGE);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
}

// The form style: a shadow is baked into the picture with layers off.
TEST_F(DrawShapes, ShadowBakedWithLayersOff) {
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0x00FF00, 4, 3).code, 0);
  ASSERT_EQ(cc.call("Box", 10, 10, 20, 20, RED).code, 0);
  EXPECT_EQ(at(15, 15), RED);
  EXPECT_EQ(at(32, 32), 0x00FF00u);
}

// An image side beyond what outlines can address fails before anything
// is allocated.
TEST_F(DrawShapes, OversizedShapeImage) {
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  EXPECT_EQ(cc.call("Box", 0, 0, 40000, 10, RED).code, ERR_BITMAP);
  EXPECT_EQ(cc.call("Ellipse", 0, 0, 20000, 5, RED).code, ERR_BITMAP);
}

// Pens carry no anti-aliasing: in pen mode on a palette output the shape
// clears ANTIALIAS in the current style.
TEST_F(DrawShapes, PenModeClearsAntialias) {
  uint32_t palette[256] = {0, RED, BLUE};
  qvBGPic *out = disp_globals().output;
  uint32_t *saved = out->palette;
  out->palette = palette;
  const qvDrawPaletteSettings pens{0, 0};
  draw_set_palette_settings(&pens);
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  cc.call("Circle", 100, 100, 10, RED);
  EXPECT_EQ(static_cast<int>(cc.call("GetFormStyle")[0].num()) & ANTIALIAS, 0);
  draw_set_palette_settings(nullptr);
  out->palette = saved;
  // In remap mode it stays.
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  ASSERT_EQ(cc.call("Circle", 100, 100, 10, RED).code, 0);
  EXPECT_EQ(static_cast<int>(cc.call("GetFormStyle")[0].num()) & ANTIALIAS, ANTIALIAS);
}

// A solid shape with a border goes through a pen image: pen 1 the colour,
// pen 3 the border, pen 0 left out.
TEST_F(DrawShapes, SolidPolygonWithBorderThroughPens) {
  ASSERT_EQ(cc.call("SetFormStyle", 64, BLUE, 2).code, 0);
  ASSERT_EQ(cc.call("Polygon", 100, 100, points_of({0, 0, 20, 0, 20, 20, 0, 20}), 4, RED).code, 0);
  EXPECT_EQ(at(110, 110), RED);
  EXPECT_EQ(at(99, 110), BLUE);
  EXPECT_EQ(at(110, 121), BLUE);
  EXPECT_EQ(at(96, 110), 0u);
}

// Counts the engine's calls and renders nothing.
int engine_calls = 0;
int32_t counting_engine(qvDrawEngineShape *shape) {
  ++engine_calls;
  if (shape->buffer == nullptr) shape->out_width = shape->out_height = 1;
  return 0;
}
bool line_based_on = false;
bool line_based() { return line_based_on; }

TEST_F(DrawShapes, LineBasedModeKeepsAntialiasedCirclesOffTheEngine) {
  qvShapeServices shapes = *shape_default_services();
  shapes.engine_shape = counting_engine;
  shapes.line_based = line_based;
  shape_install_services(&shapes);
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  engine_calls = 0;
  line_based_on = false;
  ASSERT_EQ(cc.call("Circle", 100, 100, 10, RED).code, 0);
  EXPECT_GT(engine_calls, 0);
  engine_calls = 0;
  line_based_on = true;
  ASSERT_EQ(cc.call("Circle", 100, 100, 10, RED).code, 0);
  EXPECT_EQ(engine_calls, 0);
  EXPECT_EQ(at(110, 110), RED);
  line_based_on = false;
}

}  // namespace

// With the vector-graphics library registered, anti-aliased curves come
// from its built-in engine.
class DrawShapesOnTheEngine : public DrawShapes {
 protected:
  void SetUp() override {
    DrawShapes::SetUp();
    ASSERT_EQ(font_tt_init(), 0);
    ASSERT_EQ(libs.add(cc, {"vectorgraphics"}), 0);
    ASSERT_TRUE(draw_has_engine_shape());
  }
  void TearDown() override {
    libs.free_all();
    font_tt_done();
    DrawShapes::TearDown();
  }
};

// The draw library's angles and the engine's agree: the same arc covers
// the same quarter with and without anti-aliasing.
TEST_F(DrawShapesOnTheEngine, ArcQuarterWithAndWithoutAntialias) {
  for (int form : {1, ANTIALIAS}) {
    SCOPED_TRACE(form);
    ASSERT_EQ(cc.call("Cls").code, 0);
    ASSERT_EQ(cc.call("SetFormStyle", form).code, 0);
    ASSERT_EQ(cc.call("Arc", 100, 100, 20, 20, 0, 90, RED).code, 0);
    EXPECT_EQ(at(130, 130), RED);
    EXPECT_EQ(at(110, 110), 0u);
    EXPECT_EQ(at(130, 110), 0u);
    EXPECT_EQ(at(110, 130), 0u);
    ASSERT_EQ(cc.call("Cls").code, 0);
    ASSERT_EQ(cc.call("Arc", 100, 100, 20, 20, 90, 0, RED, qvCallTable{{"clockwise", 0}}).code, 0);
    EXPECT_EQ(at(130, 130), RED);
    EXPECT_EQ(at(110, 110), 0u);
  }
}

// Coverage painted in runs straight into a plain display gives what the
// draw-picture routine gives (reached here through a clip region that
// covers the whole display), also for a shape cut at the display's edge.
TEST_F(DrawShapesOnTheEngine, CoverageRunsMatchTheDrawPictureRoutine) {
  ASSERT_EQ(cc.call("Box", 0, 0, 640, 480, 0x203040).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  ASSERT_EQ(cc.call("Circle", 10, 10, 50, 0xC08040).code, 0);
  ASSERT_EQ(cc.call("Ellipse", -30, 300, 60, 40, 0x80FF8040u).code, 0);
  ASSERT_EQ(cc.call("CreateClipRegion", 1, 14, 0, 0, 640, 480).code, 0);
  ASSERT_EQ(cc.call("SetClipRegion", 1).code, 0);
  ASSERT_EQ(cc.call("Circle", 310, 10, 50, 0xC08040).code, 0);
  ASSERT_EQ(cc.call("Ellipse", 270, 300, 60, 40, 0x80FF8040u).code, 0);
  int differ = 0, partial = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 200; ++x) {
      differ += at(x, y) != at(x + 300, y) ? 1 : 0;
      partial += at(x, y) != 0x203040 && at(x, y) != 0xC08040 ? 1 : 0;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(partial, 100);
}

TEST_F(DrawShapesOnTheEngine, AntialiasedCircleHasSoftEdges) {
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  ASSERT_EQ(cc.call("Circle", 100, 100, 20, RED).code, 0);
  EXPECT_EQ(at(120, 120), RED);
  EXPECT_EQ(at(101, 101), 0u);
  int partial = 0;
  for (int x = 95; x < 125; ++x) {
    const uint32_t r = at(x, 120) >> 16;
    partial += r > 0 && r < 255 ? 1 : 0;
  }
  EXPECT_GE(partial, 1);
  EXPECT_LE(partial, 4);
}

// With layers on the shape becomes a layer that draws its own effects.
class DrawShapesOnLayers : public DrawShapes {
 protected:
  void SetUp() override {
    DrawShapes::SetUp();
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
    ASSERT_EQ(cc.call("EnableLayers").code, 0);
    ASSERT_NE(d->layers_on, 0);
  }
  qvLayer *top() {
    qvLayer *last = nullptr;
    for (qvLayer &l : layer_walk(disp_globals().output)) last = &l;
    return last;
  }
};

TEST_F(DrawShapesOnLayers, ShadowMovesIntoTheLayerStyle) {
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0x00FF00, 4, 3).code, 0);
  ASSERT_EQ(cc.call("Box", 10, 10, 20, 20, RED).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  qvLayer *layer = top();
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_BOX));
  EXPECT_EQ(layer->shadow.shadow, 1);
  EXPECT_EQ(layer->shadow.shadowsize, 4);
  EXPECT_EQ(layer->shadow.shadowcolor, 0x00FF00u);
  // The layer's own image is the bare box.
  EXPECT_EQ(layer->base->width, 20);
  EXPECT_EQ(layer->base->height, 20);
  // The current style keeps its shadow.
  EXPECT_EQ(static_cast<int>(cc.call("GetFormStyle")[0].num()) & SHADOW, SHADOW);
}

TEST_F(DrawShapesOnLayers, WideOutlineIsAThinOutlineWithABorder) {
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("SetLineWidth", 5).code, 0);
  ASSERT_EQ(cc.call("Box", 10, 10, 20, 20, RED).code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->border.border, 1);
  EXPECT_EQ(layer->border.bordersize, 2);
  EXPECT_EQ(layer->border.bordercolor, RED);
  EXPECT_EQ(layer->base->width, 20);
  EXPECT_EQ(cc.call("GetLineWidth")[0].num(), 5);
}

TEST_F(DrawShapesOnLayers, ClsRemovesEveryLayer) {
  ASSERT_EQ(cc.call("Box", 10, 10, 20, 20, RED).code, 0);
  ASSERT_EQ(cc.call("Circle", 50, 50, 10, RED).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 2);
  ASSERT_EQ(cc.call("Cls", RED).code, 0);
  EXPECT_EQ(layer_count(disp_globals().output), 0);
}

TEST_F(DrawShapesOnLayers, TransparencyMovesIntoTheLayer) {
  ASSERT_EQ(cc.call("Box", 10, 10, 20, 20, 0x80FF0000u).code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->transparency, 0x80);
}

// Coordinates at the ends of the int32 range, through the drawing commands
// with layers on and off and the layer commands: extents and moves are
// worked out in 64 bits (the debug build stops at a signed overflow), and a
// layer moved past the range stops at its end.
TEST_F(DrawShapesOnLayers, EdgeCoordinatesThroughDrawingAndLayerCommands) {
  constexpr double kMax = 2147483647.0, kMin = -2147483648.0;
  const auto top_number = [] { return layer_count(disp_globals().output); };
  // `code` with layers off; with layers on a line wider than a shape image
  // can be (32767) has no layer image: ERR_BITMAP.
  struct Row {
    const char *what;
    std::function<qvCallResult(qvCommandCall &)> call;
    int32_t code;
    int32_t layered_code;
  };
  const std::vector<Row> lines = {
      {"Line to the largest x", [&](qvCommandCall &c) { return c.call("Line", 0, 0, kMax, 0, RED); }, 0, ERR_BITMAP},
      {"Line from the smallest x", [&](qvCommandCall &c) { return c.call("Line", kMin, 0, 0, 0, RED); }, 0, ERR_BITMAP},
      {"Line over the whole y range", [&](qvCommandCall &c) { return c.call("Line", 5, kMin, 5, kMax, RED); }, 0,
       ERR_BITMAP},
      {"Line corner to corner", [&](qvCommandCall &c) { return c.call("Line", kMin, kMin, kMax, kMax, RED); }, 0,
       ERR_BITMAP},
      {"Box at the largest x", [&](qvCommandCall &c) { return c.call("Box", kMax - 7, 0, 10, 10, RED); }, 0, 0},
  };
  const std::vector<Row> layers = {
      {"CreateLayer near the largest x", [&](qvCommandCall &c) { return c.call("CreateLayer", kMax - 7, 0, 10, 10); },
       0, 0},
      {"TranslateLayer past the largest x",
       [&](qvCommandCall &c) { return c.call("TranslateLayer", top_number(), kMax, kMax); }, 0, 0},
      {"CreateLayer at the smallest corner",
       [&](qvCommandCall &c) { return c.call("CreateLayer", kMin, kMin, 10, 10); }, 0, 0},
      {"TranslateLayer past the smallest x",
       [&](qvCommandCall &c) { return c.call("TranslateLayer", top_number(), kMin, kMin); }, 0, 0},
  };
  std::vector<int32_t> codes, expected;
  for (const Row &row : layers) {
    codes.push_back(row.call(cc).code);
    expected.push_back(row.layered_code);
  }
  for (const Row &row : lines) {
    codes.push_back(row.call(cc).code);
    expected.push_back(row.layered_code);
  }
  // The two moved layers stopped at the ends of the range.
  const qvLayer *first = layer_get_nth(disp_globals().output, 1), *second = layer_get_nth(disp_globals().output, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->base->x, INT32_MAX);
  EXPECT_EQ(first->base->y, INT32_MAX);
  EXPECT_EQ(second->base->x, INT32_MIN);
  EXPECT_EQ(second->base->y, INT32_MIN);
  // Nothing of it reaches the picture.
  EXPECT_EQ(count(RED, 0, 0, 639, 479), 0);

  ASSERT_EQ(cc.call("DisableLayers").code, 0);
  for (const Row &row : lines) {
    codes.push_back(row.call(cc).code);
    expected.push_back(row.code);
  }
  EXPECT_EQ(codes, expected);
  // Without layers the lines through the picture are drawn where they cross it.
  EXPECT_EQ(at(100, 0), RED);
  EXPECT_EQ(at(5, 200), RED);
  EXPECT_EQ(at(300, 300), RED);
}
