// The line helpers: segment clipping and arrowhead geometry.
#include "shapes/line.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ClipCase {
  int32_t x1, y1, x2, y2;
  bool visible;
  int32_t cx1, cy1, cx2, cy2;
};

TEST(DrawLine, ClipSegmentX) {
  const ClipCase cases[] = {
      {-10, 0, -5, 10, false, 0, 0, 0, 0},      // wholly left
      {20, 0, 30, 10, false, 0, 0, 0, 0},       // wholly right
      {2, 3, 8, 9, true, 2, 3, 8, 9},           // inside
      {-10, 0, 10, 20, true, 0, 10, 10, 20},    // cut on the left
      {0, 0, 20, 10, true, 0, 0, 10, 5},        // cut on the right
      {20, 10, -10, -20, true, 10, 0, 0, -10},  // both, reversed
  };
  for (const ClipCase &c : cases) {
    SCOPED_TRACE(c.x1 * 1000 + c.x2);
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    ASSERT_EQ(draw_clip_segment_x(&x1, &y1, &x2, &y2, 0, 10), c.visible);
    if (!c.visible) continue;
    EXPECT_EQ(x1, c.cx1);
    EXPECT_EQ(y1, c.cy1);
    EXPECT_EQ(x2, c.cx2);
    EXPECT_EQ(y2, c.cy2);
  }
}

// A thin arrowhead (opening 0.5, thickness 1) reaches about 12.1 pixels
// back from its tip, its side points truncated.
TEST(DrawLine, ArrowheadPoints) {
  qvPointD p[3];
  draw_arrowhead_points(0, 0, 100, 0, 0.5, 0, p, 1);
  EXPECT_EQ(p[1], (qvPointD{100, 0}));
  const double h = 3 / std::sin(0.25);
  EXPECT_EQ(p[0].x, std::trunc(100 - std::cos(0.25) * h));
  EXPECT_EQ(p[0].y, std::trunc(-std::sin(0.25) * h));
  EXPECT_EQ(p[2].y, -p[0].y);
  EXPECT_NEAR(100 - p[0].x, 12, 1);
}

}  // namespace
