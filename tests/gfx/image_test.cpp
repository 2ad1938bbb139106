// The image record: free, move, copy (RGB pixels shared until written) and
// crop, on software bitmaps.
#include "gfx/image/image.h"

#include "fake_adapter_fixture.h"
#include "gfx/kernels/blit.h"
#include "platform/os/os_thread.h"

#include <cstring>

namespace {

class Images : public ::testing::Test {
 protected:
  // A 4x3 RGB image whose pixel (x, y) is 0xFF000000 | y << 8 | x, with a
  // mask whose first column is clear and an alpha channel of x * 10 + y.
  static qvImage make_rgb() {
    qvImage image{};
    image.width = 4;
    image.height = 3;
    image.depth = 32;
    image.rgb = bmp_alloc_rgb(4, 3, 0, nullptr);
    image.mask = bmp_alloc_mask(image.rgb, 4, 3, 0, nullptr, 0);
    image.alpha = bmp_alloc_alpha(4, 3, 0, nullptr, 0);
    qvImageLock lock(image, true);
    EXPECT_TRUE(lock);
    auto *rgb = static_cast<uint32_t *>(lock.colour.lock.pixels);
    for (int y = 0; y < 3; ++y) {
      lock.mask.data[y * lock.mask.row_bytes] = 0x70;  // columns 1-3 set
      for (int x = 0; x < 4; ++x) {
        rgb[y * lock.colour.lock.pitch + x] = 0xFF000000u | y << 8 | x;
        lock.alpha.data[y * lock.alpha.row_bytes + x] = static_cast<uint8_t>(x * 10 + y);
      }
    }
    return image;
  }
  static uint32_t rgb_at(const qvImage &image, int x, int y) {
    qvImageLock lock(image, false);
    return static_cast<const uint32_t *>(lock.colour.lock.pixels)[y * lock.colour.lock.pitch + x];
  }
  static uint8_t plane_at(const qvScopedPlane &plane, int x, int y) { return plane.data[y * plane.row_bytes + x]; }
};

TEST_F(Images, CopySharesPixelsUntilOneSideWrites) {
  qvImage image = make_rgb();
  qvImage copy{};
  ASSERT_EQ(img_copy(image, &copy), 0);
  EXPECT_EQ(copy.width, 4);
  EXPECT_EQ(copy.depth, 32);
  ASSERT_NE(copy.mask, nullptr);
  ASSERT_NE(copy.alpha, nullptr);
  EXPECT_NE(copy.mask, image.mask);
  {
    qvImageLock in(image, false), out(copy, false);
    EXPECT_EQ(in.colour.lock.pixels, out.colour.lock.pixels);  // shared
    EXPECT_EQ(plane_at(out.alpha, 2, 1), 21);
    EXPECT_EQ(out.mask.data[0] & 0xF0, 0x70);  // the four columns
  }
  {
    qvImageLock out(copy, true);
    static_cast<uint32_t *>(out.colour.lock.pixels)[0] = 0xFF123456u;
  }
  EXPECT_EQ(rgb_at(copy, 0, 0), 0xFF123456u);
  EXPECT_EQ(rgb_at(image, 0, 0), 0xFF000000u);
  img_free(&image);
  EXPECT_EQ(rgb_at(copy, 3, 2), 0xFF000203u);
  img_free(&copy);
  EXPECT_TRUE(img_is_empty(copy));
}

TEST_F(Images, CropTakesTheRectangleOfEveryPlane) {
  qvImage image = make_rgb();
  qvImage part{};
  ASSERT_EQ(img_crop(image, 1, 1, 2, 2, &part), 0);
  EXPECT_EQ(part.width, 2);
  EXPECT_EQ(part.height, 2);
  EXPECT_EQ(rgb_at(part, 0, 0), 0xFF000101u);
  EXPECT_EQ(rgb_at(part, 1, 1), 0xFF000202u);
  {
    qvImageLock lock(part, false);
    EXPECT_EQ(plane_at(lock.alpha, 1, 0), 21);
    EXPECT_EQ(lock.mask.data[0] & 0xC0, 0xC0);  // source columns 1 and 2
  }
  img_free(&part);
  img_free(&image);
}

TEST_F(Images, PaletteImagesCopyTheirPensAndAnOwnedPalette) {
  qvImage image{};
  image.width = 3;
  image.height = 2;
  image.depth = 8;
  image.has_transparent_pen = true;
  image.transparent_pen = 7;
  image.pixels = bmp_alloc_palette(3, 2, 1);
  image.palette = static_cast<uint32_t *>(os_alloc(1024, 0));
  image.owns_palette = true;
  for (int i = 0; i < 256; ++i) image.palette[i] = 0xFF000000u | i;
  {
    qvImageLock lock(image, true);
    ASSERT_TRUE(lock);
  }
  {
    qvScopedPlane pens(image.pixels, true);
    pens.data[pens.row_bytes + 2] = 9;
  }
  EXPECT_TRUE(img_is_palette(image));
  qvImage copy{};
  ASSERT_EQ(img_copy(image, &copy), 0);
  EXPECT_TRUE(copy.owns_palette);
  EXPECT_NE(copy.palette, image.palette);
  EXPECT_EQ(copy.palette[200], 0xFF0000C8u);
  EXPECT_TRUE(copy.has_transparent_pen);
  EXPECT_EQ(copy.transparent_pen, 7);
  {
    qvScopedPlane pens(copy.pixels, false);
    EXPECT_EQ(plane_at(pens, 2, 1), 9);
  }
  qvImage moved{};
  img_move(&moved, &copy);
  EXPECT_TRUE(img_is_empty(copy));
  EXPECT_EQ(moved.palette[1], 0xFF000001u);
  img_free(&moved);
  img_free(&image);
}

}  // namespace
