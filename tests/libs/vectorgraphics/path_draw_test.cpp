// DrawPath on display 1 (640 x 480, black, not opened): pixels read back
// from its picture buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "libs/draw/lib_draw.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "media/pictures/picture_load.h"
#include "path_draw_fixture.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"
#include "shapes/shape_image.h"
#include "support/draw_style_values.h"
#include "text/fonts/font_tt.h"
#include "vector/vector_draw.h"

namespace {

using PathDrawing = qvPathDrawTest;

TEST_F(PathDrawing, EmptyPathsAndPathsWithoutAreaDrawNothing) {
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, ERR_EMPTYPATH);
  ASSERT_EQ(cc.call("MoveTo", 1, 20, 20).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, ERR_EMPTYPATH);
  EXPECT_EQ(cc.call("DrawPath", 2, 10, 10, RED).code, ERR_FINDPATH);
  EXPECT_EQ(drawn(), 0);
}

// The position is required: a path without one is refused before anything
// is drawn, not drawn at the corner.
TEST_F(PathDrawing, PathAndPositionAreRequired) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  EXPECT_EQ(cc.call("DrawPath").code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("DrawPath", 1).code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("DrawPath", 1, 5).code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("DrawPath", 1, 5, 5, RED, qvCallTable{}, 0).code, ERR_TOOMANYARGS);
  EXPECT_EQ(drawn(), 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 5, 5, RED).code, 0);
  EXPECT_EQ(count(RED, 5, 5, 14, 14), 100);
  EXPECT_EQ(drawn(), 100);
  // Three arguments draw in the default colour, 0.
  ASSERT_EQ(cc.call("DrawPath", 1, 5, 5).code, 0);
  EXPECT_EQ(drawn(), 0);
}

TEST_F(PathDrawing, CentredBoxLandsInTheMiddle) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 100, 50).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, CENTER, CENTER, RED).code, 0);
  EXPECT_EQ(count(RED, 270, 215, 369, 264), 100 * 50);
  EXPECT_EQ(drawn(), 100 * 50);
}

TEST_F(PathDrawing, PathCoordinatesCountFromTheDrawingPosition) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 30, 20, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  EXPECT_EQ(count(RED, 130, 120, 139, 129), 100);
  EXPECT_EQ(drawn(), 100);
}

TEST_F(PathDrawing, AFourthArgumentTableIsTheOptions) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, qvCallTable{{"anchorx", 0}}).code, 0);
  EXPECT_EQ(drawn(), 0);  // colour 0 on black
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, 0x00FF00).code, 0);
  EXPECT_EQ(count(0x00FF00, 0, 0, 9, 9), 100);
}

TEST_F(PathDrawing, TheTopByteIsTheTransparency) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, static_cast<double>(0x80FF0000u)).code, 0);
  const uint32_t c = at(5, 5);
  EXPECT_NEAR(static_cast<int>(c >> 16), 127, 2);
  EXPECT_EQ(c & 0xFFFF, 0u);
}

TEST_F(PathDrawing, UnfilledPathsAreStrokedWithTheLineWidth) {
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("SetLineWidth", 2).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("LineTo", 1, 40, 0).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  EXPECT_EQ(count(RED, 100, 99, 139, 100), 80);
}

// Pens carry no partial coverage: in pen mode on a palette output only
// whole pixels are drawn; in remap mode the edges stay soft.
TEST_F(PathDrawing, PenModeDrawsHardEdges) {
  uint32_t palette[256] = {0, RED};
  qvBGPic *out = disp_globals().output;
  uint32_t *saved = out->palette;
  out->palette = palette;
  const qvDrawPaletteSettings pens{0, 0};
  draw_set_palette_settings(&pens);
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  ASSERT_EQ(cc.call("AddCircleToPath", 1, 10, 10, 10).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  EXPECT_EQ(count(RED, 95, 95, 125, 125) + count(0, 95, 95, 125, 125), 31 * 31);
  EXPECT_GT(count(RED, 95, 95, 125, 125), 250);
  // The border and shadow take their own pens (3 and 2).
  palette[2] = 0x00FF00;
  palette[3] = 0x0000FF;
  ASSERT_EQ(cc.call("SetFormStyle", 64, 0x123456, 2).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", 32, 0x654321, 3, 3).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 300, 100, RED).code, 0);
  const int red = count(RED, 295, 95, 330, 330), blue = count(0x0000FF, 295, 95, 330, 330),
            green = count(0x00FF00, 295, 95, 330, 330);
  EXPECT_GT(red, 250);
  EXPECT_GT(blue, 80);
  EXPECT_GT(green, 30);
  EXPECT_EQ(red + blue + green + count(0, 295, 95, 330, 330), 36 * 236);
  ASSERT_EQ(cc.call("SetFormStyle", 1).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  draw_set_palette_settings(nullptr);
  out->palette = saved;
  ASSERT_EQ(cc.call("DrawPath", 1, 200, 100, RED).code, 0);
  EXPECT_LT(count(RED, 195, 95, 225, 125) + count(0, 195, 95, 225, 125), 31 * 31);
}

// The options table: the anchor places the image, the transform turns
// and scales it about the anchor, and a colour may come before it.
TEST_F(PathDrawing, OptionsAnchorAndTransform) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 100, 50).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 320, 240, RED, qvCallTable{{"anchorx", 0.5}, {"anchory", 0.5}}).code, 0);
  EXPECT_EQ(count(RED, 270, 215, 369, 264), 100 * 50);
  EXPECT_EQ(drawn(), 100 * 50);
  clear();
  ASSERT_EQ(cc.call("DrawPath", 1, 10, 10, RED, qvCallTable{{"scalex", 2}}).code, 0);
  EXPECT_EQ(count(RED, 10, 10, 209, 59), 200 * 50);
  EXPECT_EQ(drawn(), 200 * 50);
  clear();
  // A quarter turn about the centre: 50 wide, 100 high, same centre.
  ASSERT_EQ(cc.call("DrawPath", 1, 320, 240, RED, qvCallTable{{"rotate", 90}, {"anchorx", 0.5}, {"anchory", 0.5}}).code,
            0);
  EXPECT_EQ(count(RED, 295, 190, 344, 289), 50 * 100);
  EXPECT_EQ(drawn(), 50 * 100);
  EXPECT_EQ(cc.call("DrawPath", 1, 0, 0, RED, qvCallTable{{"scalex", 0}}).code, ERR_WRONGUSAGE);
}

// The border is the outline twice the border size wide in its colour under
// the shape; the shadow the same coverage moved by its size beneath.
TEST_F(PathDrawing, BorderAndShadowPasses) {
  constexpr uint32_t BLUE = 0x0000FF, GREEN = 0x00FF00;
  constexpr int BORDER = 64, SHADOW = 32;
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 20, 20).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, BLUE, 3).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  EXPECT_EQ(count(RED, 100, 100, 119, 119), 400);
  EXPECT_EQ(count(BLUE, 97, 97, 122, 122), 26 * 26 - 400);
  EXPECT_EQ(drawn(), 26 * 26);
  clear();
  // Direction 3 (south-east): the shadow 4 pixels right and down.
  ASSERT_EQ(cc.call("SetFormStyle", 1).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, GREEN, 4, 3).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  EXPECT_EQ(count(RED, 100, 100, 119, 119), 400);
  EXPECT_EQ(count(GREEN, 104, 104, 123, 123), 400 - 16 * 16);
  EXPECT_EQ(drawn(), 400 + 400 - 16 * 16);
  clear();
  // Both: the shadow is the bordered shape's. An unfilled path ignores the
  // border but keeps its shadow.
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, BLUE, 3).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  EXPECT_EQ(count(RED, 100, 100, 119, 119), 400);
  EXPECT_EQ(count(GREEN, 101, 101, 126, 126), 26 * 26 - 22 * 22);
  clear();
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE, 1).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  EXPECT_EQ(count(BLUE, 90, 90, 130, 130), 0);
  EXPECT_GT(count(GREEN, 100, 100, 130, 130), 0);
}

// Onto the display a bordered path's image is composed and shown a band of
// rows at a time; every pixel must be the one the whole image, composed at
// once and shown, gives. A wavy ring taller than several bands over a
// background of many colours, so that every blend shows.
TEST_F(PathDrawing, BandsOfTheComposedImageDrawWhatTheWholeImageDraws) {
  constexpr int BORDER = 64, SHADOW = 32, LINEAR = 2;
  struct Case {
    const char *name;
    int x, y;
    uint32_t colour, border_colour;
    bool shadow, gradient;
  };
  const Case cases[] = {
      {"border", 0, 0, 0x3366CC, 0x202020, false, false},
      {"border and shadow", 0, 0, 0x3366CC, 0x202020, true, false},
      {"see-through fill and border", 0, 0, 0x803366CC, 0x40202020, false, false},
      {"see-through with shadow", 0, 0, 0x603366CC, 0x202020, true, false},
      {"gradient fill", 0, 0, 0x3366CC, 0x202020, true, true},
      {"off the top-left corner", -150, -170, 0x3366CC, 0x202020, true, false},
      {"off the bottom-right corner", 380, 260, 0x3366CC, 0x202020, true, true},
  };
  for (int i = 0; i < 400; i++) {
    const double a = 2 * M_PI * i / 400, r = 180 + 10 * std::sin(12 * a);
    ASSERT_EQ(cc.call(i == 0 ? "MoveTo" : "LineTo", 1, 230 + r * std::cos(a), 215 + 1.05 * r * std::sin(a)).code, 0);
  }
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  qvPath *path = nullptr;
  ASSERT_EQ(vec_get_path(qvObjectRef{1, nullptr}, &path), 0);
  auto background = [&] {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        bmp_write_pixel(d->pic.rgb, x, y,
                        static_cast<uint32_t>((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF), false);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cc.call("SetFormStyle", 1).code, 0);
    ASSERT_EQ(cc.call("SetFormStyle", BORDER, static_cast<double>(c.border_colour), 1).code, 0);
    if (c.shadow) {
      ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0x00FF00, 5, 3).code, 0);
    }
    ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
    if (c.gradient) {
      ASSERT_EQ(cc.call("SetFillStyle", FILLGRADIENT, LINEAR, 0xFF0000, 0x0000FF).code, 0);
    } else {
      ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
    }
    background();
    ASSERT_EQ(cc.call("DrawPath", 1, c.x, c.y, static_cast<double>(c.colour)).code, 0);
    const std::vector<uint32_t> banded = take(d);
    background();
    qvVectorDraw job = vec_make_job(path, c.colour);
    qvVectorRender render{};
    qvVectorDrawArgs args;
    args.render = &render;
    ASSERT_EQ(vec_draw_path(cc.state(), c.x, c.y, &job, args), 0);
    ASSERT_GT(render.image.height, 300);
    draw_show_shape_image(cc.state(), render.image, 0, job.x, job.y);
    img_free(&render.image);
    const std::vector<uint32_t> whole = take(d);
    int differing = 0;
    for (size_t p = 0; p < whole.size(); ++p) differing += banded[p] != whole[p] ? 1 : 0;
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(PathDrawing, GradientFillsPaintThroughTheShape) {
  constexpr int LINEAR = 2;
  ASSERT_EQ(cc.call("SetFillStyle", FILLGRADIENT, LINEAR, 0xFF0000, 0x0000FF).code, 0);
  // Angle 0 runs from top to bottom.
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 100).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 50, 50, 0x00FF00).code, 0);
  EXPECT_EQ(drawn(), 1000);
  EXPECT_GT(at(55, 50) >> 16, 0xF0u);
  EXPECT_GT(at(55, 149) & 0xFF, 0xF0u);
  std::set<uint32_t> colours;
  for (int y = 50; y < 150; y++) colours.insert(at(55, y));
  EXPECT_GT(colours.size(), 20u);
  EXPECT_EQ(count(0x00FF00, 50, 50, 59, 149), 0);
  // Colours lie between the two ends: no green.
  for (uint32_t c : colours) EXPECT_EQ(c & 0x00FF00, 0u) << std::hex << c;
}

TEST_F(PathDrawing, TextureFillsTileTheBrushThroughTheShape) {
  make(2, 3, 3, 0x0000FF);
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 2).code, 0);
  ASSERT_EQ(cc.call("AddCircleToPath", 1, 10, 10, 10).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, 0);
  EXPECT_GT(count(0x0000FF, 10, 10, 29, 29), 250);
  EXPECT_EQ(drawn(), count(0x0000FF, 10, 10, 29, 29));
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 9).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, ERR_FINDBRUSH);
}

// A pure scale scales the texture with the path: columns of a two-pixel
// texture become two pixels wide; a turn tiles the texture unscaled.
TEST_F(PathDrawing, TexturesScaleWithAScaledPath) {
  make(2, 2, 1, 0x0000FF);
  bmp_write_pixel(brush(2)->image.rgb, 1, 0, RED, false);
  ASSERT_EQ(cc.call("SetFillStyle", FILLTEXTURE, 2).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 20, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, qvCallTable{{"scalex", 2}, {"scaley", 2}}).code, 0);
  EXPECT_EQ(drawn(), 40 * 20);
  for (int x = 0; x < 40; x++) EXPECT_EQ(at(x, 5), (x / 2) % 2 == 0 ? 0x0000FFu : RED) << x;
  clear();
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0, qvCallTable{{"scalex", 1}}).code, 0);
  for (int x = 0; x < 20; x++) EXPECT_EQ(at(x, 5), x % 2 == 0 ? 0x0000FFu : RED) << x;
}

// A selected mask or alpha channel that the brush lacks is made before the
// path is drawn into it.
TEST_F(PathDrawing, SelectedMasksAndAlphaChannelsArePreparedFirst) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 2, 2, 4, 4).code, 0);
  make(2, 8, 8, 0x0000FF);
  ASSERT_EQ(cc.call("SelectMask", 2).code, 0);
  ASSERT_EQ(cc.call("SetMaskMode", 1).code, 0);  // MASKINVISIBLE
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 3, 3)[0].num(), 0);
  EXPECT_EQ(cc.call("ReadPixel", 0, 0)[0].num(), 1);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  make(3, 8, 8, 0x0000FF);
  ASSERT_EQ(cc.call("SelectAlphaChannel", 3).code, 0);
  ASSERT_EQ(cc.call("SetAlphaIntensity", 40).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 0, 0).code, 0);
  EXPECT_EQ(cc.call("ReadPixel", 3, 3)[0].num(), 40);
  EXPECT_EQ(cc.call("ReadPixel", 0, 0)[0].num(), 255);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
}

// Sizes come from script doubles: bounded before any allocation.
TEST_F(PathDrawing, ExtentSizes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x1, y1, x2, y2;
    int32_t rc, width, height;
  } cases[] = {
      {0.5, 0.5, 10.2, 3, 0, 11, 3},           {-1.5, -2, 1.5, 2, 0, 4, 4},
      {5, 5, 5, 9, ERR_EMPTYPATH, 0, 0},       {0, 0, 1e12, 1, ERR_BITMAP, 0, 0},
      {-1e300, 0, 1e300, 1, ERR_BITMAP, 0, 0}, {0, 0, nan, 1, ERR_WRONGUSAGE, 0, 0},
      {0, -inf, 1, 1, ERR_WRONGUSAGE, 0, 0},
  };
  for (const Case &c : cases) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(vec_extents_size(c.x1, c.y1, c.x2, c.y2, &w, &h), c.rc) << c.x1 << " " << c.x2;
    if (c.rc == 0) {
      EXPECT_EQ(w, c.width) << c.x1;
      EXPECT_EQ(h, c.height) << c.x1;
    }
  }
}

TEST_F(PathDrawing, HugeAndNonFiniteCoordinatesAreRejected) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 1e9, 10).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 1, 0, 0, RED).code, ERR_BITMAP);
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(cc.call("MoveTo", 2, 0, 0).code, 0);
  ASSERT_EQ(cc.call("LineTo", 2, std::numeric_limits<double>::quiet_NaN(), 10).code, 0);
  ASSERT_EQ(cc.call("LineTo", 2, 10, 10).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 2, 0, 0, RED).code, ERR_WRONGUSAGE);
  // Positions at the ends of the integer range draw outside every target.
  ASSERT_EQ(cc.call("StartPath", 3).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 3, -1e5, 1e5, 10, 10).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 3, 2147483647.0, -2147483648.0, RED).code, 0);
  EXPECT_EQ(cc.call("DrawPath", 3, -2147483648.0, 2147483647.0, RED, qvCallTable{{"rotate", 45}}).code, 0);
  EXPECT_EQ(drawn(), 0);
}

TEST_F(PathDrawing, ForcedPathsDrawTheShapesAsPaths) {
  ASSERT_EQ(cc.call("Circle", 100, 80, 10, RED).code, 0);
  const std::vector<uint32_t> own = take(d);
  ASSERT_EQ(cc.call("ForcePathUse", true).code, 0);
  ASSERT_EQ(cc.call("Circle", 100, 80, 10, RED).code, 0);
  const std::vector<uint32_t> forced = take(d);
  // Closed, as the forced route closes its paths: the engine fills only
  // closed sub-paths.
  ASSERT_EQ(cc.call("AddCircleToPath", 1, 10, 10, 10).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  EXPECT_NE(own, forced);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 80, RED).code, 0);
  EXPECT_EQ(take(d), forced);
  EXPECT_GT(std::count(forced.begin(), forced.end(), RED), 250);
  ASSERT_EQ(cc.call("ForcePathUse", false).code, 0);
  ASSERT_EQ(cc.call("Circle", 100, 80, 10, RED).code, 0);
  EXPECT_EQ(take(d), own);
}

// Every forced shape draws, and leaves no temporary path behind.
TEST_F(PathDrawing, ForcedShapesOfEveryKind) {
  ASSERT_EQ(cc.call("ForcePathUse", true).code, 0);
  const qvCallTable points{{0, 0.0}, {1, 0.0}, {2, 20.0}, {3, 0.0}, {4, 10.0}, {5, 15.0}};
  const std::function<qvCallResult()> shapes[] = {
      [&] { return cc.call("Ellipse", 10, 10, 15, 5, RED); },
      [&] { return cc.call("Arc", 10, 10, 15, 15, 0, 90, RED); },
      [&] { return cc.call("Polygon", 10, 10, points, 3, RED); },
  };
  for (size_t i = 0; i < std::size(shapes); ++i) {
    EXPECT_EQ(shapes[i]().code, 0) << i;
    EXPECT_GT(count(RED, 0, 0, 639, 479), 0) << i;
    take(d);
  }
  ASSERT_EQ(cc.call("Box", 10, 10, 30, 20, RED).code, 0);
  EXPECT_EQ(count(RED, 10, 10, 39, 29), 600);
  // Only path 1 is left in the list.
  ASSERT_NE(*vec_path_list_head(), nullptr);
  EXPECT_EQ((*vec_path_list_head())->header.id, 1);
  EXPECT_EQ((*vec_path_list_head())->header.next, nullptr);
}

// A forced shape keeps its draw tags: turned about its centre it draws
// what a path turned by the same options draws.
TEST_F(PathDrawing, ForcedShapesKeepTheirDrawTags) {
  const qvCallTable tags{{"rotate", 30}, {"anchorx", 0.5}, {"anchory", 0.5}, {"scalex", 1.5}};
  ASSERT_EQ(cc.call("ForcePathUse", true).code, 0);
  ASSERT_EQ(cc.call("Box", 200, 150, 40, 20, RED, tags).code, 0);
  const std::vector<uint32_t> forced = take(d);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 40, 20).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 200, 150, RED, tags).code, 0);
  EXPECT_EQ(take(d), forced);
  // Turned and widened: more than the plain box's pixels, and some of them
  // outside its box.
  EXPECT_GT(std::count(forced.begin(), forced.end(), RED), 40 * 20);
  ASSERT_EQ(cc.call("Box", 200, 150, 40, 20, RED).code, 0);
  EXPECT_NE(take(d), forced);
}

}  // namespace

namespace {

using PathBrushes = PathDrawing;

qvCallTable item(int32_t id, int x, int y, uint32_t colour) {
  return qvCallTable{{"id", id}, {"x", x}, {"y", y}, {"color", colour}};
}

TEST_F(PathBrushes, TableErrors) {
  EXPECT_EQ(cc.call("PathToBrush", 1, qvCallTable{}).code, ERR_EMPTYTABLE);
  const qvCallResult no_id = cc.call("PathToBrush", 1, qvCallTable{{0, qvCallTable{{"x", 5}}}});
  EXPECT_EQ(no_id.code, ERR_MISSINGFIELD);
  EXPECT_EQ(no_id.error_name, "id");
  EXPECT_EQ(cc.call("PathToBrush", 1, qvCallTable{{0, 7}}).code, ERR_TABEXPECTED3);
  EXPECT_EQ(cc.call("PathToBrush", 1, qvCallTable{{0, item(9, 0, 0, RED)}}).code, ERR_FINDPATH);
  // An empty path draws nothing: no brush.
  EXPECT_EQ(cc.call("PathToBrush", 1, qvCallTable{{0, item(1, 0, 0, RED)}}).code, ERR_EMPTYPATH);
  EXPECT_EQ(brush(1), nullptr);
}

// Two 50-wide paths at x 0 and 100: 150 wide; each item keeps copies of
// its path, so freeing the path changes nothing.
TEST_F(PathBrushes, ItemsAreLaidSideBySideAndOwnTheirPaths) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 50, 20).code, 0);
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 2, 0, 0, 50, 30).code, 0);
  ASSERT_EQ(cc.call("PathToBrush", 5, qvCallTable{{0, item(1, 0, 0, RED)}, {1, item(2, 100, 0, 0x00FF00)}}).code, 0);
  ASSERT_EQ(cc.call("FreePath", 1).code, 0);
  ASSERT_EQ(cc.call("FreePath", 2).code, 0);
  qvBrush *b = brush(5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->image.width, 150);
  EXPECT_EQ(b->image.height, 30);
  EXPECT_EQ(b->image_type, IMAGETYPE_VECTOR);
  EXPECT_EQ(pixel(5, 10, 10), RED);
  EXPECT_EQ(pixel(5, 120, 25), 0x00FF00u);
  ASSERT_EQ(cc.call("DisplayBrush", 5, 0, 0).code, 0);
  EXPECT_EQ(count(RED, 0, 0, 149, 29), 50 * 20);
  EXPECT_EQ(count(0x00FF00, 0, 0, 149, 29), 50 * 30);
  EXPECT_EQ(drawn(), 50 * 20 + 50 * 30);
  // Nil makes a handle; ConvertToBrush reads the items from argument 4.
  ASSERT_EQ(cc.call("StartPath", 3).code, 0);
  ASSERT_EQ(cc.call("AddCircleToPath", 3, 10, 10, 10).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 3).code, 0);
  const qvCallResult handle = cc.call("PathToBrush", nil, qvCallTable{{0, item(3, 0, 0, RED)}});
  ASSERT_EQ(handle.code, 0);
  ASSERT_EQ(handle.size(), 1u);
  ASSERT_EQ(cc.call("FreeBrush", handle[0]).code, 0);
  constexpr int VECTORPATH_TYPE = 49;
  ASSERT_EQ(cc.call("ConvertToBrush", VECTORPATH_TYPE, 0, 6, qvCallTable{{0, item(3, 0, 0, RED)}}).code, 0);
  ASSERT_NE(brush(6), nullptr);
  EXPECT_EQ(brush(6)->image.width, 20);
  EXPECT_EQ(cc.call("ConvertToBrush", VECTORPATH_TYPE, 0, 7, qvCallTable{}).code, ERR_EMPTYTABLE);
}

// A special coordinate counts only the item's own size and is resolved
// against the whole brush.
TEST_F(PathBrushes, SpecialCoordinatesAreResolvedInTheBrush) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 100, 40).code, 0);
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 2, 0, 0, 20, 10).code, 0);
  ASSERT_EQ(
      cc.call("PathToBrush", 3, qvCallTable{{0, item(1, 0, 0, RED)}, {1, item(2, CENTER, CENTER, 0x00FF00)}}).code, 0);
  ASSERT_NE(brush(3), nullptr);
  EXPECT_EQ(brush(3)->image.width, 100);
  EXPECT_EQ(brush(3)->image.height, 40);
  EXPECT_EQ(pixel(3, 39, 14), RED);
  EXPECT_EQ(pixel(3, 40, 15), 0x00FF00u);
  EXPECT_EQ(pixel(3, 59, 24), 0x00FF00u);
  EXPECT_EQ(pixel(3, 60, 25), RED);
}

// Scaled through its picture source, a path brush is drawn again at the
// new size: its edges are not the 1x rendering's pixels repeated.
TEST_F(PathBrushes, ScalingRendersTheOutlineAgain) {
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  ASSERT_EQ(cc.call("AddCircleToPath", 1, 10, 10, 10).code, 0);
  ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  ASSERT_EQ(cc.call("PathToBrush", 1, qvCallTable{{0, item(1, 0, 0, 0xFFFFFF)}}).code, 0);
  qvBrush *b = brush(1);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->image.width, 20);
  uint32_t *pixels = nullptr;
  int32_t pitch = 0, alpha = 0;
  const double four[4] = {4, 0, 0, 4};
  ASSERT_EQ(plugin_image_transform(b->source, four, 80, 80, &pixels, &pitch, &alpha, nullptr, nullptr), 0);
  ASSERT_NE(pixels, nullptr);
  // The edge at the circle's leftmost row: every 4x4 block of nearest
  // scaling would repeat one value; the new rendering ramps within it.
  int ramps = 0, covered = 0;
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 80; x++) {
      const uint32_t a = pixels[y * pitch + x] >> 24;
      covered += a == 255 ? 1 : 0;
      if (x % 4 != 0 && a != pixels[y * pitch + (x & ~3)] >> 24) ramps++;
    }
  EXPECT_NEAR(covered, M_PI * 40 * 40, 300);
  EXPECT_GT(ramps, 100);
  // DisplayBrush draws the new rendering.
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0, qvCallTable{{"scalex", 4}, {"scaley", 4}}).code, 0);
  int same = 0;
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 80; x++) same += at(x, y) == ((pixels[y * pitch + x] >> 24) * 0x010101u) ? 1 : 0;
  std::free(pixels);
  EXPECT_EQ(same, 80 * 80);
}

}  // namespace
