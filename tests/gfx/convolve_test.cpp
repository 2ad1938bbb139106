// The convolution and oil-paint kernels, the padded copies and kernel
// widths they share, and their drivers on bitmaps and planes.
#include "gfx/filters/convolve.h"

#include "gfx/filters/convolve_filters.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

uint32_t grey(int v) { return gfx_argb_pack({v, v, v}); }

// Runs one kernel in place over the 32-bit pixels. The width comes from the number of pixels, so
// px has to hold whole rows: 21 pixels at height 3 are 7 wide. Rows are packed, so the pitch
// equals the width, and no plane goes along. The kernel's result is dropped; callers look only at
// the pixels.
void convolve_row(std::vector<uint32_t> &px, int height, int kind, double radius, double sigma) {
  int width = static_cast<int>(px.size()) / height;
  qvConvolveJob job{px.data(), width, height, width, PIXFMT_ARGB32, 4, nullptr, 0, radius, sigma, kind};
  gfx_convolve_kernel(job);
}

// A positive radius alone sets the width, 2 x ceil(radius) + 1: 0.7 gives 3 whatever the sigma,
// 2.2 gives 7. At radius 0 the width follows sigma, from 3 at 0.5 up to 15 at 3. Both width
// functions have to agree on every pair.
TEST(KernelWidths, RadiusAndSigmaRules) {
  struct {
    double radius, sigma;
    int width;
  } cases[] = {{0.7, 0.5, 3}, {0.7, 3, 3}, {1, 1, 3}, {2.2, 1, 7}, {0, 0.5, 3}, {0, 1, 7}, {0, 2, 11}, {0, 3, 15}};
  for (auto c : cases) {
    EXPECT_EQ(gfx_kernel_width_1d(c.radius, c.sigma), c.width) << c.radius << " " << c.sigma;
    EXPECT_EQ(gfx_kernel_width_2d(c.radius, c.sigma), c.width) << c.radius << " " << c.sigma;
  }
  EXPECT_EQ(gfx_kernel_width_1d(0, 0), 1);
  EXPECT_EQ(gfx_kernel_width_2d(0, 0) % 2, 1);  // ends rather than searching forever
  // Twice this radius fits no int, so only an odd width is asked for, not a particular one.
  EXPECT_EQ(gfx_kernel_width_1d(1e300, 1) % 2, 1);
}

// A kernel of 3 adds 3 columns and 3 rows: 3 / 2 = 1 goes to the left and top, the remaining 2 to
// the right and bottom, so 3 x 2 becomes 6 x 5.
TEST(PadCopy, RepeatsEdgesWithTheOddHalfAtTheBottomRight) {
  const uint32_t src[2][3] = {{1, 2, 3}, {4, 5, 6}};
  int row_length = 0;
  uint32_t *copy = gfx_pad_copy32(&src[0][0], 3, 2, 3, 3, nullptr, &row_length);
  ASSERT_NE(copy, nullptr);
  // The row length may exceed the padded width: 6 columns take 8 here, and 5 take 8 further down.
  // Anything that walks a copy has to step by row_length.
  EXPECT_EQ(row_length, 8);
  const uint32_t expect[5][6] = {
      {1, 1, 2, 3, 3, 3}, {1, 1, 2, 3, 3, 3}, {4, 4, 5, 6, 6, 6}, {4, 4, 5, 6, 6, 6}, {4, 4, 5, 6, 6, 6}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(copy[r * row_length + c], expect[r][c]) << r << "," << c;
  free(copy);
  // 16- and 8-bit copies share the rule and fill a given buffer.
  const uint8_t bytes[2] = {7, 9};
  // Two columns and one row, each grown by 2, need 4 x 3 bytes.
  uint8_t buffer[4 * 3];
  EXPECT_EQ(gfx_pad_copy8(bytes, 2, 1, 2, 2, buffer, &row_length), buffer);
  EXPECT_EQ(row_length, 4);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{7, 7, 9, 9}));
  const uint16_t shorts[1] = {5};
  uint16_t *s = gfx_pad_copy16(shorts, 1, 1, 1, 4, nullptr, &row_length);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(row_length, 8);
  // Cell (4, 4) is the last of the 5 x 5 copy, so the single source pixel has to reach the far
  // corner.
  EXPECT_EQ(s[4 * row_length + 4], 5);
  free(s);
}

// White stands in column 3 of 7. A kernel of 3 reaches one column to each side, so columns 2 and 4
// take equal shares and columns 1 and 5 stay black.
TEST(Convolution, BlurOfRadiusOneSpreadsOverThreeTaps) {
  // Three equal rows, so that the pass down changes nothing.
  std::vector<uint32_t> px(7 * 3, 0);
  for (int y = 0; y < 3; ++y) px[y * 7 + 3] = grey(255);
  convolve_row(px, 3, CONVOLVE_BLUR, 1, 1);
  EXPECT_EQ(px[7 + 1], 0u);
  EXPECT_EQ(px[7 + 5], 0u);
  EXPECT_NE(px[7 + 2], 0u);
  EXPECT_EQ(px[7 + 2], px[7 + 4]);
  EXPECT_GT(px[7 + 3], px[7 + 2]);
  // The middle row matches the top one only because edge rows are repeated; reading black above
  // the picture would darken the top row.
  EXPECT_EQ(px[7 + 3], px[3]);
}

// Blur has to give a flat picture back, while edge detection answers to differences and finds
// none. Radius 2 means a kernel of 5, which fits into 8 x 6, so neither kind is skipped for size.
TEST(Convolution, UniformImages) {
  struct {
    int kind;
    int expect;
  } cases[] = {{CONVOLVE_BLUR, 90}, {CONVOLVE_EDGE, 0}};
  for (auto c : cases) {
    std::vector<uint32_t> px(8 * 6, grey(90));
    convolve_row(px, 6, c.kind, 2, 1.5);
    for (uint32_t p : px) {
      qvRgb8 ch = gfx_argb_split(p);
      // The weights add up to 1 only within rounding, so a sum just below 90 is cut to 89.
      EXPECT_NEAR(ch.r, c.expect, 1) << c.kind;
      EXPECT_EQ(ch.r, ch.g);
      EXPECT_EQ(ch.g, ch.b);
    }
  }
}

TEST(Convolution, SharpenAndEmbossSkipImagesSmallerThanTheKernel) {
  for (int kind : {CONVOLVE_SHARPEN, CONVOLVE_EMBOSS}) {
    std::vector<uint32_t> px = {grey(10), grey(200), grey(30), grey(250)};
    std::vector<uint32_t> before = px;
    convolve_row(px, 2, kind, 1, 1);  // 3 x 3 kernel on 2 x 2
    EXPECT_EQ(px, before) << kind;
    // The same kernel does work on an image of its size.
    std::vector<uint32_t> big(9, grey(10));
    // The lone bright centre gives the kernel something to change, which shows that a picture
    // exactly as large as the kernel is still worked on.
    big[4] = grey(200);
    convolve_row(big, 3, kind, 1, 1);
    EXPECT_NE(big[4], grey(200)) << kind;
  }
}

TEST(Convolution, BorderColumnsAreRepeated) {
  // Five columns blurred by five taps read the padded row 0 0 0 0 0 255 255
  // 255 255, as the middle columns of a wider image with the edges drawn
  // out do.
  std::vector<uint32_t> narrow, wide;
  for (int y = 0; y < 5; ++y) {
    for (int v : {0, 0, 0, 255, 255}) narrow.push_back(grey(v));
    for (int v : {0, 0, 0, 0, 0, 255, 255, 255, 255}) wide.push_back(grey(v));
  }
  // Five equal rows are just enough for the five taps down, and that pass changes both pictures
  // alike, so comparing the first rows is enough.
  convolve_row(narrow, 5, CONVOLVE_BLUR, 2, 1);
  convolve_row(wide, 5, CONVOLVE_BLUR, 2, 1);
  // The wide picture carries the two repeated columns itself, so column x of the narrow one lies
  // at x + 2.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(narrow[x], wide[x + 2]) << x;
  // Column 2 is black but its taps reach the white columns 3 and 4. This rules out that both
  // pictures were merely left alone.
  EXPECT_NE(narrow[2], grey(0));
}

// The blur of the kernel rules written out plainly: taps of three
// sub-samples each, normalised; edges repeated; across, cut to channel
// values, then down. Sums are added in tap order.
std::vector<uint32_t> blur_model(const std::vector<uint32_t> &px, int width, int height, double radius, double sigma) {
  // g spans three sub-samples for each tap. Radius 1 gives n = 3 and g = 4, so i runs from -4 to 4
  // and (g + i) / 3 sorts the nine samples into taps 0, 1 and 2. As n is odd, 2g + 1 is exactly 3n
  // and the index stays inside w.
  const int n = 2 * static_cast<int>(std::ceil(radius)) + 1, half = n / 2, g = 3 * n / 2;
  std::vector<double> w(n, 0.0);
  for (int i = -g; i <= g; ++i)
    w[(g + i) / 3] += std::exp(-i * i / (18 * sigma * sigma)) / (sigma * std::sqrt(2 * M_PI));
  double sum = 0;
  for (double v : w) sum += v;
  // Dividing by the sum makes the weights add up to 1, so flat areas keep their brightness.
  for (double &v : w) v /= sum;
  // Truncates instead of rounding, so 123.9 becomes 123, and holds the result within 0 to 255.
  auto cut = [](double v) { return v > 0 ? (v < 255 ? static_cast<int>(v) : 255) : 0; };
  auto pass = [&](const std::vector<uint32_t> &in, bool across) {
    std::vector<uint32_t> out(in.size());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double acc[3] = {0, 0, 0};
        for (int k = 0; k < n; ++k) {
          // Clamping repeats the edge pixel: at x = 0 with half = 2, taps 0 and 1 would read
          // columns -2 and -1 and get column 0.
          int u = across ? std::clamp(x - half + k, 0, width - 1) : x;
          int v = across ? y : std::clamp(y - half + k, 0, height - 1);
          qvRgb8 c = gfx_argb_split(in[v * width + u]);
          acc[0] += w[k] * c.r;
          acc[1] += w[k] * c.g;
          acc[2] += w[k] * c.b;
        }
        out[y * width + x] = gfx_argb_pack({cut(acc[0]), cut(acc[1]), cut(acc[2])});
      }
    }
    return out;
  };
  // The order matters, because values are cut to whole numbers between the passes; going down
  // first could end in other pixels.
  return pass(pass(px, true), false);
}

// Radii from within the picture to far beyond it, at the sigma BlurBrush
// takes by default: a kernel that fits gives the model's pixels, one wider
// or taller than the picture leaves it as it was, at once whatever the
// radius.
TEST(Convolution, BlurOfAnyRadiusFollowsTheModelOrLeavesThePicture) {
  const int width = 16, height = 12;
  std::vector<uint32_t> picture(width * height);
  uint32_t seed = 5;
  // The shift leaves 24 pseudo-random bits, so the top byte is zero. The fixed seed makes each run
  // see the same picture.
  for (auto &p : picture) p = (seed = seed * 1664525u + 1013904223u) >> 8;
  for (double radius : {0.5, 1.0, 2.5, 5.0, 5.5, 6.0, 7.5, 8.0, 20.0, 40.0, 1e6, 1e300}) {
    // The height is the shorter side and so decides: radius 5 needs 11 rows and fits, 5.5 needs 13
    // and does not. The sum stays in double because 1e300 would overflow an int, and blur_model,
    // which does cast to int, is called only when the kernel fits.
    const bool fits = 2 * std::ceil(radius) + 1 <= height;
    const std::vector<uint32_t> want = fits ? blur_model(picture, width, height, radius, radius / 3) : picture;
    for (bool tuned : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "radius " << radius << (tuned ? " tuned" : " plain"));
      std::vector<uint32_t> px = picture;
      std::vector<uint8_t> plane(width * height);
      for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(picture[i] >> 8);
      qvConvolveJob job{px.data(),    width, height, width,      PIXFMT_ARGB32, 4,
                        plane.data(), width, radius, radius / 3, CONVOLVE_BLUR};
      // A kernel too large for the picture counts as success as well, so 0 is expected for every
      // radius.
      EXPECT_EQ(tuned ? gfx_convolve_kernel(job) : gfx_convolve_kernel_plain(job), 0);
      EXPECT_EQ(px, want);
      // The plane takes the same passes as the green channel.
      for (size_t i = 0; i < plane.size(); ++i) ASSERT_EQ(plane[i], gfx_argb_split(want[i]).g) << i;
    }
  }
}

TEST(Convolution, PlaneAndSixteenBitPixelsTakeTheSamePasses) {
  std::vector<uint8_t> plane(5 * 4, 0);
  plane[2 * 5 + 2] = 255;
  std::vector<uint16_t> px(5 * 4, 0);
  px[2 * 5 + 2] = 0xFFFF;
  qvConvolveJob job{px.data(), 5, 4, 5, PIXFMT_RGB565, 2, plane.data(), 5, 1, 1, CONVOLVE_BLUR};
  gfx_convolve_kernel(job);
  EXPECT_GT(plane[2 * 5 + 1], 0);
  // A 5-bit channel can match only the top five bits of the plane's byte. By the weights of
  // blur_model, 255 becomes 71 across (0.2785) and 31 down (0.443), and 31 & 0xF8 is 24.
  EXPECT_EQ(plane[2 * 5 + 1] & 0xF8, static_cast<int>(gfx_rgb565_split(px[2 * 5 + 1]).r));
  // The corner is two steps from the white pixel both ways, beyond the single step of a kernel of
  // 3.
  EXPECT_EQ(plane[0], 0);
}

TEST(OilPaint, TheCommonestIntensityWins) {
  std::vector<uint32_t> px(5 * 5, 0x00204060);
  px[12] = 0x00FF0000;
  gfx_oil_paint32(px.data(), 5, 5, 5, PIXFMT_ARGB32, 1);
  for (uint32_t p : px) EXPECT_EQ(p, 0x00204060u);
  std::vector<uint16_t> px16(4 * 4, 0x1234);
  px16[5] = 0xF800;
  // Radius 0 still looks at neighbours: a window of one pixel would leave 0xF800 where it is.
  gfx_oil_paint16(px16.data(), 4, 4, 4, PIXFMT_RGB565, 0);
  for (uint16_t p : px16) EXPECT_EQ(p, 0x1234);
}

// Resets the gfx state before each test and afterwards frees what the test handed over: planes_
// through bmp_free_alpha, rgb_ through bmp_free_rgb. Bitmaps that need another free function must
// not be put in these lists.
class ConvolveFilters : public ::testing::Test {
 protected:
  void SetUp() override { gfx_reset_state(); }
  void TearDown() override {
    for (qvBitmap *b : planes_) bmp_free_alpha(b);
    for (qvBitmap *b : rgb_) bmp_free_rgb(b);
  }
  // The bitmap works directly on the vector's memory, so results show up in px, which must not be
  // resized meanwhile. TearDown runs after the test's vectors are gone and relies on bmp_free_rgb
  // leaving external pixels alone.
  qvBitmap *external(std::vector<uint32_t> &px, int width) {
    qvBitmap *b = bmp_alloc_rgb(width, static_cast<int>(px.size()) / width, BMP_ALLOC_EXTERNAL, px.data());
    rgb_.push_back(b);
    return b;
  }
  static const qvPlane &plane_of(qvBitmap *b) { return *static_cast<qvPlane *>(b->handle); }
  std::vector<qvBitmap *> rgb_, planes_;
};

// A negative radius overrides the sigma passed with it too: -2 with 5 has to give the same pixels
// as 0 with 1.
TEST_F(ConvolveFilters, NegativeRadiusIsRadiusZeroWithSigmaOne) {
  std::vector<uint32_t> a(9 * 9, 0), b(9 * 9, 0);
  a[40] = b[40] = grey(255);
  EXPECT_EQ(gfx_convolve(CONVOLVE_BLUR, external(a, 9), nullptr, 9, -2, 5, 9, nullptr), 0);
  EXPECT_EQ(gfx_convolve(CONVOLVE_BLUR, external(b, 9), nullptr, 9, 0, 1, 9, nullptr), 0);
  EXPECT_EQ(a, b);
  // The neighbour of the centre has taken light, so the two pictures are not equal just because
  // nothing ran.
  EXPECT_NE(a[41], 0u);
  // An unlockable bitmap is reported.
  qvBitmap empty{};
  EXPECT_EQ(gfx_convolve(CONVOLVE_BLUR, &empty, nullptr, 9, 1, 1, 9, nullptr), ERR_LOCKBMAP);
}

TEST_F(ConvolveFilters, ShadowMaskGrowsByTwiceTheWholeRadius) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, 10, 10, 1, nullptr, 0);
  bmp_mask_fill_rect(mask, 0, 0, 10, 10, MASKVISIBLE);
  qvBitmap *shadow = gfx_make_shadow_mask(nullptr, mask, nullptr, -1, 4.9, 4.9 / 3, 0, 0, 10, 10, 200, false, false);
  bmp_free_mask(mask);
  ASSERT_NE(shadow, nullptr);
  planes_.push_back(shadow);
  // Radius 4.9 counts as 4, added on both sides: 10 + 2 x 4 = 18.
  EXPECT_EQ(plane_of(shadow).width, 18);
  EXPECT_EQ(plane_of(shadow).height, 18);
  const qvPlane &p = plane_of(shadow);
  EXPECT_GT(p.data[9 * p.row_bytes + 9], p.data[0]);  // blurred from the middle out
  // Hardened, every touched byte is 255.
  qvBitmap *hard = gfx_make_shadow_mask(nullptr, nullptr, nullptr, -1, 2, 1, 0, 0, 4, 4, 90, true, false);
  ASSERT_NE(hard, nullptr);
  planes_.push_back(hard);
  const qvPlane &h = plane_of(hard);
  // No bitmap or mask is given, so the 4 x 4 rectangle alone makes the shadow. With radius 2 it
  // grows to 8 x 8, and (4, 4) lies in its middle.
  EXPECT_EQ(h.data[4 * h.row_bytes + 4], 255);
}

// Only the middle pen is set to 3. Pen -1 matches nothing and fills the plane with the value; pen
// 3 leaves 0 at the match and the value elsewhere. Pen 0 with value 0 is a case of its own, giving
// 0 at the pen 3 and 1 beside it.
TEST_F(ConvolveFilters, PlaneFromPen) {
  qvBitmap *pens = bmp_alloc_palette(3, 1, 1);
  static_cast<qvPlane *>(pens->handle)->data[1] = 3;
  qvBitmap *all = gfx_plane_from_pen(pens, -1, 3, 1, 7);
  qvBitmap *keyed = gfx_plane_from_pen(pens, 3, 3, 1, 9);
  qvBitmap *zero = gfx_plane_from_pen(pens, 0, 3, 1, 0);
  ASSERT_NE(all, nullptr);
  ASSERT_NE(keyed, nullptr);
  ASSERT_NE(zero, nullptr);
  auto bytes = [](qvBitmap *b) {
    const qvPlane &p = *static_cast<qvPlane *>(b->handle);
    return std::vector<int>(p.data, p.data + 3);
  };
  EXPECT_EQ(bytes(all), (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(bytes(keyed), (std::vector<int>{9, 0, 9}));
  EXPECT_EQ(bytes(zero), (std::vector<int>{1, 0, 1}));
  // These are palette bitmaps, so they are freed here and kept out of planes_.
  for (qvBitmap *b : {pens, all, keyed, zero}) bmp_free_palette(b);
}

}  // namespace
