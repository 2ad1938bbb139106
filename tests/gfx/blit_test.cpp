// The blit core: software copies, fills, pixels and lines on locked
// bitmaps, ARGB arrays in and out, tiling, and the routing that offers the
// work to a display adapter first.
#include "gfx/kernels/blit.h"

#include "fake_adapter_fixture.h"
#include "gfx/gfx_services.h"
#include "gfx/kernels/blit_over.h"
#include "gfx/kernels/palette_blit.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "platform/os/os_thread.h"

#include <cstring>
#include <vector>

namespace {

using Blit = FakeAdapterTest;

// A software bitmap whose pixels are ARGB32 values.
qvBitmap *rgb_filled(int width, int height, uint32_t value) {
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  // Pixels of a small new bitmap are not cleared, so the fill is what gives the tests a known
  // start. The caller owns the result and frees it with bmp_free_rgb.
  bmp_fill_rect(bitmap, 0, 0, width, height, value);
  return bitmap;
}

// The last argument is false for colour pixels and true for mask bits. A position outside the
// bitmap also reads as 0, so an expected 0 proves something only for coordinates inside.
uint32_t pixel(qvBitmap *bitmap, int x, int y) { return bmp_read_pixel(bitmap, x, y, false); }

TEST_F(Blit, CopiesAreClippedToBothBitmaps) {
  qvBitmap *src = bmp_alloc_rgb(4, 4, 0, nullptr);
  // Counting from 1 keeps every source pixel different from 0 and tells its position: value n came
  // from column (n - 1) % 4 of row (n - 1) / 4.
  for (int i = 0; i < 16; ++i) bmp_write_pixel(src, i % 4, i / 4, 0x010101u * static_cast<uint32_t>(i + 1), false);
  qvBitmap *dst = rgb_filled(6, 6, 0xFFFFFF);
  bmp_blit(src, 0, 0, dst, -1, 4, 4, 4);  // one column and two rows fall outside
  // Column -1 is cut, so destination (0, 4) takes source (1, 0), the second pixel, and (2, 5)
  // takes source (3, 1), the eighth. The pixels right of the copy and above it stay white.
  EXPECT_EQ(pixel(dst, 0, 4), 0x020202u);
  EXPECT_EQ(pixel(dst, 2, 5), 0x080808u);
  EXPECT_EQ(pixel(dst, 3, 5), 0xFFFFFFu);
  EXPECT_EQ(pixel(dst, 0, 3), 0xFFFFFFu);
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

TEST_F(Blit, MaskedAndAlphaCopies) {
  qvBitmap *src = rgb_filled(8, 1, 0x112233);
  qvBitmap *dst = rgb_filled(8, 1, 0x000000);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 1, 1, nullptr, 0);
  // For a mask the colour argument carries a mask mode instead of a colour. This sets the one bit
  // that lets the copy through.
  bmp_write_pixel(mask, 2, 0, MASKVISIBLE, true);
  bmp_blit_masked(src, 0, 0, dst, 0, 0, 8, 1, mask);
  EXPECT_EQ(pixel(dst, 2, 0), 0x112233u);
  EXPECT_EQ(pixel(dst, 3, 0), 0u);

  qvBitmap *alpha = bmp_alloc_alpha(8, 1, 1, nullptr, 0);
  bmp_fill_plane_rect(alpha, 0, 0, 1, 1, 255);
  bmp_fill_plane_rect(alpha, 1, 0, 1, 1, 128);
  qvBitmap *white = rgb_filled(8, 1, 0xFFFFFF);
  qvBitmap *black = rgb_filled(8, 1, 0x000000);
  bmp_blit_alpha_any(white, 0, 0, black, 0, 0, 8, 1, alpha);
  // At alpha 128 white over black gives 255 * 128 >> 8 = 127, or 0x7F. The same product at 255
  // would stop at 254, so full alpha has to land on the exact source colour.
  EXPECT_EQ(pixel(black, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(black, 1, 0), 0x7F7F7Fu);
  EXPECT_EQ(pixel(black, 2, 0), 0u);
  // Without a source the colour is blended.
  bmp_blit_alpha(nullptr, 0, 0, black, 0, 0, 8, 1, alpha, nullptr, 0, 0x0000FF);
  // The previous blend left this pixel white, so blue shows that the colour replaced it at alpha
  // 255.
  EXPECT_EQ(pixel(black, 0, 0), 0x0000FFu);
  bmp_free_rgb(src);
  bmp_free_mask(mask);
  bmp_free_alpha(alpha);
  bmp_free_rgb(dst);
  bmp_free_rgb(white);
  bmp_free_rgb(black);
}

// A picture of distinct pixels.
qvBitmap *blit_numbered(int width, int height, uint32_t base) {
  // The largest picture here has 40 * 30 = 1200 pixels, far fewer than the distance between the
  // bases in use, so a value tells both the picture and the position it came from.
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp_write_pixel(bitmap, x, y, base + static_cast<uint32_t>(y * width + x), false);
  return bitmap;
}

std::vector<uint32_t> blit_pixels(qvBitmap *bitmap) {
  // Reads by position up to the bitmap's width, row after row, so the unused pixels at the end of
  // a longer stored row never enter a comparison.
  std::vector<uint32_t> out;
  for (int y = 0; y < bitmap->height; ++y)
    for (int x = 0; x < bitmap->width; ++x) out.push_back(pixel(bitmap, x, y));
  return out;
}

// The one pass gives what the copy and the masked copy over it give, with
// the piece at the rectangle's corners and inside it; what either blit
// would cut, a piece outside the rectangle and an adapter's bitmaps are
// refused with nothing written.
TEST_F(Blit, UnderMaskedCopyEqualsTheCopyAndTheMaskedCopyOrIsRefused) {
  qvBitmap *under = blit_numbered(40, 30, 0x100000);
  qvBitmap *src = blit_numbered(20, 12, 0x500000);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 20, 12, 1, nullptr, 0);
  // One pixel in four is hidden, and the gap moves right by one with each row: x = 0, 4, 8 in row
  // 0 and x = 1, 5, 9 in row 1. No mask byte is all set or all clear, so a shortcut for whole
  // bytes cannot hide a wrong bit offset.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x)
      if ((x * 3 + y) % 4 != 0) bmp_write_pixel(mask, x, y, MASKVISIBLE, true);
  struct Case {
    // The rectangle is read from the same place in the picture below as it is written to in the
    // destination.
    int x, y, w, h;
    // The piece gives its source position first, then its place in destination coordinates, not
    // relative to the rectangle: in the first case it covers columns 6 to 25 of a rectangle that
    // covers 5 to 25.
    qvMaskedPiece piece;
    bool done;
  };
  // The refused rows each break one limit: the piece would end at column 30 + 20 = 50 of a
  // rectangle 40 wide, the rectangle at 30 + 12 = 42 of pictures 40 wide, and the source columns
  // at 8 + 16 = 24 of 20.
  const Case cases[] = {
      {5, 4, 21, 12, {src, mask, 0, 0, 6, 4, 20, 12}, true},       // one column beside: a move by a pixel
      {0, 0, 40, 30, {src, mask, 3, 2, 0, 0, 17, 10}, true},       // at the picture's corner, the source cut
      {10, 10, 20, 12, {src, mask, 0, 0, 10, 10, 20, 12}, true},   // the same rectangle
      {2, 3, 30, 20, {src, mask, 1, 1, 11, 7, 9, 5}, true},        // inside, off the mask's bytes
      {0, 0, 40, 30, {src, mask, 0, 0, 30, 20, 20, 12}, false},    // past the rectangle
      {30, 20, 12, 10, {src, mask, 0, 0, 30, 20, 10, 10}, false},  // the rectangle past the pictures
      {0, 0, 40, 30, {src, mask, 8, 0, 0, 0, 16, 12}, false},      // past the source
      {5, 4, 21, 12, {src, nullptr, 0, 0, 6, 4, 20, 12}, false},   // no mask
  };
  for (const Case &c : cases) {
    // Both destinations start with the same pixels, so any difference afterwards comes from the
    // blits, including a write outside the rectangle.
    qvBitmap *one = blit_numbered(40, 30, 0x900000);
    qvBitmap *two = blit_numbered(40, 30, 0x900000);
    const std::vector<uint32_t> before = blit_pixels(one);
    const qvMaskedPiece &p = c.piece;
    ASSERT_EQ(bmp_blit_under_masked(under, one, c.x, c.y, c.w, c.h, p), c.done) << c.x << "," << c.y;
    if (c.done) {
      // The two-step reference needs this order: the plain copy covers the whole rectangle and
      // would erase the piece if it came second.
      bmp_blit(under, c.x, c.y, two, c.x, c.y, c.w, c.h);
      bmp_blit_masked(src, p.sx, p.sy, two, p.x, p.y, p.width, p.height, mask);
      EXPECT_EQ(blit_pixels(one), blit_pixels(two)) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(blit_pixels(one), before) << c.x << "," << c.y;
    }
    bmp_free_rgb(one);
    bmp_free_rgb(two);
  }
  // An adapter that copies for the destination takes both blits.
  install(0, QV_ADAPTER_OP_MASKED_COPY);
  qvBitmap *dst = blit_numbered(40, 30, 0x900000);
  const std::vector<uint32_t> before = blit_pixels(dst);
  // These are the rectangle and piece of the first case, which the software path accepts, so the
  // refusal comes from the adapter alone.
  EXPECT_FALSE(bmp_blit_under_masked(under, dst, 5, 4, 21, 12, qvMaskedPiece{src, mask, 0, 0, 6, 4, 20, 12}));
  EXPECT_EQ(blit_pixels(dst), before);
  bmp_free_rgb(dst);
  bmp_free_rgb(under);
  bmp_free_rgb(src);
  bmp_free_mask(mask);
}

TEST_F(Blit, MaskPixelsByMaskMode) {
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 1, 1, nullptr, 0);
  // before and after are single mask bits; mode is passed where a colour would go.
  struct Case {
    int mode;
    uint32_t before, after;
  } cases[] = {
      {MASKVISIBLE, 0, 1}, {MASKVANILLACOPY, 0, 1}, {MASKOR, 0, 1},  {MASKINVISIBLE, 1, 0},
      {MASKXOR, 0, 1},     {MASKXOR, 1, 0},         {MASKAND, 0, 0}, {MASKAND, 1, 1},
  };
  for (const Case &c : cases) {
    // The starting bit is itself set with the visible or invisible mode, so the rows for the other
    // modes depend on those two working.
    bmp_write_pixel(mask, 5, 0, c.before ? MASKVISIBLE : MASKINVISIBLE, true);
    bmp_write_pixel(mask, 5, 0, static_cast<uint32_t>(c.mode), true);
    EXPECT_EQ(bmp_read_pixel(mask, 5, 0, true), c.after) << c.mode;
  }
  // XOR written twice restores the bit.
  bmp_write_pixel(mask, 1, 0, MASKXOR, true);
  // The first XOR turned the cleared bit to 1, and the second has to bring it back to 0.
  bmp_write_pixel(mask, 1, 0, MASKXOR, true);
  EXPECT_EQ(bmp_read_pixel(mask, 1, 0, true), 0u);
  bmp_free_mask(mask);
}

TEST_F(Blit, AdapterColoursInvertTheTopByte) {
  // With true the top byte is inverted even when no adapter is installed: 255 - 0x00 = 0xFF and
  // 255 - 0x40 = 0xBF. With false the installed adapter's flag decides, which the last two
  // expectations compare without and with it.
  EXPECT_EQ(gfx_adapter_color(0x00123456, true), 0xFF123456u);
  EXPECT_EQ(gfx_adapter_color(0x40123456, true), 0xBF123456u);
  EXPECT_EQ(gfx_adapter_color(0x40123456, false), 0x40123456u);
  install(0);
  EXPECT_EQ(gfx_adapter_color(0x40123456, false), 0x40123456u);
  install(QV_ADAPTER_INVERTED_ALPHA);
  EXPECT_EQ(gfx_adapter_color(0x40123456, false), 0xBF123456u);
}

TEST_F(Blit, FillsOnlyIn16And32Bits) {
  std::vector<uint8_t> rgb24(3 * 4 * 2, 0x5A);
  std::vector<uint8_t> before = rgb24;
  // Row lengths count pixels, so 4 is passed for rows of 12 bytes. The opaque fill and the one at
  // opacity 100 are both tried, since each must leave a 24-bit buffer alone.
  gfx_fill_rect_buf(rgb24.data(), 0, 0, 4, 2, 0xFFFFFF, 255, 4, PIXFMT_RGB24);
  gfx_fill_rect_buf(rgb24.data(), 0, 0, 4, 2, 0xFFFFFF, 100, 4, PIXFMT_RGB24);
  EXPECT_EQ(rgb24, before);
  std::vector<uint16_t> rgb565(4, 0);
  gfx_fill_rect_buf(rgb565.data(), 1, 0, 2, 1, 0xFFFFFF, 255, 4, PIXFMT_RGB565);
  EXPECT_EQ(rgb565, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0}));
}

TEST_F(Blit, PixelsLinesAndTheirReadBack) {
  qvBitmap *bitmap = rgb_filled(10, 10, 0);
  // Both end points belong to the line, so the loop below expects (9, 9) as well as (0, 0).
  bmp_draw_line(bitmap, 0, 0, 9, 9, 0x00FF00);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pixel(bitmap, i, i), 0x00FF00u) << i;
  EXPECT_EQ(pixel(bitmap, 1, 0), 0u);
  bmp_draw_line(bitmap, -5, 2, 20, 2, 0x0000FF);  // clipped to the picture
  EXPECT_EQ(pixel(bitmap, 0, 2), 0x0000FFu);
  EXPECT_EQ(pixel(bitmap, 9, 2), 0x0000FFu);
  EXPECT_EQ(pixel(bitmap, 10, 2), 0u);  // outside: 0
  // The array is packed by rows of the requested width, so rect[2] is the bitmap's pixel (1, 2),
  // which lies on the horizontal line. The caller frees the array with os_free.
  uint32_t *rect = bmp_read_rgb_rect(bitmap, 1, 1, 2, 2, 0);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect[0], 0x00FF00u);
  EXPECT_EQ(rect[2], 0x0000FFu);
  os_free(rect);
  // Columns 9 and 10 are asked for and the last one is 9. A rectangle that does not fit is refused
  // whole, not clipped.
  EXPECT_EQ(bmp_read_rgb_rect(bitmap, 9, 9, 2, 2, 0), nullptr);
  bmp_free_rgb(bitmap);
}

TEST_F(Blit, ReadPixelDecodesEveryByteLayout) {
  uint8_t rgb24[] = {0x11, 0x22, 0x33};
  uint16_t rgb565 = 0xFFFF;
  uint32_t rgba = 0x11223344;
  // The three-byte layouts go by byte order in memory and the others by position in the value.
  // White in RGB565 gives 31 << 3 = 0xF8 and 63 << 2 = 0xFC: the low bits stay 0 and are not
  // filled up to 0xFF.
  struct Case {
    void *pixels;
    int format, bytes;
    uint32_t expect;
  } cases[] = {
      {rgb24, PIXFMT_RGB24, 3, 0x112233},  {rgb24, PIXFMT_BGR24, 3, 0x332211},  {&rgb565, PIXFMT_RGB565, 2, 0xF8FCF8},
      {&rgba, PIXFMT_RGBA32, 4, 0x112233}, {&rgba, PIXFMT_ARGB32, 4, 0x223344},
  };
  for (const Case &c : cases) {
    // The lock is filled by hand over a local array, with no bitmap behind it, so there is nothing
    // to unlock.
    qvBitmapLock lock{};
    lock.pixels = c.pixels;
    lock.format = c.format;
    lock.bytes_per_pixel = c.bytes;
    lock.pitch = 1;
    EXPECT_EQ(gfx_read_pixel_rgb(&lock, 0, 0), c.expect) << c.format;
  }
}

TEST_F(Blit, PaletteArraysGiveTheTransparentPenAlphaZero) {
  qvBitmap *pens = bmp_alloc_palette(3, 1, 1);
  bmp_fill_plane_rect(pens, 1, 0, 1, 1, 5);
  uint32_t palette[256] = {};
  palette[0] = 0x102030;
  palette[5] = 0x405060;
  // The pens are 0, 5, 0. With -1 as the replacement, transparent pen 5 keeps its palette colour
  // and only loses its alpha.
  uint32_t *argb = bmp_to_argb_array(nullptr, 0, 0, 3, 1, nullptr, nullptr, pens, palette, 5, -1, 0);
  ASSERT_NE(argb, nullptr);
  EXPECT_EQ(argb[0], 0xFF102030u);
  EXPECT_EQ(argb[1], 0x00405060u);
  os_free(argb);
  // With a replacement given, the whole value is used for the transparent pen, its top byte
  // included.
  argb = bmp_to_argb_array(nullptr, 0, 0, 3, 1, nullptr, nullptr, pens, palette, 5, 0x12345678, 0);
  EXPECT_EQ(argb[1], 0x12345678u);
  os_free(argb);
  bmp_free_palette(pens);
}

TEST_F(Blit, RgbArraysTakeAlphaFromMaskOrChannel) {
  qvBitmap *rgb = rgb_filled(2, 1, 0x0A0B0C);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 2, 1, 1, nullptr, 0);
  bmp_write_pixel(mask, 0, 0, MASKVISIBLE, true);
  // A mask gives alpha 0xFF or 0x00 and nothing between; the hidden pixel keeps its colour because
  // no replacement is passed.
  uint32_t *argb = bmp_to_argb_array(rgb, 0, 0, 2, 1, mask, nullptr, nullptr, nullptr, -1, -1, 0);
  EXPECT_EQ(argb[0], 0xFF0A0B0Cu);
  EXPECT_EQ(argb[1], 0x000A0B0Cu);
  os_free(argb);
  qvBitmap *alpha = bmp_alloc_alpha(2, 1, 1, nullptr, 0);
  bmp_fill_plane_rect(alpha, 0, 0, 1, 1, 0x80);
  argb = bmp_to_argb_array(rgb, 0, 0, 2, 1, nullptr, alpha, nullptr, nullptr, -1, 0x77, 0);
  EXPECT_EQ(argb[0], 0x800A0B0Cu);
  EXPECT_EQ(argb[1], 0x77u);  // alpha 0 takes the replacement
  os_free(argb);
  // With neither mask nor channel every pixel counts as opaque.
  argb = bmp_to_argb_array(rgb, 0, 0, 2, 1, nullptr, nullptr, nullptr, nullptr, -1, -1, 0);
  EXPECT_EQ(argb[1], 0xFF0A0B0Cu);
  os_free(argb);
  bmp_free_rgb(rgb);
  bmp_free_mask(mask);
  bmp_free_alpha(alpha);
}

TEST_F(Blit, FromArgbKeysTheMaskOnRgbOnly) {
  const uint32_t values[] = {0x00000000, 0xFF000000, 0x7F000001, 0x12FFFFFF};
  qvBitmap *rgb = nullptr, *mask = nullptr, *alpha = nullptr;
  // The key is compared with the low 24 bits only, so 0xFF000000 is hidden although its alpha is
  // full, while 0x7F000001 differs by one and stays visible. Flag 0x8 asks for the alpha channel.
  ASSERT_EQ(bmp_from_argb(values, 0x000000, 4, 1, 4, false, 0x8, nullptr, &rgb, &mask, &alpha), 0);
  ASSERT_NE(mask, nullptr);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(bmp_read_pixel(mask, 0, 0, true), 0u);
  EXPECT_EQ(bmp_read_pixel(mask, 1, 0, true), 0u);
  EXPECT_EQ(bmp_read_pixel(mask, 2, 0, true), 1u);
  EXPECT_EQ(bmp_read_pixel(mask, 3, 0, true), 1u);
  EXPECT_EQ(pixel(rgb, 3, 0), 0xFFFFFFu);
  uint8_t *bytes = nullptr;
  int row = 0;
  // The channel holds the top byte of each value unchanged, independent of the key: pixel 1 is
  // hidden in the mask and still has alpha 0xFF.
  bmp_lock_plane(alpha, &bytes, &row, false);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[3], 0x12);
  bmp_free_rgb(rgb);
  bmp_free_mask(mask);
  bmp_free_alpha(alpha);
  // No key and no alpha flag: only the RGB bitmap.
  ASSERT_EQ(bmp_from_argb(values, -1, 4, 1, 4, false, 0, nullptr, &rgb, &mask, &alpha), 0);
  // mask and alpha still held the freed pointers of the first call, so null here shows that the
  // call resets the outputs it does not create. Without that a caller could free them twice.
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(alpha, nullptr);
  bmp_free_rgb(rgb);
  EXPECT_EQ(bmp_from_argb(values, -1, 0, 1, 4, false, 0, nullptr, &rgb, &mask, &alpha), ERR_BITMAP);
}

// A tile of an RGB texture (or of raw values) width x height, from (start_x, 0).
qvTile tile_of(qvBitmap *texture, int start_x, int width, int height, const uint32_t *raw, int raw_stride) {
  // The tile only borrows the texture, so whoever made the bitmap frees it.
  qvTile tile{img_of_planes(texture, nullptr, nullptr, nullptr), start_x, 0, raw, raw_stride};
  // Raw values carry no size of their own, so the size is set here for both kinds of texture.
  tile.texture.width = width;
  tile.texture.height = height;
  return tile;
}

TEST_F(Blit, TilesWrapNegativeAndLargeStarts) {
  qvBitmap *texture = bmp_alloc_rgb(2, 1, 0, nullptr);
  bmp_write_pixel(texture, 0, 0, 0xAA, false);
  bmp_write_pixel(texture, 1, 0, 0xBB, false);
  // The start wraps into the tile's width of 2, so -1 has to become column 1. The C++ remainder of
  // -1 by 2 is -1, which would point before the tile.
  for (int start : {-1, 1, 3, 5}) {
    qvBitmap *dst = rgb_filled(5, 2, 0);
    const qvTile tile = tile_of(texture, start, 2, 1, nullptr, 0);
    bmp_tile(dst, nullptr, nullptr, 0, 0, 5, 2, tile);
    // Every start that is odd puts the tile's second column first.
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(pixel(dst, x, 0), x % 2 == 0 ? 0xBBu : 0xAAu) << start << " " << x;
      // The texture is one row high, so the second row repeats the first.
      EXPECT_EQ(pixel(dst, x, 1), pixel(dst, x, 0));
    }
    bmp_free_rgb(dst);
  }
  // The start is the tile position the rectangle begins with.
  const uint32_t row[] = {1, 2, 3};
  uint32_t shifted[5] = {};
  // Three columns show the direction of the shift, which two cannot: start 1 gives 2, 3, 1, while
  // a shift the other way would begin 3, 1, 2.
  bmp_tile(nullptr, nullptr, shifted, 0, 0, 5, 1, tile_of(nullptr, 1, 3, 1, row, 3));
  EXPECT_EQ(std::vector<uint32_t>(shifted, shifted + 5), (std::vector<uint32_t>{2, 3, 1, 2, 3}));
  // Raw texture into a raw destination.
  const uint32_t raw[] = {1, 2, 3, 4};
  uint32_t out[3 * 3] = {};
  const qvTile tile = tile_of(nullptr, 0, 2, 2, raw, 2);
  // The raw destination is passed without a row length; its rows are as long as the rectangle is
  // wide. The third column and third row wrap back to the tile's first.
  bmp_tile(nullptr, nullptr, out, 0, 0, 3, 3, tile);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 9), (std::vector<uint32_t>{1, 2, 1, 3, 4, 3, 1, 2, 1}));
  bmp_free_rgb(texture);
}

TEST_F(Blit, ImagePartsCopyThroughMaskAlphaOrPalette) {
  uint32_t src[4] = {0x10, 0x20, 0x30, 0x40};
  uint32_t dst[4] = {};
  // The leftmost pixel is the highest bit, so 0xA0 shows pixels 0 and 2 and 0x50 marks the other
  // two.
  uint8_t src_mask[1] = {0xA0}, dst_mask[1] = {0x50};
  qvImagePart part{};
  part.src = src;
  part.src_pitch = 4;
  part.src_bytes_per_pixel = 4;
  part.dst = dst;
  part.dst_pitch = 4;
  part.src_mask = src_mask;
  part.src_mask_row_bytes = 1;
  part.dst_mask = dst_mask;
  part.dst_mask_row_bytes = 1;
  // A height of 0 is answered with 0 and a row that is copied with 1.
  EXPECT_EQ(gfx_copy_part32(part, 0, 0, 4, 0, 0, 0), 0);
  EXPECT_EQ(gfx_copy_part32(part, 0, 0, 4, 1, 0, 0), 1);
  EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), (std::vector<uint32_t>{0x10, 0, 0x30, 0}));
  // The destination mask is replaced in the copied range, not merged: an OR of 0x50 and 0xA0 would
  // leave 0xF0.
  EXPECT_EQ(dst_mask[0], 0xA0);
  uint8_t pens[4] = {1, 2, 1, 2};
  // The palette is a full 256 entries although only pen 1 has a colour, so each byte value has an
  // entry to be looked up in.
  uint32_t palette[256] = {};
  palette[1] = 0x111111;
  qvImagePart pal{};
  pal.src = pens;
  pal.src_pitch = 4;
  pal.dst = dst;
  pal.dst_pitch = 4;
  pal.palette = palette;
  pal.transparent_pen = 2;
  pal.dst_format = PIXFMT_ARGB32;
  pal.dst_mask = dst_mask;
  pal.dst_mask_row_bytes = 1;
  gfx_copy_part32(pal, 0, 0, 4, 1, 0, 0);
  EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), (std::vector<uint32_t>{0x111111, 0, 0x111111, 0}));
  EXPECT_EQ(dst_mask[0], 0xA0);
}

// ---------------------------------------------------------------- routing

TEST_F(Blit, PlainCopiesGoToTheAdapterThatAnnouncesThem) {
  // The first argument holds the adapter's properties and the second the operations it announces;
  // here only the plain copy.
  install(0, QV_ADAPTER_OP_COPY);
  qvBitmap *src = rgb_filled(8, 8, 0x123456);
  qvBitmap *dst = rgb_filled(8, 8, 0);
  // Dropping what the set-up recorded leaves the blit as the only call to compare.
  fake_adapter().calls.clear();
  bmp_blit(src, 1, 2, dst, 3, 4, 5, 6);
  ASSERT_EQ(fake_adapter().names(), (std::vector<std::string>{"BltBitMap"}));
  const FakeCall &call = fake_adapter().calls[0];
  EXPECT_EQ(call.args[0], 0x2);
  EXPECT_EQ(call.a, src->handle);
  EXPECT_EQ(call.b, dst->handle);
  int32_t words[6];
  // The call block begins with six 32-bit words: source x and y, destination x and y, width and
  // height.
  std::memcpy(words, &call.block, sizeof words);
  EXPECT_EQ(std::vector<int32_t>(words, words + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(pixel(dst, 3, 4), 0u);  // the software kernel did not run
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

TEST_F(Blit, WithoutTheOperationTheKernelRunsAndTheAdapterSeesNothing) {
  // An adapter is installed but announces no operation, which differs from having none: each
  // routine must look at the bits before it calls.
  install(0, 0);
  qvBitmap *src = rgb_filled(4, 4, 0x123456);
  qvBitmap *dst = rgb_filled(4, 4, 0);
  fake_adapter().calls.clear();
  bmp_blit(src, 0, 0, dst, 0, 0, 4, 4);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 4, 4, 1, nullptr, 0);
  // The mask is empty, so this copy draws nothing, and the line stays in row 0; pixel (2, 2)
  // therefore still shows the plain copy.
  bmp_blit_masked(src, 0, 0, dst, 0, 0, 4, 4, mask);
  bmp_draw_line(dst, 0, 0, 3, 0, 0xFF);
  EXPECT_TRUE(fake_adapter().calls.empty());
  EXPECT_EQ(pixel(dst, 2, 2), 0x123456u);
  bmp_free_rgb(src);
  bmp_free_mask(mask);
  bmp_free_rgb(dst);
}

TEST_F(Blit, EachOperationBitRoutesItsOperation) {
  install(QV_ADAPTER_INVERTED_ALPHA, 0x3F);
  qvBitmap *src = rgb_filled(4, 4, 0);
  qvBitmap *dst = rgb_filled(4, 4, 0);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 4, 4, 1, nullptr, 0);
  qvBitmap *alpha = bmp_alloc_alpha(4, 4, 1, nullptr, 0);
  // Fills are announced too, so the fills that prepared the bitmaps went to the adapter and have
  // to be dropped before the order is compared.
  fake_adapter().calls.clear();
  bmp_blit_masked(src, 0, 0, dst, 0, 0, 4, 4, mask);
  // Masked and alpha copies use the same adapter entry; the block's mask and alpha fields tell
  // them apart, and both carry the plane's handle, not its wrapper.
  bmp_blit_alpha_any(src, 0, 0, dst, 0, 0, 4, 4, alpha);
  bmp_fill_rect(dst, 0, 0, 2, 2, 0x00FFFFFF);
  bmp_write_pixel(dst, 1, 1, 0x40000000, false);
  bmp_draw_line(dst, 0, 0, 3, 3, 0x10);
  ASSERT_EQ(fake_adapter().names(),
            (std::vector<std::string>{"BltBitMap", "BltBitMap", "RectFill", "WritePixel", "Line"}));
  const auto &calls = fake_adapter().calls;
  EXPECT_EQ(calls[0].block.mask, reinterpret_cast<uintptr_t>(mask->handle));
  EXPECT_EQ(calls[1].block.alpha, reinterpret_cast<uintptr_t>(alpha->handle));
  EXPECT_EQ(calls[2].args[4], static_cast<intptr_t>(0xFFFFFFFFu));  // colour with the inverted alpha
  EXPECT_EQ(calls[2].args[5], 1);                                   // mode: no video destination
  // The colour is inverted for single pixels as for fills: 0x40 becomes 0xBF.
  EXPECT_EQ(calls[3].args[2], static_cast<intptr_t>(0xBF000000u));
  bmp_free_rgb(src);
  bmp_free_mask(mask);
  bmp_free_alpha(alpha);
  bmp_free_rgb(dst);
}

TEST_F(Blit, VideoSourcesAndTheDrawingTargetSetModeBits) {
  // Only the plain copy is announced, yet the masked copy and the fill below are expected at the
  // adapter as well: video bitmaps are routed there without the operation's bit.
  install(QV_ADAPTER_VIDEO_BITMAPS, QV_ADAPTER_OP_COPY);
  // These wrappers have no pixels and no handle. That is enough because the fake adapter only
  // records the calls, and nothing has to be freed.
  qvBitmap src{}, dst{};
  src.video = 1;
  dst.video = 1;
  // The lambda below captures nothing, so it can reach the destination only through a static. It
  // is assigned separately because a static's initializer would run just once.
  static qvBitmap *target;
  target = &dst;
  // Starts from the services in place and replaces only the drawing target, so the other entries
  // keep working.
  qvGfxServices views = *gfx_services();
  views.target = [] { return qvGfxTarget{target, 0, SELMODE_COMBO, TARGET_MASK}; };
  gfx_install_services(&views);
  bmp_blit(&src, 0, 0, &dst, 0, 0, 1, 1);
  EXPECT_EQ(fake_adapter().last("BltBitMap")->args[0], 0x4 | 0x9 | 0x8 | 0x10);
  // Set by hand instead of through the adapter. The mode then falls from 0x1D to 0x15: bit 0x8 of
  // the unprepared source is gone.
  src.prepared = 1;
  bmp_blit_masked(&src, 0, 0, &dst, 0, 0, 1, 1, &src);
  EXPECT_EQ(fake_adapter().last("BltBitMap")->args[0], 0x4 | 0x1 | 0x10);
  bmp_fill_rect(&dst, 0, 0, 1, 1, 0x40000000);
  // Mode 2 for the video destination plus 4 for the plane target; the
  // colour is passed unconverted then.
  EXPECT_EQ(fake_adapter().last("RectFill")->args[5], 2 | 4);
  EXPECT_EQ(fake_adapter().last("RectFill")->args[4], 0x40000000);
  // The target points at a local bitmap, so the services must be reset before this test ends and
  // another one draws.
  gfx_services_reset();
}

TEST_F(Blit, AnAdapterOfTheForeignKindIsNeverEntered) {
  install(0, 0x7F);
  // The kind is changed after the install and with operations announced, so the routing has to
  // look at the record itself and refuse before any operation bit counts.
  fake_adapter().record.w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
  qvBitmap *src = rgb_filled(2, 2, 0x111111);
  qvBitmap *dst = bmp_alloc_rgb(2, 2, 0, nullptr);
  bmp_blit(src, 0, 0, dst, 0, 0, 2, 2);
  bmp_fill_rect(dst, 0, 0, 2, 2, 0);
  // The calls are not cleared after the set-up here, so this covers the allocations and the first
  // fill as well as the blit.
  EXPECT_TRUE(fake_adapter().calls.empty());
  bmp_free_rgb(src);
  bmp_free_rgb(dst);
}

}  // namespace
