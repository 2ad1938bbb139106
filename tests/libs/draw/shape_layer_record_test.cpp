// Shape layers keep their shape: GetLayerStyle reports each kind's fields
// from the record, copies share no point list, and a turned or scaled
// shape layer is drawn again from its shape at the new size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/layers/layer.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_style.h"
#include "display/window/bgpic_select.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush_fixture.h"
#include "libs/draw/lib_draw.h"
#include "libs/layers/layer_effects.h"
#include "libs/layers/lib_layers.h"
#include "shapes/draw_style.h"
#include "shapes/shape_layer_record.h"
#include "shapes/shape_render.h"
#include "shapes/shape_services.h"
#include "support/draw_style_values.h"

namespace {

class ShapeLayers : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    ASSERT_EQ(libs.add(cc, {"draw", "layers"}), 0);
    ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
    ASSERT_EQ(cc.call("EnableLayers").code, 0);
  }
  void TearDown() override {
    libs.free_all();
    shape_services_reset();
    qvBrushTestOf<>::TearDown();
  }
  qvCallTable style(int n) {
    qvCallResult r = cc.call("GetLayerStyle", n);
    EXPECT_EQ(r.code, 0);
    return r.size() == 1 ? r[0].tab() : qvCallTable{};
  }
};

TEST_F(ShapeLayers, EachKindReportsItsShape) {
  ASSERT_EQ(cc.call("Box", 10, 10, 30, 20, RED).code, 0);
  ASSERT_EQ(cc.call("Circle", 100, 100, 12, RED).code, 0);
  ASSERT_EQ(cc.call("Ellipse", 200, 100, 12, 7, RED).code, 0);
  qvCallTable points{{0, 0}, {1, 0}, {2, 10}, {3, 0}, {4, 10}, {5, 10}};
  ASSERT_EQ(cc.call("Polygon", 300, 300, points, 3, RED).code, 0);
  qvCallTable box = style(1);
  EXPECT_EQ(box["type"].num(), LAYER_BOX);
  EXPECT_EQ(box["sizex"].num(), 30);
  EXPECT_EQ(box["sizey"].num(), 20);
  EXPECT_EQ(box["roundlevel"].num(), 0);
  EXPECT_EQ(box["color"].num(), RED);
  EXPECT_EQ(box["fillstyle"].num(), FILLCOLOR);
  EXPECT_EQ(style(2)["radius"].num(), 12);
  EXPECT_EQ(style(3)["radiusa"].num(), 12);
  EXPECT_EQ(style(3)["radiusb"].num(), 7);
  qvCallTable polygon = style(4);
  EXPECT_EQ(polygon["numvertices"].num(), 3);
  const qvCallTable &v = polygon["vertices"].tab();
  EXPECT_EQ(v[2].num(), 310);
  EXPECT_EQ(v[5].num(), 310);
}

// Pixels of an alpha plane strictly between transparent and opaque.
int partial_pixels(qvBitmap *alpha, int width, int height) {
  qvScopedPlane plane(alpha, false);
  if (!plane) return -1;
  int n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t v = plane.data[static_cast<size_t>(y) * plane.row_bytes + x];
      n += v != 0 && v != 255 ? 1 : 0;
    }
  return n;
}

TEST_F(ShapeLayers, ScaledShapesAreDrawnAgainFromTheirShape) {
  ASSERT_EQ(cc.call("Box", 10, 10, 30, 20, RED).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}, {"scaley", 3}}).code, 0);
  const qvLayer *box = layer_first(disp_globals().output);
  const qvLayerExtra *p = box->sized;
  ASSERT_NE(p, box->base);
  // The shape's own image at the new size (the draw library's scaled box
  // spans the scaled pixel centres), no transformed copy: solid red.
  EXPECT_EQ(p->xf.rgb, nullptr);
  ASSERT_NE(p->image.rgb, nullptr);
  EXPECT_EQ(p->draw_width, 59);
  EXPECT_EQ(p->draw_height, 58);
  EXPECT_EQ(partial_pixels(p->image.alpha, p->width, p->height), 0);
  int red = 0;
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) red += (bmp_read_pixel(p->image.rgb, x, y, false) & 0xFFFFFF) == RED ? 1 : 0;
  EXPECT_EQ(red, 59 * 58);

  // An anti-aliased circle scaled by 4 keeps a one-pixel soft edge; its
  // scaled image would have a four-pixel one.
  ASSERT_EQ(cc.call("SetFormStyle", FORM_ANTIALIAS).code, 0);
  ASSERT_EQ(cc.call("Circle", 300, 100, 10, RED).code, 0);
  const qvLayer *circle = layer_next(box);
  const int unscaled = partial_pixels(circle->base->image.alpha, circle->base->width, circle->base->height);
  ASSERT_GT(unscaled, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"scalex", 4}, {"scaley", 4}}).code, 0);
  const qvLayerExtra *q = circle->sized;
  EXPECT_EQ(q->xf.alpha, nullptr);
  EXPECT_NEAR(q->draw_width, 4 * 21, 4);
  const int scaled = partial_pixels(q->image.alpha, q->width, q->height);
  EXPECT_GT(scaled, 2 * unscaled);
  EXPECT_LT(scaled, 7 * unscaled);
  EXPECT_EQ(style(2)["radius"].num(), 10);
  EXPECT_EQ(style(2)["scalex"].num(), 4);
}

TEST_F(ShapeLayers, ShapeKeysDrawTheShapeAgain) {
  ASSERT_EQ(cc.call("Box", 10, 10, 30, 20, RED).code, 0);
  qvLayer *box = layer_first(disp_globals().output);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"sizex", 50}, {"color", 0x8000FF00u}, {"scalex", 2}}).code, 0);
  qvCallTable t = style(1);
  EXPECT_EQ(t["sizex"].num(), 50);
  EXPECT_EQ(t["sizey"].num(), 20);
  EXPECT_EQ(t["color"].num(), 0x00FF00);
  EXPECT_EQ(t["transparency"].num(), 0x80);
  EXPECT_EQ(box->base->width, 50);
  EXPECT_EQ(bmp_read_pixel(box->base->image.rgb, 25, 10, false) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(box->sized->draw_width, 99);  // drawn again at twice the new size

  // Style bits: SHADOW and BORDER switch the layer's effects and leave the
  // content alone; ANTIALIAS is the shape's.
  const qvBitmap *before = box->base->image.rgb;
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"formstyle", FORM_SHADOW}}).code, 0);
  EXPECT_EQ(box->shadow.shadow, 1);
  EXPECT_EQ(box->base->image.rgb, before);
  ASSERT_EQ(
      cc.call("SetLayerStyle", 1, qvCallTable{{"formstyle", FORM_ANTIALIAS}, {"formstyleclear", FORM_SHADOW}}).code, 0);
  EXPECT_EQ(box->shadow.shadow, 0);
  EXPECT_EQ(static_cast<int>(style(1)["formstyle"].num()) & FORM_ANTIALIAS, FORM_ANTIALIAS);

  // A bad size leaves the layer as it was.
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"sizey", 0}}).code, 1055);
  EXPECT_EQ(style(1)["sizey"].num(), 20);

  ASSERT_EQ(cc.call("Circle", 100, 100, 10, RED).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"radius", 20}}).code, 0);
  EXPECT_EQ(style(2)["radius"].num(), 20);
  EXPECT_EQ(layer_next(box)->base->width, 41);
  EXPECT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"radius", 0}}).code, 1055);

  ASSERT_EQ(cc.call("Arc", 200, 100, 10, 10, 0, 90, RED).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 3, qvCallTable{{"endangle", 180}, {"radiusb", 5}}).code, 0);
  EXPECT_EQ(style(3)["endangle"].num(), 180);
  EXPECT_EQ(layer_next(layer_next(box))->base->height, 11);

  qvCallTable tri{{0, 0}, {1, 0}, {2, 10}, {3, 0}, {4, 10}, {5, 10}};
  ASSERT_EQ(cc.call("Polygon", 300, 300, tri, 3, RED).code, 0);
  qvCallTable square{{0, 0}, {1, 0}, {2, 40}, {3, 0}, {4, 40}, {5, 40}, {6, 0}, {7, 40}};
  ASSERT_EQ(cc.call("SetLayerStyle", 4, qvCallTable{{"vertices", square}}).code, 0);
  EXPECT_EQ(style(4)["numvertices"].num(), 4);
  EXPECT_EQ(layer_get_nth(disp_globals().output, 4)->base->width, 41);
}

// A value of an alpha plane or of palette pixels.
uint8_t plane_at(qvBitmap *plane_bitmap, int x, int y) {
  qvScopedPlane plane(plane_bitmap, false);
  return plane ? plane.data[static_cast<size_t>(y) * plane.row_bytes + x] : 0;
}

TEST_F(ShapeLayers, BordersFollowTheShape) {
  ASSERT_EQ(cc.call("Box", 10, 10, 30, 20, RED).code, 0);
  qvLayer *box = layer_first(disp_globals().output);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"border", 1}, {"bordersize", 5}}).code, 0);
  qvLayerExtra *p = box->shown;
  ASSERT_EQ(layer_make_border(cc.state(), box, p), 0);
  EXPECT_EQ(p->border_width, 40);
  EXPECT_EQ(p->border_height, 30);
  EXPECT_EQ(p->border_dx, 5);
  EXPECT_EQ(p->border_dy, 5);
  EXPECT_EQ(plane_at(p->border.alpha, 20, 15), 255);
  EXPECT_EQ(plane_at(p->border.alpha, 2, 15), 255);

  // Turned by 45 degrees the border is a turned box: its image's corners
  // stay empty.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 45}}).code, 0);
  p = box->shown;
  ASSERT_EQ(layer_make_border(cc.state(), box, p), 0);
  // 5 pixels at 45 degrees reach about 7 beyond the turned box's bounds.
  EXPECT_EQ(p->border_dx, 7);
  EXPECT_EQ(p->border_width, p->draw_width + 14);
  EXPECT_EQ(plane_at(p->border.alpha, 1, 1), 0);
  EXPECT_EQ(plane_at(p->border.alpha, p->border_width / 2, p->border_height / 2), 255);
  int top_row = 0;
  for (int x = 0; x < p->border_width; ++x) top_row += plane_at(p->border.alpha, x, 2) != 0 ? 1 : 0;
  EXPECT_GT(top_row, 0);
  EXPECT_LT(top_row, p->border_width / 4);
}

qvLayerOutlineFn real_outline = nullptr;
int outline_calls = 0;
int32_t counting_outline(const qvLayer *layer, const qvLayerExtra *p, int32_t size, qvLayerOutline *out) {
  ++outline_calls;
  return real_outline(layer, p, size, out);
}

TEST_F(ShapeLayers, TurnedOpaqueBrushLayersTakeTheOutlineOfABox) {
  real_outline = layer_outline_maker(LAYER_BRUSH);
  ASSERT_NE(real_outline, nullptr);
  const qvLayerKindOps brush_ops = layer_kind_ops(LAYER_BRUSH);
  qvLayerKindOps counting = brush_ops;
  counting.outline = counting_outline;
  layer_register_kind(LAYER_BRUSH, counting);
  outline_calls = 0;
  make(1, 40, 40, 0x0000FF);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 100, 100).code, 0);
  qvLayer *l = layer_first(disp_globals().output);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"border", 1}, {"bordersize", 5}}).code, 0);
  ASSERT_EQ(layer_make_border(cc.state(), l, l->shown), 0);
  EXPECT_EQ(outline_calls, 0);  // upright: the plain grown rectangle
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 30}, {"anchorx", 0.5}, {"anchory", 0.5}}).code, 0);
  EXPECT_EQ(outline_calls, 1);  // drawn with the layer
  qvLayerExtra *p = l->shown;
  ASSERT_EQ(layer_make_border(cc.state(), l, p), 0);
  // A 50 x 50 square turned by 30 degrees spans about 68 pixels, and
  // reaches as far beyond the turned image on each side.
  EXPECT_NEAR(p->border_width, 68, 2);
  EXPECT_NEAR(p->border_dx, (p->border_width - p->draw_width) / 2, 1);
  EXPECT_EQ(plane_at(p->border.alpha, p->border_width / 2, p->border_height / 2), 255);
  EXPECT_EQ(plane_at(p->border.alpha, 1, 1), 0);
  EXPECT_EQ(plane_at(p->border.alpha, p->border_width - 2, p->border_height - 2), 0);
  // Content with a mask keeps the image method.
  ASSERT_EQ(cc.call("CreateBrush", 2, 40, 40, 0x0000FF).code, 0);
  ASSERT_EQ(cc.call("SetBrushTransparency", 2, 0x0000FF).code, 0);
  outline_calls = 0;
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"id", 2}}).code, 0);
  ASSERT_EQ(layer_make_border(cc.state(), l, l->shown), 0);
  EXPECT_EQ(outline_calls, 0);
  layer_register_kind(LAYER_BRUSH, brush_ops);
}

TEST_F(ShapeLayers, LinesBecomeLineLayersKeepingTheirEndPoints) {
  ASSERT_EQ(cc.call("Line", 10, 10, 40, 20, 0x80FF0000u).code, 0);
  qvLayer *line = layer_first(disp_globals().output);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->type, static_cast<uint32_t>(LAYER_LINE));
  EXPECT_EQ(line->transparency, 0x80);
  qvCallTable t = style(1);
  EXPECT_EQ(t["x1"].num(), 10);
  EXPECT_EQ(t["y2"].num(), 20);
  EXPECT_EQ(t["color"].num(), RED);
  EXPECT_EQ(line->base->width, 31);
  EXPECT_EQ(line->base->height, 11);
  // Opaque in the layer's image: the layer holds the transparency.
  EXPECT_EQ(plane_at(line->base->image.alpha, 0, 0), 255);

  // Turned by 90 degrees the line is drawn again from its end points.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  const qvLayerExtra *p = line->sized;
  ASSERT_NE(p, line->base);
  EXPECT_EQ(p->xf.rgb, nullptr);
  ASSERT_NE(p->image.rgb, nullptr);
  EXPECT_NEAR(p->draw_width, 11, 1);
  EXPECT_NEAR(p->draw_height, 31, 1);

  // Moved first, the line is drawn again where the layer is, scaled about
  // its anchor (the top-left corner); its thickness scales too, to 2
  // pixels centred on the line.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 0}}).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"translatex", 100}}).code, 0);
  const int32_t left = line->base->left;
  EXPECT_EQ(left, 110);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}}).code, 0);
  EXPECT_EQ(line->sized->left, left - 1);
  EXPECT_EQ(line->sized->draw_width, 61 + 2);
  EXPECT_EQ(line->sized->top, line->base->top - 1);
}

TEST_F(ShapeLayers, LineKeysMoveTheEndPointsAndPlaceTheLayer) {
  ASSERT_EQ(cc.call("Line", 10, 10, 40, 20, RED).code, 0);
  qvLayer *line = layer_first(disp_globals().output);
  // One end point given: the other stays; x with it is not read.
  auto expect_ends = [&](int x1, int y1, int x2, int y2) {
    qvCallTable t = style(1);
    EXPECT_EQ(t["x1"].num(), x1);
    EXPECT_EQ(t["y1"].num(), y1);
    EXPECT_EQ(t["x2"].num(), x2);
    EXPECT_EQ(t["y2"].num(), y2);
  };
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"x2", 60}, {"x", 500}}).code, 0);
  expect_ends(10, 10, 60, 20);
  EXPECT_EQ(line->base->width, 51);
  EXPECT_EQ(line->base->x, 10);
  // A moved line reports its end points where they now are, and new ones
  // place the layer by them.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"translatex", 100}}).code, 0);
  EXPECT_EQ(style(1)["x1"].num(), 110);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"x1", 5}, {"y1", 30}, {"x2", 105}, {"y2", 30}}).code, 0);
  expect_ends(5, 30, 105, 30);
  EXPECT_EQ(line->base->x, 5);
  EXPECT_EQ(line->base->y, 30);
  EXPECT_EQ(line->base->width, 101);
  EXPECT_EQ(line->base->height, 1);
  EXPECT_EQ(plane_at(line->base->image.alpha, 20, 0), 255);
  // Thick with an arrowhead: the arrow polygon, wider than its shaft at
  // the head; the end points stay.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"thickness", 4}, {"arrowhead", 1}}).code, 0);
  qvCallTable t = style(1);
  EXPECT_EQ(t["thickness"].num(), 4);
  EXPECT_EQ(t["arrowhead"].num(), 1);
  expect_ends(5, 30, 105, 30);
  EXPECT_GT(line->base->height, 8);
  EXPECT_EQ(line->base->x, 5);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"arrowhead", 3}}).code, 1055);
  EXPECT_EQ(style(1)["arrowhead"].num(), 1);
  // Moved again, the arrow is drawn where the layer now stands.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"translatey", 10}}).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  EXPECT_EQ(style(1)["y1"].num(), 40);
  EXPECT_NEAR(line->sized->draw_width, line->base->draw_height, 1);
}

TEST_F(ShapeLayers, GradientKeysReachTheShapesFill) {
  ASSERT_EQ(cc.call("Box", 10, 10, 40, 20, RED).code, 0);
  qvLayer *box = layer_first(disp_globals().output);
  qvCallTable stops{{0, 0xFF0000}, {1, 0.0}, {2, 0x0000FF}, {3, 1.0}};
  ASSERT_EQ(cc.call("SetLayerStyle", 1,
                    qvCallTable{{"fillstyle", FILLGRADIENT}, {"gradientstyle", 2}, {"gradientcolors", stops}})
                .code,
            0);
  const qvShapeLayerContent *c = draw_shape_layer_content(box->base);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->shape.style.gradient.stop_count, 2);
  // Angle 0 runs from the top (the first colour) to the bottom.
  const uint32_t top = bmp_read_pixel(box->base->image.rgb, 20, 0, false) & 0xFFFFFF;
  const uint32_t bottom = bmp_read_pixel(box->base->image.rgb, 20, 19, false) & 0xFFFFFF;
  EXPECT_GT(top >> 16, 0xF0u);
  EXPECT_GT(bottom & 0xFF, 0xF0u);
  // Radial: the centre and balance are read; a colour list that is no
  // table leaves the layer as it was.
  ASSERT_EQ(cc.call("SetLayerStyle", 1,
                    qvCallTable{{"gradientstyle", 3}, {"gradientcenterx", 0.25}, {"gradientbalance", 0.75}})
                .code,
            0);
  c = draw_shape_layer_content(box->base);
  EXPECT_DOUBLE_EQ(c->shape.style.gradient.centerx, 0.25);
  EXPECT_DOUBLE_EQ(c->shape.style.gradient.balance, 0.75);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"gradientcolors", 5}}).code, 1140);
  EXPECT_EQ(draw_shape_layer_content(box->base)->shape.style.gradient.stop_count, 2);
  // Outside gradient fills the keys are not read.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"fillstyle", FILLCOLOR}, {"gradientcenterx", 0.9}}).code, 0);
  EXPECT_DOUBLE_EQ(draw_shape_layer_content(box->base)->shape.style.gradient.centerx, 0.25);
}

TEST_F(ShapeLayers, TypeConvertsBetweenShapesAndFromAndToBrushes) {
  ASSERT_EQ(cc.call("Box", 10, 10, 30, 20, RED).code, 0);
  qvLayer *l = layer_first(disp_globals().output);
  // A box becomes a circle with its colour; a circle an ellipse with the
  // circle's radius for both.
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_CIRCLE}}).code, 1014);
  EXPECT_EQ(style(1)["type"].num(), LAYER_BOX);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_CIRCLE}, {"radius", 10}}).code, 0);
  qvCallTable t = style(1);
  EXPECT_EQ(t["type"].num(), LAYER_CIRCLE);
  EXPECT_EQ(t["radius"].num(), 10);
  EXPECT_EQ(t["color"].num(), RED);
  EXPECT_EQ(l->base->width, 21);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_ELLIPSE}}).code, 0);
  t = style(1);
  EXPECT_EQ(t["radiusa"].num(), 10);
  EXPECT_EQ(t["radiusb"].num(), 10);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", 27}}).code, 1014);  // a polygon needs vertices
  // A line along the shape's box, from its corner.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_LINE}}).code, 0);
  t = style(1);
  EXPECT_EQ(t["type"].num(), LAYER_LINE);
  EXPECT_EQ(t["thickness"].num(), 1);
  EXPECT_EQ(t["x2"].num() - t["x1"].num(), 20);
  EXPECT_EQ(t["y2"].num() - t["y1"].num(), 20);
  EXPECT_EQ(l->base->x, t["x1"].num());
  EXPECT_EQ(l->base->width, 21);

  // A brush layer becomes a box of its size in the draw style, white unless
  // a colour is given; the brush is no longer shown.
  make(1, 16, 8, 0x0000FF);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 100, 100).code, 0);
  qvLayer *b = layer_next(l);
  ASSERT_EQ(b->type, static_cast<uint32_t>(LAYER_BRUSH));
  ASSERT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"type", LAYER_BOX}}).code, 0);
  t = style(2);
  EXPECT_EQ(t["type"].num(), LAYER_BOX);
  EXPECT_EQ(t["sizex"].num(), 16);
  EXPECT_EQ(t["sizey"].num(), 8);
  EXPECT_EQ(t["x"].num(), 100);
  EXPECT_EQ(b->object.id, 0);
  EXPECT_EQ(bmp_read_pixel(b->base->image.rgb, 4, 4, false) & 0xFFFFFF, 0xFFFFFFu);
  // And back to a brush: the layer shows the brush again, not the box.
  ASSERT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"type", LAYER_BRUSH}, {"id", 1}}).code, 0);
  t = style(2);
  EXPECT_EQ(t["type"].num(), LAYER_BRUSH);
  EXPECT_EQ(t["partwidth"].num(), 16);
  EXPECT_EQ(b->base->content, nullptr);
  EXPECT_EQ(b->base->image.rgb, nullptr);
}

TEST_F(ShapeLayers, AShapeLayerOpenedForDrawingBecomesABrushLayer) {
  ASSERT_EQ(cc.call("Box", 10, 10, 30, 20, RED).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  qvLayer *l = layer_first(disp_globals().output);
  qvBitmap *image = l->base->image.rgb;
  qvLayerDrawImage img{};
  ASSERT_EQ(layer_open_for_drawing(cc.state(), l, -1, &img), 0);
  // The untransformed image of the box is the layer's own to draw into;
  // the turn is kept and applied to it as to any brush layer.
  EXPECT_EQ(img.image.rgb, image);
  EXPECT_EQ(img.image.width, 30);
  EXPECT_EQ(l->base->content, nullptr);
  ASSERT_NE(l->sized, l->base);
  EXPECT_NE(l->sized->xf.rgb, nullptr);
  EXPECT_EQ(l->sized->draw_width, 20);
  qvCallTable t = style(1);
  EXPECT_EQ(t["type"].num(), LAYER_BRUSH);
  EXPECT_EQ(t["partwidth"].num(), 30);
  EXPECT_EQ(t["rotate"].num(), 90);
  // Through SelectLayer: a circle layer drawn into, then a brush layer.
  ASSERT_EQ(cc.call("Circle", 100, 100, 10, RED).code, 0);
  ASSERT_EQ(cc.call("SelectLayer", 2).code, 0);
  ASSERT_EQ(cc.call("Box", 0, 0, 3, 3, 0x00FF00).code, 0);
  ASSERT_EQ(bgpic_end_select(d, false), 0);
  const qvLayer *circle = layer_next(l);
  EXPECT_EQ(style(2)["type"].num(), LAYER_BRUSH);
  EXPECT_EQ(bmp_read_pixel(circle->base->image.rgb, 1, 1, false) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(ShapeLayers, OneColourPixelsAreRecolouredAndTheirPensSwappedInPlace) {
  ASSERT_EQ(cc.call("Box", 10, 10, 8, 4, RED).code, 0);
  qvLayer *l = layer_first(disp_globals().output);
  // The box as one-pen palette pixels: pen 1 on transparent pen 0.
  qvLayerExtra *b = l->base;
  img_free(&b->image);
  b->image.pixels = bmp_alloc_palette(8, 4, 1);
  ASSERT_NE(b->image.pixels, nullptr);
  {
    qvScopedPlane plane(b->image.pixels, true);
    for (int y = 0; y < 4; ++y) std::memset(plane.data + static_cast<size_t>(y) * plane.row_bytes, y < 2 ? 1 : 0, 8);
  }
  b->image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  b->image.owns_palette = true;
  b->image.palette[1] = RED;
  l->transparentpen = 0;
  l->drawpen = 1;
  l->palettemode = 0;  // drawn with pens
  qvBitmap *pixels = b->image.pixels;
  ASSERT_TRUE(layer_is_recolourable(l->type, l->shown));

  // A colour: the same pixels, pen 1 takes it; the record keeps it.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"color", 0x4000FF00u}}).code, 0);
  EXPECT_EQ(l->base->image.pixels, pixels);
  EXPECT_EQ(l->base->image.palette[1], 0x00FF00u);
  EXPECT_EQ(l->transparency, 0x40);
  EXPECT_EQ(style(1)["color"].num(), 0x00FF00);
  // The drawing pen becomes the transparent pen: the two swap.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"drawpen", 0}}).code, 0);
  EXPECT_EQ(l->base->image.pixels, pixels);
  EXPECT_EQ(plane_at(pixels, 0, 0), 0);
  EXPECT_EQ(plane_at(pixels, 0, 3), 1);
  EXPECT_EQ(l->transparentpen, 1);
  // Another pen: only the drawn pixels change.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"drawpen", 5}}).code, 0);
  EXPECT_EQ(plane_at(pixels, 0, 0), 5);
  EXPECT_EQ(plane_at(pixels, 0, 3), 1);
  // With a move in the same call the pens are not swapped.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"drawpen", 6}, {"x", 20}}).code, 0);
  EXPECT_EQ(plane_at(pixels, 0, 0), 5);
  EXPECT_EQ(l->drawpen, 6);
  // An RGB image is drawn again for a colour.
  ASSERT_EQ(cc.call("Box", 50, 50, 8, 4, RED).code, 0);
  const qvLayer *rgb = layer_next(l);
  const qvBitmap *before = rgb->base->image.rgb;
  EXPECT_FALSE(layer_is_recolourable(rgb->type, rgb->shown));
  ASSERT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"color", 0x0000FF}}).code, 0);
  EXPECT_NE(rgb->base->image.rgb, before);
  EXPECT_EQ(bmp_read_pixel(rgb->base->image.rgb, 2, 2, false) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(ShapeLayers, CopiesOwnTheirPointsAndTurnedShapesAreTransformed) {
  qvCallTable points{{0, 0}, {1, 0}, {2, 20}, {3, 0}, {4, 20}, {5, 10}};
  ASSERT_EQ(cc.call("Polygon", 50, 50, points, 3, RED).code, 0);
  qvLayer *l = layer_first(disp_globals().output);
  const qvShapeLayerContent *c = draw_shape_layer_content(l->base);
  ASSERT_NE(c, nullptr);
  qvLayerExtra *copy = layer_copy_content(l->type, l->base, false, false);
  const qvShapeLayerContent *cc2 = draw_shape_layer_content(copy);
  ASSERT_NE(cc2, nullptr);
  ASSERT_EQ(cc2->shape.points.size(), 3u);
  EXPECT_NE(cc2->shape.points.data(), c->shape.points.data());
  layer_free_content(copy);
  const int32_t w = l->base->draw_width, h = l->base->draw_height;
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  EXPECT_EQ(l->sized->draw_width, h);
  EXPECT_EQ(l->sized->draw_height, w);
  EXPECT_EQ(style(1)["rotate"].num(), 90);
}

}  // namespace
