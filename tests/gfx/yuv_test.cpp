// The YUV 4:2:0 kernels: the fixed-point colour equations, the pixel
// layouts per format, chroma sharing, and the scaled sampling steps.
#include "gfx/kernels/yuv.h"

#include "gfx/store/gfx_formats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A frame with its own planes; chroma of half size rounded up.
struct Frame {
  int width, height;
  std::vector<uint8_t> y, u, v;
  Frame(int w, int h) : width(w), height(h), y(w * h), u(((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {}
  qvYuvPlanes planes() const { return {y.data(), u.data(), v.data(), width, (width + 1) / 2, (width + 1) / 2}; }
};

TEST(Yuv, ColourEquations) {
  struct {
    int y, u, v, r, g, b;
  } cases[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {81, 90, 240, 254, 0, 0}, {0, 0, 0, 0, 136, 0}};
  for (auto c : cases) {
    int r, g, b;
    gfx_yuv_to_rgb(c.y, c.u, c.v, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(g, c.g) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(b, c.b) << c.y << " " << c.u << " " << c.v;
  }
}

TEST(Yuv, PixelLayoutPerFormat) {
  Frame f(1, 1);
  f.y[0] = 81;
  f.u[0] = 90;
  f.v[0] = 240;  // (254, 0, 0)
  struct {
    int format;
    uint32_t stored;
  } cases[] = {{PIXFMT_RGB555, 0x7C00},     {PIXFMT_BGR555, 0x001F},     {PIXFMT_RGB555_SWAPPED, 0x007C},
               {PIXFMT_RGB565, 0xF800},     {PIXFMT_BGR565, 0x001F},     {PIXFMT_BGR565_SWAPPED, 0x1F00},
               {PIXFMT_ARGB32, 0x00FE0000}, {PIXFMT_BGRA32, 0x0000FE00}, {PIXFMT_RGBA32, 0xFE000000},
               {PIXFMT_ABGR32, 0x000000FE}};
  for (auto c : cases) {
    uint32_t out = 0xDEADBEEF;
    int bytes = gfx_format_bytes(c.format);
    gfx_yuv420_to_rgb(f.planes(), &out, 1, c.format, bytes, 1, 1);
    uint32_t stored = bytes == 2 ? (out & 0xFFFF) : out;
    EXPECT_EQ(stored, c.stored) << c.format;
  }
  uint8_t rgb[3], bgr[3];
  gfx_yuv420_to_rgb(f.planes(), rgb, 1, PIXFMT_RGB24, 3, 1, 1);
  gfx_yuv420_to_rgb(f.planes(), bgr, 1, PIXFMT_BGR24, 3, 1, 1);
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{254, 0, 0}));
  EXPECT_EQ(std::vector<int>(bgr, bgr + 3), (std::vector<int>{0, 0, 254}));
}

TEST(Yuv, OddHeightTakesTheLastChromaRow) {
  Frame f(2, 3);
  std::fill(f.y.begin(), f.y.end(), 126);
  f.u = {128, 128};
  f.v = {128, 240};  // chroma row 1 is reddish
  std::vector<uint32_t> out(2 * 3);
  gfx_yuv420_to_rgb(f.planes(), out.data(), 2, PIXFMT_ARGB32, 4, 2, 3);
  uint32_t grey = out[0];
  EXPECT_EQ(out[2], grey);  // rows 0 and 1 share chroma row 0
  EXPECT_NE(out[4], grey);  // row 2 uses chroma row (3 - 1) / 2 = 1
  EXPECT_GT(gfx_argb_split(out[4]).r, gfx_argb_split(grey).r);
}

TEST(Yuv, ScalingDoublesColumnsAndRows) {
  Frame f(320, 2);
  for (int x = 0; x < 320; ++x) f.y[x] = f.y[320 + x] = static_cast<uint8_t>(16 + x % 200);
  std::fill(f.u.begin(), f.u.end(), 128);
  std::fill(f.v.begin(), f.v.end(), 128);
  std::vector<uint32_t> wide(640 * 4), plain(320 * 2);
  gfx_yuv420_to_rgb_scaled(f.planes(), wide.data(), 640, PIXFMT_ARGB32, 320, 2, 640, 4);
  gfx_yuv420_to_rgb(f.planes(), plain.data(), 320, PIXFMT_ARGB32, 4, 320, 2);
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 640; ++k) ASSERT_EQ(wide[row * 640 + k], plain[(row / 2) * 320 + k / 2]) << row << "," << k;
  // Shrinking takes every other source column.
  std::vector<uint16_t> half(160);
  gfx_yuv420_to_rgb_scaled(f.planes(), half.data(), 160, PIXFMT_RGB565, 320, 2, 160, 1);
  int r, g, b;
  gfx_yuv_to_rgb(f.y[6], 128, 128, &r, &g, &b);
  EXPECT_EQ(half[3], gfx_rgb565_pack({r, g, b}));
}

// Every Y, U, V triple through each vector build against the colour
// equations: a 512x512 frame whose chroma samples are every (U, V) pair,
// its 2x2 blocks given four more luma values in each of 64 passes.
TEST(Yuv, EachVectorBuildGivesTheEquationsForEveryTriple) {
  Frame f(512, 512);
  for (int i = 0; i < 256 * 256; ++i) f.u[i] = uint8_t(i % 256), f.v[i] = uint8_t(i / 256);
  std::vector<uint32_t> out(size_t(512) * 512);
  for (int level = 1; level <= 2; ++level) {
    for (int pass = 0; pass < 64; ++pass) {
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) f.y[size_t(y) * 512 + x] = uint8_t(4 * pass + (x & 1) + 2 * (y & 1));
      if (!gfx_yuv420_to_rgb_build(f.planes(), out.data(), 512, PIXFMT_ARGB32, 4, 512, 512, level))
        GTEST_SKIP() << "no build " << level << " on this processor";
      for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
          const int luma = f.y[size_t(y) * 512 + x], u = f.u[(y / 2) * 256 + x / 2], v = f.v[(y / 2) * 256 + x / 2];
          int r, g, b;
          gfx_yuv_to_rgb(luma, u, v, &r, &g, &b);
          const uint32_t want = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
          ASSERT_EQ(out[size_t(y) * 512 + x], want) << "level " << level << " y " << luma << " u " << u << " v " << v;
        }
      }
    }
  }
}

// The vector builds against the plain loop on frames of odd and unaligned
// sizes in each 32-bit layout, the pixels past each row's width untouched.
TEST(Yuv, EachVectorBuildMatchesThePlainLoopAtAnySize) {
  uint32_t seed = 3;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const int formats[] = {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32};
  for (int level = 1; level <= 2; ++level) {
    for (int round = 0; round < 40; ++round) {
      const int w = 1 + int(next() % 70), h = 1 + int(next() % 9), pitch = w + int(next() % 3);
      Frame f(w, h);
      for (auto *plane : {&f.y, &f.u, &f.v})
        for (auto &b : *plane) b = uint8_t(next() >> 24);
      const int format = formats[round % 4];
      std::vector<uint32_t> plain(size_t(pitch) * h, 0xA5A5A5A5u), tuned = plain;
      gfx_yuv420_to_rgb_build(f.planes(), plain.data(), pitch, format, 4, w, h, 0);
      if (!gfx_yuv420_to_rgb_build(f.planes(), tuned.data(), pitch, format, 4, w, h, level))
        GTEST_SKIP() << "no build " << level << " on this processor";
      ASSERT_EQ(tuned, plain) << "level " << level << " format " << format << " " << w << "x" << h;
    }
  }
}

}  // namespace
