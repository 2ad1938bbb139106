// The tuned kernels against their plain loops, bit for bit, over widths
// that exercise every step size and the tails.
#include "gfx/filters/convolve.h"
#include "gfx/kernels/colour_kernels.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/gfx_copy.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"
#include "gfx/store/gfx_planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

namespace {

struct Random {
  uint32_t x;
  uint32_t next(void) { return x = x * 1664525u + 1013904223u; }
};

const int kWidths[] = {0, 1, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 63, 64, 65, 1023, 1024, 1025, 1921};

template <typename P, typename Tuned, typename Plain>
void compare_fill(Tuned tuned, Plain plain, P value) {
  for (int width : kWidths) {
    // Three rows of width + 5 pixels; the rectangle starts at column 2 of row 1.
    const int pitch = width + 5;
    std::vector<P> a(pitch * 3, P(0x1111)), b(pitch * 3, P(0x1111));
    tuned(a.data(), pitch, 2, 1, width, 2, value);
    plain(b.data(), pitch, 2, 1, width, 2, value);
    ASSERT_EQ(a, b) << "width " << width;
  }
}

TEST(GfxTuned, FillMatchesThePlainLoop) {
  compare_fill<uint32_t>(gfx_fill_rect32, gfx_fill_rect32_plain, 0x89ABCDEFu);
  compare_fill<uint16_t>(gfx_fill_rect16, gfx_fill_rect16_plain, uint16_t(0xBEEF));
}

void check_argb_blend() {
  Random r{7};
  for (int width : kWidths) {
    const int pitch = width + 3, height = 3, n = pitch * height;
    std::vector<uint32_t> src(n), dst(n);
    std::vector<uint8_t> alpha(n);
    for (int i = 0; i < n; ++i) {
      src[i] = r.next();
      dst[i] = r.next();
      // Runs of 0 and 255 between partial weights, so whole groups of four
      // are skipped, taken or mixed.
      const uint32_t pick = r.next() >> 28;
      alpha[i] = pick < 4 ? 0 : pick < 7 ? 255 : static_cast<uint8_t>(r.next() >> 24);
    }
    // The first sixteen weights of row 0 (from column 1) clear: a whole
    // group of the widest step is skipped.
    for (int i = 0; i < 17 && i < n; ++i) alpha[i] = 0;
    std::vector<uint32_t> tuned = dst, plain = dst;
    qvBlendJob job{};
    job.src = src.data();
    job.sx = 1;
    job.sy = 0;
    job.src_pitch = pitch;
    job.dx = 2;
    job.dy = 1;
    job.dst_pitch = pitch;
    job.width = width;
    job.height = 2;
    job.alpha = alpha.data();
    job.alpha_pitch = pitch;
    job.format = PIXFMT_ARGB32;
    job.dst = tuned.data();
    gfx_blend_alpha32(job);
    job.dst = plain.data();
    gfx_blend_alpha32_plain(job);
    ASSERT_EQ(tuned, plain) << "width " << width;
  }
}

TEST(GfxTuned, ArgbBlendMatchesThePlainLoop) { check_argb_blend(); }

// Coverage in runs of 0 and 255 between partial weights, so that whole
// groups are skipped, stored and mixed; 6-bit coverage around its 64.
uint8_t coverage_byte(Random &r, int mode) {
  const uint32_t pick = r.next() >> 28;
  if (mode == COVERAGE_6BIT) return pick < 4 ? 0 : pick < 7 ? 64 : static_cast<uint8_t>(r.next() >> 25);
  return pick < 4 ? 0 : pick < 7 ? 255 : static_cast<uint8_t>(r.next() >> 24);
}

// The ARGB32 coverage kernel, with the mode fixed per job, against the
// general loop: every mode, with a colour and with a second image, a
// colour with and without an alpha byte, destination alpha clear and set,
// words above 255, and rectangles inside wider buffers.
void check_argb_coverage() {
  Random r{11};
  for (int mode : {COVERAGE_HARD, COVERAGE_8BIT, COVERAGE_DEST_ALPHA, COVERAGE_ARRAY16, COVERAGE_6BIT}) {
    for (bool second : {false, true}) {
      for (uint32_t colour : {0x00C08040u, 0xFF3377EEu}) {
        for (int width : kWidths) {
          const int pitch = width + 5, n = pitch * 4;
          std::vector<uint8_t> cover(n), dst_alpha(n);
          std::vector<uint16_t> words(n);
          std::vector<uint32_t> dst(n), image(n);
          for (int i = 0; i < n; ++i) {
            cover[i] = coverage_byte(r, mode);
            const uint32_t pick = r.next() >> 29;
            words[i] = static_cast<uint16_t>(pick < 2 ? 0 : pick < 4 ? cover[i] : r.next() >> 23);
            dst_alpha[i] = static_cast<uint8_t>((r.next() >> 28) < 6 ? 0 : r.next() >> 24);
            dst[i] = r.next();
            image[i] = r.next();
          }
          qvCoverageJob job{};
          job.coverage = cover.data();
          job.coverage_pitch = pitch;
          job.sx = 1;
          job.sy = 0;
          job.dx = 3;
          job.dy = 1;
          job.dst_pitch = pitch;
          job.width = width;
          job.height = 3;
          job.format = PIXFMT_ARGB32;
          job.colour = colour;
          job.mode = mode;
          job.intensity = 200;
          job.words = words.data();
          job.words_pitch = pitch;
          job.dst_alpha_pitch = pitch;
          if (second) {
            job.second = image.data();
            job.second_pitch = pitch;
          }
          std::vector<uint32_t> tuned = dst, plain = dst;
          std::vector<uint8_t> tuned_alpha = dst_alpha, plain_alpha = dst_alpha;
          job.dst = tuned.data();
          job.dst_alpha = tuned_alpha.data();
          gfx_coverage_color32(job);
          job.dst = plain.data();
          job.dst_alpha = plain_alpha.data();
          gfx_coverage_color32_plain(job);
          ASSERT_EQ(tuned, plain) << "mode " << mode << " second " << second << " width " << width;
          ASSERT_EQ(tuned_alpha, plain_alpha) << "mode " << mode << " second " << second << " width " << width;
        }
      }
    }
  }
}

// The rows that glyphs are blended with, against the plain loop's mode 1.
void check_coverage_rows() {
  Random r{13};
  for (int width : kWidths) {
    const int pitch = width + 3, n = pitch * 3;
    std::vector<uint8_t> cover(n);
    std::vector<uint32_t> dst(n);
    for (int i = 0; i < n; ++i) {
      cover[i] = coverage_byte(r, COVERAGE_8BIT);
      dst[i] = r.next();
    }
    std::vector<uint32_t> tuned = dst, plain = dst;
    gfx_coverage_rows_argb32(cover.data() + 1, pitch, tuned.data() + pitch + 2, pitch, width, 2, 0xFF8000);
    qvCoverageJob job{};
    job.coverage = cover.data();
    job.coverage_pitch = pitch;
    job.sx = 1;
    job.dst = plain.data();
    job.dx = 2;
    job.dy = 1;
    job.dst_pitch = pitch;
    job.width = width;
    job.height = 2;
    job.format = PIXFMT_ARGB32;
    job.colour = 0xFF8000;
    job.mode = COVERAGE_8BIT;
    gfx_coverage_color32_plain(job);
    ASSERT_EQ(tuned, plain) << "width " << width;
  }
}

// Plane mode 1 in words and vectors with overlapping last steps, against
// the byte rule, at every width below and around the step sizes; and a
// plane copied onto itself a row lower keeps the byte order.
void check_plane_copy() {
  Random r{17};
  for (int width = 0; width <= 70; ++width) {
    const int pitch = width + 4, n = pitch * 3;
    std::vector<uint8_t> src(n), dst(n);
    for (int i = 0; i < n; ++i) {
      src[i] = (r.next() >> 29) < 4 ? 0 : static_cast<uint8_t>(r.next() >> 24);
      dst[i] = static_cast<uint8_t>(r.next() >> 24);
    }
    std::vector<uint8_t> tuned = dst, plain = dst;
    gfx_plane_combine(src.data(), 1, 0, tuned.data(), 3, 1, width, 2, pitch, pitch, PLANE_COPY_SET, 0, nullptr, 0);
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < width; ++column) {
        const uint8_t s = src[row * pitch + 1 + column];
        if (s != 0) plain[(row + 1) * pitch + 3 + column] = s;
      }
    ASSERT_EQ(tuned, plain) << "width " << width;
  }
  std::vector<uint8_t> plane = {1, 0, 2, 0, 0, 3, 0, 4, 0, 0, 0, 0};
  gfx_plane_combine(plane.data(), 0, 0, plane.data(), 1, 0, 11, 1, 12, 12, PLANE_COPY_SET, 0, nullptr, 0);
  EXPECT_EQ(plane, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(GfxTuned, ArgbCoverageMatchesThePlainLoopInEveryMode) { check_argb_coverage(); }
TEST(GfxTuned, ArgbCoverageRowsMatchThePlainLoop) { check_coverage_rows(); }
TEST(GfxTuned, PlaneCopyOfSetBytesMatchesTheByteRule) { check_plane_copy(); }

// Every 32-bit layout (and a format the converter passes unchanged), from a
// source rectangle inside a wider array into one inside a wider buffer.
TEST(GfxTuned, ArgbWriteMatchesThePlainLoop) {
  Random r{5};
  for (int format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32, PIXFMT_RGB24}) {
    for (int width : kWidths) {
      const int src_pitch = width + 3, dst_pitch = width + 7;
      std::vector<uint32_t> src(size_t(src_pitch) * 4);
      for (auto &v : src) v = r.next();
      std::vector<uint32_t> tuned(size_t(dst_pitch) * 4, 0x5A5A5A5Au), plain = tuned;
      gfx_write_argb32(src.data(), tuned.data(), 1, 1, 2, 0, width, 3, src_pitch, dst_pitch, format);
      gfx_write_argb32_plain(src.data(), plain.data(), 1, 1, 2, 0, width, 3, src_pitch, dst_pitch, format);
      ASSERT_EQ(tuned, plain) << "format " << format << " width " << width;
    }
  }
}

// The chunked convolution and the row-and-ring blur against the
// pixel-by-pixel sums: every kind, both depths in their internal and another
// format, and a plane, across the register blocks, the chunk boundary and
// with kernels that just fit the image and that do not.
TEST(Tuned, ConvolutionMatchesThePlainSums) {
  struct {
    int kind;
    double radius, sigma;
  } jobs[] = {{'b', 1, 0.8}, {'b', 0, 2}, {'b', 6, 2.5}, {'b', 10, 5}, {'s', 1, 1}, {'g', 2, 0}, {'e', 1, 0.7}};
  Random r{7};
  for (auto j : jobs) {
    for (int width : {1, 2, 9, 21, 31, 32, 33, 300}) {
      const int height = 23;
      for (int format : {PIXFMT_ARGB32, PIXFMT_RGBA32, PIXFMT_RGB565, PIXFMT_BGR555}) {
        int bytes = gfx_format_bytes(format);
        std::vector<uint32_t> pixels(size_t(width) * height);
        std::vector<uint8_t> plane(size_t(width + 3) * height);
        for (auto &p : pixels) p = r.next() >> 8;
        for (auto &b : plane) b = static_cast<uint8_t>(r.next() >> 24);
        std::vector<uint32_t> tuned = pixels, plain = pixels;
        std::vector<uint8_t> tuned_plane = plane, plain_plane = plane;
        qvConvolveJob job{tuned.data(),       width,     height,   width * 4 / bytes, format, bytes,
                          tuned_plane.data(), width + 3, j.radius, j.sigma,           j.kind};
        gfx_convolve_kernel(job);
        job.pixels = plain.data();
        job.plane = plain_plane.data();
        gfx_convolve_kernel_plain(job);
        ASSERT_EQ(tuned, plain) << char(j.kind) << " width " << width << " format " << format;
        ASSERT_EQ(tuned_plane, plain_plane) << char(j.kind) << " width " << width;
      }
    }
  }
}

// The blur sums several output rows at a time and its across pass a chunk
// of a row at a time: pictures shorter than that group, heights that leave
// a partial group, and chunks that end at, before and past the edges.
void check_blur_at_every_height() {
  Random r{31};
  for (double radius : {1.0, 2.0, 7.0}) {
    for (int height : {1, 2, 3, 4, 5, 6, 9, 15, 16, 17}) {
      for (int width : {1, 5, 255, 256, 257, 530}) {
        std::vector<uint32_t> pixels(size_t(width) * height);
        for (auto &p : pixels) p = r.next();
        std::vector<uint32_t> tuned = pixels, plain = pixels;
        qvConvolveJob job{tuned.data(), width, height, width, PIXFMT_ARGB32, 4, nullptr, 0, radius, radius / 2, 'b'};
        gfx_convolve_kernel(job);
        job.pixels = plain.data();
        gfx_convolve_kernel_plain(job);
        ASSERT_EQ(tuned, plain) << "radius " << radius << " height " << height << " width " << width;
      }
    }
  }
}

// The blur of three to seven taps has its own sweep, built for each
// instruction set: each build against the plain passes over random sizes,
// pitches and starting addresses (rows that do not begin on a vector
// boundary), on noise and on flat tiles, whose sums lie on or next to whole
// numbers, where a product added out of order or fused with its addition
// changes the truncated channel. The pitch's spare elements must come out
// as they went in.
TEST(Tuned, SmallBlurBuildsMatchThePlainPasses) {
  Random r{94};
  const double radii[][2] = {{1, 0.5}, {1, 1}, {2, 1}, {2, 0.4}, {2, 3}, {3, 1.5}, {0, 0.7}};
  for (int level = 0; level <= 2; ++level) {
    for (int round = 0; round < 60; ++round) {
      const auto &radius = radii[round % std::size(radii)];
      const int width = 7 + static_cast<int>(r.next() >> 8) % 300, height = 7 + static_cast<int>(r.next() >> 8) % 40;
      const int pitch = width + static_cast<int>(r.next() >> 8) % 19;
      const int offset = static_cast<int>(r.next() >> 8) % 16, plane_offset = static_cast<int>(r.next() >> 8) % 64;
      const bool tiles = round % 2 == 1;
      std::vector<uint32_t> pixels(size_t(pitch) * height + offset);
      std::vector<uint8_t> plane(size_t(pitch) * height + plane_offset);
      uint32_t tile = 0;
      for (size_t i = 0; i < pixels.size(); ++i) {
        if (!tiles || i % 5 == 0) tile = r.next() % 4 == 0 ? 0x00FFFFFFu * (r.next() & 1) : r.next();
        pixels[i] = tile;
      }
      for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(tiles ? pixels[i / 3] : r.next() >> 24);
      std::vector<uint32_t> built = pixels, plain = pixels;
      std::vector<uint8_t> built_plane = plane, plain_plane = plane;
      qvConvolveJob job{built.data() + offset,
                        width,
                        height,
                        pitch,
                        PIXFMT_ARGB32,
                        4,
                        built_plane.data() + plane_offset,
                        pitch,
                        radius[0],
                        radius[1],
                        CONVOLVE_BLUR};
      int32_t result = -1;
      if (!gfx_convolve_kernel_build(job, level, &result)) GTEST_SKIP() << "no build " << level << " on this processor";
      EXPECT_EQ(result, 0);
      job.pixels = plain.data() + offset;
      job.plane = plain_plane.data() + plane_offset;
      EXPECT_EQ(gfx_convolve_kernel_plain(job), 0);
      SCOPED_TRACE(::testing::Message() << "level " << level << " radius " << radius[0] << " sigma " << radius[1] << " "
                                        << width << "x" << height << " pitch " << pitch << " offset " << offset);
      ASSERT_EQ(built, plain);
      ASSERT_EQ(built_plane, plain_plane);
      ASSERT_NE(built, pixels);
    }
  }
}

// The table-driven contrast step against the step itself for every colour
// of format 10, both directions, and every 16-bit pixel.
TEST(Tuned, ContrastMatchesTheStepForEveryColour) {
  for (int sign : {1, -1}) {
    std::vector<uint32_t> tuned(1 << 16), plain(1 << 16);
    for (uint32_t red = 0; red < 256; ++red) {
      for (uint32_t i = 0; i < tuned.size(); ++i) tuned[i] = plain[i] = red << 16 | i;
      gfx_contrast32(tuned.data(), 256, 256, 256, PIXFMT_ARGB32, sign);
      gfx_contrast32_plain(plain.data(), 256, 256, 256, PIXFMT_ARGB32, sign);
      ASSERT_EQ(tuned, plain) << "sign " << sign << " red " << red;
    }
    for (int format : {PIXFMT_RGB565, PIXFMT_BGR555}) {
      std::vector<uint16_t> tuned16(1 << 16), plain16(1 << 16);
      for (uint32_t i = 0; i < tuned16.size(); ++i) tuned16[i] = plain16[i] = static_cast<uint16_t>(i);
      gfx_contrast16(tuned16.data(), 256, 256, 256, format, sign);
      gfx_contrast16_plain(plain16.data(), 256, 256, 256, format, sign);
      ASSERT_EQ(tuned16, plain16) << "sign " << sign << " format " << format;
    }
  }
}

// Pictures of every width, inside wider rows, whose pixels mix the kinds
// the vector contrast takes apart: black, a channel at 255, largest
// channels whose products come near whole numbers (85, 170, 248) and plain
// colours; solarize and gamma over the same pictures.
void check_point_filters_at_every_width() {
  Random r{23};
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(r.next() >> 24);
  for (int width : kWidths) {
    const int pitch = width + 5;
    std::vector<uint32_t> pixels(pitch * 3);
    for (auto &p : pixels) {
      // Largest channel 0, 255, 85, 170, 248 or anything, alpha random.
      const uint32_t tops[] = {0, 255, 85, 170, 248}, pick = r.next() >> 29, bits = r.next();
      p = bits;
      if (pick < 5) {
        p &= 0xFF000000u;
        for (int c = 0; c < 3; ++c) p |= ((bits >> (8 * c)) & 0xFF) % (tops[pick] + 1) << (8 * c);
        p |= tops[pick] << (8 * (bits % 3));
      }
    }
    const int start = pitch + 2;
    for (int sign : {1, -1}) {
      std::vector<uint32_t> tuned = pixels, plain = pixels;
      gfx_contrast32(tuned.data() + start, width, 2, pitch, PIXFMT_ARGB32, sign);
      gfx_contrast32_plain(plain.data() + start, width, 2, pitch, PIXFMT_ARGB32, sign);
      ASSERT_EQ(tuned, plain) << "contrast " << sign << " width " << width;
    }
    for (int threshold : {-1, 0, 127, 254, 255}) {
      std::vector<uint32_t> tuned = pixels, plain = pixels;
      gfx_solarize32(tuned.data() + start, width, 2, pitch, PIXFMT_ARGB32, threshold);
      gfx_solarize32_plain(plain.data() + start, width, 2, pitch, PIXFMT_ARGB32, threshold);
      ASSERT_EQ(tuned, plain) << "solarize " << threshold << " width " << width;
    }
    std::vector<uint32_t> tuned = pixels, plain = pixels;
    gfx_gamma32(tuned.data() + start, width, 2, pitch, PIXFMT_ARGB32, table, table, table, 5);
    gfx_gamma32_plain(plain.data() + start, width, 2, pitch, PIXFMT_ARGB32, table, table, table, 5);
    ASSERT_EQ(tuned, plain) << "gamma width " << width;
  }
}

// The processor's paths and the paths for processors without 512-bit
// vectors or byte permutes (the gathers, the 256 x 256 contrast table, the
// generic blur vectors), both against the plain loops.
struct AvoidWideVectors {
  AvoidWideVectors() { gfx_tuned_avoid_wide_vectors(true); }
  ~AvoidWideVectors() { gfx_tuned_avoid_wide_vectors(false); }
};

TEST(Tuned, PointFiltersMatchThePlainLoopsAtEveryWidth) { check_point_filters_at_every_width(); }
TEST(Tuned, BlurMatchesThePlainSumsAtEveryHeight) { check_blur_at_every_height(); }

TEST(Tuned, NarrowerPathsMatchThePlainLoops) {
  AvoidWideVectors avoid;
  check_argb_blend();
  check_argb_coverage();
  check_coverage_rows();
  check_plane_copy();
  check_point_filters_at_every_width();
  check_blur_at_every_height();
  for (int sign : {1, -1}) {
    std::vector<uint32_t> tuned(1 << 16), plain(1 << 16);
    for (uint32_t red : {0u, 1u, 85u, 128u, 170u, 248u, 254u, 255u}) {
      for (uint32_t i = 0; i < tuned.size(); ++i) tuned[i] = plain[i] = red << 16 | i;
      gfx_contrast32(tuned.data(), 256, 256, 256, PIXFMT_ARGB32, sign);
      gfx_contrast32_plain(plain.data(), 256, 256, 256, PIXFMT_ARGB32, sign);
      ASSERT_EQ(tuned, plain) << "sign " << sign << " red " << red;
    }
  }
}

TEST(Tuned, GammaMatchesThePlainLoop) {
  Random r{11};
  uint8_t up[256], down[256], odd[256];
  for (int i = 0; i < 256; ++i) {
    up[i] = static_cast<uint8_t>(i / 2 + 128);
    down[i] = static_cast<uint8_t>(255 - i);
    odd[i] = static_cast<uint8_t>(r.next() >> 24);
  }
  for (int format : {PIXFMT_ARGB32, PIXFMT_RGBA32}) {
    for (int flags = 0; flags < 8; ++flags) {
      // Three rows of 33 pixels inside rows of 40, alpha bytes set.
      std::vector<uint32_t> pixels(40 * 3);
      for (auto &p : pixels) p = r.next();
      std::vector<uint32_t> tuned = pixels, plain = pixels;
      gfx_gamma32(tuned.data(), 33, 3, 40, format, up, down, odd, flags);
      gfx_gamma32_plain(plain.data(), 33, 3, 40, format, up, down, odd, flags);
      ASSERT_EQ(tuned, plain) << "format " << format << " flags " << flags;
    }
  }
}

}  // namespace
