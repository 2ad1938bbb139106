// Mixing at an opacity: the 32- and 16-bit mix kernels on raw buffers and
// gfx_blend_image on bitmaps with masks, pens and alpha channels.
#include "gfx/image/image_blend.h"

#include <gtest/gtest.h>

#include <vector>

#include "blend_images.h"

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

// One row of `width` pixels.
qvMixJob row_job(const void *src, void *dst, int width, int opacity, int format, int src_bytes) {
  qvMixJob job{};
  job.src = src;
  job.dst = dst;
  job.width = width;
  job.height = 1;
  // With a single row the pitches never reach a second one, so the row is simply taken as tightly
  // packed, whatever the pixel size.
  job.src_pitch = job.dst_pitch = width;
  job.opacity = opacity;
  job.format = format;
  job.src_bytes_per_pixel = src_bytes;
  // Pen 0 is a real pen, so the zeroed job would make it transparent; -1 can match no byte of a
  // pen plane.
  job.transparent_pen = -1;
  return job;
}

uint32_t mix32(uint32_t s, uint32_t d, int opacity) {
  // The kernel writes through the address of the by-value parameter d, so the mixed pixel comes
  // back without touching the caller's value.
  gfx_mix32(row_job(&s, &d, 1, opacity, PIXFMT_ARGB32, 4));
  return d;
}

TEST(MixKernels, ChannelsMoveByTheInverseOpacityWithAnArithmeticShift) {
  struct Case {
    uint32_t s, d;
    int opacity;
    uint32_t out;
  };
  // Each channel becomes s + ((255 - opacity) * (d - s) >> 8). For the third row red is 0 + (128 *
  // 255 >> 8) = 127 and blue is 255 + (128 * -255 >> 8) = 255 - 128 = 127; the shift rounds
  // negative products down, so a division that truncates would give 128 for blue.
  const Case cases[] = {
      {0x123456, 0xABCDEF, 255, 0x123456},  // copies the source
      {0x000000, 0xC8C8C8, 0, 0xC7C7C7},    // one step short: 0 + (255 * 200 >> 8)
      {0x0000FF, 0xFF0000, 127, 0x7F007F},  // the compositor's transparency 128
      {0x0000FF, 0x000000, 127, 0x00007F}, {0xFF000000, 0xFF000000, 100, 0x000000},  // the top byte is written 0
  };
  for (const Case &c : cases) EXPECT_EQ(mix32(c.s, c.d, c.opacity), c.out) << std::hex << c.s << " " << c.d;
}

TEST(MixKernels, PensUseThePaletteSkipTheTransparentPenAndHonourTheMask) {
  const uint8_t pens[4] = {0, 1, 2, 1};
  uint32_t palette[256] = {0xFF0000, 0x00FF00, 0x0000FF};  // the kernels read all 256 pens
  const uint8_t mask[1] = {0xD0};                          // pixels 0, 1 and 3
  std::vector<uint32_t> dst(4, 0x111111);
  qvMixJob job = row_job(pens, dst.data(), 4, 255, PIXFMT_ARGB32, 1);
  job.palette = palette;
  job.transparent_pen = 1;
  job.src_mask = mask;
  job.src_mask_row_bytes = 1;
  gfx_mix32(job);
  // Only pixel 0 is both visible in the mask and of an opaque pen. Pixels 1 and 3 are visible but
  // hold pen 1, and pixel 2 has an opaque pen under a clear mask bit, so each reason to skip is
  // tested on its own.
  EXPECT_EQ(dst, (std::vector<uint32_t>{0xFF0000, 0x111111, 0x111111, 0x111111}));
}

TEST(MixKernels, SixteenBitPixelsMixGreenInItsTopSixBits) {
  const uint16_t src = 0xFFFF;  // white
  uint16_t dst = 0;
  gfx_mix16(row_job(&src, &dst, 1, 128, PIXFMT_RGB565, 2));
  // R, B: 31 + (127 * -31 >> 8) = 15; G: 252 + (127 * -252 >> 8) = 126 -> 124.
  EXPECT_EQ(dst, static_cast<uint16_t>((15 << 11) | (124 << 3) | 15));
}

TEST(BlendImage, BitmapsMaskAndAlphaChannelBlendAtTheOpacity) {
  qvBitmap *dst = bmp_alloc_rgb(4, 1, 0, nullptr);
  qvBitmap *src = bmp_alloc_rgb(4, 1, 0, nullptr);
  bmp_fill_rect(dst, 0, 0, 4, 1, 0x000000);
  bmp_fill_rect(src, 0, 0, 4, 1, 0x0000FF);
  ASSERT_EQ(gfx_blend_image(blend_target(dst, nullptr, nullptr, 0),
                            blend_source(src, nullptr, nullptr, nullptr, nullptr), -1, 1, 0, 0, 0, 2, 1, 127, 0, 0, 0),
            0);
  // The blend is two pixels wide and starts at x = 1, so pixels 0 and 3 must stay black on either
  // side. Blue over black gives 255 + (128 * -255 >> 8) = 127.
  EXPECT_EQ(bmp_read_pixel(dst, 0, 0, false) & 0xFFFFFF, 0u);
  EXPECT_EQ(bmp_read_pixel(dst, 1, 0, false) & 0xFFFFFF, 0x00007Fu);
  EXPECT_EQ(bmp_read_pixel(dst, 3, 0, false) & 0xFFFFFF, 0u);
  // An alpha channel at 255 blended at opacity 255 lands fully.
  qvBitmap *alpha = bmp_alloc_alpha(4, 1, 0, nullptr, 0);
  bmp_fill_plane_rect(alpha, 0, 0, 4, 1, 255);
  ASSERT_EQ(gfx_blend_image(blend_target(dst, nullptr, nullptr, 0), blend_source(src, nullptr, alpha, nullptr, nullptr),
                            -1, 0, 0, 0, 0, 1, 1, 255, 0, 0, 0),
            0);
  // Pixel 0 was still black after the first blend, so full blue here can only come from the
  // second.
  EXPECT_EQ(bmp_read_pixel(dst, 0, 0, false) & 0xFFFFFF, 0x0000FFu);
  bmp_free_alpha(alpha);
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

}  // namespace
