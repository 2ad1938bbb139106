// Plane modes, plane fills and scaling, mask from pens, the polygon filler
// and the clip-mask step.
#include "gfx/store/gfx_planes.h"
#include "gfx/store/gfx_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct ModeCase {
  int mode;
  uint32_t param;
  uint8_t s, d, want;
};

uint8_t combine_one(int mode, uint32_t param, uint8_t s, uint8_t d, const uint8_t *second = nullptr) {
  gfx_plane_combine(&s, 0, 0, &d, 0, 0, 1, 1, 1, 1, mode, param, second, 1);
  return d;
}

TEST(GfxPlanes, ModeTable) {
  const ModeCase cases[] = {
      {PLANE_COPY, 0, 0, 9, 0},
      {13, 0, 7, 9, 7},  // unknown modes copy
      {PLANE_COPY_SET, 0, 0, 9, 9},
      {PLANE_COPY_SET, 0, 5, 9, 5},
      {PLANE_INVERT_SET, 0, 5, 9, 250},
      {PLANE_INVERT_SET, 0, 0, 9, 9},
      {PLANE_FULL_SET, 0, 1, 9, 255},
      {PLANE_SCALE_SET, 128, 255, 9, 128},
      {PLANE_SCALE_SET, 128, 0, 9, 9},
      {PLANE_SCALE_SET, 200, 100, 0, 78},  // 20000 / 255 truncated
      {PLANE_INVERT_BOTH, 0, 5, 0, 0},
      {PLANE_INVERT_BOTH, 0, 5, 1, 250},
      {PLANE_CONST_SET, 0x1234, 5, 0, 0x34},
      {PLANE_AND, 0, 5, 0, 0},
      {PLANE_AND, 0, 0, 7, 0},
      {PLANE_AND, 0, 5, 7, 5},
      {PLANE_MATCH_KEY, 0x1207, 7, 1, 7},
      {PLANE_MATCH_KEY, 0x1207, 6, 1, 1},
      {PLANE_ALPHA_UNION, 0, 128, 0, 128},
      {PLANE_ALPHA_UNION, 0, 128, 128, 192},  // (128 x 127 + 32640 + 127) / 255
      {PLANE_ALPHA_UNION, 0, 255, 3, 255},
      {PLANE_ALPHA_UNION, 0, 0, 3, 3},
      {PLANE_ALPHA_UNION, 0, 1, 0, 1},  // (255 + 127) / 255 rounds
      {PLANE_ALPHA_UNION, 0, 254, 254, 255},
      {PLANE_KEYED_COPY, 0x34, 0x34, 1, 1},
      {PLANE_KEYED_COPY, 0x34, 0x35, 1, 0x35},
      {PLANE_KEYED_CONST, 0x1234, 0x35, 1, 0x12},
      {PLANE_KEYED_CONST, 0x1234, 0x00, 1, 0x12},
      {PLANE_KEYED_CONST, 0x1234, 0x34, 1, 1},
  };
  for (const ModeCase &c : cases) {
    EXPECT_EQ(combine_one(c.mode, c.param, c.s, c.d), c.want)
        << "mode " << c.mode << " s " << int(c.s) << " d " << int(c.d);
  }
}

TEST(GfxPlanes, AlphaUnionMatchesTheFormulaEverywhere) {
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      int want = s == 255 ? 255 : s == 0 ? d : std::min(255, (d * (255 - s) + 255 * s + 127) / 255);
      ASSERT_EQ(combine_one(PLANE_ALPHA_UNION, 0, uint8_t(s), uint8_t(d)), want) << s << " " << d;
    }
  }
}

TEST(GfxPlanes, RectanglesAndSecondPlane) {
  // 4 x 3 planes; combine (1, 1, 2, 2) of the source into (0, 0).
  std::vector<uint8_t> src = {0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 3, 0};
  std::vector<uint8_t> dst(12, 9);
  const uint8_t second[] = {0x51, 0x52, 0x00, 0x61, 0x62};  // pitch 3
  gfx_plane_combine(src.data(), 1, 1, dst.data(), 0, 0, 2, 2, 4, 4, PLANE_SECOND_SET, 0, second, 3);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0x51, 9, 9, 9, 0x61, 0x62, 9, 9, 9, 9, 9, 9}));
  // Mode 11 across a rectangle writes 0x12 wherever the source is not 0x34.
  std::vector<uint8_t> keyed = {0x34, 0x00, 0x35, 0x34};
  std::vector<uint8_t> out(4, 1);
  gfx_plane_combine(keyed.data(), 0, 0, out.data(), 0, 0, 2, 2, 2, 2, PLANE_KEYED_CONST, 0x1234, nullptr, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 0x12, 0x12, 1}));
  gfx_plane_combine(keyed.data(), 0, 0, out.data(), 0, 0, 0, 2, 2, 2, PLANE_COPY, 0, nullptr, 0);
  EXPECT_EQ(out[1], 0x12);  // width 0 does nothing

  std::vector<uint8_t> plane(12, 0);
  gfx_plane_fill_rect(plane.data(), 1, 1, 2, 2, 4, 7);
  EXPECT_EQ(plane, (std::vector<uint8_t>{0, 0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0}));
  const uint8_t mask[] = {0x00, 0x50};  // row 1: bits 1 and 3
  gfx_plane_fill_masked(mask, 1, 1, 1, plane.data(), 0, 0, 4, 3, 1, 5);
  EXPECT_EQ(plane[0], 5);
  EXPECT_EQ(plane[1], 0);
  EXPECT_EQ(plane[2], 5);

  const uint8_t bytes[] = {0, 1, 128, 255};
  uint8_t scaled[4];
  gfx_plane_scale(bytes, scaled, 128, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(scaled, scaled + 4), (std::vector<uint8_t>{0, 0, 64, 128}));
}

struct PenMaskCase {
  int mode;
  bool invert;
  uint8_t start, want;
};

TEST(GfxPlanes, MaskFromPensByMode) {
  // Pens 0 1 0 1 0 1 0 1 against key pen 0: odd columns visible.
  const uint8_t pens[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  const PenMaskCase cases[] = {
      {MASKVISIBLE, false, 0xF0, 0x55},     {MASKVISIBLE, true, 0xF0, 0xAA}, {MASKINVISIBLE, false, 0xF0, 0xAA},
      {MASKVANILLACOPY, false, 0x00, 0x55}, {MASKXOR, false, 0xF0, 0xA5},    {MASKAND, false, 0xF0, 0xF0},
      {MASKOR, false, 0xF0, 0xF5},          {MASKOR + 1, false, 0xF0, 0xF0},
  };
  for (const PenMaskCase &c : cases) {
    uint8_t mask = c.start;
    gfx_mask_from_pens(pens, 0, 0, 8, &mask, 0, 0, 1, 8, 1, c.mode, 0, c.invert);
    EXPECT_EQ(mask, c.want) << "mode " << c.mode << " invert " << c.invert;
  }
  // XOR twice restores the mask, also at offsets inside a wider mask.
  const uint8_t original[4] = {0x3C, 0x81, 0xFF, 0x00};
  uint8_t mask[4];
  std::copy(original, original + 4, mask);
  const uint8_t rows[16] = {0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0};
  for (int turn = 0; turn < 2; ++turn) gfx_mask_from_pens(rows, 2, 0, 8, mask, 5, 0, 2, 6, 2, MASKXOR, 0, false);
  EXPECT_EQ(mask[0], 0x3C);
  gfx_mask_from_pens(rows, 2, 0, 8, mask, 5, 0, 2, 6, 2, MASKXOR, 0, false);
  EXPECT_NE(std::vector<uint8_t>(mask, mask + 4), std::vector<uint8_t>(original, original + 4));
  gfx_mask_from_pens(rows, 2, 0, 8, mask, 5, 0, 2, 6, 2, MASKXOR, 0, false);
  EXPECT_EQ(std::vector<uint8_t>(mask, mask + 4), std::vector<uint8_t>(original, original + 4));
}

// A mask of 16 x rows as text rows of '#' and '.'.
std::vector<std::string> picture(const std::vector<uint8_t> &mask, int rows) {
  std::vector<std::string> out;
  for (int y = 0; y < rows; ++y) {
    std::string line;
    for (int x = 0; x < 16; ++x) line += gfx_mask_bit(&mask[y * 2], x) ? '#' : '.';
    out.push_back(line);
  }
  return out;
}

TEST(GfxPlanes, PolygonClosesTheBottomRow) {
  std::vector<uint8_t> mask(2 * 6, 0);
  const qvPoint triangle[] = {{0, 0}, {4, 0}, {0, 4}};
  int32_t crossings[3];
  gfx_fill_polygon_mask(mask.data(), 2, 6, crossings, triangle, 3);
  EXPECT_EQ(picture(mask, 6), (std::vector<std::string>{"#####...........", "####............", "###.............",
                                                        "##..............", "#...............", "................"}));
}

TEST(GfxPlanes, PolygonCrossingsRoundByTruncatingHalfUp) {
  // Edge from (0, 0) to (3, 2): at row 1 the crossing is 1.5 + 0.5 -> 2.
  std::vector<uint8_t> mask(2 * 3, 0);
  const qvPoint quad[] = {{0, 0}, {3, 2}, {10, 2}, {10, 0}};
  int32_t crossings[4];
  gfx_fill_polygon_mask(mask.data(), 2, 3, crossings, quad, 4);
  EXPECT_EQ(picture(mask, 3)[1], "..#########.....");
}

TEST(GfxPlanes, PolygonSpansAreClippedToTheMask) {
  // Vertices far outside on every side: only the mask's own bytes change,
  // and the guard bytes around it stay clear.
  std::vector<uint8_t> buffer(2 + 2 * 4 + 2, 0);
  uint8_t *mask = buffer.data() + 2;
  const qvPoint square[] = {{-1000, -50}, {2000000, -50}, {2000000, 70000}, {-1000, 70000}};
  int32_t crossings[4];
  gfx_fill_polygon_mask(mask, 2, 4, crossings, square, 4);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  // A vertex past the right edge on one row only.
  std::fill(buffer.begin(), buffer.end(), 0);
  const qvPoint spike[] = {{10, 0}, {40, 1}, {10, 2}};
  gfx_fill_polygon_mask(mask, 2, 4, crossings, spike, 3);
  EXPECT_EQ(picture(std::vector<uint8_t>(mask, mask + 8), 4)[1], "..........######");
  EXPECT_EQ(buffer[0] | buffer[1] | buffer[10] | buffer[11], 0);
}

TEST(GfxPlanes, ClipMaskBytesAndBits) {
  // Clip mask 8 x 2 whose bit (column + 1, row + 1) decides.
  const uint8_t clip[] = {0x00, 0x60};  // row 1: bits 1 and 2
  const uint8_t src[] = {10, 11, 12, 13};
  uint8_t dst[4] = {0, 0, 0, 0};
  qvClipMaskJob job{};
  job.clip = clip;
  job.clip_row_bytes = 1;
  job.clip_dx = 1;
  job.clip_dy = 1;
  job.dst = dst;
  job.dst_pitch = 4;
  job.src = src;
  job.src_pitch = 4;
  job.x = 0;
  job.y = 0;
  job.width = 3;
  job.height = 1;
  job.fill = 0xEE;
  gfx_apply_clip_mask(job);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{10, 11, 0xEE, 0}));
  // Mask mode: the destination bits in the rectangle become the clip bits,
  // ANDed with the second mask; bits outside the rectangle stay.
  uint8_t bits = 0x0F;
  const uint8_t second = 0x60;  // columns 1 and 2
  job.dst = &bits;
  job.dst_pitch = 1;
  job.src = nullptr;
  job.x = 1;  // columns 1-3 take clip bits 1-3 (clip_dx 0)
  job.clip_dx = 0;
  gfx_apply_clip_mask(job);
  EXPECT_EQ(bits, 0x3F);  // columns 1-3 become 0 1 1, the others stay
  bits = 0x00;
  job.second_mask = &second;
  gfx_apply_clip_mask(job);
  EXPECT_EQ(bits, 0x20);
}

}  // namespace
