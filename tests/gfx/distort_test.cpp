// The distortion engine on plain ARGB arrays: the coefficients and output
// boxes of the four methods, the argument checks, nearest and smoothed
// sampling, and pixels that map nowhere.
#include "gfx/filters/distort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"

namespace {

// A w x h source whose pixel (x, y) is 0x00RRGGBB with R = x, G = y, and
// the output arrays the job writes into.
struct qvDistortFixture {
  int w, h;
  std::vector<uint32_t> src;
  std::vector<uint32_t> dst;
  std::vector<uint8_t> dst_alpha;
  // Holds raw pointers into src, dst, dst_alpha and args_, so none of those vectors may be resized
  // between the moment a pointer is stored and the kernel call that follows it. A copy of the
  // fixture would still point into the original's buffers.
  qvDistortJob job{};

  qvDistortFixture(int width, int height, int method, std::vector<double> args) : w(width), h(height), args_(args) {
    src.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(x << 16 | y << 8);
    // job.args has to point at the member args_, because the args parameter is gone once the
    // constructor returns.
    job.method = method;
    job.arg_count = static_cast<int32_t>(args_.size());
    job.args = args_.data();
    // The pitch counts pixels, not bytes, so a row without padding has pitch w. The ninth and
    // tenth values are the alpha plane and its pitch, which run fills in for the output and which
    // stay empty here.
    job.source = qvDistortImage{w, h, src.data(), w, PIXFMT_ARGB32, 4, nullptr, 0, nullptr, 0, 0};
  }
  // Runs both stages into zeroed output arrays with an alpha plane.
  int run(bool smooth = false) {
    job.smooth = smooth ? 1 : 0;
    // The coefficient stage has to run first: it sets the error and the output box, and the arrays
    // below are sized from that box.
    gfx_distort_coefficients(&job);
    // A rejected job returns before dst and dst_alpha are sized, so at and alpha may be used only
    // after run has returned 0.
    if (job.error != 0) return job.error;
    dst.assign(static_cast<size_t>(job.out_width) * job.out_height, 0);
    dst_alpha.assign(dst.size(), 0);
    job.dest = qvDistortImage{job.out_width,    job.out_height, dst.data(), job.out_width, PIXFMT_ARGB32, 4, nullptr, 0,
                              dst_alpha.data(), job.out_width,  0};
    gfx_distort_pixels(&job);
    return job.error;
  }
  // Coordinates count from the corner of the output box, not from the image: with out_x = -1,
  // image column 0 is x = 1 here. The top byte is masked off so that only the colour is compared.
  uint32_t at(int x, int y) const { return dst[static_cast<size_t>(y) * job.out_width + x] & 0xFFFFFF; }
  uint8_t alpha(int x, int y) const { return dst_alpha[static_cast<size_t>(y) * job.out_width + x]; }

 private:
  std::vector<double> args_;
};

// Four corners clockwise from the top left, each as source x, source y, destination x, destination
// y. Here both halves of a corner are equal, so the mapping is the identity.
std::vector<double> identity_corners(int w, int h) {
  const double W = w, H = h;
  return {0, 0, 0, 0, W, 0, W, 0, W, H, W, H, 0, H, 0, H};
}

TEST(Distort, PerspectiveOntoTheCornersReproducesTheImageWithATransparentBorder) {
  qvDistortFixture f(7, 5, DISTORT_PERSPECTIVE, identity_corners(7, 5));
  ASSERT_EQ(f.run(), 0);
  EXPECT_EQ(f.job.out_x, -1);
  EXPECT_EQ(f.job.out_y, -1);
  // The box has one extra pixel on each side of the 7 x 5 image: 7 + 2 = 9 and 5 + 2 = 7.
  EXPECT_EQ(f.job.out_width, 9);
  EXPECT_EQ(f.job.out_height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool inside = x >= 1 && y >= 1 && x <= 7 && y <= 5;
      ASSERT_EQ(f.alpha(x, y), inside ? 255 : 0) << x << "," << y;
      if (inside) {
        ASSERT_EQ(f.at(x, y), static_cast<uint32_t>((x - 1) << 16 | (y - 1) << 8)) << x << "," << y;
      }
    }
}

TEST(Distort, ArgumentErrorsOfEveryMethod) {
  const struct {
    int method;
    std::vector<double> args;
  } bad[] = {
      {DISTORT_ARC, {0}},
      {DISTORT_ARC, {90, 0, 0}},
      {DISTORT_POLAR, {1, 0, 4}},
      {DISTORT_POLAR, {1, 0, 4, 4, 0, 90, 1}},
      {DISTORT_POLAR, {3, 3}},
      {DISTORT_BARREL, {0, 0, 0, 1, 2}},
      {DISTORT_BARREL, {0, 0, 0}},
      {DISTORT_PERSPECTIVE, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // singular
      {DISTORT_PERSPECTIVE, {0, 0, 1, 1}},
      {3, {}},
  };
  // Each pair of method and argument count occurs once in the table, so the failure message names
  // a single case.
  for (const auto &c : bad) {
    qvDistortFixture f(8, 8, c.method, c.args);
    EXPECT_EQ(f.run(), ERR_WRONGUSAGE) << c.method << " with " << c.args.size();
  }
}

TEST(Distort, ArcOfAFullTurnMakesARingInASquareBoxAroundTheOrigin) {
  qvDistortFixture f(20, 4, DISTORT_ARC, {360});
  ASSERT_EQ(f.run(), 0);
  EXPECT_EQ(f.job.out_width, f.job.out_height);
  // The division drops the half of an odd size: a box 2r + 1 wide starts at -r, which puts the
  // origin at index out_width / 2, the pixel sampled below.
  EXPECT_EQ(f.job.out_x, -(f.job.out_width / 2));
  EXPECT_EQ(f.job.out_x, f.job.out_y);
  // The centre of the ring is empty, its band is not.
  EXPECT_EQ(f.alpha(f.job.out_width / 2, f.job.out_height / 2), 0);
  int covered = 0;
  for (uint8_t a : f.dst_alpha) covered += a != 0 ? 1 : 0;
  // A lower bound, half of the source's 20 x 4 = 80 pixels, so the test does not depend on the
  // exact rasterisation of the ring.
  EXPECT_GT(covered, 40);
}

TEST(Distort, PolarWithOuterRadiusMinusOneReachesTheFarthestCorner) {
  qvDistortFixture f(10, 6, DISTORT_POLAR, {-1});
  ASSERT_EQ(f.run(), 0);
  // -1 gives the distance from the centre to a corner, sqrt(5 x 5 + 3 x 3) = 5.83, and the box
  // then starts at floor(-5.83 - 0.5) = -7. An argument of 0 gives half the shorter side instead,
  // 6 / 2 = 3.
  EXPECT_NEAR(f.job.coeffs[0], std::hypot(5.0, 3.0), 1e-9);
  EXPECT_EQ(f.job.out_x, static_cast<int>(std::floor(-std::hypot(5.0, 3.0) - 0.5)));
  qvDistortFixture nearest(10, 6, DISTORT_POLAR, {0});
  ASSERT_EQ(nearest.run(), 0);
  EXPECT_EQ(nearest.job.coeffs[0], 3.0);
}

TEST(Distort, BarrelWithOnlyDKeepsTheImageAndItsCentreSamplesTheCentre) {
  qvDistortFixture f(8, 6, DISTORT_BARREL, {0, 0, 0, 1});
  ASSERT_EQ(f.run(), 0);
  ASSERT_EQ(f.job.out_width, 8);
  ASSERT_EQ(f.job.out_height, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(f.at(x, y), static_cast<uint32_t>(x << 16 | y << 8)) << x << "," << y;
  // A strong distortion still maps the centre pixel onto itself.
  qvDistortFixture g(8, 6, DISTORT_BARREL, {0.3, 0.2, 0.1, 0.5});
  ASSERT_EQ(g.run(), 0);
  // 3.5 is (8 - 1) / 2, the middle of columns 0 to 7. Pixel 3 lies half a pixel from it, close
  // enough that nearest sampling still lands on the same pixel.
  EXPECT_EQ(g.job.coeffs[8], 3.5);
  EXPECT_EQ(g.at(3, 2), static_cast<uint32_t>(3 << 16 | 2 << 8));
  EXPECT_EQ(g.alpha(3, 2), 255);
}

TEST(Distort, SmoothingAveragesAndKeepsFlatAreasFlat) {
  qvDistortFixture f(16, 16, DISTORT_BARREL, {0, 0, 0, 1});
  // Overwrites the pixels in place, which keeps the buffer that job.source already points to.
  for (uint32_t &p : f.src) p = 0x808080;
  ASSERT_EQ(f.run(true), 0);
  EXPECT_EQ(f.at(8, 8), 0x808080u);
  EXPECT_EQ(f.alpha(8, 8), 255);
  // A shrinking barrel reaches outside the source: the edges fade.
  qvDistortFixture g(16, 16, DISTORT_BARREL, {0, 0, 0, 2});
  for (uint32_t &p : g.src) p = 0xFFFFFF;
  ASSERT_EQ(g.run(true), 0);
  // With D = 2 a pixel samples at twice its distance from the centre 7.5: column 0 reads at 7.5 -
  // 15 = -7.5, outside the source, while column 8 reads at 8.5, inside it.
  EXPECT_EQ(g.alpha(0, 0), 0);
  EXPECT_EQ(g.alpha(8, 8), 255);
}

TEST(Distort, APerspectiveWithAHorizonMapsOnlyItsOwnSide) {
  // The top corners pulled far apart and up: a horizon crosses the output.
  qvDistortFixture f(32, 32, DISTORT_PERSPECTIVE, {0, 0, -200, -40, 32, 0, 232, -40, 32, 32, 20, 32, 0, 32, 12, 32});
  ASSERT_EQ(f.run(true), 0);
  // Here the top edge shrinks to 2 pixels (15 to 17) and the bottom edge widens to 48 (-8 to 40).
  // The first fixture only has to finish without an error; this one must also cover some pixels.
  qvDistortFixture g(32, 32, DISTORT_PERSPECTIVE, {0, 0, 15, 0, 32, 0, 17, 0, 32, 32, 40, 32, 0, 32, -8, 32});
  ASSERT_EQ(g.run(false), 0);
  int covered = 0;
  for (uint8_t a : g.dst_alpha) covered += a != 0 ? 1 : 0;
  EXPECT_GT(covered, 0);
}

TEST(Distort, OnTheHorizonItselfNothingIsMapped) {
  // c6 = 2: f is 0 on the output column whose centre is x = -0.5.
  qvDistortJob job{};
  // Skips the coefficient stage and sets the mapping by hand, so that the divisor 2x + 1 is
  // exactly 0 at a pixel centre. The three columns have centres -0.5, 0.5 and 1.5, giving divisors
  // 0, 2 and 4.
  job.method = DISTORT_PERSPECTIVE;
  job.coeffs[0] = job.coeffs[4] = 1;
  job.coeffs[6] = 2;
  job.coeffs[8] = 1;
  job.out_x = -1;
  job.out_y = 0;
  job.out_width = 3;
  job.out_height = 1;
  // The source is all white, so a sample taken by mistake in column 0 would show up as a nonzero
  // dst[0].
  uint32_t src[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, dst[3] = {};
  uint8_t alpha[3] = {};
  job.source = qvDistortImage{2, 2, src, 2, PIXFMT_ARGB32, 4, nullptr, 0, nullptr, 0, 0};
  job.dest = qvDistortImage{3, 1, dst, 3, PIXFMT_ARGB32, 4, nullptr, 0, alpha, 3, 0};
  gfx_distort_pixels(&job);
  EXPECT_EQ(job.error, 0);
  EXPECT_EQ(alpha[0], 0);
  EXPECT_EQ(dst[0], 0u);
}

}  // namespace
