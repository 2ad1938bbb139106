// Masks, planes and alpha channels through the bitmap operations, and the
// upkeep of a target's alpha channel by the global alpha intensity.
#include "gfx/store/masks.h"

#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks mask, plane and alpha operations on tiny bitmaps whose results can be worked out by hand,
// and compares one fill with a bit-by-bit model. The helpers write straight into a bitmap's plane
// and read it back there, with the highest bit of a mask byte as column 0. Bitmaps they make go
// into owned_, which teardown frees by kind, so a test can create one inline in a call. RGB and
// palette bitmaps must stay off that list and are freed by their test. The graphics state is reset
// around each test because the alpha intensity in it is shared.
class Masks : public ::testing::Test {
 protected:
  void SetUp() override { gfx_reset_state(); }
  void TearDown() override {
    for (qvBitmap *b : owned_) {
      // Anything on the list that is not a mask is freed as an alpha plane, so only these two
      // kinds may be added.
      if (b->kind == BMP_KIND_MASK)
        bmp_free_mask(b);
      else
        bmp_free_alpha(b);
    }
    gfx_reset_state();
  }
  // A mask of one 8-pixel row from the bits of a byte.
  qvBitmap *mask_of(uint8_t bits) {
    qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 1, 1, nullptr, 0);
    *static_cast<qvPlane *>(mask->handle)->data = bits;
    owned_.push_back(mask);
    return mask;
  }
  // One byte is one pixel and there is a single row, so a plain copy needs no row stride.
  qvBitmap *plane_of(std::vector<uint8_t> bytes) {
    qvBitmap *plane = bmp_alloc_alpha(static_cast<int>(bytes.size()), 1, 1, nullptr, 0);
    std::copy(bytes.begin(), bytes.end(), static_cast<qvPlane *>(plane->handle)->data);
    owned_.push_back(plane);
    return plane;
  }
  static uint8_t bits_of(qvBitmap *mask) { return *static_cast<qvPlane *>(mask->handle)->data; }
  // Reads the first row only, and stops at the width, not at the row's full stride.
  static std::vector<uint8_t> bytes_of(qvBitmap *plane) {
    auto *p = static_cast<qvPlane *>(plane->handle);
    return std::vector<uint8_t>(p->data, p->data + p->width);
  }
  std::vector<qvBitmap *> owned_;
};

TEST_F(Masks, CombiningByMaskMode) {
  // source 1100, destination 1010 in the first four bits.
  struct Case {
    int mode;
    // VISIBLE gives 1110, the union; INVISIBLE gives 0010, the destination with the source's bits
    // taken out; XOR gives 0110 and AND 1000.
    uint8_t expect;
  } cases[] = {
      {MASKVISIBLE, 0xE0}, {MASKINVISIBLE, 0x20}, {MASKVANILLACOPY, 0xC0},
      {MASKXOR, 0x60},     {MASKAND, 0x80},       {MASKOR, 0xE0},
      {6, 0xA0},  // modes above 5 change nothing
  };
  for (const Case &c : cases) {
    // Each mode needs a fresh destination, as the call changes it in place.
    qvBitmap *dst = mask_of(0xA0);
    bmp_combine_mask(mask_of(0xC0), 0, 0, dst, 0, 0, 4, 1, c.mode, nullptr, 0);
    EXPECT_EQ(bits_of(dst), c.expect) << c.mode;
  }
  // A raw source shifted by two columns.
  qvBitmap *dst = mask_of(0x00);
  const uint8_t raw[] = {0x30};
  // With no source bitmap the bits come from raw, one byte per row. 0x30 has columns 2 and 3 set;
  // reading from column 2 puts them at columns 0 and 1, which is 0xC0.
  bmp_combine_mask(nullptr, 2, 0, dst, 0, 0, 2, 1, MASKVANILLACOPY, raw, 1);
  EXPECT_EQ(bits_of(dst), 0xC0);
}

TEST_F(Masks, FillingRectanglesOfAMask) {
  qvBitmap *mask = mask_of(0x0F);
  // Columns 2 to 5 are 0x3C, and 0x0F ^ 0x3C is 0x33. The same fill again restores the start
  // value.
  bmp_mask_fill_rect(mask, 2, 0, 4, 1, MASKXOR);
  EXPECT_EQ(bits_of(mask), 0x33);
  bmp_mask_fill_rect(mask, 2, 0, 4, 1, MASKXOR);
  EXPECT_EQ(bits_of(mask), 0x0F);
  // A fill acts as a source of all ones, so AND leaves the mask as it was.
  bmp_mask_fill_rect(mask, 0, 0, 8, 1, MASKAND);
  EXPECT_EQ(bits_of(mask), 0x0F);
  // Starting at -2, only two of the four columns fall inside: 0x0F | 0xC0 is 0xCF.
  bmp_mask_fill_rect(mask, -2, 0, 4, 1, MASKVISIBLE);
  EXPECT_EQ(bits_of(mask), 0xCF);
  bmp_mask_fill_rect(mask, 6, 0, 9, 1, MASKINVISIBLE);  // cut at the mask's edge
  EXPECT_EQ(bits_of(mask), 0xCC);
}

// The fill changes whole bytes between the ends of a row: against the
// bit-by-bit form over a patterned mask of three rows, for every start and
// width across byte boundaries, each mode, cut at both edges.
TEST_F(Masks, FillingARectangleMatchesTheFillBitByBit) {
  // 37 columns are four whole bytes and five bits, so rows also end inside a byte.
  constexpr int kWidth = 37, kHeight = 3;
  // MASKAND would need its own branch in the expected value below, which sets the bit for modes
  // other than INVISIBLE and XOR.
  for (int mode : {MASKVISIBLE, MASKINVISIBLE, MASKVANILLACOPY, MASKXOR, MASKOR})
    for (int x = -3; x < kWidth + 2; ++x)
      for (int width = 0; width <= kWidth + 6 - x; ++width) {
        qvBitmap *mask = bmp_alloc_mask(nullptr, kWidth, kHeight, 1, nullptr, 0);
        std::vector<std::vector<bool>> want(kHeight, std::vector<bool>(kWidth));
        {
          qvScopedPlane bits(mask, true);
          for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column) {
              const bool on = (column * 7 + row * 3) % 5 < 2;
              // Only set bits are written, so the comparison relies on a new mask starting clear.
              if (on) gfx_mask_set(gfx_at(bits.data, 0, row, bits.row_bytes), column);
              // No lower bound on the rows is needed: the fill starts at row 1 and asks for seven
              // rows, more than the mask has.
              const bool inside = row >= 1 && column >= x && column < x + width;
              want[row][column] = !inside ? on : mode == MASKINVISIBLE ? false : mode == MASKXOR ? !on : true;
            }
        }
        bmp_mask_fill_rect(mask, x, 1, width, kHeight + 4, mode);
        std::vector<std::vector<bool>> got(kHeight, std::vector<bool>(kWidth));
        {
          qvScopedPlane bits(mask, false);
          for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
              got[row][column] = gfx_mask_bit(gfx_at(bits.data, 0, row, bits.row_bytes), column);
        }
        bmp_free_mask(mask);
        // The mask is already freed here, so a failing assertion, which leaves the test at once,
        // does not leak it.
        ASSERT_EQ(got, want) << "mode " << mode << " x " << x << " width " << width;
      }
}

TEST_F(Masks, MasksFromPensAndBackIntoPlanes) {
  qvBitmap *pens = plane_of({3, 1, 3, 0, 3, 3, 3, 3});
  qvBitmap *mask = mask_of(0x00);
  // The 1 before the pen selects pixels equal to pen 3, here columns 0 and 2; the 0 in the next
  // call selects the others. Columns 4 to 7 also hold pen 3 but lie outside the width of 4 and
  // stay clear.
  bmp_mask_from_pen(pens, 0, 0, mask, 0, 0, 4, 1, MASKVISIBLE, 1, 3);
  EXPECT_EQ(bits_of(mask), 0xA0);
  bmp_mask_from_pen(pens, 0, 0, mask, 0, 0, 4, 1, MASKVANILLACOPY, 0, 3);
  EXPECT_EQ(bits_of(mask), 0x50);
  qvBitmap *plane = plane_of({9, 9, 9, 9});
  // Clear bits write 0 and do not keep the old 9, unlike the masked fill below, which touches only
  // column 0.
  bmp_mask_to_plane(mask, 0, 0, plane, 0, 0, 4, 1, 200);
  EXPECT_EQ(bytes_of(plane), (std::vector<uint8_t>{0, 200, 0, 200}));
  bmp_fill_plane_masked(mask_of(0x80), 0, 0, plane, 0, 0, 4, 1, 7, nullptr, 0);
  EXPECT_EQ(bytes_of(plane), (std::vector<uint8_t>{7, 200, 0, 200}));
}

TEST_F(Masks, AlphaScalingIsExactAtTheEnds) {
  qvBitmap *src = plane_of({255, 128, 1, 0});
  qvBitmap *dst = plane_of({0, 0, 0, 0});
  bmp_scale_alpha(src, dst, 1, 255);
  EXPECT_EQ(bytes_of(dst), bytes_of(src));
  bmp_scale_alpha(src, dst, 1, 128);
  // 128 * 128 / 255 is about 64.25 and gives 64; 1 * 128 / 255 is just over a half and still gives
  // 0, so results are not rounded to nearest.
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{128, 64, 0, 0}));
}

TEST_F(Masks, ClippedPlaneCopiesShiftTheSource) {
  qvBitmap *src = plane_of({1, 2, 3, 4, 5, 6, 7, 8});
  qvBitmap *dst = plane_of({0, 0, 0, 0, 0, 0, 0, 0});
  // Three columns fall off the left, so the source is read from column 3 and its last five values
  // land at 0 to 4.
  bmp_blit_plane_clipped(src, 0, 0, dst, -3, 0, 8, 1, 8, 1, 8, 1, PLANE_COPY, 0);
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{4, 5, 6, 7, 8, 0, 0, 0}));
  // Cut by the destination's width as well.
  qvBitmap *narrow = plane_of({0, 0, 0, 0});
  bmp_blit_plane_clipped(src, 0, 0, narrow, 2, 0, 8, 1, 8, 1, 4, 1, PLANE_COPY, 0);
  EXPECT_EQ(bytes_of(narrow), (std::vector<uint8_t>{0, 0, 1, 2}));
  // Plane mode 9 joins alpha: 128 over 0 stays 128.
  qvBitmap *alpha = plane_of({0, 255});
  bmp_blit_plane(plane_of({128, 128}), 0, 0, alpha, 0, 0, 2, 1, PLANE_ALPHA_UNION, 0);
  EXPECT_EQ(bytes_of(alpha), (std::vector<uint8_t>{128, 255}));
}

TEST_F(Masks, PolygonsFillTheirInside) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 4, 1, nullptr, 0);
  owned_.push_back(mask);
  const qvPoint square[] = {{1, 1}, {4, 1}, {4, 2}, {1, 2}};
  // Scratch space for the fill, supplied by the caller.
  int32_t crossings[8];
  bmp_fill_polygon_plane(mask, square, 4, crossings);
  auto *plane = static_cast<qvPlane *>(mask->handle);
  EXPECT_EQ(plane->data[0], 0x00);
  // 0x78 is columns 1 to 4: the right and bottom edges of the polygon belong to the inside.
  EXPECT_EQ(plane->data[plane->row_bytes], 0x78);
  EXPECT_EQ(plane->data[2 * plane->row_bytes], 0x78);
  EXPECT_EQ(plane->data[3 * plane->row_bytes], 0x00);
}

TEST_F(Masks, TargetAlphaFollowsTheIntensity) {
  qvBitmap *alpha = plane_of({0, 0, 0, 0});
  qvPlaneUpdate update{};
  // Without a source plane the written value is the alpha intensity, which is 255 after the reset.
  bmp_update_plane_rect(nullptr, 0, 0, alpha, 0, 0, 2, 1, update);
  EXPECT_EQ(bytes_of(alpha), (std::vector<uint8_t>{255, 255, 0, 0}));  // VANILLACOPY
  gfx_state().alpha_intensity = 40;
  bmp_update_plane_masked(nullptr, 0, 0, alpha, 0, 0, 4, 1, mask_of(0x30), update);
  EXPECT_EQ(bytes_of(alpha), (std::vector<uint8_t>{255, 255, 40, 40}));
  update.rgb_drawn = true;
  // With rgb_drawn set the pixel becomes opaque although the intensity is still 40.
  bmp_update_plane_rect(nullptr, 0, 0, alpha, 2, 0, 1, 1, update);
  EXPECT_EQ(bytes_of(alpha)[2], 255);
}

TEST_F(Masks, GlyphsInOneColour) {
  qvBitmap *rgb = bmp_alloc_rgb(8, 1, 0, nullptr);
  qvBitmapLock lock;
  ASSERT_EQ(bmp_lock(rgb, 0, &lock), 1);
  std::fill_n(static_cast<uint32_t *>(lock.pixels), 8, 0u);
  bmp_unlock(&lock);
  const uint8_t glyph[] = {0x81};
  // 0x81 sets columns 0 and 7 only; the clear bits between them must leave the pixels at 0.
  bmp_draw_mask_colored(nullptr, 0, 0, rgb, 0, 0, 8, 1, 0x00ABCDEF, glyph, 1);
  bmp_lock(rgb, BMP_LOCK_READ, &lock);
  const auto *pixels = static_cast<const uint32_t *>(lock.pixels);
  EXPECT_EQ(pixels[0], 0x00ABCDEFu);
  EXPECT_EQ(pixels[1], 0u);
  EXPECT_EQ(pixels[7], 0x00ABCDEFu);
  bmp_unlock(&lock);
  bmp_free_rgb(rgb);
  // Into palette pixels the colour is the pen.
  qvBitmap *pens = bmp_alloc_palette(8, 1, 1);
  bmp_draw_mask_colored(nullptr, 0, 0, pens, 0, 0, 8, 1, 6, glyph, 1);
  EXPECT_EQ(static_cast<qvPlane *>(pens->handle)->data[7], 6);
  bmp_free_palette(pens);
}

}  // namespace
