// The one-pass masked nearest scale against the two steps it stands for:
// the scaler making the scaled picture and mask, then a copy of the scaled
// picture through the scaled mask over the picture under it. Every build of
// the kernel, windows of a scale (a clipped piece of the destination), mask
// bit offsets, pitches, drawing in place, and the image-level form.
#include "gfx/kernels/masked_scale.h"
#include "gfx/image/image_scale_over.h"
#include "gfx/kernels/scale_kernel.h"

#include "fake_adapter_fixture.h"
#include "gfx/image/image.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "support/rgb_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint32_t masked_scale_random(uint32_t *seed) { return *seed = *seed * 1664525u + 1013904223u; }

// A source of sw x sh pixels (rows of `pitch`) with a mask whose bit of
// column 0 is bit `mask_x` of its row, rows just long enough (no slack: a
// read past a row's end is a read past the mask's end on the last one).
struct MaskedSource {
  int sw, sh, pitch, mask_x, mask_row_bytes;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> mask;
  MaskedSource(int w, int h, int x_bits, uint32_t seed)
      : sw(w), sh(h), pitch(w + 3), mask_x(x_bits), mask_row_bytes((x_bits + w + 7) / 8) {
    pixels.resize(static_cast<size_t>(pitch) * sh);
    for (auto &p : pixels) p = masked_scale_random(&seed);
    mask.resize(static_cast<size_t>(mask_row_bytes) * sh);
    // Runs of set and clear bits with noise between them, as a picture's
    // shape has.
    for (size_t i = 0; i < mask.size(); ++i) {
      const uint32_t r = masked_scale_random(&seed) >> 24;
      mask[i] = i % 7 == 0 ? 0xFF : i % 5 == 0 ? 0 : static_cast<uint8_t>(r);
    }
  }
};

// The two steps on raw buffers: the scaler's picture and mask of dw x dh,
// then each pixel the scaled one where the scaled mask is set, else the
// pixel of `under` (dw x dh, packed).
std::vector<uint32_t> two_steps(const MaskedSource &s, int dw, int dh, const std::vector<uint32_t> &under) {
  std::vector<uint32_t> scaled(static_cast<size_t>(dw) * dh);
  const int row_bytes = (dw + 7) / 8;
  std::vector<uint8_t> scaled_mask(static_cast<size_t>(row_bytes) * dh);
  std::vector<int64_t> columns(dw + 1), rows(dh + 1);
  qvScaleJob job{};
  job.src = s.pixels.data();
  job.dst = scaled.data();
  job.src_mask = s.mask.data();
  job.dst_mask = scaled_mask.data();
  job.src_x = s.mask_x;
  job.src_width = s.sw, job.src_height = s.sh, job.dst_width = dw, job.dst_height = dh;
  job.src_pitch = s.pitch, job.dst_pitch = dw;
  job.src_mask_row_bytes = s.mask_row_bytes, job.dst_mask_row_bytes = row_bytes;
  job.format = PIXFMT_ARGB32;
  job.bytes_per_pixel = 4;
  job.columns = columns.data(), job.rows = rows.data();
  gfx_scale_kernel(job);
  std::vector<uint32_t> out(under);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      if (gfx_mask_bit(scaled_mask.data() + static_cast<size_t>(y) * row_bytes, x))
        out[static_cast<size_t>(y) * dw + x] = scaled[static_cast<size_t>(y) * dw + x];
  return out;
}

struct Window {
  int x, y, w, h;  // a piece of the dw x dh destination
};

// The kernel's build `level` (-1 the plain loop) on the window of the dw x
// dh scale, into a destination and from an under picture of their own
// pitches (or in place over the under picture); the window read back
// packed. False when the processor has no such build.
bool kernel_window(const MaskedSource &s, int dw, int dh, const Window &win, const std::vector<uint32_t> &under,
                   bool in_place, int level, std::vector<uint32_t> *got) {
  std::vector<int32_t> columns(dw), rows(dh);
  gfx_nearest_columns(s.sw, dw, columns.data());
  gfx_nearest_rows(s.sh, dh, rows.data());
  const int under_pitch = dw + 2, dst_pitch = win.w + 5;
  std::vector<uint32_t> below(static_cast<size_t>(under_pitch) * dh, 0xDEADBEEFu);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      below[static_cast<size_t>(y) * under_pitch + x] = under[static_cast<size_t>(y) * dw + x];
  std::vector<uint32_t> dst(static_cast<size_t>(dst_pitch) * win.h, 0x5A5A5A5Au);
  qvMaskedScaleJob job{};
  job.src = s.pixels.data();
  job.src_pitch = s.pitch;
  job.src_width = s.sw;
  job.src_mask = s.mask.data();
  job.src_mask_row_bytes = s.mask_row_bytes;
  job.src_mask_x = s.mask_x;
  job.under = below.data() + static_cast<size_t>(win.y) * under_pitch + win.x;
  job.under_pitch = under_pitch;
  job.dst = in_place ? below.data() + static_cast<size_t>(win.y) * under_pitch + win.x : dst.data();
  job.dst_pitch = in_place ? under_pitch : dst_pitch;
  job.columns = columns.data() + win.x;
  job.rows = rows.data() + win.y;
  job.width = win.w;
  job.height = win.h;
  if (level < 0)
    gfx_masked_scale_plain(job);
  else if (!gfx_masked_scale_build(job, level))
    return false;
  got->clear();
  for (int y = 0; y < win.h; ++y)
    for (int x = 0; x < win.w; ++x)
      got->push_back(in_place ? below[static_cast<size_t>(win.y + y) * under_pitch + win.x + x]
                              : dst[static_cast<size_t>(y) * dst_pitch + x]);
  // Nothing outside the window is written.
  for (int y = 0; y < (in_place ? dh : win.h); ++y)
    for (int x = 0; x < (in_place ? under_pitch : dst_pitch); ++x) {
      const bool inside = in_place ? x >= win.x && x < win.x + win.w && y >= win.y && y < win.y + win.h : x < win.w;
      if (inside) continue;
      const uint32_t was = in_place ? (x < dw ? under[static_cast<size_t>(y) * dw + x] : 0xDEADBEEFu) : 0x5A5A5A5Au;
      const uint32_t now =
          in_place ? below[static_cast<size_t>(y) * under_pitch + x] : dst[static_cast<size_t>(y) * dst_pitch + x];
      if (now != was) {
        ADD_FAILURE() << "wrote outside the window at " << x << "," << y;
        return true;
      }
    }
  return true;
}

TEST(MaskedScale, EqualsScalingThenCopyingThroughTheScaledMask) {
  struct Case {
    int sw, sh, dw, dh, mask_x;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 0},         {1, 1, 7, 5, 3},         {37, 23, 10, 6, 0},       {37, 23, 37, 23, 5},
      {37, 23, 36, 22, 7},     {5, 3, 17, 9, 1},        {100, 1, 33, 1, 0},       {1, 100, 1, 33, 6},
      {320, 200, 160, 100, 0}, {320, 200, 201, 125, 4}, {333, 111, 334, 112, 13}, {640, 360, 341, 191, 0},
      {64, 64, 1, 1, 0},       {64, 64, 1, 64, 2},      {31, 47, 62, 94, 9},      {1000, 8, 40, 4, 3},
      {70, 9, 37, 9, 0},
  };
  uint32_t seed = 3;
  for (const Case &c : cases) {
    const MaskedSource s(c.sw, c.sh, c.mask_x, seed++);
    std::vector<uint32_t> under(static_cast<size_t>(c.dw) * c.dh);
    for (auto &p : under) p = masked_scale_random(&seed);
    const std::vector<uint32_t> want = two_steps(s, c.dw, c.dh, under);
    std::vector<Window> windows = {{0, 0, c.dw, c.dh}};
    if (c.dw > 6 && c.dh > 4) windows.push_back({3, 2, c.dw - 5, c.dh - 3});
    if (c.dw > 1) windows.push_back({c.dw - 1, 0, 1, c.dh});
    for (const Window &win : windows)
      for (bool in_place : {false, true})
        for (int level = -1; level <= 2; ++level) {
          SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " bit " << c.mask_x
                                          << " window " << win.x << "," << win.y << " " << win.w << "x" << win.h
                                          << (in_place ? " in place" : "") << " level " << level);
          std::vector<uint32_t> got;
          if (!kernel_window(s, c.dw, c.dh, win, under, in_place, level, &got)) continue;
          std::vector<uint32_t> expected;
          for (int y = 0; y < win.h; ++y)
            for (int x = 0; x < win.w; ++x) expected.push_back(want[static_cast<size_t>(win.y + y) * c.dw + win.x + x]);
          ASSERT_EQ(got, expected);
        }
  }
}

TEST(MaskedScale, TablesAreTheScalersOwn) {
  // The cases the scaler's own test knows: halving takes columns 0 and 2;
  // 3 rows to 2 take rows 0 and 1, 2 rows to 3 rows 0, 0 and 1.
  std::vector<int32_t> t(5);
  gfx_nearest_columns(4, 2, t.data());
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 2);
  gfx_nearest_columns(3, 5, t.data());
  EXPECT_EQ(t, (std::vector<int32_t>{0, 0, 1, 1, 2}));
  gfx_nearest_rows(3, 2, t.data());
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 1);
  gfx_nearest_rows(2, 3, t.data());
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[2], 1);
  // A small ratio summed over a very tall destination stays inside.
  std::vector<int32_t> tall(50000);
  gfx_nearest_rows(3, 50000, tall.data());
  EXPECT_EQ(tall.back(), 2);
}

// ---- the image-level form

using ImageScaleOver = FakeAdapterTest;

qvImage masked_scale_noise(int w, int h, uint32_t seed) {
  return qv_test_rgb_image(w, h, [&seed](int32_t, int32_t) { return masked_scale_random(&seed) & 0xFFFFFF; });
}

void masked_scale_add_disc(qvImage *image) {
  const int w = image->width, h = image->height;
  image->mask = bmp_alloc_mask(image->rgb, w, h, 1, nullptr, 0);
  qvScopedPlane m(image->mask, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((2 * x - w) * (2 * x - w) + (2 * y - h) * (2 * y - h) <= (w * w + h * h) / 4 || w * h == 1)
        m.data[y * m.row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

std::vector<uint32_t> masked_scale_pixels(const qvImage &image, int w, int h) {
  std::vector<uint32_t> out;
  qvScopedLock lock(image.rgb, BMP_LOCK_READ);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.push_back(static_cast<const uint32_t *>(lock.lock.pixels)[static_cast<size_t>(y) * lock.lock.pitch + x]);
  return out;
}

TEST_F(ImageScaleOver, EqualsImgScaleThenTheMaskedCopy) {
  struct Case {
    int w, h, nw, nh, ux, uy;
  };
  const Case cases[] = {
      {320, 200, 10, 6, 155, 97}, {320, 200, 160, 100, 80, 50}, {320, 200, 320, 200, 0, 0}, {37, 23, 19, 11, 9, 6},
      {37, 23, 36, 22, 1, 1},     {1, 1, 1, 1, 0, 0},           {9, 1, 3, 1, 6, 0},         {1, 9, 1, 4, 0, 5}};
  uint32_t seed = 21;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.nw << "x" << c.nh << " at " << c.ux << ","
                                    << c.uy);
    qvImage image = masked_scale_noise(c.w, c.h, seed++), under = masked_scale_noise(c.w, c.h, seed++);
    masked_scale_add_disc(&image);
    ASSERT_TRUE(img_scale_over_fits(image, under));
    qvImage to = masked_scale_noise(c.nw, c.nh, seed++);
    ASSERT_EQ(img_scale_over(image, under, c.ux, c.uy, to, c.nw, c.nh), 0);
    // The two steps: img_scale, then the scaled copy through its mask.
    qvImage scaled{};
    ASSERT_EQ(img_scale(image, 0, 0, c.w, c.h, c.nw, c.nh, false, nullptr, &scaled), 0);
    const std::vector<uint32_t> copy = masked_scale_pixels(scaled, c.nw, c.nh);
    const std::vector<uint32_t> below = masked_scale_pixels(under, c.w, c.h);
    std::vector<uint32_t> want;
    qvScopedPlane m(scaled.mask, false);
    for (int y = 0; y < c.nh; ++y)
      for (int x = 0; x < c.nw; ++x)
        want.push_back(gfx_mask_bit(m.data + y * m.row_bytes, x)
                           ? copy[static_cast<size_t>(y) * c.nw + x]
                           : below[static_cast<size_t>(c.uy + y) * c.w + c.ux + x]);
    EXPECT_EQ(masked_scale_pixels(to, c.nw, c.nh), want);
    // In place over the picture under it (its corner), the same pixels.
    if (c.ux == 0 && c.uy == 0) {
      ASSERT_EQ(img_scale_over(image, under, 0, 0, under, c.nw, c.nh), 0);
      EXPECT_EQ(masked_scale_pixels(under, c.nw, c.nh), want);
    }
    img_free(&scaled);
    img_free(&image);
    img_free(&under);
    img_free(&to);
  }
}

TEST_F(ImageScaleOver, TakesOnlyAMaskOverRgbAndARectangleInside) {
  qvImage image = masked_scale_noise(8, 6, 1), under = masked_scale_noise(8, 6, 2), to = masked_scale_noise(8, 6, 3);
  EXPECT_FALSE(img_scale_over_fits(image, under));  // no mask: nothing to lay over
  masked_scale_add_disc(&image);
  EXPECT_TRUE(img_scale_over_fits(image, under));
  const std::vector<uint32_t> before = masked_scale_pixels(to, 8, 6);
  // A rectangle reaching out of the picture under it writes nothing.
  EXPECT_EQ(img_scale_over(image, under, -1, 0, to, 4, 3), ERR_LOCKBMAP);
  EXPECT_EQ(img_scale_over(image, under, 5, 0, to, 4, 3), ERR_LOCKBMAP);
  EXPECT_EQ(img_scale_over(image, under, 0, 4, to, 4, 3), ERR_LOCKBMAP);
  EXPECT_EQ(img_scale_over(image, under, 0, 0, to, 9, 3), ERR_LOCKBMAP);  // wider than `to`
  EXPECT_EQ(img_scale_over(image, under, 0, 0, to, 0, 3), 0);             // nothing to write
  qvImage alpha = image;
  alpha.alpha = bmp_alloc_alpha(8, 6, 1, nullptr, 0);
  EXPECT_FALSE(img_scale_over_fits(alpha, under));
  EXPECT_EQ(img_scale_over(alpha, under, 0, 0, to, 4, 3), ERR_LOCKBMAP);
  bmp_free_alpha(alpha.alpha);
  qvImage pen = image;
  img_set_pen(&pen, 0);
  EXPECT_FALSE(img_scale_over_fits(pen, under));
  qvImage pens{};
  pens.pixels = bmp_alloc_palette(8, 6, 1);
  pens.width = 8;
  pens.height = 6;
  EXPECT_FALSE(img_scale_over_fits(image, pens));
  img_free(&pens);
  EXPECT_EQ(masked_scale_pixels(to, 8, 6), before);
  img_free(&image);
  img_free(&under);
  img_free(&to);
}

}  // namespace
