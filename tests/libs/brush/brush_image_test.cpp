// A brush's image: the view others draw it through (the transparent pen of
// a palette brush comes from the brush's own `transparent` field, an RGB
// brush's transparent colour never becomes a pen), and the palette, which
// stays the brush's own through the commands that give it new planes,
// copies and conversions.
#include <cstring>

#include "brush_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

using BrushImage = qvBrushTest;

TEST_F(BrushImage, TheViewTakesAPenOnlyFromAPaletteBrush) {
  struct Case {
    const char *what;
    bool palette;
    const char *option;  // of an RGB brush
    uint32_t transparent;
    bool has_pen;
    uint8_t pen;
  };
  const Case cases[] = {
      {"palette brush with pen 3", true, nullptr, 3, true, 3},
      {"palette brush with pen 0", true, nullptr, 0, true, 0},
      {"palette brush without a pen", true, nullptr, BRUSH_NO_TRANSPARENT, false, 0},
      {"mask brush", false, "mask", BRUSH_MASK_COLOR, false, 0},
      {"RGB brush with a colour key", false, nullptr, 0x000003, false, 0},
      {"alpha brush", false, "alphachannel", BRUSH_NO_TRANSPARENT, false, 0},
  };
  int32_t id = 1;
  for (const Case &c : cases) {
    if (c.palette) {
      make_palette(id, 5, 4, 2, 4);
    } else {
      qvCallTable options;
      if (c.option != nullptr) options.entries.push_back({c.option, 1});
      ASSERT_EQ(cc.call("CreateBrush", id, 5, 4, 0x102030, options).code, 0) << c.what;
    }
    qvBrush *b = brush(id);
    b->transparent = c.transparent;
    const qvImage view = brush_image_view(*b);
    EXPECT_EQ(view.has_transparent_pen, c.has_pen) << c.what;
    EXPECT_EQ(view.transparent_pen, c.pen) << c.what;
    // The planes are the brush's, and freeing the view's holder must not
    // free the brush's palette.
    EXPECT_EQ(view.rgb, b->image.rgb) << c.what;
    EXPECT_EQ(view.pixels, b->image.pixels) << c.what;
    EXPECT_EQ(view.mask, b->image.mask) << c.what;
    EXPECT_EQ(view.alpha, b->image.alpha) << c.what;
    EXPECT_EQ(view.palette, b->image.palette) << c.what;
    EXPECT_FALSE(view.owns_palette) << c.what;
    EXPECT_EQ(view.width, 5) << c.what;
    EXPECT_EQ(view.height, 4) << c.what;
    // The brush's stored image keeps its transparency in `transparent`.
    EXPECT_FALSE(b->image.has_transparent_pen) << c.what;
    ++id;
  }
}

TEST_F(BrushImage, APaletteBrushKeepsItsOwnPaletteThroughNewPlanesCopiesAndRemoval) {
  make_palette(1, 6, 4, 5, 4);
  qvBrush *b = brush(1);
  ASSERT_NE(b->image.palette, nullptr);
  EXPECT_TRUE(b->image.owns_palette);
  uint32_t *palette = b->image.palette;
  qvBitmap *pens = b->image.pixels;

  // New pens, the same palette: a scale and a crop replace only the planes.
  ASSERT_EQ(cc.call("ScaleBrush", 1, 12, 8).code, 0);
  b = brush(1);
  EXPECT_NE(b->image.pixels, pens);
  EXPECT_EQ(b->image.palette, palette);
  EXPECT_TRUE(b->image.owns_palette);
  EXPECT_EQ(b->image.width, 12);
  EXPECT_EQ(b->image.height, 8);
  EXPECT_EQ(b->image.depth, 4);
  ASSERT_EQ(cc.call("CropBrush", 1, 1, 1, 3, 2).code, 0);
  b = brush(1);
  EXPECT_EQ(b->image.palette, palette);
  EXPECT_EQ(b->image.width, 3);
  EXPECT_EQ(b->image.height, 2);

  // A copy and a conversion get palettes of their own: freeing the first
  // brush leaves theirs readable (the sanitizer sees a shared one).
  ASSERT_EQ(cc.call("CopyBrush", 1, 2).code, 0);
  ASSERT_EQ(cc.call("ConvertToBrush", BRUSH_TYPE, 1, 3).code, 0);
  for (int32_t id : {2, 3}) {
    const qvBrush *c = brush(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_NE(c->image.palette, palette) << id;
    EXPECT_TRUE(c->image.owns_palette) << id;
    EXPECT_EQ(c->image.depth, 4) << id;
    EXPECT_EQ(c->image.width, 3) << id;
  }
  ASSERT_EQ(cc.call("FreeBrush", 1).code, 0);
  for (int32_t id : {2, 3}) {
    EXPECT_EQ(brush(id)->image.palette[5], 5u) << id;
    EXPECT_EQ(cc.call("ReadBrushPixel", id, 2, 1).num(0), 5) << id;
  }

  // Without its palette the brush is RGB and owns none.
  ASSERT_EQ(cc.call("RemoveBrushPalette", 2).code, 0);
  b = brush(2);
  EXPECT_EQ(b->image.palette, nullptr);
  EXPECT_FALSE(b->image.owns_palette);
  EXPECT_EQ(b->image.pixels, nullptr);
  ASSERT_NE(b->image.rgb, nullptr);
  EXPECT_EQ(b->image.depth, 24);
  EXPECT_EQ(pixel(2, 2, 1), 5u);
}

TEST_F(BrushImage, AnRgbBrushsDepthAndTransparentColourFollowItsNewPlanes) {
  // A mask brush cropped keeps its mask; the transparent colour of the
  // mask stays. Without its mask it is a plain 24-bit brush.
  ASSERT_EQ(cc.call("CreateBrush", 1, 8, 6, 0xFF0000, qvCallTable{{"mask", 1}}).code, 0);
  ASSERT_EQ(cc.call("CropBrush", 1, 2, 2, 4, 3).code, 0);
  const qvBrush *b = brush(1);
  ASSERT_NE(b->image.mask, nullptr);
  EXPECT_EQ(b->image.depth, 32);
  EXPECT_EQ(b->transparent, BRUSH_MASK_COLOR);
  EXPECT_EQ(b->image.width, 4);
  EXPECT_EQ(b->image.height, 3);
  ASSERT_EQ(cc.call("DeleteMask", 1).code, 0);
  ASSERT_EQ(cc.call("ScaleBrush", 1, 8, 6).code, 0);
  b = brush(1);
  EXPECT_EQ(b->image.mask, nullptr);
  EXPECT_EQ(b->image.depth, 24);
  EXPECT_EQ(b->transparent, BRUSH_NO_TRANSPARENT);
  EXPECT_EQ(pixel(1, 7, 5), 0xFF0000u);
}

}  // namespace
