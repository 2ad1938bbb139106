// What the graphics registration sets up: the off-screen display, the
// attribute hooks of the drawing settings, the rotation presets, the
// object lists, and SetDrawTagsDefault on the defaults.
#include <gtest/gtest.h>

#include "gfx/image/draw_tags.h"
#include "gfx/image/image_transform.h"
#include "graphics_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

using GraphicsRegister = qvGraphicsTest;

// Checks the state that registering the graphics library leaves behind, through the runtime's
// attribute and object registries and the library's own state. Drawing settings are written on one
// side and read on the other, so both directions of the hooks are covered. The value -5 differs
// from those stored, so an answer from the hook cannot be confused with the argument passed in.
TEST_F(GraphicsRegister, TheDrawingSettingsAreRuntimeAttributes) {
  gfx_state().mask_mode = 3;
  EXPECT_EQ(rt_get_attr(cc.state(), GRAPHICS_ATTR_MASK_MODE, -5), 3);
  EXPECT_EQ(rt_set_attr(cc.state(), GRAPHICS_ATTR_ALPHA_INTENSITY, 128), 1);
  EXPECT_EQ(gfx_state().alpha_intensity, 128);
  EXPECT_EQ(rt_get_attr(cc.state(), GRAPHICS_ATTR_ALPHA_INTENSITY, -5), 128);
  EXPECT_EQ(rt_set_attr(cc.state(), 7, 1), 0);  // not the library's
}

TEST_F(GraphicsRegister, TheOffscreenDisplayAndTheRotationPresetsExist) {
  ASSERT_NE(gfx_state().offscreen, nullptr);
  EXPECT_EQ(gfx_state().offscreen->target_type, 3);
  qvTransform quarter;
  gfx_make_transform(&quarter, 0, 0, 0, 1.0, 1.0, 90, 0);
  // A quarter turn at scale 1 has to match a preset; which one is left open.
  EXPECT_NE(gfx_match_rotation_preset(quarter), PRESET_NONE);
  qvBitmap *src = bmp_alloc_rgb(40, 10, 0, nullptr);
  qvImage turned{};
  ASSERT_EQ(gfx_transform_image(img_of_planes(src, nullptr, nullptr, nullptr), 0, 0, 40, 10, quarter, false, 0, nullptr,
                                &turned),
            0);
  // The 40 x 10 source comes out as 10 x 40, so the turn swaps the sides without adding a border.
  EXPECT_EQ(turned.width, 10);
  EXPECT_EQ(turned.height, 40);
  // The turned image is separate from the source, so each is freed on its own.
  img_free(&turned);
  bmp_free_rgb(src);
}

TEST_F(GraphicsRegister, ClipRegionsAndJobsAreInTheObjectRegistry) {
  ASSERT_EQ(cc.call("CreateClipRegion", 4, 14, 0, 0, 5, 5).code, 0);
  // Type 35 is the clip region type, CLIPREGION in the library's constant table.
  EXPECT_EQ(rt_count_objects(35), 1);
}

TEST_F(GraphicsRegister, SetDrawTagsDefaultKeepsWidthAndNameOutOfTheDefaults) {
  ASSERT_EQ(cc.call("SetDrawTagsDefault", qvCallTable{{"width", 100}, {"name", "x"}, {"smoothscale", 1}}).code, 0);
  qvDisplayOptions options;
  qvDisplayStyle style;
  gfx_default_display_options(&options);
  gfx_default_display_style(&style);
  // Both tags were accepted without an error, yet neither reaches the defaults.
  EXPECT_EQ(options.width, 0);
  EXPECT_EQ(style.name[0], '\0');
  EXPECT_EQ(options.smoothscale, 1);
  // One refused tag rejects the whole table, so the valid smoothscale beside it is not applied
  // either.
  EXPECT_EQ(cc.call("SetDrawTagsDefault", qvCallTable{{"anchorx", 2}, {"smoothscale", 0}}).code, ERR_WRONGUSAGE);
  gfx_default_display_options(&options);
  EXPECT_EQ(options.smoothscale, 1);  // unchanged on an error
  EXPECT_EQ(cc.call("SetDrawTagsDefault", 5).code, ERR_TABEXPECTED);
}

}  // namespace
