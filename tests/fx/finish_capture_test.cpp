// The end of a run by its kind, and the capture of the composed picture
// under a box, over the layer core's picture of numbered pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../display/layer_fixture.h"
#include "fx/finish_transition.h"
#include "fx/transition.h"

namespace {

class FxFinish : public qvLayerFixture {
 protected:
  qvTransition *record(int32_t kind, qvLayer *layer) {
    auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
    t->vm = cc.state();
    t->kind = kind;
    t->layer = layer;
    return t;
  }
};

TEST_F(FxFinish, TheCaptureHoldsTheComposedPictureUnderTheBoxWhereverItLies) {
  add(10, 20, 30, 10, 0xFF0000);
  qvImage box{};
  box.rgb = bmp_alloc_rgb(50, 20, 0, nullptr);
  box.width = 50;
  box.height = 20;
  box.depth = 24;
  qvTransition *t = record(FXKIND_BRUSH, nullptr);
  ASSERT_EQ(fx_capture_background(t, &box, 0, 15, 50, 20), 0);
  EXPECT_EQ(bmp_read_pixel(box.rgb, 15, 10, false) & 0xFFFFFF, 0xFF0000u);  // the layer at 15, 25
  EXPECT_EQ(bmp_read_pixel(box.rgb, 5, 0, false) & 0xFFFFFF, numbered(5, 15));
  // A box reaching past the picture's corner keeps its place in the
  // destination; what lies outside the picture is left alone.
  bmp_fill_rect(box.rgb, 0, 0, 50, 20, 0x123456);
  ASSERT_EQ(fx_capture_background(t, &box, -5, -2, 10, 4), 0);
  EXPECT_EQ(bmp_read_pixel(box.rgb, 2, 1, false) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(bmp_read_pixel(box.rgb, 7, 3, false) & 0xFFFFFF, numbered(2, 1));
  fx_free_transition(t, 1);
  img_free(&box);
}

TEST_F(FxFinish, HidingLeavesTheLayerHiddenRemovingTakesItAndABrokenRevealHidesIt) {
  qvLayer *hide = add(0, 0, 8, 8, 0x00FF00);
  qvLayer *remove = add(20, 0, 8, 8, 0x0000FF);
  qvLayer *reveal = add(40, 0, 8, 8, 0xFFFF00);
  ASSERT_EQ(layer_count(pic), 3);

  qvTransition *t = record(FXKIND_HIDELAYER, hide);
  fx_finish_transition(t, 1);
  EXPECT_EQ(hide->hidden, 1);
  EXPECT_EQ(t->finished, 1);
  fx_free_transition(t, 1);

  t = record(FXKIND_REMOVELAYER, remove);
  fx_finish_transition(t, 1);
  EXPECT_EQ(t->layer, nullptr);
  EXPECT_EQ(layer_count(pic), 2);
  fx_free_transition(t, 1);

  // A reveal that failed or was broken off before its end leaves the layer
  // hidden; one that finished leaves it as it is.
  t = record(FXKIND_LAYER, reveal);
  fx_free_transition(t, 0);
  EXPECT_EQ(reveal->hidden, 1);
  reveal->hidden = 0;
  t = record(FXKIND_LAYER, reveal);
  fx_finish_transition(t, 1);
  fx_free_transition(t, 1);
  EXPECT_EQ(reveal->hidden, 0);
}

}  // namespace
