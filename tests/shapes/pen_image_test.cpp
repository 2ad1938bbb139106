// Pen images for palette outputs and true-colour targets.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "gfx/kernels/palette_blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "shapes/pen_image.h"
#include "shapes/raster.h"
#include "shapes/shape_geometry.h"

namespace {

// The fixture turns a box request into a pen image and lets each test look at the palette, the
// transparent pen and the paint values left in the job. The style and the palette settings are
// state shared with the drawing code, so it is reset both before and after each test; otherwise
// one test's pens would reach the next.
class PenImage : public ::testing::Test {
 protected:
  void SetUp() override {
    draw_reset();
    style.fill_style = FILLCOLOR;
    style.form_style = FORM_BORDER;
    style.border_color = 0x0000FF;
    // A grey ramp in which entry i is i times 0x010101, so entry 3 is 0x030303 and a palette taken
    // from the picture is easy to tell from one built out of the shape's colours.
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i * 0x010101);
    palette_pic.palette = palette;
    // Depth 2 gives four pens, 0 to 3; pen 4 is the first one out of range.
    palette_pic.depth = 2;
  }
  void TearDown() override {
    // The image starts zeroed, so this also runs after tests in which no image was made.
    img_free(&image);
    draw_reset();
  }
  // A 20 x 10 box at (0, 0) with the test's style, its paint fields set.
  qvShapeRequest box(uint32_t colour) {
    qvShapeRequest r;
    draw_init_request(&r, SHAPE_BOX, &style);
    r.width = 20, r.height = 10, r.color = colour;
    draw_setup_paint(&r);
    qvShapeOutline outline;
    // The image rectangle comes from the outline and not from the box, because the border makes it
    // larger: 20 x 10 becomes 24 x 14.
    EXPECT_EQ(draw_build_outline(r, &outline), 0);
    r.image_x = outline.x, r.image_y = outline.y, r.image_width = outline.width, r.image_height = outline.height;
    return r;
  }
  // The job is filled in anew on each call, but the image is not released. A test that has made
  // one frees it before it prepares another.
  int32_t prepare(const qvShapeRequest &r, const qvBGPic *output, bool *made) {
    draw_init_pen_job(&job, r, nullptr, output);
    return draw_prepare_pen_image(&job, &image, made);
  }
  void use_pen_mode() {
    settings.palette_mode = PALETTEMODE_PEN;
    draw_set_palette_settings(&settings);
  }
  // The live style: the pen setters write it.
  qvDrawStyle &style = *draw_style_defaults();
  uint32_t palette[256];
  qvBGPic palette_pic{};
  qvDrawPaletteSettings settings{};
  qvPenImageJob job{};
  qvImage image{};
};

TEST_F(PenImage, SolidShapeOnTrueColourGetsFourPens) {
  bool made = false;
  ASSERT_EQ(prepare(box(0xFF0000), nullptr, &made), 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(image.palette[0], 0u);
  EXPECT_EQ(image.palette[1], 0xFF0000u);
  EXPECT_EQ(image.palette[3], 0x0000FFu);
  EXPECT_EQ(image.transparent_pen, 0);
  // The job stores 255 minus the pen: 254 for the fill's pen 1, 253 for the shadow's pen 2 and 252
  // for the border's pen 3.
  EXPECT_EQ(255 - job.fill_value, 1);
  EXPECT_EQ(255 - job.shadow_value, 2);
  EXPECT_EQ(255 - job.border_value, 3);
  EXPECT_EQ(image.pixels->width, 24);
  EXPECT_EQ(image.pixels->height, 14);
  // The image carries its size, its pen and a palette of its own.
  EXPECT_EQ(image.width, 24);
  EXPECT_EQ(image.height, 14);
  EXPECT_TRUE(image.has_transparent_pen);
  EXPECT_TRUE(image.owns_palette);
  // Drawn through it: the writers write 255 minus each value, the pens.
  const qvShapeRequest r = box(0xFF0000);
  qvShapeOutline outline;
  ASSERT_EQ(draw_build_outline(r, &outline), 0);
  // The border goes first because its polygon is filled across the whole image and the body is
  // then drawn over its middle. In the other order pen 3 would cover the fill.
  for (auto [points, value] :
       {std::pair{&outline.border, job.border_value}, std::pair{&outline.fill, job.fill_value}}) {
    qvRasterJob raster{};
    raster.width = outline.width, raster.height = outline.height;
    raster.target.pixels = image.pixels;
    raster.points = points->data(), raster.point_count = static_cast<int32_t>(points->size());
    // The transparency field carries the pen here: a value of 254 makes the rasteriser write 255 -
    // 254 = 1.
    raster.transparency = value, raster.filled = true;
    ASSERT_EQ(draw_rasterize(raster), 0);
  }
  qvScopedPlane plane(image.pixels, false);
  ASSERT_TRUE(plane);
  // The border is 2 wide, so the body spans columns 2 to 21 and rows 2 to 11. The samples take the
  // corner, a border pixel in row 1, and the first and last body pixels.
  EXPECT_EQ(plane.data[0], 3);
  EXPECT_EQ(plane.data[1 * plane.row_bytes + 22], 3);
  EXPECT_EQ(plane.data[2 * plane.row_bytes + 2], 1);
  EXPECT_EQ(plane.data[7 * plane.row_bytes + 12], 1);
  EXPECT_EQ(plane.data[11 * plane.row_bytes + 21], 1);
}

TEST_F(PenImage, AnythingTransparentOrSmoothIsDrawnInColour) {
  struct Case {
    uint32_t form, border_colour, colour;
    // Each row has one reason to decline: smoothing, a top byte in the border colour, a top byte
    // in the fill colour, or a gradient.
    int32_t fill;
  } cases[] = {
      {FORM_BORDER | FORM_ANTIALIAS, 0x0000FF, 0xFF0000, FILLCOLOR},
      {FORM_BORDER, 0x800000FF, 0xFF0000, FILLCOLOR},
      {FORM_BORDER, 0x0000FF, 0x01FF0000, FILLCOLOR},
      {FORM_BORDER, 0x0000FF, 0xFF0000, FILLGRADIENT},
  };
  for (const Case &c : cases) {
    style.form_style = c.form;
    style.border_color = c.border_colour;
    style.fill_style = c.fill;
    // Starting from true shows that the call itself writes false. Declining is no error: the
    // result is 0 and the image stays empty.
    bool made = true;
    ASSERT_EQ(prepare(box(c.colour), nullptr, &made), 0);
    EXPECT_FALSE(made) << c.form << " " << c.border_colour;
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
  }
  // An effect list, or flag 0x400 without a display style, also decline.
  style.form_style = FORM_BORDER, style.border_color = 0xFF, style.fill_style = FILLCOLOR;
  qvPenStyleView effects{true, 0};
  draw_init_pen_job(&job, box(0xFF0000), nullptr, nullptr);
  job.style = &effects;
  bool made = true;
  ASSERT_EQ(draw_prepare_pen_image(&job, &image, &made), 0);
  EXPECT_FALSE(made);
  // The job is set up afresh so that the flag alone, and not the effects used before it, causes
  // the refusal.
  draw_init_pen_job(&job, box(0xFF0000), nullptr, nullptr);
  job.draw_flags = DRAWF_NO_DIRECT;
  ASSERT_EQ(draw_prepare_pen_image(&job, &image, &made), 0);
  EXPECT_FALSE(made);
}

TEST_F(PenImage, ColourListFillsPensInOrder) {
  const uint32_t colours[] = {0x112233, 0x445566};
  draw_init_pen_job(&job, box(0xFF0000), nullptr, nullptr);
  // The list replaces the shape's own colours: entries go to pen 1 onwards, red does not appear,
  // and pen 3 is left at 0 by a list of two.
  job.list = colours, job.list_length = 2;
  bool made = false;
  ASSERT_EQ(draw_prepare_pen_image(&job, &image, &made), 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(image.palette[1], 0x112233u);
  EXPECT_EQ(image.palette[2], 0x445566u);
  EXPECT_EQ(image.palette[3], 0u);
}

TEST_F(PenImage, PenModeTakesTheTargetsPalette) {
  use_pen_mode();
  draw_set_pens(2, 0, 1);  // draw pen 2, border pen 1
  bool made = false;
  ASSERT_EQ(prepare(box(0xFF0000), &palette_pic, &made), 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(image.palette[3], palette[3]);
  EXPECT_EQ(image.transparent_pen, 0);
  // With pens chosen by the user the job holds 253 for draw pen 2 and 254 for border pen 1, and
  // pen 0 is free to be the transparent one.
  EXPECT_EQ(255 - job.fill_value, 2);
  EXPECT_EQ(255 - job.border_value, 1);
  // Remap mode on the same picture draws in colour through four pens.
  img_free(&image);
  draw_set_palette_settings(nullptr);
  ASSERT_EQ(prepare(box(0xFF0000), &palette_pic, &made), 0);
  // Pen 1 now holds the request's red, where the picture's own palette has 0x010101.
  EXPECT_EQ(image.palette[1], 0xFF0000u);
}

TEST_F(PenImage, PensOutOfRange) {
  use_pen_mode();
  // Draw pen 4 on a depth-2 picture.
  draw_set_pens(4, 2, 3);
  bool made = true;
  EXPECT_EQ(prepare(box(0xFF0000), &palette_pic, &made), ERR_PENRANGE);
  EXPECT_FALSE(made);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.palette, nullptr);
  // Depth 1 with draw pen 0: pen 1 is the transparent pen, filled in.
  palette_pic.depth = 1;
  style.form_style = FORM_NORMAL;
  // Pens 2 and 3 do not exist at depth 1, but this form draws no part that uses them, so they are
  // not refused.
  draw_set_pens(0, 2, 3);
  ASSERT_EQ(prepare(box(0xFF0000), &palette_pic, &made), 0);
  EXPECT_EQ(image.transparent_pen, 1);
  {
    qvScopedPlane plane(image.pixels, false);
    ASSERT_TRUE(plane);
    // Zero is the draw pen here, so a plane left at zero would show as a solid shape; it has to be
    // filled with pen 1.
    EXPECT_EQ(plane.data[5], 1);
  }
  img_free(&image);
  // And with a border on pen 1 no pen is left.
  style.form_style = FORM_BORDER;
  // Of the two pens at depth 1 the fill takes 0 and the border takes 1, which leaves none to mark
  // transparency.
  draw_set_pens(0, 2, 1);
  EXPECT_EQ(prepare(box(0xFF0000), &palette_pic, &made), ERR_PENRANGE);
  // A true-colour output has no pens to give.
  palette_pic.depth = 32;
  EXPECT_EQ(prepare(box(0xFF0000), &palette_pic, &made), ERR_PENRANGE);
}

TEST_F(PenImage, PenListPicksTheFirstFreePen) {
  use_pen_mode();
  const uint32_t pens[] = {0, 1, 3};
  draw_init_pen_job(&job, box(0xFF0000), nullptr, &palette_pic);
  job.list = pens, job.list_length = 3;
  bool made = false;
  ASSERT_EQ(draw_prepare_pen_image(&job, &image, &made), 0);
  // Pens 0, 1 and 3 are taken by the list, so 2 is the lowest one left. The full list further down
  // leaves none and fails.
  EXPECT_EQ(image.transparent_pen, 2);
  img_free(&image);
  const uint32_t all[] = {0, 1, 2, 3};
  job.list = all, job.list_length = 4;
  EXPECT_EQ(draw_prepare_pen_image(&job, &image, &made), ERR_PENRANGE);
  // One entry is enough to fail: 4 is beyond the last pen, 3, although pens are still free.
  const uint32_t high[] = {4};
  job.list = high, job.list_length = 1;
  EXPECT_EQ(draw_prepare_pen_image(&job, &image, &made), ERR_PENRANGE);
}

TEST_F(PenImage, TextureBrushIsLookedUpFirst) {
  style.fill_style = FILLTEXTURE;
  style.texture = qvObjectRef{7, nullptr};
  bool made = true;
  // No brush has been registered under 7. The failed lookup is reported as an error, where a
  // gradient would simply decline with 0.
  EXPECT_EQ(prepare(box(0xFF0000), nullptr, &made), ERR_FINDBRUSH);
  EXPECT_FALSE(made);
}

TEST_F(PenImage, PensForColours) {
  const uint32_t gray4[] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  // By summed squared channel differences red is 43350 away from pen 1 and 65025 from pens 0 and
  // 2.
  EXPECT_EQ(draw_nearest_pen(0xFF0000, gray4, 2), 1);
  EXPECT_EQ(draw_nearest_pen(0xAAAAAA, gray4, 2), 2);
  // The colour stands at 3 and at 7; on a tie the lower pen wins.
  const uint32_t twins[] = {0, 0, 0, 0x102030, 0, 0, 0, 0x102030};
  EXPECT_EQ(draw_nearest_pen(0x102030, twins, 3), 3);
  EXPECT_EQ(draw_pen_for_color(0xFF0000, gray4, 2), 1);
  use_pen_mode();
  draw_set_pens(3, 2, 1);
  // In pen mode the colour is not looked at: the draw pen set above is the answer.
  EXPECT_EQ(draw_pen_for_color(0xFF0000, gray4, 2), 3);
  // A zeroed picture has no palette and no depth, so pen mode alone does not make it a pen target.
  qvBGPic plain{};
  EXPECT_TRUE(draw_target_uses_pens(nullptr, &palette_pic, PALETTEMODE_PEN));
  EXPECT_FALSE(draw_target_uses_pens(nullptr, &palette_pic, PALETTEMODE_REMAP));
  EXPECT_FALSE(draw_target_uses_pens(nullptr, &plain, PALETTEMODE_PEN));
}

TEST_F(PenImage, DirectRoutePredicates) {
  const qvPenStyleView effects{true, 0}, transparent{false, 100}, plain{false, 0};
  EXPECT_TRUE(draw_style_allows_direct(nullptr, 0));
  EXPECT_FALSE(draw_style_allows_direct(nullptr, DRAWF_NO_DIRECT));
  EXPECT_FALSE(draw_style_allows_direct(&effects, 0));
  EXPECT_TRUE(draw_can_render_direct(0, 0, FILLCOLOR, &plain, 0));
  EXPECT_FALSE(draw_can_render_direct(1, 0, FILLCOLOR, &plain, 0));
  EXPECT_FALSE(draw_can_render_direct(0, 0, FILLGRADIENT, nullptr, 0));
  EXPECT_FALSE(draw_options_have_effects(nullptr));
  EXPECT_FALSE(draw_options_have_effects(&plain));
  // A transparency of 100 counts as an effect by itself, without an effect list; a null view
  // counts as none.
  EXPECT_TRUE(draw_options_have_effects(&transparent));
}

}  // namespace
