// Copying, scaling and reading back image sets through their bitmaps.
#include "gfx/image/image_scale.h"

#include "fake_adapter_fixture.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <cstring>
#include <vector>

namespace {

using ImageScale = FakeAdapterTest;

// Runs image sets through scaling, copying and reading back, then checks single pixels of the
// result. Source colours are computed from the coordinates, so a value read back tells which
// source pixel it came from. The sets are assembled from separate planes with img_of_planes;
// results come back in a set that the test releases with img_free before using it again. The last
// test swaps real bitmaps for a fake adapter and looks at the calls it recorded.
qvBitmap *rgb_with(int width, int height, uint32_t (*colour)(int x, int y)) {
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp_fill_rect(bitmap, x, y, 1, 1, colour(x, y));
  return bitmap;
}

TEST_F(ImageScale, ScalesEveryPartAndLeavesNothingForAnEmptySize) {
  qvBitmap *rgb = rgb_with(4, 3, [](int x, int y) { return uint32_t(y << 16 | x); });
  qvBitmap *pens = bmp_alloc_palette(4, 3, 1);
  // Rows are stepped by plane_row, since a row in memory may be longer than the four pixels of the
  // image.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) plane_data(pens)[y * plane_row(pens) + x] = uint8_t(y * 10 + x);
  qvImage out{};
  // One zero dimension is enough: the call succeeds and yields an empty set, although the height
  // is 5.
  EXPECT_EQ(
      gfx_scale_image(img_of_planes(rgb, nullptr, nullptr, nullptr), 0, 0, nullptr, 4, 3, 0, 5, false, nullptr, &out),
      0);
  EXPECT_TRUE(img_is_empty(out));

  // 3 rows to 2 take rows 0 and 1; palette pixels asked for smooth are
  // scaled nearest.
  ASSERT_EQ(gfx_scale_image(img_of_planes(rgb, pens, nullptr, nullptr), 0, 0, nullptr, 4, 3, 2, 2, true, nullptr, &out),
            0);
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.mask, nullptr);
  // Nearest scaling takes column 1 * 4 / 2 = 2 and row 1 * 3 / 2 = 1, so the colour is 1 << 16 | 2
  // and the pen 1 * 10 + 2 = 12.
  EXPECT_EQ(bmp_read_pixel(out.rgb, 1, 1, false), 0x010002u);
  EXPECT_EQ(plane_data(out.pixels)[plane_row(out.pixels) + 1], 12);
  img_free(&out);

  // A rectangle from (1, 1), scaled up 2 rows to 3: rows 0, 0, 1 of it.
  ASSERT_EQ(
      gfx_scale_image(img_of_planes(rgb, nullptr, nullptr, nullptr), 1, 1, nullptr, 2, 2, 2, 3, false, nullptr, &out),
      0);
  EXPECT_EQ(out.pixels, nullptr);
  EXPECT_EQ(bmp_read_pixel(out.rgb, 0, 0, false), 0x010001u);
  // Output row 1 maps to 1 * 2 / 3 = 0 and row 2 to 2 * 2 / 3 = 1. Adding the rectangle's origin
  // gives source pixels (2, 1) and (2, 2).
  EXPECT_EQ(bmp_read_pixel(out.rgb, 1, 1, false), 0x010002u);
  EXPECT_EQ(bmp_read_pixel(out.rgb, 1, 2, false), 0x020002u);
  img_free(&out);
  bmp_free_rgb(rgb);
  bmp_free_palette(pens);
}

TEST_F(ImageScale, MasksAreScaledFromTheRectanglesBit) {
  qvBitmap *rgb = bmp_alloc_rgb(16, 2, 0, nullptr);
  qvBitmap *mask = bmp_alloc_mask(rgb, 16, 2, 1, nullptr, 0);
  // The highest bit is the leftmost column, so the bits set in this row are columns 5, 7 and 8,
  // the last one in the second byte.
  plane_data(mask)[plane_row(mask)] = 0x05;  // row 1: bits 5 and 7
  plane_data(mask)[plane_row(mask) + 1] = 0x80;
  qvImage out{};
  ASSERT_EQ(
      gfx_scale_image(img_of_planes(rgb, nullptr, mask, nullptr), 5, 1, nullptr, 4, 1, 4, 1, false, nullptr, &out), 0);
  // Columns 5 to 8 read 1, 0, 1, 1 across the byte boundary, which is 0xB in the top four bits.
  // The rest of the byte lies outside the four columns and is masked off.
  EXPECT_EQ(plane_data(out.mask)[0] & 0xF0, 0xB0);
  img_free(&out);
  // Into a given destination an alpha channel has no target plane.
  qvImage source = img_of_planes(rgb, nullptr, mask, bmp_alloc_alpha(16, 2, 1, nullptr, 0));
  const qvImage target = img_of_planes(bmp_alloc_rgb(8, 8, 0, nullptr), nullptr, nullptr, nullptr);
  // The mask is left out here so that the alpha channel is the only plane without a target.
  EXPECT_EQ(gfx_scale_image(img_of_planes(rgb, nullptr, nullptr, source.alpha), 0, 0, &target, 16, 2, 8, 8, false,
                            nullptr, nullptr),
            ERR_LOCKBMAP);
  // This set holds the rgb bitmap, the mask and the alpha channel, so the first two must not be
  // freed again.
  img_free(&source);
  bmp_free_rgb(target.rgb);
  gfx_free_scale_tables();
}

TEST_F(ImageScale, TablesOnlyGrow) {
  EXPECT_EQ(gfx_scale_tables_reserve(10, 5), 0);
  // Smaller than the first request in both sizes, and it must succeed as well.
  EXPECT_EQ(gfx_scale_tables_reserve(3, 3), 0);
  EXPECT_EQ(gfx_scale_tables_reserve(100, 200), 0);
  gfx_free_scale_tables();
  // Freeing again with no tables left must be harmless.
  gfx_free_scale_tables();
}

TEST_F(ImageScale, PlainArraysScaleIntoNewOrGivenArrays) {
  const uint16_t src[] = {1, 2, 3, 4, 5, 6};  // 3 x 2, RGB565
  auto *out =
      static_cast<uint16_t *>(gfx_scale_pixels(src, 1, 0, 2, 2, nullptr, 0, 0, 4, 1, 3, 0, PIXFMT_RGB565, false));
  ASSERT_NE(out, nullptr);
  // The source rectangle starts at column 1, so 2 and 3 are each doubled. Its two rows shrink to
  // one, which takes the upper.
  EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{2, 2, 3, 3}));
  os_free(out);
  const uint8_t plane[] = {10, 20, 30, 40};
  uint8_t given[6] = {};
  // The target pitch is 3, so the pixel at (1, 1) is index 4. Columns 0 and 2 are taken unblended
  // although smooth is asked for, and the given array itself is returned, so nothing is freed.
  EXPECT_EQ(gfx_scale_pixels(plane, 0, 0, 4, 1, given, 1, 1, 2, 1, 4, 3, PIXFMT_PLANE8, true), given);
  EXPECT_EQ(given[4], 10);
  EXPECT_EQ(given[5], 30);
}

TEST_F(ImageScale, CopiesAnImageSetWithItsPalette) {
  qvBitmap *rgb = rgb_with(3, 2, [](int x, int y) { return uint32_t(0x100 * y + x); });
  qvBitmap *mask = bmp_alloc_mask(rgb, 3, 2, 1, nullptr, 0);
  plane_data(mask)[plane_row(mask)] = 0x40;  // (1, 1)
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = uint32_t(i * 3);
  qvImage source = img_of_planes(rgb, nullptr, mask, nullptr);
  source.palette = palette;
  qvImage out{};
  ASSERT_EQ(gfx_copy_image(source, 1, 1, 2, 1, false, false, nullptr, nullptr, &out), 0);
  EXPECT_EQ(out.rgb->width, 2);
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 1);
  EXPECT_EQ(bmp_read_pixel(out.rgb, 1, 0, false), 0x102u);
  // The bit at (1, 1) moves to column 0 because the copied rectangle starts there.
  EXPECT_EQ(plane_data(out.mask)[0] & 0xC0, 0x80);
  // The copy must have its own 256 entries of four bytes, as it may outlive the source's palette.
  ASSERT_NE(out.palette, palette);
  EXPECT_TRUE(out.owns_palette);
  EXPECT_EQ(std::memcmp(out.palette, palette, 1024), 0);
  img_free(&out);
  // A size of 0 is the first plane's; no palette, none copied.
  ASSERT_EQ(
      gfx_copy_image(img_of_planes(nullptr, nullptr, mask, nullptr), 0, 0, 0, 0, false, false, nullptr, nullptr, &out),
      0);
  EXPECT_EQ(out.mask->width, 3);
  EXPECT_EQ(out.mask->height, 2);
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(out.palette, nullptr);
  EXPECT_FALSE(out.owns_palette);
  img_free(&out);
  // The palette is a local array, so it is detached before img_free sees the set.
  source.palette = nullptr;
  img_free(&source);
}

TEST_F(ImageScale, ReadsBackEveryThirtyTwoBitLayout) {
  struct Case {
    int format;
    uint32_t argb;
  };
  // The word whose bytes from the top are 11 22 33 44.
  const Case cases[] = {{PIXFMT_ARGB32, 0x11223344},
                        {PIXFMT_BGRA32, 0x44332211},
                        {PIXFMT_RGBA32, 0x44112233},
                        {PIXFMT_ABGR32, 0x11443322}};
  // For RGBA the bytes from the top are R 11, G 22, B 33 and A 44, so moving alpha to the front
  // gives 0x44112233.
  for (const Case &c : cases) {
    uint32_t word = 0x11223344;
    qvBitmap bitmap{};
    qvPixelBuffer buffer{};
    buffer.pixels = reinterpret_cast<uint8_t *>(&word);
    buffer.width = buffer.height = 1;
    buffer.bytes_per_row = buffer.bytes_per_pixel = 4;
    buffer.pixel_format = c.format;
    bitmap.handle = &buffer;
    bitmap.width = bitmap.height = 1;
    uint32_t *values = nullptr;
    // Starting at -1 shows that the call really writes the flags.
    int32_t flags = -1;
    ASSERT_EQ(bmp_read_argb_pixels(&bitmap, 0, 0, 1, 1, &flags, &values), 0);
    EXPECT_EQ(values[0], c.argb) << c.format;
    EXPECT_EQ(flags, 0);
    os_free(values);
  }
}

TEST_F(ImageScale, AdapterVideoBitmapsScaleOnTheAdapterOrFail) {
  install(QV_ADAPTER_VIDEO_BITMAPS, 0, 10, 0x1);
  qvBitmap video{};
  video.video = 1;
  // The handle is only the struct's own address with no pixels behind it, so scaling has to go
  // through the adapter.
  video.handle = &video;
  video.width = video.height = 4;
  qvImage out{};
  const qvImage source = img_of_planes(&video, nullptr, nullptr, nullptr);
  ASSERT_EQ(gfx_scale_image(source, 0, 0, nullptr, 4, 4, 8, 2, true, nullptr, &out), 0);
  const FakeCall *call = fake_adapter().last("AllocVideoBitMap");
  ASSERT_NE(call, nullptr);
  // The new bitmap is requested at the target size of 8 x 2, not the source's 4 x 4.
  EXPECT_EQ(call->args[0], 8);
  EXPECT_EQ(call->args[1], 2);
  img_free(&out);
  fake_adapter().refuse_alloc = true;
  // When the adapter refuses the allocation, the error comes back and the set stays empty, so
  // there is nothing to free.
  EXPECT_EQ(gfx_scale_image(source, 0, 0, nullptr, 4, 4, 8, 2, true, nullptr, &out), ERR_BITMAP);
  EXPECT_TRUE(img_is_empty(out));
}

}  // namespace
