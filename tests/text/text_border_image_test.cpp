// The border image of a text layer from alpha, palette and masked content.
#include "text/render/text_border_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "text/render/text_planes.h"

namespace {

std::vector<uint8_t> plane_bytes(qvBitmap *b, int w, int h) {
  uint8_t *data = nullptr;
  int row_bytes = 0;
  const intptr_t handle = bmp_lock_plane(b, &data, &row_bytes, false);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) out.push_back(data[y * row_bytes + x]);
  bmp_unlock_plane(handle);
  return out;
}

// A layer's rendered content of width x height.
struct Content {
  qvImage image{};
  Content(int32_t width, int32_t height) {
    image.width = width;
    image.height = height;
  }
  // Palette pixels of pen 0 with one pen `pen` at (x, y), 0 transparent.
  static Content pens(int32_t x, int32_t y, uint8_t pen) {
    Content c(4, 4);
    c.image.pixels = bmp_alloc_palette(4, 4, 1);
    bmp_fill_plane_rect(c.image.pixels, x, y, 1, 1, pen);
    c.image.has_transparent_pen = true;
    return c;
  }
  Content(Content &&other) noexcept : image(other.image) { other.image = qvImage{}; }
  ~Content() { img_free(&image); }
};

TEST(TextBorderImage, AlphaContentIsDilated) {
  Content c(10, 8);
  c.image.alpha = bmp_alloc_alpha(10, 8, 1, nullptr, 0);
  bmp_fill_plane_rect(c.image.alpha, 3, 2, 4, 3, 200);
  qvTextBorderImage border{};
  ASSERT_EQ(text_layer_border_image(c.image, 0xFF0000, 1, 255, 2, 1, &border), 0);
  const qvImage &image = border.image;
  EXPECT_EQ(border.size, 2);
  EXPECT_EQ(image.width, 15);
  EXPECT_EQ(image.height, 13);
  ASSERT_NE(image.alpha, nullptr);
  EXPECT_EQ(image.pixels, nullptr);

  // The same dilation by hand.
  qvBitmap *expected = bmp_alloc_alpha(15, 13, 1, nullptr, 0);
  std::vector<uint32_t> cells(15 * 13);
  std::vector<uint16_t> words(15 * 13);
  qvTextAccumulator acc{cells.data(), words.data(), 15, 15, 13};
  {
    uint8_t *src = nullptr, *dst = nullptr;
    int src_row = 0, dst_row = 0;
    const intptr_t hs = bmp_lock_plane(c.image.alpha, &src, &src_row, false);
    const intptr_t hd = bmp_lock_plane(expected, &dst, &dst_row, true);
    const qvTextPlane coverage{src, src_row, 10, 8}, alpha{dst, dst_row, 15, 13};
    text_dilate_plane(coverage, acc, nullptr, &alpha, 2, 0, 0, 10, 8, 0xFF0000, 0, true);
    bmp_unlock_plane(hd);
    bmp_unlock_plane(hs);
  }
  EXPECT_EQ(plane_bytes(image.alpha, 15, 13), plane_bytes(expected, 15, 13));
  bmp_free_alpha(expected);
  img_free(&border.image);
}

TEST(TextBorderImage, OpaquePaletteContentIsStamped) {
  // One pixel of pen 5, the rest the transparent pen 0.
  const Content c = Content::pens(1, 1, 5);
  const qvImage &source = c.image;

  // A palette mode other than 0: pen 1 on transparent pen 0, entry 1 the
  // border colour.
  qvTextBorderImage border{};
  const qvImage &image = border.image;
  ASSERT_EQ(text_layer_border_image(source, 0x123456, 7, 255, 1, 1, &border), 0);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_TRUE(image.has_transparent_pen);
  EXPECT_EQ(image.transparent_pen, 0);
  EXPECT_EQ(image.palette[1], 0x123456u);
  std::vector<uint8_t> px = plane_bytes(image.pixels, 7, 7);
  int ones = 0;
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 7; x++) {
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 3;
      EXPECT_EQ(px[y * 7 + x], inside ? 1 : 0) << x << "," << y;
      ones += px[y * 7 + x] == 1;
    }
  EXPECT_EQ(ones, 9);
  img_free(&border.image);

  // Palette mode 0 and no palette in the content: the given pen, and its
  // entry of an otherwise zero palette holds the colour.
  ASSERT_EQ(text_layer_border_image(source, 0x123456, 7, 255, 1, 0, &border), 0);
  EXPECT_EQ(image.transparent_pen, 0);
  EXPECT_EQ(image.palette[7], 0x123456u);
  EXPECT_EQ(image.palette[1], 0u);
  EXPECT_EQ(plane_bytes(image.pixels, 7, 7)[2 * 7 + 2], 7);
  img_free(&border.image);
  // Pen 0 stamps on a background of transparent pen 1.
  ASSERT_EQ(text_layer_border_image(source, 0x123456, 0, 255, 1, 0, &border), 0);
  EXPECT_EQ(image.transparent_pen, 1);
  EXPECT_EQ(plane_bytes(image.pixels, 7, 7)[0], 1);
  EXPECT_EQ(plane_bytes(image.pixels, 7, 7)[2 * 7 + 2], 0);
  img_free(&border.image);
}

TEST(TextBorderImage, TranslucentContentGivesAnAlphaChannel) {
  const Content c = Content::pens(2, 2, 3);
  qvTextBorderImage border{};
  const qvImage &image = border.image;
  ASSERT_EQ(text_layer_border_image(c.image, 0xFFFFFF, 1, 128, 2, 1, &border), 0);
  ASSERT_NE(image.alpha, nullptr);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_FALSE(image.has_transparent_pen);
  const std::vector<uint8_t> a = plane_bytes(image.alpha, 9, 9);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 9; x++) {
      const bool inside = x >= 2 && x <= 6 && y >= 2 && y <= 6;
      EXPECT_EQ(a[y * 9 + x], inside ? 255 : 0) << x << "," << y;
    }
  img_free(&border.image);
}

// Palette pixels without a transparent pen are all shape, whatever their
// pen (pen 255 included): the border surrounds the whole box. A mask, where
// there is one, decides before the pens.
TEST(TextBorderImage, ShapeOfPalettePixelsWithoutATransparentPenOrWithAMask) {
  Content all = Content::pens(0, 0, 255);
  all.image.has_transparent_pen = false;
  Content masked = Content::pens(0, 0, 5);
  masked.image.mask = bmp_alloc_mask(nullptr, 4, 4, 1, nullptr, 0);
  {
    qvScopedPlane bits(masked.image.mask, true);
    ASSERT_TRUE(bits);
    bits.data[3 * bits.row_bytes] = 0x10;  // (3, 3) only
  }
  const struct {
    const char *what;
    const qvImage &content;
    int lit_from, lit_to;  // the lit square of the 7 x 7 border image
  } cases[] = {{"no transparent pen", all.image, 0, 5}, {"mask", masked.image, 3, 5}};
  for (const auto &c : cases) {
    qvTextBorderImage border{};
    ASSERT_EQ(text_layer_border_image(c.content, 0xFFFFFF, 1, 128, 1, 1, &border), 0) << c.what;
    const std::vector<uint8_t> a = plane_bytes(border.image.alpha, 7, 7);
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 7; x++) {
        const bool inside = x >= c.lit_from && x <= c.lit_to && y >= c.lit_from && y <= c.lit_to;
        EXPECT_EQ(a[y * 7 + x], inside ? 255 : 0) << c.what << " " << x << "," << y;
      }
    img_free(&border.image);
  }
}

}  // namespace
