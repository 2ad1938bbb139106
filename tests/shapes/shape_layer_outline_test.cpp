// Shape layer outlines: the shape grown by the effect size as coverage or
// as a one-pen image, at the layer's transformation and the display's
// layer scale.
#include "shapes/shape_layer_outline.h"

#include <gtest/gtest.h>

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "shapes/draw_style.h"

namespace {

// Rows are row_bytes apart, which may be more than the width, so the offset can't be built from
// the width. x and y aren't checked.
uint32_t byte(qvBitmap *plane, int x, int y) {
  qvScopedPlane p(plane, false);
  return p.data[y * p.row_bytes + x];
}

class ShapeLayerOutline : public ::testing::Test {
 protected:
  void SetUp() override { draw_reset(); }
  // Runs even when an ASSERT ends a test early, so the rendered image is freed on each path. out
  // starts zeroed for a test that never fills it.
  void TearDown() override {
    img_free(&out.image);
    draw_reset();
  }
  qvShapeLayerRecord shape(int32_t kind, int32_t width, int32_t height, int32_t fill) {
    qvShapeLayerRecord s{};
    s.kind = kind;
    s.width = width, s.height = height;
    s.radius_x = width / 2, s.radius_y = height / 2;
    s.end_angle = 360;
    s.clockwise = 1;
    s.style = *draw_style_defaults();
    s.style.fill_style = fill;
    s.palette_mode = 1;
    return s;
  }
  // The job keeps the address of the record, so s must outlive it: pass a named record, not a
  // temporary. The identity matrix and scale 1 leave the shape and the effect size alone to decide
  // the result.
  qvShapeLayerOutlineJob job_of(const qvShapeLayerRecord &s, int32_t size, int32_t opacity) {
    qvShapeLayerOutlineJob j{};
    j.shape = &s;
    j.matrix = qvTransform{1, 0, 0, 1};
    j.scale_x = j.scale_y = 1;
    j.colour = 0x00FF00;
    j.pen = 3;
    j.opacity = opacity;
    j.size = size;
    return j;
  }
  qvShapeLayerOutline out{};
};

TEST_F(ShapeLayerOutline, FilledBoxGrowsByTheBorderOnEverySide) {
  const qvShapeLayerRecord s = shape(14, 100, 50, FILLCOLOR);
  ASSERT_EQ(draw_render_shape_layer(job_of(s, 5, 128), &out), 0);
  EXPECT_EQ(out.image.width, 110);
  EXPECT_EQ(out.image.height, 60);
  // x and y tell how far the shape's own origin lies inside the grown image.
  EXPECT_EQ(out.x, 5);
  EXPECT_EQ(out.y, 5);
  ASSERT_NE(out.image.alpha, nullptr);
  EXPECT_EQ(out.flag, 255);
  // Opacity is 128, yet the plane holds 255: coverage is kept apart from opacity.
  EXPECT_EQ(byte(out.image.alpha, 0, 0), 255u);
  // The middle is covered too, so a filled shape grows as a solid and not as a ring.
  EXPECT_EQ(byte(out.image.alpha, 55, 30), 255u);
}

// At full opacity without anti-aliasing: one pen, the colour in pen 1
// under remapping.
TEST_F(ShapeLayerOutline, OpaqueOutlineIsAOnePenImage) {
  const qvShapeLayerRecord s = shape(14, 100, 50, FILLCOLOR);
  ASSERT_EQ(draw_render_shape_layer(job_of(s, 5, 255), &out), 0);
  ASSERT_NE(out.image.pixels, nullptr);
  ASSERT_NE(out.image.palette, nullptr);
  EXPECT_EQ(out.image.alpha, nullptr);
  EXPECT_EQ(out.flag, 0);
  EXPECT_TRUE(out.image.has_transparent_pen);
  EXPECT_EQ(out.image.transparent_pen, 0);
  EXPECT_EQ(out.image.palette[1], 0x00FF00u);
  // Pixels hold index 1 although the job names pen 3.
  EXPECT_EQ(byte(out.image.pixels, 0, 0), 1u);
  EXPECT_EQ(byte(out.image.pixels, 109, 59), 1u);
}

TEST_F(ShapeLayerOutline, OutlineCircleStrokesAtLeastTwoPixels) {
  const qvShapeLayerRecord s = shape(15, 21, 21, FILLNONE);
  ASSERT_EQ(draw_render_shape_layer(job_of(s, 1, 128), &out), 0);
  // The effect size adds 1 on each side, 21 + 2, though the stroke itself is wider.
  EXPECT_EQ(out.image.width, 23);
  EXPECT_EQ(out.x, 1);
  ASSERT_NE(out.image.alpha, nullptr);
  // The left edge is two pixels wide on the middle row, the centre empty.
  int covered = 0;
  // Counts partly covered pixels as well, hence the room for a third one below.
  for (int x = 0; x < 6; ++x) covered += byte(out.image.alpha, x, 11) != 0 ? 1 : 0;
  EXPECT_GE(covered, 2);
  EXPECT_LE(covered, 3);
  EXPECT_EQ(byte(out.image.alpha, 11, 11), 0u);
}

TEST_F(ShapeLayerOutline, DisplayLayerScaleGrowsTheOutline) {
  const qvShapeLayerRecord s = shape(14, 100, 100, FILLCOLOR);
  qvShapeLayerOutlineJob j = job_of(s, 10, 128);
  j.scale_x = j.scale_y = 2;
  ASSERT_EQ(draw_render_shape_layer(j, &out), 0);
  // The border scales with the shape.
  EXPECT_NEAR(out.image.width, 200 + 2 * 20, 2);
  EXPECT_NEAR(out.image.height, 200 + 2 * 20, 2);
}

}  // namespace
