// The image record: free, move, copy (RGB pixels shared until written) and
// crop, on software bitmaps.
#include "gfx/image/image.h"

#include "fake_adapter_fixture.h"
#include "gfx/image/image_scale.h"
#include "gfx/image/image_transform.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "platform/os/os_thread.h"

#include <cstring>

namespace {

// Tests the image functions on small pictures whose values encode their own coordinates, so one
// pixel tells which source pixel it came from. make_rgb and make_palette build the sources, the
// function under test fills a second record, and rgb_at, plane_at and mask_at read the result
// back. A record is a plain struct of pointers to planes, so a test frees the records that own
// planes and leaves borrowed views alone. Locks live in helpers or inner blocks, which closes them
// before the next write or free.
class Images : public FakeAdapterTest {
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
      // The leftmost pixel is the top bit of a mask byte: 0x70 is 0111 0000, so column 0 is clear
      // and columns 1 to 3 are set.
      lock.mask.data[y * lock.mask.row_bytes] = 0x70;  // columns 1-3 set
      for (int x = 0; x < 4; ++x) {
        // The colour pitch counts pixels, since it indexes a uint32_t pointer, while row_bytes of
        // the mask and alpha planes counts bytes.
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
  static bool mask_at(const qvScopedPlane &mask, int x, int y) {
    // Column x sits in byte x / 8 at bit 7 - x % 8. With the row byte 0x70, x = 1 shifts by 6 and
    // gives 1, x = 0 shifts by 7 and gives 0.
    return (mask.data[y * mask.row_bytes + x / 8] >> (7 - x % 8)) & 1;
  }
  // A 3x2 palette image, pen (x, y) = y * 3 + x + 1, with an alpha channel
  // of 100 + pen, a transparent pen 4 and a palette of its own.
  static qvImage make_palette() {
    qvImage image{};
    image.width = 3;
    image.height = 2;
    image.depth = 8;
    image.has_transparent_pen = true;
    image.transparent_pen = 4;
    image.pixels = bmp_alloc_palette(3, 2, 1);
    image.alpha = bmp_alloc_alpha(3, 2, 1, nullptr, 0);
    // 1024 bytes are 256 entries of four bytes, one for every value a pen byte can take.
    image.palette = static_cast<uint32_t *>(os_alloc(1024, 0));
    image.owns_palette = true;
    // Entry i is the opaque grey of level i, so pen 5 reads as 0xFF050505 and a colour gives away
    // its pen.
    for (int i = 0; i < 256; ++i) image.palette[i] = 0xFF000000u | i * 0x010101u;
    qvScopedPlane pens(image.pixels, true), alpha(image.alpha, true);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        pens.data[y * pens.row_bytes + x] = static_cast<uint8_t>(y * 3 + x + 1);
        alpha.data[y * alpha.row_bytes + x] = static_cast<uint8_t>(100 + y * 3 + x + 1);
      }
    return image;
  }
  void TearDown() override {
    // The tables are released before the base fixture takes its own set-up down.
    gfx_free_scale_tables();
    FakeAdapterTest::TearDown();
  }
};

TEST_F(Images, CopySharesPixelsUntilOneSideWrites) {
  qvImage image = make_rgb();
  qvImage copy{};
  ASSERT_EQ(img_copy(image, &copy), 0);
  EXPECT_EQ(copy.width, 4);
  EXPECT_EQ(copy.depth, 32);
  ASSERT_NE(copy.mask, nullptr);
  ASSERT_NE(copy.alpha, nullptr);
  // Only the colours are shared; the mask is a separate bitmap from the start.
  EXPECT_NE(copy.mask, image.mask);
  {
    qvImageLock in(image, false), out(copy, false);
    // Two read locks giving the same address show the sharing, which equal pixel values alone
    // would not.
    EXPECT_EQ(in.colour.lock.pixels, out.colour.lock.pixels);  // shared
    EXPECT_EQ(plane_at(out.alpha, 2, 1), 21);
    // Only the top four bits belong to the 4-pixel row; the low four are padding and are left out
    // of the comparison.
    EXPECT_EQ(out.mask.data[0] & 0xF0, 0x70);  // the four columns
  }
  {
    // Asking for a write lock is what must give the copy its own pixels, so the store below may
    // not reach the source.
    qvImageLock out(copy, true);
    static_cast<uint32_t *>(out.colour.lock.pixels)[0] = 0xFF123456u;
  }
  EXPECT_EQ(rgb_at(copy, 0, 0), 0xFF123456u);
  EXPECT_EQ(rgb_at(image, 0, 0), 0xFF000000u);
  // The source goes first on purpose: the copy must still hold valid pixels afterwards, here (3,
  // 2) as 0xFF000203.
  img_free(&image);
  EXPECT_EQ(rgb_at(copy, 3, 2), 0xFF000203u);
  img_free(&copy);
  EXPECT_TRUE(img_is_empty(copy));
}

TEST_F(Images, CropTakesTheRectangleOfEveryPlane) {
  qvImage image = make_rgb();
  qvImage part{};
  // The rectangle starts at (1, 1), so part (x, y) is source (x + 1, y + 1): (0, 0) reads 0x0101
  // and (1, 1) reads 0x0202 in the low bytes.
  ASSERT_EQ(img_crop(image, 1, 1, 2, 2, &part), 0);
  EXPECT_EQ(part.width, 2);
  EXPECT_EQ(part.height, 2);
  EXPECT_EQ(rgb_at(part, 0, 0), 0xFF000101u);
  EXPECT_EQ(rgb_at(part, 1, 1), 0xFF000202u);
  {
    qvImageLock lock(part, false);
    // Part (1, 0) is source (2, 1), whose alpha is 2 * 10 + 1 = 21.
    EXPECT_EQ(plane_at(lock.alpha, 1, 0), 21);
    // The cropped mask must be shifted by one bit, since source column 1 becomes the top bit of
    // the new row.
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
    // An image with pens and no RGB bitmap must lock successfully too.
    qvImageLock lock(image, true);
    ASSERT_TRUE(lock);
  }
  {
    qvScopedPlane pens(image.pixels, true);
    // One row down and two bytes in is pen (2, 1), the last pixel of the 3x2 image, which the copy
    // is asked for below.
    pens.data[pens.row_bytes + 2] = 9;
  }
  EXPECT_TRUE(img_is_palette(image));
  qvImage copy{};
  ASSERT_EQ(img_copy(image, &copy), 0);
  EXPECT_TRUE(copy.owns_palette);
  // Both records say they own their palette, so they need separate blocks or the two img_free
  // calls would release one block twice.
  EXPECT_NE(copy.palette, image.palette);
  EXPECT_EQ(copy.palette[200], 0xFF0000C8u);
  EXPECT_TRUE(copy.has_transparent_pen);
  EXPECT_EQ(copy.transparent_pen, 7);
  {
    qvScopedPlane pens(copy.pixels, false);
    EXPECT_EQ(plane_at(pens, 2, 1), 9);
  }
  qvImage moved{};
  // The move hands the planes and the palette to `moved` and empties `copy`, which is why only
  // `moved` and `image` are freed.
  img_move(&moved, &copy);
  EXPECT_TRUE(img_is_empty(copy));
  EXPECT_EQ(moved.palette[1], 0xFF000001u);
  img_free(&moved);
  img_free(&image);
}

TEST_F(Images, ScaleMakesEveryPlaneAndKeepsTheImagesOwnDetails) {
  // Doubling by nearest pixel: new (x, y) shows source (x / 2, y / 2) in the
  // colours, the mask and the alpha channel alike.
  qvImage image = make_rgb();
  qvImage big{};
  ASSERT_EQ(img_scale(image, 0, 0, 4, 3, 8, 6, false, nullptr, &big), 0);
  EXPECT_EQ(big.width, 8);
  EXPECT_EQ(big.height, 6);
  EXPECT_EQ(big.depth, 32);
  {
    qvImageLock lock(big, false);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock.mask);
    ASSERT_TRUE(lock.alpha);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(static_cast<const uint32_t *>(lock.colour.lock.pixels)[y * lock.colour.lock.pitch + x],
                  0xFF000000u | (y / 2) << 8 | (x / 2));
        EXPECT_EQ(plane_at(lock.alpha, x, y), (x / 2) * 10 + y / 2);
        // Source column 0 is the clear one; doubled, it covers columns 0 and 1, so the mask is set
        // from x = 2.
        EXPECT_EQ(mask_at(lock.mask, x, y), x >= 2) << x << "," << y;
      }
  }
  img_free(&big);

  // A palette image keeps its pens unblended even when smoothing is asked
  // for, its transparent pen, and gets a palette of its own.
  qvImage pens = make_palette();
  qvImage scaled{};
  // The source rectangle is the 2x2 piece at (1, 0), holding pens 2, 3 over 5, 6. A blend would
  // name unrelated colours: the mean of pens 2 and 6 is 4, the transparent pen.
  ASSERT_EQ(img_scale(pens, 1, 0, 2, 2, 4, 4, true, nullptr, &scaled), 0);
  EXPECT_TRUE(img_is_palette(scaled));
  EXPECT_TRUE(scaled.has_transparent_pen);
  EXPECT_EQ(scaled.transparent_pen, 4);
  ASSERT_NE(scaled.palette, nullptr);
  EXPECT_TRUE(scaled.owns_palette);
  EXPECT_NE(scaled.palette, pens.palette);
  EXPECT_EQ(scaled.palette[5], 0xFF050505u);
  {
    qvScopedPlane out(scaled.pixels, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(plane_at(out, 0, 0), 2);
    // New (3, 3) halves to (1, 1) within the rectangle, which is source (2, 1), pen 1 * 3 + 2 + 1
    // = 6. Its alpha below is 100 + 6.
    EXPECT_EQ(plane_at(out, 3, 3), 6);
    EXPECT_EQ(plane_at(out, 1, 2), 5);
    qvScopedPlane alpha(scaled.alpha, false);  // scaled beside the pens
    ASSERT_TRUE(alpha);
    EXPECT_EQ(plane_at(alpha, 3, 3), 106);
  }
  img_free(&scaled);

  // A shape alone (mask and alpha channel, no colours) is scaled and handed
  // over, not dropped as an empty image.
  qvImage shape = img_of_planes(nullptr, nullptr, image.mask, image.alpha);
  ASSERT_EQ(img_scale(shape, 0, 0, 4, 3, 8, 6, false, nullptr, &scaled), 0);
  ASSERT_NE(scaled.mask, nullptr);
  ASSERT_NE(scaled.alpha, nullptr);
  EXPECT_EQ(scaled.width, 8);
  {
    qvScopedPlane mask(scaled.mask, false), alpha(scaled.alpha, false);
    ASSERT_TRUE(mask);
    ASSERT_TRUE(alpha);
    // New (5, 1) is source (2, 0), which is set, while (1, 1) is source (0, 0) in the clear
    // column. The alpha at (7, 5) comes from (3, 2), so 32.
    EXPECT_EQ(mask_at(mask, 5, 1), true);
    EXPECT_EQ(mask_at(mask, 1, 1), false);
    EXPECT_EQ(plane_at(alpha, 7, 5), 32);
  }
  img_free(&scaled);

  // No new size, no image.
  EXPECT_EQ(img_scale(pens, 0, 0, 3, 2, 0, 4, false, nullptr, &scaled), 0);
  EXPECT_TRUE(img_is_empty(scaled));
  EXPECT_EQ(scaled.palette, nullptr);
  img_free(&pens);
  img_free(&image);
}

TEST_F(Images, ScaleIntoWritesTheDestinationsColoursOnly) {
  qvImage image = make_rgb();
  qvImage target{};
  target.width = 2;
  target.height = 2;
  target.rgb = bmp_alloc_rgb(2, 2, 0, nullptr);
  // The alpha channel has no plane to go to in an RGB destination.
  EXPECT_EQ(img_scale_into(image, 0, 0, 4, 3, target, 2, 2, false, nullptr), ERR_LOCKBMAP);
  // This is a shallow copy: `plain` points at the same planes as `image`, and clearing its alpha
  // pointer leaves the plane with `image`, the one record that is freed.
  qvImage plain = image;
  plain.alpha = nullptr;
  // The 2x2 piece at (2, 1) keeps its size, so target (0, 0) is source (2, 1) and target (1, 1) is
  // source (3, 2).
  ASSERT_EQ(img_scale_into(plain, 2, 1, 2, 2, target, 2, 2, false, nullptr), 0);
  EXPECT_EQ(rgb_at(target, 0, 0), 0xFF000102u);
  EXPECT_EQ(rgb_at(target, 1, 1), 0xFF000203u);
  // The source does have a mask; unlike the alpha channel it neither makes the call fail nor
  // appears in the destination.
  EXPECT_EQ(target.mask, nullptr);
  img_free(&target);
  img_free(&image);
}

TEST_F(Images, TransformTurnsEveryPlaneAndGivesTheNewSize) {
  gfx_init_rotation_presets();
  qvImage pens = make_palette();
  qvTransform quarter;
  gfx_make_transform(&quarter, 0, 0, 0, 1.0, 1.0, 90, 0);
  qvImage turned{};
  ASSERT_EQ(img_transform(pens, 0, 0, 3, 2, quarter, false, 0, nullptr, &turned), 0);
  EXPECT_EQ(turned.width, 2);
  EXPECT_EQ(turned.height, 3);
  EXPECT_TRUE(turned.has_transparent_pen);
  ASSERT_NE(turned.palette, nullptr);
  EXPECT_EQ(turned.palette[255], 0xFFFFFFFFu);
  {
    // The quarter turn puts the source's top-right at the top-left.
    qvScopedPlane out(turned.pixels, false);
    ASSERT_TRUE(out);
    // New (x, y) shows source (2 - y, x): (0, 0) takes (2, 0) with pen 3, and (1, 2) takes (0, 1)
    // with pen 4.
    EXPECT_EQ(plane_at(out, 0, 0), 3);
    EXPECT_EQ(plane_at(out, 1, 2), 4);
    qvScopedPlane alpha(turned.alpha, false);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(plane_at(alpha, 0, 0), 103);
  }
  img_free(&turned);

  qvImage image = make_rgb();
  qvTransform half;
  gfx_make_transform(&half, 0, 0, 0, 1.0, 1.0, 180, 0);
  ASSERT_EQ(img_transform(image, 0, 0, 4, 3, half, false, 0, nullptr, &turned), 0);
  EXPECT_EQ(turned.width, 4);
  EXPECT_EQ(turned.height, 3);
  // A half turn shows source (3 - x, 2 - y), so the first pixel is the source's last, (3, 2), with
  // alpha 32.
  EXPECT_EQ(rgb_at(turned, 0, 0), 0xFF000203u);
  {
    qvImageLock lock(turned, false);
    ASSERT_TRUE(lock.mask);
    ASSERT_TRUE(lock.alpha);
    EXPECT_EQ(plane_at(lock.alpha, 0, 0), 32);
    EXPECT_FALSE(mask_at(lock.mask, 3, 0));  // the source's clear first column
    EXPECT_TRUE(mask_at(lock.mask, 0, 0));
  }
  img_free(&turned);
  img_free(&image);
  img_free(&pens);
}

TEST_F(Images, FlipMirrorsPensAndAlphaTogether) {
  // Pens and an alpha channel in one image: both planes must turn, or the
  // alpha would no longer sit under its pixels.
  qvImage pens = make_palette();
  ASSERT_EQ(img_flip(&pens, true), 0);
  {
    qvScopedPlane p(pens.pixels, false), a(pens.alpha, false);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        // Mirrored left to right, column x shows column 2 - x: row 0 reads 3, 2, 1.
        EXPECT_EQ(plane_at(p, x, y), y * 3 + (2 - x) + 1);
        // make_palette sets alpha to 100 + pen, so this holds only if both planes were mirrored
        // the same way.
        EXPECT_EQ(plane_at(a, x, y), 100 + plane_at(p, x, y));
      }
  }
  img_free(&pens);

  qvImage image = make_rgb();
  ASSERT_EQ(img_flip(&image, false), 0);
  // Upside down, (1, 0) shows (1, 2): colour 0x0201 and alpha 12. The mask columns stay where they
  // were, as each row has the same bits.
  EXPECT_EQ(rgb_at(image, 1, 0), 0xFF000201u);
  {
    qvImageLock lock(image, false);
    EXPECT_EQ(plane_at(lock.alpha, 1, 0), 12);
    EXPECT_FALSE(mask_at(lock.mask, 0, 0));
    EXPECT_TRUE(mask_at(lock.mask, 1, 0));
  }
  img_free(&image);
}

TEST_F(Images, ReadBackGivesArgbOfRgbAndPaletteImages) {
  qvImage image = make_rgb();
  qvImage pens = make_palette();
  uint32_t *values = nullptr;
  // Starting at -1 makes the later check for 0 prove that the call wrote the flags.
  int32_t flags = -1;
  ASSERT_EQ(img_read_argb(image, 1, 1, 3, 2, &flags, &values), 0);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(values[0], 0xFF000101u);
  // The values are packed without row padding, three to a row here, so index 5 is row 1, column 2,
  // source (3, 2).
  EXPECT_EQ(values[5], 0xFF000203u);
  // The caller owns the returned array and releases it with os_free.
  os_free(values);
  ASSERT_EQ(img_read_argb(pens, 1, 0, 2, 2, &flags, &values), 0);
  EXPECT_EQ(values[0], 0xFF020202u);
  EXPECT_EQ(values[3], 0xFF060606u);
  os_free(values);
  // Ownership is dropped before the palette is freed by hand, so the img_free at the end doesn't
  // release it again.
  pens.owns_palette = false;
  os_free(pens.palette);
  pens.palette = nullptr;
  ASSERT_EQ(img_read_argb(pens, 0, 0, 1, 1, nullptr, &values), 0);
  // With no palette to look a pen up in, the value is 0, not even opaque, and the call still
  // succeeds. The flags pointer may be null.
  EXPECT_EQ(values[0], 0u);
  os_free(values);

  struct Case {
    int x, y, width, height;
  };
  // In order: a negative start, a width of 5 in a 4-pixel row, a piece that starts inside but ends
  // at 3 + 2 = 5, and a width of 0.
  for (Case c : {Case{-1, 0, 1, 1}, Case{0, 0, 5, 1}, Case{3, 2, 2, 1}, Case{0, 0, 0, 1}}) {
    EXPECT_EQ(img_read_argb(image, c.x, c.y, c.width, c.height, nullptr, &values), ERR_BITMAP) << c.x << "," << c.width;
    // A failed read must reset the pointer, which otherwise still holds the array freed above or
    // the caller's old value.
    EXPECT_EQ(values, nullptr);
  }
  qvImage empty{};
  EXPECT_EQ(img_read_argb(empty, 0, 0, 1, 1, nullptr, &values), ERR_BITMAP);
  img_free(&pens);
  img_free(&image);
}

}  // namespace
