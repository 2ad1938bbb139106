// The border thickness a transform makes of a border size.
#include <gtest/gtest.h>

#include "display/layer_effects.h"
#include "gfx/draw_tags.h"
#include "gfx/geometry.h"

namespace {

TEST(LayerEffects, TheMarginGrowsWithTheScaleAndTheRotationOfTheRows) {
  struct Case {
    double scalex, scaley, rotate;
    int32_t size, margin;
  };
  // Scaling y alone by 3 leaves a border of 5 at 5 until a quarter turn, which makes it 15. At 45
  // degrees a size of 10 gives 14, the whole part of 10 x 1.414.
  const Case cases[] = {
      {1, 1, 0, 5, 5},   {2, 2, 0, 5, 10},   {1, 3, 0, 5, 5}, {1, 1, 90, 5, 5},
      {1, 3, 90, 5, 15}, {1, 1, 45, 10, 14}, {1, 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    qvDisplayOptions options{};
    gfx_make_transform(&options.matrix, 0, 0, 40, c.scalex, c.scaley, c.rotate, 20);
    EXPECT_EQ(layer_calc_margin(options, 40, 20, c.size), c.margin) << c.scalex << " " << c.scaley << " " << c.rotate;
  }
}

}  // namespace
