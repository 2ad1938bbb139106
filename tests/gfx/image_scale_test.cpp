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

uint8_t *plane_data(qvBitmap *bitmap) { return static_cast<qvPlane *>(bitmap->handle)->data; }
int plane_row(qvBitmap *bitmap) { return static_cast<qvPlane *>(bitmap->handle)->row_bytes; }

qvBitmap *rgb_with(int width, int height, uint32_t (*colour)(int x, int y)) {
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp_fill_rect(bitmap, x, y, 1, 1, colour(x, y));
  return bitmap;
}

TEST_F(ImageScale, ScalesEveryPartAndLeavesNothingForAnEmptySize) {
  qvBitmap *rgb = rgb_with(4, 3, [](int x, int y) { return uint32_t(y << 16 | x); });
  qvBitmap *pens = bmp_alloc_palette(4, 3, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) plane_data(pens)[y * plane_row(pens) + x] = uint8_t(y * 10 + x);
  qvBitmap *out = reinterpret_cast<qvBitmap *>(1), *out_pens = out;
  EXPECT_EQ(gfx_scale_image(rgb, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 4, 3, 0, 5, false, nullptr, &out,
                            nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(out, reinterpret_cast<qvBitmap *>(1));

  // 3 rows to 2 take rows 0 and 1; palette pixels asked for smooth are
  // scaled nearest.
  ASSERT_EQ(gfx_scale_image(rgb, nullptr, nullptr, pens, 0, 0, nullptr, nullptr, 4, 3, 2, 2, true, nullptr, &out,
                            nullptr, nullptr, &out_pens),
            0);
  EXPECT_EQ(bmp_read_pixel(out, 1, 1, false), 0x010002u);
  EXPECT_EQ(plane_data(out_pens)[plane_row(out_pens) + 1], 12);
  bmp_free_rgb(out);
  bmp_free_palette(out_pens);

  // A rectangle from (1, 1), scaled up 2 rows to 3: rows 0, 0, 1 of it.
  ASSERT_EQ(gfx_scale_image(rgb, nullptr, nullptr, nullptr, 1, 1, nullptr, nullptr, 2, 2, 2, 3, false, nullptr, &out,
                            nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(bmp_read_pixel(out, 0, 0, false), 0x010001u);
  EXPECT_EQ(bmp_read_pixel(out, 1, 1, false), 0x010002u);
  EXPECT_EQ(bmp_read_pixel(out, 1, 2, false), 0x020002u);
  bmp_free_rgb(out);
  bmp_free_rgb(rgb);
  bmp_free_palette(pens);
}

TEST_F(ImageScale, MasksAreScaledFromTheRectanglesBit) {
  qvBitmap *rgb = bmp_alloc_rgb(16, 2, 0, nullptr);
  qvBitmap *mask = bmp_alloc_mask(rgb, 16, 2, 1, nullptr, 0);
  plane_data(mask)[plane_row(mask)] = 0x05;  // row 1: bits 5 and 7
  plane_data(mask)[plane_row(mask) + 1] = 0x80;
  qvBitmap *out = nullptr, *out_mask = nullptr;
  ASSERT_EQ(gfx_scale_image(rgb, mask, nullptr, nullptr, 5, 1, nullptr, nullptr, 4, 1, 4, 1, false, nullptr, &out,
                            &out_mask, nullptr, nullptr),
            0);
  EXPECT_EQ(plane_data(out_mask)[0] & 0xF0, 0xB0);
  bmp_free_rgb(out);
  bmp_free_mask(out_mask);
  // Into a given destination an alpha channel has no target plane.
  qvBitmap *alpha = bmp_alloc_alpha(16, 2, 1, nullptr, 0);
  qvBitmap *target = bmp_alloc_rgb(8, 8, 0, nullptr);
  EXPECT_EQ(gfx_scale_image(rgb, nullptr, alpha, nullptr, 0, 0, target, nullptr, 16, 2, 8, 8, false, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
            ERR_LOCKBMAP);
  bmp_free_set(&rgb, &mask, &alpha, nullptr, nullptr);
  bmp_free_rgb(target);
  gfx_free_scale_tables();
}

TEST_F(ImageScale, TablesOnlyGrow) {
  EXPECT_EQ(gfx_scale_tables_reserve(10, 5), 0);
  EXPECT_EQ(gfx_scale_tables_reserve(3, 3), 0);
  EXPECT_EQ(gfx_scale_tables_reserve(100, 200), 0);
  gfx_free_scale_tables();
  gfx_free_scale_tables();
}

TEST_F(ImageScale, PlainArraysScaleIntoNewOrGivenArrays) {
  const uint16_t src[] = {1, 2, 3, 4, 5, 6};  // 3 x 2, RGB565
  auto *out =
      static_cast<uint16_t *>(gfx_scale_pixels(src, 1, 0, 2, 2, nullptr, 0, 0, 4, 1, 3, 0, PIXFMT_RGB565, false));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{2, 2, 3, 3}));
  os_free(out);
  const uint8_t plane[] = {10, 20, 30, 40};
  uint8_t given[6] = {};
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
  qvBitmap *out = nullptr, *out_mask = nullptr;
  uint32_t *out_palette = nullptr;
  ASSERT_EQ(gfx_copy_image(rgb, mask, nullptr, nullptr, palette, 1, 1, 2, 1, false, false, nullptr, nullptr, &out,
                           &out_mask, nullptr, nullptr, &out_palette),
            0);
  EXPECT_EQ(out->width, 2);
  EXPECT_EQ(bmp_read_pixel(out, 1, 0, false), 0x102u);
  EXPECT_EQ(plane_data(out_mask)[0] & 0xC0, 0x80);
  EXPECT_EQ(std::memcmp(out_palette, palette, 1024), 0);
  os_free(out_palette);
  bmp_free_rgb(out);
  bmp_free_mask(out_mask);
  // A size of 0 is the first part's.
  ASSERT_EQ(gfx_copy_image(nullptr, mask, nullptr, nullptr, nullptr, 0, 0, 0, 0, false, false, nullptr, nullptr,
                           nullptr, &out_mask, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(out_mask->width, 3);
  EXPECT_EQ(out_mask->height, 2);
  bmp_free_mask(out_mask);
  bmp_free_set(&rgb, &mask, nullptr, nullptr, nullptr);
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
  video.handle = &video;
  video.width = video.height = 4;
  qvBitmap *out = nullptr;
  ASSERT_EQ(gfx_scale_image(&video, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 4, 4, 8, 2, true, nullptr, &out,
                            nullptr, nullptr, nullptr),
            0);
  const FakeCall *call = fake_adapter().last("AllocVideoBitMap");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args[0], 8);
  EXPECT_EQ(call->args[1], 2);
  bmp_free_rgb(out);
  fake_adapter().refuse_alloc = true;
  EXPECT_EQ(gfx_scale_image(&video, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 4, 4, 8, 2, true, nullptr, &out,
                            nullptr, nullptr, nullptr),
            ERR_BITMAP);
}

}  // namespace
