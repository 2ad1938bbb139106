// Computed brushes: shadow and border outlines, and the gradient and
// texture brushes that must match their background-picture twins.
#include "libs/brush/brush_make.h"
#include "brush_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

using MakeBrushes = qvBrushTestOf<>;

// Reads a background picture's colour without its top byte, so that it compares directly with
// pixel() of the brush made from the same arguments.
uint32_t bgpic_pixel(int32_t id, int x, int y) {
  qvBGPic *pic = nullptr;
  bgpic_get(qvObjectRef{id, nullptr}, 0, &pic);
  return bmp_read_pixel(pic->base->rgb, x, y, false) & 0xFFFFFF;
}

TEST_F(MakeBrushes, ShadowBrushSizesAndRules) {
  make(1, 100, 50, 0xFF0000);
  ASSERT_EQ(cc.call("CreateShadowBrush", 2, 1, 0x000000).code, 0);
  // Without a size argument the outline adds 5 on each side: 100 + 2 * 5 = 110 and 50 + 2 * 5 =
  // 60.
  EXPECT_EQ(brush(2)->image.width, 110);
  EXPECT_EQ(brush(2)->image.height, 60);
  EXPECT_EQ(brush(2)->image.depth, 0);
  ASSERT_NE(brush(2)->image.alpha, nullptr);
  EXPECT_EQ(cc.call("CreateShadowBrush", 3, 1, 0, 0).code, ERR_WRONGUSAGE);
  // A brush cannot be its own source; the refusal must leave brush 1 in place.
  EXPECT_EQ(cc.call("CreateShadowBrush", 1, 1, 0).code, ERR_WRONGUSAGE);
  EXPECT_NE(brush(1), nullptr);
  ASSERT_EQ(cc.call("CreateShadowBrush", 3, 1, 0x80000000, 2, 1.5).code, 0);
  // The explicit size 2 gives 100 + 2 * 2 = 104.
  EXPECT_EQ(brush(3)->image.width, 104);
  // With nil for the id, the new brush is returned as a handle.
  qvCallResult r = cc.call("CreateShadowBrush", nil, 1, 0);
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.pointer(0), nullptr);
}

TEST_F(MakeBrushes, BorderOfAnOpaqueBrushIsAPlainRectangle) {
  make(1, 20, 10, 0xFF0000);
  ASSERT_EQ(cc.call("CreateBorderBrush", 2, 1, 0x00336699, 3).code, 0);
  qvBrush *b = brush(2);
  EXPECT_EQ(b->image.width, 26);
  EXPECT_EQ(b->image.height, 16);
  EXPECT_EQ(b->image.alpha, nullptr);
  EXPECT_EQ(b->image.mask, nullptr);
  // Corners, edges and the inside are sampled, since the border of an opaque source is filled
  // throughout: 20 + 2 * 3 = 26 wide, 10 + 2 * 3 = 16 high.
  for (int y : {0, 7, 15})
    for (int x : {0, 12, 25}) EXPECT_EQ(pixel(2, x, y), 0x336699u);
  EXPECT_EQ(cc.call("CreateBorderBrush", 2, 1, 0, -1).code, ERR_WRONGUSAGE);
}

TEST_F(MakeBrushes, GradientAndTextureMatchTheirPictureTwins) {
  ASSERT_EQ(cc.call("CreateGradientBrush", 1, 40, 30, 0, 0xFF0000, 0x0000FF, 45).code, 0);
  // The argument order differs from the brush command: here the size follows the colours, there it
  // comes right after the id.
  ASSERT_EQ(cc.call("CreateGradientBGPic", 1, 0, 0xFF0000, 0x0000FF, 40, 30, 45).code, 0);
  EXPECT_EQ(brush(1)->image.depth, 0);
  EXPECT_EQ(brush(1)->transparent, BRUSH_NO_TRANSPARENT);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) ASSERT_EQ(pixel(1, x, y), bgpic_pixel(1, x, y)) << x << "," << y;
  EXPECT_EQ(cc.call("CreateGradientBrush", 2, 0, 30, 0, 0, 0).code, ERR_BADDIMENSIONS);

  make(5, 7, 5, 0x123456);
  ASSERT_EQ(cc.call("CreateBrush", 6, 3, 3, 0xABCDEF).code, 0);
  // A texture that shows where each repeat starts.
  bmp_fill_rect(brush(6)->image.rgb, 0, 0, 1, 3, 0x00FF00);
  // The tile now has a green left column and a magenta rest of the top row, so a wrong start
  // offset changes pixels. 20 x 11 is no multiple of 3 either way, which leaves cut-off tiles at
  // the edges.
  bmp_fill_rect(brush(6)->image.rgb, 1, 0, 2, 1, 0xFF00FF);
  ASSERT_EQ(cc.call("CreateTexturedBrush", 2, 6, 20, 11, 2, 1).code, 0);
  ASSERT_EQ(cc.call("CreateTexturedBGPic", 2, 6, 20, 11, 2, 1).code, 0);
  for (int y = 0; y < 11; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(pixel(2, x, y), bgpic_pixel(2, x, y)) << x << "," << y;
  EXPECT_EQ(cc.call("CreateTexturedBrush", 6, 6).code, ERR_WRONGUSAGE);
}

// Leaves its output pointers untouched; the description only needs a callback to store, as the
// test checks the brush's type and natural size, not a rendering.
int32_t render_nothing(void *, const double *, int32_t, int32_t, uint32_t **, int32_t *, int32_t *) { return 0; }

TEST_F(MakeBrushes, BrushesFromImageDescriptions) {
  // ARGB rows 3 wide in rows of 4 words, keyed and with alpha.
  const uint32_t argb[8] = {0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0, 0x00112233, 0xFF445566, 0xFF778899, 0};
  qvBrushImageDesc desc{};
  desc.pixels = argb;
  // The pitch counts bytes: 4 words of 4 bytes, so the last word of each row is padding. Pixel (2,
  // 1) is therefore argb[1 * 4 + 2], 0xFF778899; rows taken as 3 words would give argb[5] instead.
  desc.pitch = 16;
  desc.transparent = 0x112233;
  desc.flags = BRUSHDESC_TRANSPARENT | BRUSHDESC_ALPHA;
  qvObjectRef ref{1, nullptr};
  ASSERT_EQ(brush_from_image_desc(cc.state(), &ref, desc, 3, 2), 0);
  qvBrush *b = brush(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->image.depth, 32);
  EXPECT_NE(b->image.mask, nullptr);
  ASSERT_NE(b->image.alpha, nullptr);
  EXPECT_EQ(pixel(1, 2, 1), 0x778899u);
  {
    qvScopedPlane alpha(b->image.alpha, false);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha.data[0], 0x80);
  }

  // Pens with a palette, a vector image drawn by a callback, and a handle.
  const uint8_t pens[4] = {1, 2, 3, 4};
  uint32_t palette[256] = {};
  palette[3] = 0xABCDEF;
  desc = qvBrushImageDesc{};
  desc.pixels = pens;
  desc.pitch = 2;
  desc.flags = BRUSHDESC_PALETTE | BRUSHDESC_TRANSPARENT | BRUSHDESC_VECTOR;
  // For a palette image this is a pen number, not a colour as in the first description.
  desc.transparent = 4;
  desc.depth = 3;
  desc.palette = palette;
  desc.render = render_nothing;
  desc.natural_width = 20;
  desc.natural_height = 20;
  // The handle starts as a dummy value that must never be dereferenced; the call has to replace it
  // before brush_get uses the reference.
  ref = qvObjectRef{0, reinterpret_cast<void *>(1)};
  ASSERT_EQ(brush_from_image_desc(cc.state(), &ref, desc, 2, 2), 0);
  ASSERT_NE(ref.handle, reinterpret_cast<void *>(1));
  qvBrush *p = nullptr;
  ASSERT_EQ(brush_get(ref, 0, &p), 0);
  EXPECT_EQ(p->image_type, IMAGETYPE_VECTOR);
  ASSERT_NE(p->source, nullptr);
  EXPECT_EQ(p->source->natural_width, 20);
  EXPECT_EQ(p->transparent, 4u);
  EXPECT_EQ(p->image.palette[3], 0xABCDEFu);
  qvScopedPlane plane(p->image.pixels, false);
  ASSERT_TRUE(plane);
  // Rows are stepped by the plane's own row_bytes, which need not equal the source pitch of 2; the
  // pen at (1, 1) is pens[3], 4.
  EXPECT_EQ(plane.data[plane.row_bytes + 1], 4);
}

}  // namespace
