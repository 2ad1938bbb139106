// The border thickness a transform makes of a border size; a style's
// filters on an image drawn without layers.
#include <gtest/gtest.h>

#include "display/layers/layer_filters.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "libs/layers/layer_effects.h"

namespace {

// Turns scales and rotations into matrices and checks the border margin each one gives, then runs
// two style filters straight on a bitmap and reads the pixels back.
TEST(LayerEffects, TheMarginGrowsWithTheScaleAndTheRotationOfTheRows) {
  struct Case {
    double scalex, scaley, rotate;
    int32_t size, margin;
  };
  const Case cases[] = {
      {1, 1, 0, 5, 5},   {2, 2, 0, 5, 10},   {1, 3, 0, 5, 5}, {1, 1, 90, 5, 5},
      {1, 3, 90, 5, 15}, {1, 1, 45, 10, 14}, {1, 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    qvDisplayOptions options{};
    gfx_make_transform(&options.matrix, 0, 0, 40, c.scalex, c.scaley, c.rotate, 20);
    // The expected margins fit the size times |x scale| + |shear| of one matrix row. Scale (1, 3)
    // turned by 90 gives 0 + 3, so 5 becomes 15; 45 degrees gives 0.707 + 0.707, so 10 becomes
    // 14.14, kept as 14.
    EXPECT_EQ(layer_calc_margin(options, 40, 20, c.size), c.margin) << c.scalex << " " << c.scaley << " " << c.rotate;
  }
}

TEST(LayerEffects, WithoutLayersTheStyleFiltersChangeTheDrawnImage) {
  qvDisplayStyle style{};
  style.filters.slots[LAYER_FILTER_INVERT].enabled = 1;
  style.filters.slots[LAYER_FILTER_XFLIP].enabled = 1;
  qvImage image{};
  image.rgb = bmp_alloc_rgb(2, 1, 0, nullptr);
  bmp_write_pixel(image.rgb, 0, 0, 0xFF0000, false);
  bmp_write_pixel(image.rgb, 1, 0, 0x000000, false);
  ASSERT_EQ(disp_globals().current, nullptr);
  ASSERT_EQ(gfx_apply_style_effects(&style, &image, 2, 1), 0);
  // Red and black invert to cyan and white; the flip then swaps the two pixels, so white comes
  // first.
  EXPECT_EQ(bmp_read_pixel(image.rgb, 0, 0, false) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(bmp_read_pixel(image.rgb, 1, 0, false) & 0xFFFFFF, 0x00FFFFu);
  EXPECT_EQ(image.alpha, nullptr);
  bmp_free_rgb(image.rgb);
}

}  // namespace
