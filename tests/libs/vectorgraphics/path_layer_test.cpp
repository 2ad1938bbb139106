// Path layers: DrawPath with layers on makes a VECTORPATH layer that owns a
// copy of its drawing job, draws the border and shadow as layer effects,
// answers GetLayerStyle with the path's drawing state and is rendered
// again from its path when it is transformed or the display scales it.
#include <gtest/gtest.h>

#include <set>

#include "display/layers/layer.h"
#include "display/layers/layer_content.h"
#include "display/window/display_refresh.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush_fixture.h"
#include "libs/draw/lib_draw.h"
#include "libs/layers/lib_layers.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "path_draw_fixture.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"
#include "shapes/pen_image.h"
#include "support/draw_style_values.h"
#include "text/fonts/font_tt.h"
#include "vector/vector_draw.h"
#include "vector/vector_layer.h"

namespace {

class PathLayers : public qvPathDrawTest {
 protected:
  void SetUp() override {
    qvPathDrawTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
    ASSERT_EQ(cc.call("EnableLayers").code, 0);
  }
  qvLayer *layer(int n) { return layer_get_nth(disp_globals().output, n); }
  qvCallTable style(int n) {
    qvCallResult r = cc.call("GetLayerStyle", n);
    EXPECT_EQ(r.code, 0);
    return r.size() == 1 ? r[0].tab() : qvCallTable{};
  }
  void circle() {
    ASSERT_EQ(cc.call("AddCircleToPath", 1, 10, 10, 10).code, 0);
    ASSERT_EQ(cc.call("ClosePath", 1).code, 0);
  }
  // Whether every 4x4 block of the plane is of one value, as a 4x nearest
  // scaling of a smaller image would make it.
  // The layers composed over the whole display.
  uint32_t composed(int x, int y) {
    EXPECT_EQ(layer_compose_rect(cc.state(), d, disp_globals().output, nullptr, 0, 0, 640, 480, 0), 0);
    return bmp_read_pixel(d->pic2.rgb, x, y, false) & 0xFFFFFF;
  }
  static bool blocky(qvBitmap *alpha, int32_t width, int32_t height) {
    qvScopedPlane plane(alpha, false);
    for (int32_t y = 0; y + 4 <= height; y += 4)
      for (int32_t x = 0; x + 4 <= width; x += 4)
        for (int32_t dy = 0; dy < 4; dy++)
          for (int32_t dx = 0; dx < 4; dx++)
            if (plane.data[(y + dy) * plane.row_bytes + x + dx] != plane.data[y * plane.row_bytes + x]) return false;
    return true;
  }
};

TEST_F(PathLayers, DrawPathInsertsOneLayerOwningItsPath) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 20, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 50, RED).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  qvLayer *l = layer(1);
  EXPECT_EQ(l->type, static_cast<uint32_t>(LAYER_VECTORPATH));
  EXPECT_EQ(l->base->x, 100);
  EXPECT_EQ(l->base->y, 50);
  EXPECT_EQ(l->base->width, 20);
  EXPECT_EQ(l->base->height, 10);
  EXPECT_EQ(composed(100, 50), RED);
  EXPECT_EQ(composed(119, 59), RED);
  EXPECT_EQ(composed(120, 59), 0u);
  const qvVectorLayerContent *c = vec_layer_content(l->base);
  ASSERT_NE(c, nullptr);
  qvPath *path = nullptr;
  ASSERT_EQ(vec_get_path(qvObjectRef{1, nullptr}, &path), 0);
  EXPECT_NE(c->job.stream, path->stream);
  // Changing and freeing the path leaves the layer's copy: turned by 90
  // degrees it is rendered again from the 20 x 10 box.
  ASSERT_EQ(cc.call("ClearPath", 1).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 5, 5).code, 0);
  ASSERT_EQ(cc.call("FreePath", 1).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  EXPECT_EQ(l->sized->draw_width, 10);
  EXPECT_EQ(l->sized->draw_height, 20);
  // A copy of the layer's record has a stream of its own.
  qvLayerExtra *copy = layer_copy_content(l->type, l->base, false, false);
  ASSERT_NE(copy, nullptr);
  const qvVectorLayerContent *cc2 = vec_layer_content(copy);
  ASSERT_NE(cc2, nullptr);
  EXPECT_NE(cc2->job.stream, vec_layer_content(l->base)->job.stream);
  EXPECT_EQ(cc2->stream, vec_layer_content(l->base)->stream);
  layer_free_content(copy);
}

TEST_F(PathLayers, BorderAndShadowBecomeTheLayerStyle) {
  circle();
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, BLUE, 3).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", SHADOW, 0x00FF00, 4, 3).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  qvLayer *l = layer(1);
  EXPECT_EQ(l->border.border, 1);
  EXPECT_EQ(l->border.bordersize, 3);
  EXPECT_EQ(l->border.bordercolor, BLUE);
  EXPECT_EQ(l->shadow.shadow, 1);
  EXPECT_EQ(l->shadow.shadowsize, 4);
  // The layer keeps the bare circle; the current style keeps its effects.
  EXPECT_EQ(l->base->width, 20);
  EXPECT_EQ(l->base->height, 20);
  EXPECT_EQ(vec_layer_content(l->base)->job.drawstyle.form_style & (BORDER | SHADOW), 0u);
  EXPECT_EQ(static_cast<int>(cc.call("GetFormStyle")[0].num()) & (BORDER | SHADOW), BORDER | SHADOW);
}

// The border of a path layer follows the stroked outline: the corner of
// the circle's box stays clear while the border rings the circle.
TEST_F(PathLayers, TheLayerBorderFollowsTheOutline) {
  circle();
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, BLUE, 3).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"x", 200}}).code, 0);
  EXPECT_EQ(composed(110, 110), 0u);
  EXPECT_EQ(composed(210, 110), RED);
  EXPECT_EQ(composed(198, 110), BLUE);  // left of the circle
  EXPECT_EQ(composed(210, 98), BLUE);   // above it
  EXPECT_EQ(composed(199, 99), 0u);     // the box's corner, outside the ring
  EXPECT_EQ(composed(198, 98), 0u);
}

// The outline is the path stroked twice the border size wide with the
// filled shape inside: no hole in the middle, no box corners.
TEST_F(PathLayers, TheBorderOutlineIsTheStrokeWithTheShapeInside) {
  circle();
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  qvLayer *l = layer(1);
  qvLayerOutlineFn make = layer_outline_maker(LAYER_VECTORPATH);
  ASSERT_NE(make, nullptr);
  qvLayerOutline o{};
  ASSERT_EQ(make(l, l->base, 3, &o), 0);
  EXPECT_EQ(o.image.width, 26);
  EXPECT_EQ(o.image.height, 26);
  EXPECT_EQ(o.dx, 3);
  EXPECT_EQ(o.dy, 3);
  {
    qvScopedPlane plane(o.image.alpha, false);
    ASSERT_TRUE(plane);
    auto at = [&](int x, int y) { return plane.data[y * plane.row_bytes + x]; };
    EXPECT_EQ(at(13, 13), 255);  // the filled centre
    EXPECT_EQ(at(13, 1), 255);   // the stroke above the circle
    EXPECT_EQ(at(1, 13), 255);
    EXPECT_EQ(at(1, 1), 0);  // the box's corner
  }
  img_free(&o.image);
  // An unfilled path's outline is its own stroke made wider.
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("SetLineWidth", 2).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 100, RED).code, 0);
  qvLayer *ring = layer(2);
  ASSERT_EQ(make(ring, ring->base, 3, &o), 0);
  EXPECT_EQ(o.image.width, ring->base->width + 6);
  EXPECT_EQ(o.dx, 3);
  {
    qvScopedPlane plane(o.image.alpha, false);
    EXPECT_EQ(plane.data[(o.image.height / 2) * plane.row_bytes + o.image.width / 2], 0);  // still a ring
  }
  img_free(&o.image);
}

// A drawing placed into a given layer becomes its content there; no layer
// is added. Under VEC_DRAW_SCALE_POSITION the position follows the
// display's scale factors.
TEST_F(PathLayers, DrawingIntoAGivenLayerReplacesItsContent) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 20, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 50, RED).code, 0);
  qvLayer *l = layer(1);
  qvPath *path = nullptr;
  ASSERT_EQ(vec_get_path(qvObjectRef{1, nullptr}, &path), 0);
  qvVectorDraw job = vec_make_job(path, BLUE);
  qvVectorDrawArgs args;
  args.flags = VEC_DRAW_PLACE_ONLY;
  args.layer = l;
  ASSERT_EQ(vec_draw_path(cc.state(), 200, 60, &job, args), 0);
  EXPECT_EQ(layer_count(disp_globals().output), 1);
  EXPECT_EQ(l->shown->left, 200);
  EXPECT_EQ(l->shown->top, 60);
  EXPECT_EQ(l->shown->draw_width, 20);
  EXPECT_EQ(composed(200, 60), BLUE);
  EXPECT_EQ(composed(219, 69), BLUE);
  EXPECT_EQ(composed(100, 50), 0u);
  d->scale_x = d->scale_y = 2;
  args.flags |= VEC_DRAW_SCALE_POSITION;
  const int32_t rc = vec_draw_path(cc.state(), 50, 40, &job, args);
  d->scale_x = d->scale_y = 1;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(l->shown->left, 100);
  EXPECT_EQ(l->shown->top, 80);
}

TEST_F(PathLayers, APenBeyondThePaletteIsRefused) {
  uint32_t palette[256] = {0, RED};
  qvBGPic *out = disp_globals().output;
  uint32_t *saved = out->palette;
  const int32_t saved_depth = out->depth;
  out->palette = palette;
  out->depth = 2;
  const qvDrawPaletteSettings pens{0, 0};
  draw_set_palette_settings(&pens);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  ASSERT_EQ(cc.call("SetFormStyle", BORDER, BLUE, 2).code, 0);
  draw_state().style.border_pen = 4;
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, ERR_PENRANGE);
  draw_state().style.border_pen = 3;
  EXPECT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, 0);
  EXPECT_EQ(layer_count(out), 1);
  draw_set_palette_settings(nullptr);
  out->palette = saved;
  out->depth = saved_depth;
}

TEST_F(PathLayers, GetLayerStyleReportsThePathState) {
  constexpr int JOIN_ROUND = 1, CAP_SQUARE = 2, EVENODD = 1;
  ASSERT_EQ(cc.call("SetLineJoin", JOIN_ROUND).code, 0);
  ASSERT_EQ(cc.call("SetLineCap", CAP_SQUARE).code, 0);
  ASSERT_EQ(cc.call("SetFillRule", EVENODD).code, 0);
  ASSERT_EQ(cc.call("SetDash", 2.5, 4, 3).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, 0);
  ASSERT_EQ(cc.call("SetDash", 0, -1).code, 0);  // the layer keeps its lengths
  qvCallTable s = style(1);
  EXPECT_EQ(s["type"].num(), LAYER_VECTORPATH);
  EXPECT_EQ(s["color"].num(), RED);
  EXPECT_EQ(s["fillstyle"].num(), FILLCOLOR);
  EXPECT_EQ(s["linejoin"].num(), JOIN_ROUND);
  EXPECT_EQ(s["linecap"].num(), CAP_SQUARE);
  EXPECT_EQ(s["fillrule"].num(), EVENODD);
  EXPECT_EQ(s["dashoffset"].num(), 2.5);
  EXPECT_EQ(s["vectorengine"].str(), "default");
  const qvCallTable &dashes = s["dashes"].tab();
  EXPECT_EQ(dashes[0].num(), 4);
  EXPECT_EQ(dashes[1].num(), 3);
}

// Scaled up, the layer is rendered again from its path at the new size:
// its edge is not the blocks a nearest scaling of the 1x image makes.
TEST_F(PathLayers, ScaledLayersAreRenderedAgain) {
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  circle();
  ASSERT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 4}, {"scaley", 4}}).code, 0);
  qvLayer *l = layer(1);
  ASSERT_NE(l->sized->xf.alpha, nullptr);
  EXPECT_NEAR(l->sized->draw_width, 80, 2);
  EXPECT_FALSE(blocky(l->sized->xf.alpha, l->sized->draw_width, l->sized->draw_height));
}

TEST_F(PathLayers, ADisplayScalingItsLayersRendersTheShownPlacement) {
  d->scale_x = d->scale_y = 2;
  d->scale_width = 1280, d->scale_height = 960;
  d->scale_flags.layerscale = 1;
  ASSERT_EQ(cc.call("SetFormStyle", ANTIALIAS).code, 0);
  circle();
  ASSERT_EQ(cc.call("DrawPath", 1, 10, 10, RED).code, 0);
  qvLayer *l = layer(1);
  ASSERT_NE(l->shown, l->sized);
  ASSERT_NE(l->shown->xf.alpha, nullptr);
  EXPECT_NEAR(l->shown->draw_width, 40, 2);
  EXPECT_EQ(l->shown->x, 20);
  d->scale_x = d->scale_y = 1;
  d->scale_width = d->scale_height = 0;
  d->scale_flags.layerscale = 0;
}

// Draw flag 0x01 inserts the layer without drawing; a hidden layer draws
// nothing either.
TEST_F(PathLayers, LayersNotShownDrawNothing) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 10, 10).code, 0);
  qvPath *path = nullptr;
  ASSERT_EQ(vec_get_path(qvObjectRef{1, nullptr}, &path), 0);
  qvVectorDraw job = vec_make_job(path, RED);
  qvVectorDrawArgs args;
  args.flags = VEC_DRAW_NO_SHOW;
  ASSERT_EQ(vec_draw_path(cc.state(), 10, 10, &job, args), 0);
  EXPECT_EQ(layer_count(disp_globals().output), 1);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 10, RED, qvCallTable{{"hidden", 1}}).code, 0);
  EXPECT_EQ(layer_count(disp_globals().output), 2);
  EXPECT_EQ(count(RED, 0, 0, 639, 479), 0);
  EXPECT_EQ(composed(15, 15), RED);  // the first layer is not hidden
  EXPECT_EQ(composed(105, 15), 0u);
}

}  // namespace

namespace {

// SetLayerStyle's path keys render the layer again from its changed record.
TEST_F(PathLayers, SetLayerStyleChangesThePath) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 20, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 50, RED).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"color", BLUE}, {"linejoin", 2}}).code, 0);
  EXPECT_EQ(composed(110, 55), BLUE);
  qvCallTable s = style(1);
  EXPECT_EQ(s["color"].num(), BLUE);
  EXPECT_EQ(s["linejoin"].num(), 2);
  // Another path: the layer takes its data (a copy) at its own size.
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 2, 0, 0, 30, 40).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"id", 2}}).code, 0);
  ASSERT_EQ(cc.call("FreePath", 2).code, 0);
  qvLayer *l = layer(1);
  EXPECT_EQ(l->base->width, 30);
  EXPECT_EQ(l->base->height, 40);
  EXPECT_EQ(composed(129, 89), BLUE);
  EXPECT_EQ(composed(130, 89), 0u);
  // Dashes: numbers from index 0, an empty table clears them.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"dashes", qvCallTable{{0, 3}, {1, 2}}}}).code, 0);
  EXPECT_EQ(style(1)["dashes"].tab()[1].num(), 2);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"dashes", qvCallTable{}}}).code, 0);
  EXPECT_EQ(vec_layer_content(l->base)->job.style.dashcount, 0);
}

TEST_F(PathLayers, SetLayerStyleErrorsLeaveTheLayer) {
  ASSERT_EQ(cc.call("AddBoxToPath", 1, 0, 0, 20, 10).code, 0);
  ASSERT_EQ(cc.call("DrawPath", 1, 100, 50, RED).code, 0);
  qvCallResult r = cc.call("SetLayerStyle", 1, qvCallTable{{"color", BLUE}, {"vectorengine", "nosuch"}});
  EXPECT_EQ(r.code, ERR_FINDPLUGIN);
  EXPECT_EQ(r.error_name, "nosuch");
  r = cc.call("SetLayerStyle", 1, qvCallTable{{"color", BLUE}, {"dashes", qvCallTable{{0, 3}, {1, "x"}}}});
  EXPECT_EQ(r.code, ERR_NUMTABLEARG);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"id", 7}}).code, ERR_FINDPATH);
  EXPECT_EQ(style(1)["color"].num(), RED);
  EXPECT_EQ(composed(110, 55), RED);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"vectorengine", "Default"}}).code, 0);
  EXPECT_EQ(style(1)["vectorengine"].str(), "default");
}

}  // namespace
