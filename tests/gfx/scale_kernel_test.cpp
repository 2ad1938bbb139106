// The scaler kernel on raw buffers: nearest and bilinear steps, the mask
// and plane scalers, the pixel unpacker and packer, and the tuned paths
// against the plain loops.
#include "gfx/kernels/scale_kernel.h"

#include "gfx/store/gfx_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A scaler job over 32-bit vectors of the given sizes; the tables are the
// fixture's own.
struct Scale {
  std::vector<uint32_t> src, dst;
  std::vector<uint8_t> src_plane, dst_plane, src_mask, dst_mask;
  std::vector<int64_t> columns, rows;
  qvScaleJob job{};
  Scale(int sw, int sh, int dw, int dh, bool smooth)
      : src(size_t(sw) * sh), dst(size_t(dw) * dh), columns(dw + 1), rows(dh + 1) {
    job.src = src.data();
    job.dst = dst.data();
    job.src_width = sw, job.src_height = sh, job.dst_width = dw, job.dst_height = dh;
    job.src_pitch = sw, job.dst_pitch = dw;
    job.smooth = smooth;
    job.format = PIXFMT_ARGB32;
    job.bytes_per_pixel = 4;
    job.columns = columns.data();
    job.rows = rows.data();
  }
  void with_plane(void) {
    src_plane.assign(src.size(), 0);
    dst_plane.assign(dst.size(), 0);
    job.src_plane = src_plane.data(), job.dst_plane = dst_plane.data();
    job.src_plane_row_bytes = job.src_width, job.dst_plane_row_bytes = job.dst_width;
  }
  void with_mask(int row_bytes, int bit_offset) {
    src_mask.assign(size_t(row_bytes) * job.src_height, 0);
    dst_mask.assign(size_t(row_bytes) * job.dst_height, 0);
    job.src_mask = src_mask.data(), job.dst_mask = dst_mask.data();
    job.src_mask_row_bytes = job.dst_mask_row_bytes = row_bytes;
    job.src_x = bit_offset;
  }
  uint32_t &at(int x, int y) { return src[size_t(y) * job.src_width + x]; }
  uint32_t out(int x, int y) const { return dst[size_t(y) * job.dst_width + x]; }
};

TEST(ScaleKernel, NearestTakesColumnsAndRowsByTheirSteps) {
  // Equal sizes copy every pixel once.
  Scale same(7, 3, 7, 3, false);
  for (size_t i = 0; i < same.src.size(); ++i) same.src[i] = uint32_t(i * 0x01010101u + 5);
  gfx_scale_kernel(same.job);
  EXPECT_EQ(same.dst, same.src);

  struct Case {
    int sw, sh, dw, dh;
    std::vector<int> columns, rows;
  };
  const Case cases[] = {
      {4, 1, 2, 1, {0, 2}, {0}},     // halving takes columns 0 and 2
      {1, 3, 1, 2, {0}, {0, 1}},     // accumulator 0.0, 1.5
      {1, 2, 1, 3, {0}, {0, 0, 1}},  // accumulator 0, 0.67, 1.33
      {3, 1, 5, 1, {0, 0, 1, 1, 2}, {0}},
  };
  for (const Case &c : cases) {
    Scale s(c.sw, c.sh, c.dw, c.dh, false);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) s.at(x, y) = uint32_t(y << 8 | x);
    gfx_scale_kernel(s.job);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        EXPECT_EQ(s.out(x, y), uint32_t(c.rows[y] << 8 | c.columns[x]))
            << c.sw << "x" << c.sh << " (" << x << "," << y << ")";
  }
}

TEST(ScaleKernel, BilinearTablesReachTheLastSourceColumn) {
  Scale s(2, 1, 3, 1, true);
  s.at(0, 0) = 0xFF000000;
  s.at(1, 0) = 0x00FF0F01;
  gfx_scale_kernel(s.job);
  EXPECT_EQ(s.columns[0], 0);
  EXPECT_EQ(s.columns[1], 32768);
  EXPECT_EQ(s.columns[2], 65536);
  EXPECT_EQ(s.out(0, 0), 0xFF000000u);
  // Each byte the floor of the neighbours' average.
  EXPECT_EQ(s.out(1, 0), 0x7F7F0700u);
  EXPECT_EQ(s.out(2, 0), 0x00FF0F01u);

  // A width (and height) of 1 samples column 0 of the top row.
  Scale one(5, 4, 1, 1, true);
  for (size_t i = 0; i < one.src.size(); ++i) one.src[i] = uint32_t(0x100 + i);
  gfx_scale_kernel(one.job);
  EXPECT_EQ(one.out(0, 0), 0x100u);
}

TEST(ScaleKernel, BilinearPlaneFeedsTheAlphaByte) {
  Scale s(2, 2, 3, 3, true);
  s.with_plane();
  for (int i = 0; i < 4; ++i) s.src[i] = 0x00102030u * uint32_t(i + 1);
  s.src_plane = {0, 255, 90, 10};
  s.with_mask(1, 0);  // with a plane the mask is left as allocated
  s.dst_mask.assign(s.dst_mask.size(), 0xA5);
  gfx_scale_kernel(s.job);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.dst[i] >> 24, s.dst_plane[i]) << i;
  EXPECT_EQ(s.dst_plane[0], 0);
  EXPECT_EQ(s.dst_plane[2], 255);
  EXPECT_EQ(s.dst_plane[1], 127);
  for (uint8_t b : s.dst_mask) EXPECT_EQ(b, 0xA5);
}

TEST(ScaleKernel, MasksScaleFromTheirBitOffset) {
  // The rectangle starts at bit 5 of the source row, most significant bit
  // first: source bits 5, 6, 7, 8 are 1, 0, 1, 1.
  Scale s(4, 1, 4, 1, false);
  s.with_mask(2, 5);
  s.src_mask = {0x05, 0x80};
  gfx_scale_kernel(s.job);
  EXPECT_EQ(s.dst_mask[0], 0xB0);
  // Without pixels only mask and plane are scaled, nearest even if smooth.
  Scale planes(4, 1, 2, 1, true);
  planes.job.src = planes.job.dst = nullptr;
  planes.with_plane();
  planes.src_plane = {10, 20, 30, 40};
  gfx_scale_kernel(planes.job);
  EXPECT_EQ(planes.dst_plane, (std::vector<uint8_t>{10, 30}));
}

TEST(ScaleKernel, TallOutputsStayInsideTheSource) {
  // A ratio summed over many rows drifts in single precision.
  Scale s(1, 3, 1, 200001, false);
  s.src = {1, 2, 3};
  gfx_scale_kernel(s.job);
  EXPECT_EQ(s.out(0, 200000), 3u);
}

TEST(ScaleKernel, UnpackAndPackFollowEachFormat) {
  struct Case {
    int format;
    uint32_t pixel;
    uint8_t r, g, b, a;  // a 0x5A: left alone
  };
  const Case cases[] = {
      {PIXFMT_RGB565, 0xFFFF, 248, 252, 248, 0x5A},
      {PIXFMT_RGB565, 0xF800, 248, 0, 0, 0x5A},
      {PIXFMT_BGR565, 0xF800, 0, 0, 248, 0x5A},
      {PIXFMT_RGB565_SWAPPED, 0x00F8, 248, 0, 0, 0x5A},
      {PIXFMT_RGB555, 0x7C1F, 248, 0, 248, 0x5A},
      {PIXFMT_BGR555_SWAPPED, 0x1F00, 248, 0, 0, 0x5A},
      {PIXFMT_ARGB32, 0x44112233, 0x11, 0x22, 0x33, 0x44},
      {PIXFMT_BGRA32, 0x33221144, 0x11, 0x22, 0x33, 0x44},
      {PIXFMT_RGBA32, 0x11223344, 0x11, 0x22, 0x33, 0x44},
      {PIXFMT_ABGR32, 0x44332211, 0x11, 0x22, 0x33, 0x44},
  };
  for (const Case &c : cases) {
    uint8_t bytes[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    const bool wide = c.format >= PIXFMT_ARGB32;
    uint16_t p16 = uint16_t(c.pixel);
    uint32_t p32 = c.pixel;
    gfx_unpack_pixel_rgba(wide ? static_cast<void *>(&p32) : &p16, c.format, bytes);
    EXPECT_EQ(bytes[0], c.r) << c.format;
    EXPECT_EQ(bytes[1], c.g) << c.format;
    EXPECT_EQ(bytes[2], c.b) << c.format;
    EXPECT_EQ(bytes[3], c.a) << c.format;
    uint16_t back16 = 0;
    uint32_t back32 = 0;
    gfx_pack_pixel_rgba(wide ? static_cast<void *>(&back32) : &back16, c.format, bytes);
    EXPECT_EQ(wide ? back32 : back16, c.pixel) << c.format;
  }
  // Other formats leave bytes and pixel alone.
  uint8_t bytes[4] = {1, 2, 3, 4};
  uint32_t pixel = 0xDEADBEEF;
  gfx_unpack_pixel_rgba(&pixel, PIXFMT_RGB24, bytes);
  gfx_pack_pixel_rgba(&pixel, PIXFMT_PLANE8, bytes);
  EXPECT_EQ(pixel, 0xDEADBEEFu);
  EXPECT_EQ(bytes[0], 1);
}

TEST(ScaleKernel, TunedPathsMatchThePlainLoops) {
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const int formats[] = {PIXFMT_ARGB32, PIXFMT_RGBA32, PIXFMT_RGB565, PIXFMT_BGR555_SWAPPED};
  for (int round = 0; round < 40; ++round) {
    const int format = formats[round % 4];
    const int sw = 1 + int(next() % 70), sh = 1 + int(next() % 50), dw = 1 + int(next() % 90),
              dh = 1 + int(next() % 60);
    const int bytes = gfx_format_bytes(format);
    std::vector<uint8_t> src(size_t(sw) * sh * bytes), plane(size_t(sw) * sh), mask(size_t(sw) * sh);
    for (auto &b : src) b = uint8_t(next() >> 24);
    for (auto &b : plane) b = uint8_t(next() >> 24);
    for (auto &b : mask) b = uint8_t(next() >> 24);
    const int extras = round % 3;  // none, a plane, a mask
    std::vector<uint8_t> results[2];
    for (int tuned = 0; tuned < 2; ++tuned) {
      std::vector<uint8_t> dst(size_t(dw) * dh * bytes, 0x11), dst_plane(size_t(dw) * dh, 0x22),
          dst_mask(size_t(dw) * dh, 0x33);
      std::vector<int64_t> columns(dw + 1), rows(dh + 1);
      qvScaleJob job{};
      job.src = src.data(), job.dst = dst.data();
      job.src_width = sw, job.src_height = sh, job.dst_width = dw, job.dst_height = dh;
      job.src_pitch = sw, job.dst_pitch = dw;
      job.smooth = round % 5 != 0;
      job.format = format;
      job.bytes_per_pixel = bytes;
      job.columns = columns.data(), job.rows = rows.data();
      if (extras == 1) {
        job.src_plane = plane.data(), job.dst_plane = dst_plane.data();
        job.src_plane_row_bytes = sw, job.dst_plane_row_bytes = dw;
      } else if (extras == 2) {
        job.src_mask = mask.data(), job.dst_mask = dst_mask.data();
        job.src_mask_row_bytes = sw, job.dst_mask_row_bytes = dw;
        job.src_x = round % 7;
      }
      (tuned ? gfx_scale_kernel : gfx_scale_kernel_plain)(job);
      results[tuned] = dst;
      results[tuned].insert(results[tuned].end(), dst_plane.begin(), dst_plane.end());
      results[tuned].insert(results[tuned].end(), dst_mask.begin(), dst_mask.end());
    }
    ASSERT_EQ(results[0], results[1]) << "round " << round << " format " << format << " " << sw << "x" << sh << " to "
                                      << dw << "x" << dh;
  }
}

// Nearest masks, alone and beside pixels, the tuned path (whole bytes of
// bits, repeated rows copied) against the plain loop bit by bit: widths
// that end inside a byte (the bits past them and the row's spare bytes
// keep what they held), bit offsets 0..7 and beyond, shrinking and
// growing both ways, rows repeated and skipped.
TEST(ScaleKernel, TunedNearestMasksMatchThePlainLoop) {
  uint32_t seed = 5;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 200; ++round) {
    const int sw = 1 + int(next() % 80), sh = 1 + int(next() % 40), dw = 1 + int(next() % 100),
              dh = 1 + int(next() % 50), src_x = int(next() % 12);
    const int src_row = (src_x + sw + 7) / 8 + int(next() % 3), dst_row = (dw + 7) / 8 + int(next() % 3);
    std::vector<uint8_t> mask(size_t(src_row) * sh), pixels(size_t(sw) * sh * 4);
    for (auto &b : mask) b = uint8_t(next() >> 24);
    for (auto &b : pixels) b = uint8_t(next() >> 24);
    const bool with_pixels = round % 2 == 0;
    std::vector<uint8_t> results[2];
    for (int tuned = 0; tuned < 2; ++tuned) {
      std::vector<uint8_t> dst_mask(size_t(dst_row) * dh, 0x5A), dst(size_t(dw) * dh * 4, 0x11);
      std::vector<int64_t> columns(dw + 1), rows(dh + 1);
      qvScaleJob job{};
      if (with_pixels) {
        job.src = pixels.data(), job.dst = dst.data();
        job.src_pitch = sw, job.dst_pitch = dw;
        job.format = PIXFMT_ARGB32;
        job.bytes_per_pixel = 4;
      }
      job.src_mask = mask.data(), job.dst_mask = dst_mask.data();
      job.src_mask_row_bytes = src_row, job.dst_mask_row_bytes = dst_row;
      job.src_x = src_x;
      job.src_width = sw, job.src_height = sh, job.dst_width = dw, job.dst_height = dh;
      job.columns = columns.data(), job.rows = rows.data();
      (tuned ? gfx_scale_kernel : gfx_scale_kernel_plain)(job);
      results[tuned] = dst_mask;
      results[tuned].insert(results[tuned].end(), dst.begin(), dst.end());
    }
    ASSERT_EQ(results[0], results[1]) << "round " << round << " " << sw << "x" << sh << " from bit " << src_x << " to "
                                      << dw << "x" << dh;
  }
}

// Each vector build of the bilinear scaler against the plain loop, over
// sizes from a fifth (the gathered source pixels) to four times, sources
// at every pixel alignment with rows that end where their buffer ends, and
// the plane and mask the passes carry along.
TEST(ScaleKernel, EachVectorBuildMatchesThePlainLoop) {
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int level = 0; level <= 2; ++level) {
    for (int round = 0; round < 60; ++round) {
      const int format = round % 6 == 5 ? PIXFMT_RGB565 : PIXFMT_ARGB32;
      const int sw = 1 + int(next() % 300), sh = 1 + int(next() % 40);
      const int dw = round % 2 ? 1 + int(next() % (4 * sw)) : 1 + sw / (1 + int(next() % 5)), dh = 1 + int(next() % 40);
      const int bytes = gfx_format_bytes(format), skip = int(next() % 4), pitch = sw + int(next() % 3);
      // The source's last row ends its buffer: a read past it shows.
      std::vector<uint8_t> buffer((size_t(skip) + size_t(sh - 1) * pitch + sw) * bytes);
      for (auto &b : buffer) b = uint8_t(next() >> 24);
      std::vector<uint8_t> plane(size_t(sw) * sh), mask(size_t(sw) * sh);
      for (auto &b : plane) b = uint8_t(next() >> 24);
      for (auto &b : mask) b = uint8_t(next() >> 24);
      const int extras = round % 3;  // none, a plane, a mask
      std::vector<uint8_t> results[2];
      for (int tuned = 0; tuned < 2; ++tuned) {
        std::vector<uint8_t> dst(size_t(dw + 1) * dh * bytes, 0x11), dst_plane(size_t(dw) * dh, 0x22),
            dst_mask(size_t(dw) * dh, 0x33);
        std::vector<int64_t> columns(dw + 1), rows(dh + 1);
        qvScaleJob job{};
        job.src = buffer.data() + size_t(skip) * bytes, job.dst = dst.data() + bytes;
        job.src_width = sw, job.src_height = sh, job.dst_width = dw, job.dst_height = dh;
        job.src_pitch = pitch, job.dst_pitch = dw + 1;
        job.smooth = 1;
        job.format = format;
        job.bytes_per_pixel = bytes;
        job.columns = columns.data(), job.rows = rows.data();
        if (extras == 1) {
          job.src_plane = plane.data(), job.dst_plane = dst_plane.data();
          job.src_plane_row_bytes = sw, job.dst_plane_row_bytes = dw;
        } else if (extras == 2) {
          job.src_mask = mask.data(), job.dst_mask = dst_mask.data();
          job.src_mask_row_bytes = sw, job.dst_mask_row_bytes = dw;
          job.src_x = round % 7;
        }
        if (tuned) {
          if (!gfx_scale_kernel_build(job, level)) GTEST_SKIP() << "no build " << level << " on this processor";
        } else {
          gfx_scale_kernel_plain(job);
        }
        results[tuned] = dst;
        results[tuned].insert(results[tuned].end(), dst_plane.begin(), dst_plane.end());
        results[tuned].insert(results[tuned].end(), dst_mask.begin(), dst_mask.end());
      }
      ASSERT_EQ(results[0], results[1]) << "level " << level << " round " << round << " " << sw << "x" << sh << " to "
                                        << dw << "x" << dh;
    }
  }
}

}  // namespace
