// The row copies of rectangles: each streaming build against memcpy, large
// rectangles (which stream) against small ones (which do not), and tall
// rectangles of narrow rows (whose lines are asked for ahead) against a
// byte-by-byte model.
#include "gfx/kernels/row_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/kernels/cpu_clones.h"
#include "gfx/kernels/gfx_copy.h"

namespace {

std::vector<unsigned char> row_copy_noise(size_t count, uint32_t seed) {
  std::vector<unsigned char> v(count);
  for (unsigned char &b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  return v;
}

// Each build, and memcpy as the fallback (level -1), copies exactly the
// bytes memcpy copies and nothing beside them, whatever the alignment of
// either end: all 64 source and destination offsets for the short lengths
// (0-15 byte tails, the head up to the first vector boundary, partial
// vectors), and lengths around one, four and many vectors.
TEST(GfxRowCopy, EachStreamingBuildCopiesAsMemcpyDoes) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (size_t n : {127, 128, 129, 191, 255, 256, 257, 300, 1000, 1023, 4096, 4096 + 15})
    lengths.push_back(static_cast<size_t>(n));
  for (size_t n : lengths) {
    // Every pair of offsets for the short lengths, a spread for the rest;
    // 64 bytes of guard beyond the furthest end.
    const size_t offsets = n <= 80 ? 64 : 16, area = 4 * offsets + n + 64;
    const std::vector<unsigned char> src = row_copy_noise(area, 7 + static_cast<uint32_t>(n));
    const std::vector<unsigned char> background = row_copy_noise(area, 99);
    std::vector<unsigned char> got(area), want(area);
    for (int level : {-1, 0, 1, 2}) {
      if (level >= 0 && !qv_vector_level_usable(level)) continue;
      for (size_t so = 0; so < offsets; ++so)
        for (size_t d = 0; d < offsets; ++d) {
          const size_t doff = n <= 80 ? d : d * 4 + (d & 1);
          std::memcpy(got.data(), background.data(), area);
          std::memcpy(want.data(), background.data(), area);
          gfx_stream_copy_build(got.data() + doff, src.data() + so, n, level);
          gfx_stream_fence();
          std::memcpy(want.data() + doff, src.data() + so, n);
          if (std::memcmp(got.data(), want.data(), area) != 0) {
            ASSERT_EQ(got, want) << "level " << level << " length " << n << " source offset " << so
                                 << " destination offset " << doff;
          }
        }
    }
  }
}

// A rectangle large enough to stream, with rows longer than the minimum,
// copies as the small rectangles do: the bytes between the rows and around
// the rectangle are left as they were, at odd pixel offsets and pitches.
TEST(GfxRowCopy, LargeRectanglesCopyAsSmallOnes) {
  constexpr int kPitch = 1029, kRows = 700;  // 2.7 MB a picture
  static_assert(size_t{kPitch} * kRows * 4 > kStreamRectBytes);
  const std::vector<unsigned char> bytes = row_copy_noise(size_t{kPitch} * kRows * 4, 3);
  std::vector<uint32_t> src(size_t{kPitch} * kRows), base(src.size());
  std::memcpy(src.data(), bytes.data(), bytes.size());
  for (size_t i = 0; i < base.size(); ++i) base[i] = 0xA5000000u + static_cast<uint32_t>(i);
  struct Case {
    int sx, sy, dx, dy, width, height;
  };
  const Case cases[] = {
      {0, 0, 0, 0, kPitch, kRows},     // the whole picture
      {3, 1, 1, 2, 1021, 690},         // odd offsets both sides
      {0, 0, 5, 0, 1000, kRows},       // one pixel beyond a vector
      {7, 9, 0, 3, 520, 600},          // rows just past the streaming minimum
      {1, 0, 2, 0, kPitch - 2, kRows}  // to the last column
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> got = base, want = base;
    gfx_copy_rect32(src.data(), c.sx, c.sy, got.data(), c.dx, c.dy, c.width, c.height, kPitch, kPitch);
    // The same rectangle in bands too short to stream.
    for (int y = 0; y < c.height; y += 8)
      gfx_copy_rect32(src.data(), c.sx, c.sy + y, want.data(), c.dx, c.dy + y, c.width, std::min(8, c.height - y),
                      kPitch, kPitch);
    ASSERT_EQ(got, want) << "rectangle at " << c.sx << "," << c.sy << " to " << c.dx << "," << c.dy;
    for (int y = 0; y < c.height; y += 97)
      ASSERT_EQ(got[size_t(c.dy + y) * kPitch + c.dx], src[size_t(c.sy + y) * kPitch + c.sx]);
  }
  // 16-bit pixels take the same path.
  std::vector<uint16_t> src16(size_t{kPitch} * kRows * 2), got16(src16.size(), 0x5A5A), want16 = got16;
  std::memcpy(src16.data(), bytes.data(), bytes.size());
  gfx_copy_rect16(src16.data(), 1, 1, got16.data(), 2, 0, 2 * kPitch - 3, kRows - 1, 2 * kPitch, 2 * kPitch);
  for (int y = 0; y < kRows - 1; ++y)
    std::memcpy(&want16[size_t(y) * 2 * kPitch + 2], &src16[size_t(y + 1) * 2 * kPitch + 1], (2 * kPitch - 3) * 2);
  EXPECT_EQ(got16, want16);
}

// A rectangle copied within one picture onto itself shifted by a row (a
// scroll) keeps what memcpy row by row gives: it does not stream.
TEST(GfxRowCopy, OverlappingRectanglesCopyRowByRow) {
  constexpr int kPitch = 1024, kRows = 600;
  std::vector<uint32_t> got(size_t{kPitch} * kRows);
  for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t> want = got;
  gfx_copy_rect32(got.data(), 0, 1, got.data(), 0, 0, kPitch, kRows - 1, kPitch, kPitch);
  for (int y = 0; y < kRows - 1; ++y) std::memcpy(&want[size_t(y) * kPitch], &want[size_t(y + 1) * kPitch], kPitch * 4);
  EXPECT_EQ(got, want);
}

// The model of a row copy: byte by byte, row by row from the first, each
// row read whole before it is written (as memcpy copies overlapping rows).
void row_copy_model(unsigned char *dst, ptrdiff_t dst_pitch, const unsigned char *src, ptrdiff_t src_pitch,
                    size_t row_bytes, int height) {
  std::vector<unsigned char> row(row_bytes);
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < row_bytes; ++i) row[i] = src[src_pitch * y + static_cast<ptrdiff_t>(i)];
    for (size_t i = 0; i < row_bytes; ++i) dst[dst_pitch * y + static_cast<ptrdiff_t>(i)] = row[i];
  }
}

// Narrow rows, on both sides of the width and height limits, at odd
// offsets and pitches, with rows running down or up (a negative pitch), and
// within one picture shifted by a row either way (a scroll): exactly the
// model's bytes, and nothing beside the rectangle.
TEST(GfxRowCopy, NarrowRowsCopyAsTheModel) {
  constexpr ptrdiff_t kPitch = 7683;  // odd, and more than a page
  constexpr int kRows = 40;
  constexpr size_t kArea = size_t{kPitch} * kRows;
  const std::vector<unsigned char> src = row_copy_noise(kArea, 5), background = row_copy_noise(kArea, 6);
  struct Case {
    size_t row_bytes;
    int height;
    ptrdiff_t src_offset, dst_offset, src_pitch, dst_pitch;
  };
  constexpr int kAhead = kNarrowAheadRows;
  const Case cases[] = {
      {108, 32, 108, 216, kPitch, kPitch},                // a stripe
      {1, 33, 0, 63, kPitch, kPitch},                     // one byte a row
      {4, kAhead + 1, 61, 3, kPitch, kPitch - 4},         // just past the height limit
      {4, kAhead, 61, 3, kPitch, kPitch},                 // at it: row by row
      {kNarrowRowBytes, 20, 17, 40, kPitch, kPitch},      // the widest narrow row
      {kNarrowRowBytes + 1, 20, 17, 40, kPitch, kPitch},  // one byte wider
      {63, 25, 1, 64, 100, kPitch},                       // rows close together
      {65, 30, 33 + 29 * kPitch, 7, -kPitch, kPitch},     // source rows upwards
      {108, 30, 5, 9 + 29 * kPitch, kPitch, -kPitch},     // destination rows upwards
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> got = background, want = background;
    gfx_copy_rows(got.data() + c.dst_offset, c.dst_pitch, src.data() + c.src_offset, c.src_pitch, c.row_bytes,
                  c.height);
    row_copy_model(want.data() + c.dst_offset, c.dst_pitch, src.data() + c.src_offset, c.src_pitch, c.row_bytes,
                   c.height);
    ASSERT_TRUE(got == want) << c.row_bytes << " bytes by " << c.height << " rows";
  }
  // A column moved a row up and a row down within one picture.
  for (ptrdiff_t shift : {ptrdiff_t{1}, ptrdiff_t{-1}}) {
    std::vector<unsigned char> got = background, want = background;
    const ptrdiff_t from = 2 * kPitch + 40, to = from - shift * kPitch;
    gfx_copy_rows(got.data() + to, kPitch, got.data() + from, kPitch, 108, 30);
    row_copy_model(want.data() + to, kPitch, want.data() + from, kPitch, 108, 30);
    ASSERT_TRUE(got == want) << "shifted by " << shift;
  }
}

}  // namespace
