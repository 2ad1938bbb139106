// Palette pixels onto RGB bitmaps, palette pixels and alpha channels, and
// colour painted through coverage.
#include "gfx/kernels/palette_blit.h"

#include "fake_adapter_fixture.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/store/masks.h"

#include <numeric>
#include <vector>

namespace {

using PaletteBlit = FakeAdapterTest;

// Checks how palette pixels reach RGB, palette and alpha destinations, and how one colour is
// painted through a coverage plane. Tests build one-row bitmaps from lists of pens, run one blit,
// then compare pixels or raw plane bytes with worked values. The main concern is which pixels stay
// untouched, whether through a transparent pen, a mask, zero coverage or clipping. One test
// instead installs a fake adapter and inspects the call it recorded. Bitmaps made here are not
// tracked, so each test frees its own with the function for that kind.
qvBitmap *pens_of(std::vector<uint8_t> pens) {
  qvBitmap *bitmap = bmp_alloc_palette(static_cast<int>(pens.size()), 1, 1);
  std::copy(pens.begin(), pens.end(), static_cast<qvPlane *>(bitmap->handle)->data);
  return bitmap;
}

// Serves palette and alpha bitmaps alike, since both keep one byte per pixel in a qvPlane. Only
// the first row is read.
std::vector<uint8_t> bytes_of(qvBitmap *plane) {
  auto *p = static_cast<qvPlane *>(plane->handle);
  return std::vector<uint8_t>(p->data, p->data + p->width);
}

// A grey ramp in which entry i has i in all three channels, so a pixel shows which pen drew it:
// pen 4 reads back as 0x040404.
struct Palette {
  uint32_t entries[256];
  Palette() {
    for (uint32_t i = 0; i < 256; ++i) entries[i] = i * 0x010101u;
  }
};

TEST_F(PaletteBlit, TransparentPenLeavesRgbPixels) {
  Palette palette;
  qvBitmap *pens = pens_of({3, 4, 3, 5});
  qvBitmap *rgb = bmp_alloc_rgb(4, 1, 0, nullptr);
  // A background that is not in the grey ramp, so a skipped pixel cannot be mistaken for a drawn
  // one.
  bmp_fill_rect(rgb, 0, 0, 4, 1, 0xABCDEF);
  bmp_blit_palette_to_rgb(pens, 0, 0, rgb, 0, 0, 4, 1, palette.entries, 3, nullptr);
  EXPECT_EQ(bmp_read_pixel(rgb, 0, 0, false), 0xABCDEFu);
  EXPECT_EQ(bmp_read_pixel(rgb, 1, 0, false), 0x040404u);
  EXPECT_EQ(bmp_read_pixel(rgb, 2, 0, false), 0xABCDEFu);
  EXPECT_EQ(bmp_read_pixel(rgb, 3, 0, false), 0x050505u);
  // Through a mask only set bits are drawn.
  qvBitmap *mask = bmp_alloc_mask(nullptr, 4, 1, 1, nullptr, 0);
  bmp_write_pixel(mask, 0, 0, MASKVISIBLE, true);
  bmp_fill_rect(rgb, 0, 0, 4, 1, 0);
  // Pen -1 turns the transparent pen off: column 0 holds pen 3 and is now drawn, while column 1 is
  // kept back by the mask alone.
  bmp_blit_palette_to_rgb(pens, 0, 0, rgb, 0, 0, 4, 1, palette.entries, -1, mask);
  EXPECT_EQ(bmp_read_pixel(rgb, 0, 0, false), 0x030303u);
  EXPECT_EQ(bmp_read_pixel(rgb, 1, 0, false), 0u);
  bmp_free_rgb(rgb);
  bmp_free_mask(mask);
  bmp_free_palette(pens);
}

TEST_F(PaletteBlit, OntoPalettePixelsPenZeroIsKeyed) {
  Palette palette;
  qvBitmap *src = pens_of({0, 7, 0, 9});
  qvBitmap *dst = pens_of({1, 1, 1, 1});
  // The transparent pen passed is 7, yet 7 is copied and the zeros are skipped: with a palette
  // destination the argument does not choose the key.
  bmp_blit_palette_to_rgb(src, 0, 0, dst, 0, 0, 4, 1, palette.entries, 7, nullptr);
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{1, 7, 1, 9}));
  bmp_free_palette(src);
  bmp_free_palette(dst);
}

TEST_F(PaletteBlit, RemapBetweenIdenticalPalettesCopiesPens) {
  Palette a, b;
  qvBitmap *src = pens_of({0, 7, 2, 9});
  qvBitmap *dst = pens_of({1, 1, 1, 1});
  // Starts at 0 so that the -1 checked below must have been written by the call.
  int32_t remap[2] = {0, 0};
  bmp_blit_palette(src, 0, 0, dst, 0, 0, 4, 1, a.entries, b.entries, 8, -1, 0, PALETTEMODE_REMAP, -1, nullptr, remap);
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{0, 7, 2, 9}));
  EXPECT_EQ(remap[0], -1);
  // Pen mode keyed by the pen; an unknown palette mode draws nothing.
  qvBitmap *fives = pens_of({5, 5, 5, 5});
  // The fives differ from the pens already in dst, so any pixel drawn in mode 7 would show.
  bmp_blit_palette(fives, 0, 0, dst, 0, 0, 4, 1, a.entries, b.entries, 8, -1, 0, 7, -1, nullptr, nullptr);
  bmp_free_palette(fives);
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{0, 7, 2, 9}));
  bmp_blit_palette(src, 0, 0, dst, 0, 0, 4, 1, a.entries, b.entries, 8, 7, 0, PALETTEMODE_PEN, -1, nullptr, nullptr);
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{0, 7, 2, 9}));
  bmp_free_palette(src);
  bmp_free_palette(dst);
}

TEST_F(PaletteBlit, MaskedBlitRestoresEverythingOutsideTheMask) {
  Palette palette;
  qvBitmap *src = pens_of({4, 5, 6, 7, 8, 9, 10, 11});
  qvBitmap *dst = pens_of({1, 2, 3, 4, 5, 6, 7, 8});
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 1, 1, nullptr, 0);
  bmp_write_pixel(mask, 2, 0, MASKVISIBLE, true);
  bmp_write_pixel(mask, 3, 0, MASKVISIBLE, true);
  // Only columns 2 and 3 are set in the mask, so pens 6 and 7 arrive there and the other six keep
  // their old values.
  bmp_blit_palette(src, 0, 0, dst, 0, 0, 8, 1, palette.entries, palette.entries, 8, -1, 0, PALETTEMODE_PEN, -1, mask,
                   nullptr);
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{1, 2, 6, 7, 5, 6, 7, 8}));
  bmp_free_mask(mask);
  bmp_free_palette(src);
  bmp_free_palette(dst);
}

TEST_F(PaletteBlit, AlphaDestinationsTakeTheIntensity) {
  Palette palette;
  qvBitmap *src = pens_of({0, 3, 3, 1});
  qvBitmap *alpha = bmp_alloc_alpha(4, 1, 1, nullptr, 0);
  // An alpha plane has no palette, hence the null. With no transparent pen, all four pixels take
  // the default intensity of 255, pen 0 included.
  bmp_blit_palette(src, 0, 0, alpha, 0, 0, 4, 1, palette.entries, nullptr, 8, -1, 1, PALETTEMODE_PEN, -1, nullptr,
                   nullptr);
  EXPECT_EQ(bytes_of(alpha), (std::vector<uint8_t>{255, 255, 255, 255}));
  // Cleared first, so that pixels skipped by the next blits read as 0.
  bmp_fill_plane_rect(alpha, 0, 0, 4, 1, 0);
  gfx_state().alpha_intensity = 60;
  // Pen 3 is transparent now, so columns 1 and 2 stay 0 and the outer two take 60.
  bmp_blit_palette(src, 0, 0, alpha, 0, 0, 4, 1, palette.entries, nullptr, 8, 3, 1, PALETTEMODE_PEN, -1, nullptr,
                   nullptr);
  EXPECT_EQ(bytes_of(alpha), (std::vector<uint8_t>{60, 0, 0, 60}));
  // The same blit with 3 in place of 1 before the palette mode writes 255 although the intensity
  // is still 60; the transparent pixels are skipped as before.
  bmp_blit_palette(src, 0, 0, alpha, 0, 0, 4, 1, palette.entries, nullptr, 8, 3, 3, PALETTEMODE_PEN, -1, nullptr,
                   nullptr);
  EXPECT_EQ(bytes_of(alpha), (std::vector<uint8_t>{255, 0, 0, 255}));
  bmp_free_palette(src);
  bmp_free_alpha(alpha);
}

TEST_F(PaletteBlit, AdapterPaletteCopiesNeedTheirFeature) {
  Palette palette;
  // The adapter offers the copy operation but not the feature bit, so the blit must not reach it.
  install(0, QV_ADAPTER_OP_PALETTE_COPY);
  qvBitmap *src = pens_of({1, 2});
  qvBitmap *rgb = bmp_alloc_rgb(2, 1, 0, nullptr);
  bmp_blit_palette_to_rgb(src, 0, 0, rgb, 0, 0, 2, 1, palette.entries, 4, nullptr);
  EXPECT_EQ(fake_adapter().last("BltBitMap"), nullptr);
  install(QV_ADAPTER_PALETTE_BLIT, QV_ADAPTER_OP_PALETTE_COPY);
  bmp_blit_palette_to_rgb(src, 0, 0, rgb, 0, 0, 2, 1, palette.entries, 4, nullptr);
  const FakeCall *call = fake_adapter().last("BltBitMap");
  // Has to stop the test on failure, because the record is dereferenced next.
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args[0], 0x42);
  // Compares addresses: the adapter is handed the caller's own table, not a copy.
  EXPECT_EQ(call->block.palette, palette.entries);
  EXPECT_EQ(call->block.pen, 4);
  bmp_free_palette(src);
  bmp_free_rgb(rgb);
}

TEST_F(PaletteBlit, CoverageColouring) {
  qvBitmap *coverage = bmp_alloc_alpha(3, 1, 1, nullptr, 0);
  auto *bytes = static_cast<qvPlane *>(coverage->handle)->data;
  bytes[0] = 255, bytes[1] = 128, bytes[2] = 0;
  qvBitmap *rgb = bmp_alloc_rgb(3, 1, 0, nullptr);
  bmp_fill_rect(rgb, 0, 0, 3, 1, 0);
  qvCoverageArgs args{};
  args.colour = 0xFFFFFF;
  args.mode = COVERAGE_8BIT;
  // Starting at -1 drops the first coverage byte. Pixel 0 gets coverage 128, which turns white
  // over black into 0x7F, and pixel 1 gets coverage 0 and stays black.
  bmp_blend_color_through_alpha_clipped(coverage, 0, 0, rgb, -1, 0, 3, 1, 3, 1, 3, 1, args);
  EXPECT_EQ(bmp_read_pixel(rgb, 0, 0, false), 0x7F7F7Fu);  // the coverage's second byte
  EXPECT_EQ(bmp_read_pixel(rgb, 1, 0, false), 0u);
  bmp_blend_color_through_alpha(coverage, 0, 0, rgb, 0, 0, 3, 1, args);
  EXPECT_EQ(bmp_read_pixel(rgb, 0, 0, false), 0xFFFFFFu);
  // Into palette pixels the colour is a pen wherever coverage is not 0.
  qvBitmap *pens = pens_of({0, 0, 0});
  // The same field now holds a pen number. Pens cannot be mixed, so coverage 128 writes the full
  // pen 9 just as 255 does.
  args.colour = 9;
  bmp_blend_color_through_alpha(coverage, 0, 0, pens, 0, 0, 3, 1, args);
  EXPECT_EQ(bytes_of(pens), (std::vector<uint8_t>{9, 9, 0}));
  bmp_free_rgb(rgb);
  bmp_free_alpha(coverage);
  bmp_free_palette(pens);
}

TEST_F(PaletteBlit, RemapMatchesColoursAndFillPaintsWhereCoverageAllows) {
  Palette a, b;
  // These two entries break the grey ramp and give exact matches for the two colours set in a:
  // blue is pen 1 and red is pen 200 in b.
  b.entries[1] = 0xFF;
  b.entries[200] = 0xFF0000;
  for (uint32_t &e : a.entries) e = 0;
  a.entries[1] = 0xFF0000;
  a.entries[2] = 0x0000FF;
  qvBitmap *src = pens_of({1, 2, 7});
  qvBitmap *dst = pens_of({9, 9, 9});
  // Pen 7 is the source's transparent pen: its pixel stays.
  bmp_blit_palette(src, 0, 0, dst, 0, 0, 3, 1, a.entries, b.entries, 8, 7, 0, PALETTEMODE_REMAP, -1, nullptr, nullptr);
  // Source pen 1 is red in a and becomes 200, pen 2 is blue and becomes 1; the numbers change
  // while the colours stay.
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{200, 1, 9}));
  qvBitmap *coverage = pens_of({0, 255, 255});
  // The colour 0xFF is looked up in b and found at pen 1. Coverage 0 at column 0 keeps the 200
  // there, and column 2 changes from 9 to 1.
  EXPECT_EQ(bmp_fill_palette_through_plane(coverage, 0, 0, dst, 0, 0, 3, 1, b.entries, 8, 0xFF), 0);
  EXPECT_EQ(bytes_of(dst), (std::vector<uint8_t>{200, 1, 1}));
  bmp_free_palette(coverage);
  bmp_free_palette(src);
  bmp_free_palette(dst);
}

}  // namespace
