// The threshold reveal at its level limits and in both modes, the wave
// lines with a table of zeros, and the keyed copies' four sources.
#include "gfx/kernels/transition_kernels.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/store/gfx_formats.h"

namespace {

// One row of eight pixels whose map bytes sit around the tested level of 128. The 0x55 in dst
// occurs in no expected result, so a byte left unwritten shows.
struct Reveal {
  std::vector<uint8_t> map{0, 10, 100, 255, 128, 127, 1, 200};
  std::vector<uint8_t> src{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> dst = std::vector<uint8_t>(8, 0x55);

  // Takes dst.data() at the moment of the call, so a test that assigns a new dst must do so before
  // asking for the job.
  qvRevealJob job(bool plane, bool invert, const uint8_t *source) {
    return {source, dst.data(), 8, 1, 8, 8, map.data(), plane ? 1 : 0, invert ? 1 : 0};
  }
};

TEST(ThresholdReveal, LevelLimitsAndInvertInPlaneMode) {
  struct Case {
    int level;
    bool invert;
    std::vector<uint8_t> out;
  };
  // A pixel shows when its map byte is strictly below the level, and invert flips that. At 128 the
  // byte 127 shows and 128 does not; 256 is needed to show the byte 255. Hidden pixels are written
  // as 0, not left alone.
  const Case cases[] = {
      {0, false, {0, 0, 0, 0, 0, 0, 0, 0}},   {256, false, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0, true, {1, 2, 3, 4, 5, 6, 7, 8}},    {256, true, {0, 0, 0, 0, 0, 0, 0, 0}},
      {128, false, {1, 2, 3, 0, 0, 6, 7, 0}}, {128, true, {0, 0, 0, 4, 5, 0, 0, 8}},
  };
  for (const Case &c : cases) {
    Reveal r;
    gfx_threshold_reveal(r.job(true, c.invert, r.src.data()), c.level);
    EXPECT_EQ(r.dst, c.out) << c.level << " " << c.invert;
  }
}

TEST(ThresholdReveal, MaskModeSetsCopiesOrClearsBits) {
  Reveal r;
  // The old bits sit in columns 4 to 7, so the expected 0xE6 needs columns 0 to 2 set and columns
  // 4 and 7 cleared.
  r.dst = {0x0F};
  gfx_threshold_reveal(r.job(false, false, nullptr), 128);
  EXPECT_EQ(r.dst[0], 0xE6);  // map bytes below 128: columns 0, 1, 2, 5, 6
  const uint8_t source_mask = 0x8F;
  r.dst = {0x00};
  // Level 256 makes every column visible, so the result is the source mask itself.
  gfx_threshold_reveal(r.job(false, false, &source_mask), 256);
  EXPECT_EQ(r.dst[0], 0x8F);
  r.dst = {0xFF};
  gfx_threshold_reveal(r.job(false, false, nullptr), 0);
  EXPECT_EQ(r.dst[0], 0x00);
}

// Rows of every width up to 70 against the per-column rule, at the level
// limits and between, both ways, with and without a source mask: the whole
// bytes go sixteen columns at a time and the rest one by one.
TEST(ThresholdReveal, MaskModeAgreesWithTheRuleForEveryWidthAndLevel) {
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps, which makes the sequence the same everywhere. The shift keeps the
  // upper 16 bits of each state.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int width = 1; width <= 70; ++width) {
    // One byte more than the width needs, so bits past the width always exist to be checked: width
    // 9 gives 3 bytes and 15 spare bits. The map has no such padding and its rows are exactly
    // width bytes apart.
    const int row_bytes = (width + 7) / 8 + 1;
    std::vector<uint8_t> map(static_cast<size_t>(width) * 2), source(static_cast<size_t>(row_bytes) * 2);
    // The remainder keeps map bytes within 0 to 254, so level 255 already shows every column, as
    // 256 and 300 do.
    for (uint8_t &b : map) b = static_cast<uint8_t>(next() % 255);
    for (uint8_t &b : source) b = static_cast<uint8_t>(next());
    for (int level : {-1, 0, 1, 2, 127, 128, 254, 255, 256, 300}) {
      for (bool invert : {false, true}) {
        for (bool with_source : {false, true}) {
          std::vector<uint8_t> dst(source.size(), 0x5A);
          const qvRevealJob job{with_source ? source.data() : nullptr,
                                dst.data(),
                                width,
                                2,
                                row_bytes,
                                row_bytes,
                                map.data(),
                                0,
                                invert ? 1 : 0};
          gfx_threshold_reveal(job, level);
          for (int y = 0; y < 2; ++y) {
            const uint8_t *row = dst.data() + y * row_bytes;
            for (int x = 0; x < width; ++x) {
              // The map byte is promoted to int before the comparison, so level -1 stays negative
              // and nothing lies below it.
              const bool visible = (map[static_cast<size_t>(y) * width + x] < level) != invert;
              // The source mask is applied after the inversion: a clear source bit hides its
              // column in both directions. Without a source the mask is not read.
              const bool want = visible && (!with_source || gfx_mask_bit(source.data() + y * row_bytes, x));
              ASSERT_EQ(gfx_mask_bit(row, x), want) << width << " " << level << " " << invert << " " << x;
            }
            // The bits past the width are left alone.
            for (int x = width; x < row_bytes * 8; ++x)
              ASSERT_EQ(gfx_mask_bit(row, x), ((0x5A >> (7 - (x & 7))) & 1) != 0);
          }
        }
      }
    }
  }
}

// A 4x4 picture whose line i holds the value i + 1 (or the column for
// column waves).
template <typename P>
struct Wave {
  std::vector<P> src, dst;
  std::vector<double> zeros;
  qvWaveJob job{};

  // The job points into this object's own vectors, so a test that assigns new contents to one of
  // them must set the job's pointer again. dst starts at 0, a value no source line has, so 0 means
  // not copied.
  Wave(int depth, bool columns, int n, int front) : src(16), dst(16, 0), zeros(static_cast<size_t>(n), 0.0) {
    for (int i = 0; i < 16; ++i) src[static_cast<size_t>(i)] = static_cast<P>((columns ? i % 4 : i / 4) + 1);
    job.src = src.data();
    job.dst = dst.data();
    job.offsets = zeros.data();
    job.format = depth == 2 ? PIXFMT_RGB565 : PIXFMT_ARGB32;
    job.src_pitch = job.dst_pitch = 4;
    job.src_bytes_per_pixel = depth;
    job.width = job.height = 4;
    job.columns = columns ? 1 : 0;
    job.line_count = n;
    job.front = front;
    job.depth = depth;
    job.transparent_pen = -1;
  }
  // Reads one pixel per line: pixel i of the top row for column waves, the first pixel of row i
  // otherwise.
  P line(int i) const { return job.columns != 0 ? dst[static_cast<size_t>(i)] : dst[static_cast<size_t>(i) * 4]; }
};

template <typename P>
void check_zero_table(int depth) {
  for (bool columns : {false, true}) {
    // n = 4, front 1: lines -2 .. 1 get source line 1; -2 and -1 are skipped.
    Wave<P> w(depth, columns, 4, 1);
    gfx_wave_rows(w.job);
    EXPECT_EQ(w.job.lines_copied, 2) << depth;
    EXPECT_EQ(w.job.first_line, 0) << depth;
    EXPECT_EQ(w.line(0), 2) << depth;
    EXPECT_EQ(w.line(1), 2) << depth;
    EXPECT_EQ(w.line(2), 0) << depth;
    EXPECT_EQ(w.line(3), 0) << depth;
  }
}

TEST(WaveRows, TableOfZerosCopiesTheFrontLineBehindIt) {
  check_zero_table<uint8_t>(1);
  check_zero_table<uint16_t>(2);
  check_zero_table<uint32_t>(4);
}

TEST(WaveRows, OffsetsPickOtherSourceLinesAndNothingOutside) {
  Wave<uint32_t> w(4, false, 2, 2);
  const double d = 6.283185307179586 / 2;
  w.zeros = {1.0 * d, -5.0 * d};  // line 1 from line 3; line 2 from line -3 (skipped)
  w.job.offsets = w.zeros.data();
  gfx_wave_rows(w.job);
  EXPECT_EQ(w.job.lines_copied, 1);
  EXPECT_EQ(w.job.first_line, 1);
  EXPECT_EQ(w.line(1), 4u);
  EXPECT_EQ(w.line(2), 0u);
  // With front -10 the three lines are -12 to -10, all above the surface, so first_line reports
  // that there is none.
  Wave<uint32_t> far(4, false, 3, -10);
  gfx_wave_rows(far.job);
  EXPECT_EQ(far.job.lines_copied, 0);
  EXPECT_EQ(far.job.first_line, WAVE_NO_LINE);
}

TEST(KeyedCopy, PensSkipTheTransparentPenAndKeepTheMask) {
  Wave<uint8_t> w(1, false, 1, 0);
  std::vector<uint8_t> mask(4, 0xF0);
  w.src = {5, 0, 7, 0};
  w.dst = {9, 9, 9, 9};
  // The assignments above may have replaced the buffers, so the pointers set by the constructor
  // are renewed.
  w.job.src = w.src.data();
  w.job.dst = w.dst.data();
  w.job.dst_mask = mask.data();
  w.job.dst_mask_row_bytes = 1;
  w.job.transparent_pen = 0;
  EXPECT_EQ(gfx_copy_rect8_keyed(w.job, 0, 0, 4, 1, 0, 0), 1);
  EXPECT_EQ(w.dst, (std::vector<uint8_t>{5, 9, 7, 9}));
  // The mask follows the copy: columns 0 and 2 keep their bits, and the transparent columns 1 and
  // 3 lose theirs, so 0xF0 becomes 0xA0.
  EXPECT_EQ(mask[0], 0xA0);
  // A height of 0 copies nothing and is reported by 0 instead of 1.
  EXPECT_EQ(gfx_copy_rect8_keyed(w.job, 0, 0, 4, 0, 0, 0), 0);
}

TEST(KeyedCopy, SixteenBitByMaskPlanePaletteOrPlain) {
  const std::vector<uint16_t> src = {0x1111, 0x2222, 0x3333, 0x4444};
  // The job keeps pointers to src and to the caller's dst, so both must outlive the copy call.
  auto job_of = [&](std::vector<uint16_t> &dst) {
    qvWaveJob job{};
    job.src = src.data();
    job.dst = dst.data();
    job.src_pitch = job.dst_pitch = 4;
    job.src_bytes_per_pixel = 2;
    job.format = PIXFMT_RGB565;
    job.transparent_pen = -1;
    return job;
  };
  {
    std::vector<uint16_t> dst(4, 0);
    const uint8_t src_mask = 0x50;  // columns 1 and 3
    // The bit of column 0 starts set and has to end clear: the mask takes over skipped columns as
    // well as copied ones.
    uint8_t dst_mask = 0x80;
    qvWaveJob job = job_of(dst);
    job.src_mask = &src_mask;
    job.dst_mask = &dst_mask;
    job.src_mask_row_bytes = job.dst_mask_row_bytes = 1;
    gfx_copy_rect16_keyed(job, 0, 0, 4, 1, 0, 0);
    EXPECT_EQ(dst, (std::vector<uint16_t>{0, 0x2222, 0, 0x4444}));
    EXPECT_EQ(dst_mask, 0x50);
  }
  {
    std::vector<uint16_t> dst(4, 0);
    // A zero plane byte skips the pixel, while any other value, 9 as well as 200, copies it whole.
    // The plane bytes themselves are copied in both cases, so the 77s vanish.
    const std::vector<uint8_t> src_plane = {0, 9, 0, 200};
    std::vector<uint8_t> dst_plane(4, 77);
    qvWaveJob job = job_of(dst);
    job.src_plane = src_plane.data();
    job.dst_plane = dst_plane.data();
    job.src_plane_row_bytes = job.dst_plane_row_bytes = 4;
    gfx_copy_rect16_keyed(job, 0, 0, 4, 1, 0, 0);
    EXPECT_EQ(dst, (std::vector<uint16_t>{0, 0x2222, 0, 0x4444}));
    EXPECT_EQ(dst_plane, src_plane);
  }
  {
    std::vector<uint16_t> dst(4, 0xAAAA);
    const std::vector<uint8_t> pens = {1, 0, 2, 0};
    std::vector<uint32_t> palette(256, 0);
    palette[1] = 0xFF0000;
    palette[2] = 0x0000FF;
    uint8_t dst_mask = 0xF0;
    qvWaveJob job = job_of(dst);
    // The source is now one-byte pens, turned into 16-bit pixels through the palette: 0xFF0000
    // packs to 0xF800 and 0x0000FF to 0x001F. Pen 0 leaves 0xAAAA in place and clears its mask
    // bit.
    job.src = pens.data();
    job.src_palette = palette.data();
    job.transparent_pen = 0;
    job.dst_mask = &dst_mask;
    job.dst_mask_row_bytes = 1;
    gfx_copy_rect16_keyed(job, 0, 0, 4, 1, 0, 0);
    EXPECT_EQ(dst, (std::vector<uint16_t>{0xF800, 0xAAAA, 0x001F, 0xAAAA}));
    EXPECT_EQ(dst_mask, 0xA0);
  }
  {
    std::vector<uint16_t> dst(4, 0);
    qvWaveJob job = job_of(dst);
    // With no mask, plane or palette every pixel is copied. The rectangle starts at source column
    // 1, is 2 wide and lands at column 0.
    gfx_copy_rect16_keyed(job, 1, 0, 2, 1, 0, 0);
    EXPECT_EQ(dst, (std::vector<uint16_t>{0x2222, 0x3333, 0, 0}));
  }
}

}  // namespace
