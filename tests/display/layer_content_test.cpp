// Layer placements under the layer's own transform and the display's layer
// scaling: the records that are shared and those that are made, where the
// transformed content lands, clip regions carried along, and copies that
// share nothing.
#include <gtest/gtest.h>

#include <vector>

#include "display/layers/layer_content.h"
#include "display/layers/layer_position.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display_geometry.h"
#include "display/window/display_refresh.h"
#include "gfx/store/clip_transform.h"
#include "layer_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

class LayerContent : public qvLayerFixture {
 protected:
  // The display shows its picture scaled by 2 and scales its layers.
  void scale_layers_by_2() {
    d->scale_flags.layerscale = 1;
    d->scale_width = 640;
    d->scale_height = 480;
    d->scale_x = d->scale_y = 2.0;
  }
};

TEST_F(LayerContent, OwnTransformMakesSizedAboutTheAnchorAndShowsIt) {
  qvDisplayOptions o = matrix(2, 0, 0, 2);
  o.anchorx = o.anchory = 0.5;
  qvLayer *l = add(100, 100, 20, 10, 0xFF0000, &o);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->sized, l->base);
  EXPECT_EQ(l->shown, l->sized);
  const qvLayerExtra *s = l->sized;
  EXPECT_EQ(s->draw_width, 40);
  EXPECT_EQ(s->draw_height, 20);
  // Anchored at the centre (100, 100): the doubled box spans 80..119.
  EXPECT_EQ(s->left, 80);
  EXPECT_EQ(s->top, 90);
  EXPECT_NE(s->xf.rgb, nullptr);
  EXPECT_EQ(composed(81, 91), 0xFF0000u);
  EXPECT_EQ(composed(118, 108), 0xFF0000u);
  EXPECT_EQ(composed(79, 95), numbered(79, 95));
  // Back to the identity: sized is base again and the made record goes.
  l->options.matrix = qvTransform{1, 0, 0, 1};
  ASSERT_EQ(layer_retransform(cc.state(), l), 0);
  EXPECT_EQ(l->sized, l->base);
  EXPECT_EQ(l->shown, l->base);
}

TEST_F(LayerContent, KindsHoldingTheirImagesTurnAsImagesAndOthersNeedTheirRenderer) {
  qvLayer *l = add(10, 10, 20, 10, 0x00FF00);
  l->type = LAYER_BOX;
  l->options.matrix = qvTransform{0, 1, -1, 0};
  ASSERT_EQ(layer_retransform(cc.state(), l), 0);
  EXPECT_EQ(l->sized->draw_width, 10);
  EXPECT_EQ(l->sized->draw_height, 20);
  // A text layer keeps no images: its renderer is the text library's.
  qvLayer *t = add(10, 10, 20, 10, 0);
  layer_free_extra(t->base);
  t->base = t->sized = t->shown = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  t->type = LAYER_TEXTOUT;
  t->options.matrix = qvTransform{2, 0, 0, 2};
  EXPECT_EQ(layer_retransform(cc.state(), t), ERR_WRONGUSAGE);
  EXPECT_EQ(t->sized, t->base);
  qvLayerKindOps ops;
  ops.render = [](qvVmState *, qvLayer *, qvLayerExtra *p, const qvDisplayOptions &, int32_t) {
    p->draw_width = 7;
    return 0;
  };
  layer_register_kind(LAYER_TEXTOUT, ops);
  ASSERT_EQ(layer_retransform(cc.state(), t), 0);
  EXPECT_EQ(t->sized->draw_width, 7);
  layer_register_kind(LAYER_TEXTOUT, qvLayerKindOps{});
}

TEST_F(LayerContent, SingularMatrixShowsNothing) {
  qvDisplayOptions o = matrix(0, 0, 0, 1);
  qvLayer *l = add(10, 10, 20, 20, 0x00FF00, &o);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->sized->draw_width, 0);
  EXPECT_EQ(composed(15, 15), numbered(15, 15));
}

TEST_F(LayerContent, DisplayScaleBuildsShownAndDroppingItSharesAgain) {
  qvLayer *plain = add(10, 20, 8, 8, 0x0000FF);
  scale_layers_by_2();
  qvDisplayOptions o = matrix(0, 1, -1, 0);  // a quarter turn
  qvLayer *turned = add(50, 50, 8, 4, 0xFF00FF, &o, nullptr, LAYER_NEW_SCALED);
  ASSERT_EQ(layer_retransform_all(d), 0);
  // Untransformed: base is sized; shown its own record at twice the place.
  EXPECT_EQ(plain->sized, plain->base);
  ASSERT_NE(plain->shown, plain->sized);
  EXPECT_EQ(plain->shown->left, 20);
  EXPECT_EQ(plain->shown->top, 40);
  EXPECT_EQ(plain->shown->draw_width, 16);
  EXPECT_EQ(turned->sized->draw_width, 4);
  EXPECT_EQ(turned->sized->draw_height, 8);
  EXPECT_EQ(turned->shown->draw_width, 8);
  EXPECT_EQ(turned->shown->draw_height, 16);
  // A shadow in direction 3 (down-right) of size 4 lands 8 right, 8 down.
  plain->shadow.shadow = 1;
  plain->shadow.shadowdir = 3;
  plain->shadow.shadowsize = 4;
  plain->shadow.shadowradius = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  layer_shadow_rect(plain, plain->shown, &x, &y, &w, &h);
  EXPECT_EQ(x, plain->shown->left + 8);
  EXPECT_EQ(y, plain->shown->top + 8);
  // The picture shown at twice its size fills the display's copies.
  ASSERT_EQ(bgpic_fit_to_display(d, pic, true), 0);
  ASSERT_EQ(d->pic.rgb->width, 640);
  // A sized placement whose buffers a job would have made: it gets them
  // from the shown one's kinds when the scaling goes.
  qvLayerExtra *ts = turned->sized;
  qvImage buffers = img_of_planes(ts->xf.rgb, ts->xf.pixels, ts->xf.mask, ts->xf.alpha);
  img_free(&buffers);
  ts->xf.rgb = ts->xf.pixels = ts->xf.mask = ts->xf.alpha = nullptr;
  const bool shown_alpha = turned->shown->xf.alpha != nullptr;
  // The display stops scaling: every layer shares its sized record again,
  // and the display's copies take the picture's own size.
  ASSERT_EQ(layer_unscale_bgpic(d), 0);
  EXPECT_EQ(plain->shown, plain->base);
  EXPECT_EQ(turned->shown, turned->sized);
  EXPECT_EQ(pic->shown, pic->sized);
  EXPECT_EQ(d->pic.rgb->width, 320);
  EXPECT_EQ(d->pic2.rgb->height, 240);
  ASSERT_NE(ts->xf.rgb, nullptr);
  EXPECT_EQ(ts->xf.rgb->width, ts->draw_width);
  EXPECT_EQ(ts->xf.alpha != nullptr, shown_alpha);
  d->scale_x = d->scale_y = 1.0;
  ASSERT_EQ(layer_retransform_all(d), 0);
  EXPECT_EQ(plain->shown, plain->base);
  EXPECT_EQ(plain->sized, plain->base);
}

TEST_F(LayerContent, TurnedLayerClipsWithATurnedMaskAndKeepsItWithNoClipTransform) {
  qvClipRegion region{};
  region.header.type = CLIPREGION_TYPE;
  region.x = 40, region.y = 40, region.width = 20, region.height = 10;
  pic->clip = &region;
  const double c = 0.70710678118654752;
  qvDisplayOptions o = matrix(c, c, -c, c);
  qvLayer *l = add(40, 40, 20, 10, 0xFF0000, &o);
  pic->clip = nullptr;
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->sized->clipregion, nullptr);
  EXPECT_NE(l->sized->clipregion, &region);
  EXPECT_EQ(l->sized->clipregion->transformed, 1);
  EXPECT_NE(l->sized->clipregion->mask, nullptr);
  l->nocliptransform = 1;
  ASSERT_EQ(layer_retransform(cc.state(), l), 0);
  EXPECT_EQ(l->sized->clipregion, &region);
  l->base->clipregion = nullptr;  // the region lives on this frame
  l->sized->clipregion = nullptr;
}

TEST_F(LayerContent, CopiesShareNoImageAndNoKindRecord) {
  static int copies = 0, frees = 0;
  struct Tail {
    qvLayerContent head;
    int value;
  };
  static const qvLayerContentOps ops = {[](const qvLayerContent *c) -> qvLayerContent * {
                                          ++copies;
                                          auto *t = new Tail(*reinterpret_cast<const Tail *>(c));
                                          return &t->head;
                                        },
                                        [](qvLayerContent *c) {
                                          ++frees;
                                          delete reinterpret_cast<Tail *>(c);
                                        }};
  qvDisplayOptions o = matrix(2, 0, 0, 2);
  qvLayer *l = add(10, 10, 4, 4, 0xFF0000, &o);
  l->sized->content = &(new Tail{{&ops}, 7})->head;
  l->sized->partx = 3;
  qvLayerExtra *bare = layer_copy_content(LAYER_BRUSH, l->sized, true, false);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->xf.rgb, nullptr);
  EXPECT_EQ(bare->partx, 0);
  ASSERT_NE(bare->content, l->sized->content);
  EXPECT_EQ(reinterpret_cast<Tail *>(bare->content)->value, 7);
  qvLayerExtra *full = layer_copy_content(LAYER_BRUSH, l->sized, false, true);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(full->xf.rgb, nullptr);
  EXPECT_NE(full->xf.rgb, l->sized->xf.rgb);
  EXPECT_EQ(full->partx, 3);
  EXPECT_EQ(bmp_read_pixel(full->xf.rgb, 7, 7, false) & 0xFFFFFF, 0xFF0000u);
  layer_free_content(bare);
  layer_free_content(full);
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(frees, 2);
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;
  layer_scale_rect(3, 5, 10, 10, 1.5, 0.5, &sx, &sy, &sw, &sh);
  EXPECT_EQ(sx, 5);           // round(4.5)
  EXPECT_EQ(sy, 3);           // round(2.5)
  EXPECT_EQ(sw, 18 - 5 + 1);  // round(12 x 1.5)
  EXPECT_EQ(sh, 7 - 3 + 1);
}

TEST_F(LayerContent, NewContentFromARendererTakesItsPlaceAndLinesKeepTheirCorner) {
  qvLayer *l = add(40, 40, 10, 10, 0xFF0000);
  qvBitmap *rgb = bmp_alloc_rgb(30, 5, 0, nullptr);
  bmp_fill_rect(rgb, 0, 0, 30, 5, 0x00FF00);
  const qvImage images = img_of_planes(rgb, nullptr, nullptr, nullptr);
  ASSERT_EQ(layer_place_content(cc.state(), l, qvLayerOldRect{40, 40, 10, 10, 0}, 40, 40, 30, 5, &images, 0, -1, 0), 0);
  EXPECT_EQ(l->shown->draw_width, 30);
  EXPECT_EQ(composed(65, 42), 0x00FF00u);
  EXPECT_EQ(composed(45, 47), numbered(45, 47));
  // A line keeps where it starts with the flag, and takes (x, y) without.
  l->type = LAYER_LINE;
  l->shown->left = l->shown->top = 3;
  ASSERT_EQ(layer_place_content(cc.state(), l, qvLayerOldRect{0, 0, -1, 0, 1}, 70, 80, 30, 5, nullptr, 0, -1,
                                LAYER_PLACE_KEEP_LINE_CORNER),
            0);
  EXPECT_EQ(l->shown->left, 3);
  ASSERT_EQ(layer_place_content(cc.state(), l, qvLayerOldRect{0, 0, -1, 0, 1}, 70, 80, 30, 5, nullptr, 0, -1, 0), 0);
  EXPECT_EQ(l->shown->left, 70);
  EXPECT_EQ(l->shown->top, 80);
  l->type = LAYER_BRUSH;
}

}  // namespace
