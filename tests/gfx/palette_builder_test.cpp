// The palette builder and its front ends: the exact pass, median cut and
// the inverse map, dithering, transparent pens (reserved, moved or freed),
// and whole-image reduction.
#include "gfx/filters/palette_builder.h"

#include "gfx/filters/quantize.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace {

// A rectangle of ARGB32 pixels reduced by the builder into pens.
struct Build {
  std::vector<uint32_t> px;
  int width, height;
  std::vector<uint8_t> pens;
  uint32_t palette[256] = {};
  int count;
  qvQuantizeJob job{};

  Build(std::vector<uint32_t> pixels, int w, int colours) : px(std::move(pixels)), width(w), count(colours) {
    height = static_cast<int>(px.size()) / w;
    pens.assign(px.size(), 0);
    job.src = px.data();
    job.src_format = PIXFMT_ARGB32;
    job.src_bpp = 4;
    job.width = width, job.height = height;
    job.src_modulo = width, job.dst_modulo = width;
    job.dst = pens.data();
    job.palette = palette;
    job.color_count = &count;
  }
  void run() {
    gfx_build_palette(&job);
    ASSERT_EQ(job.done, 1);
    ASSERT_EQ(job.error, 0);
  }
};

uint32_t rgb(int r, int g, int b) { return gfx_argb_pack({r, g, b}); }

TEST(PaletteBuilder, FewColoursAreKeptExactlyInOrderOfFirstAppearance) {
  std::vector<uint32_t> px;
  for (int i = 199; i >= 0; --i) px.push_back(0xFF000000u | rgb(i, 255 - i, (i * 7) & 0xFF));
  for (int i = 0; i < 200; ++i) px.push_back(px[static_cast<size_t>(i * 37 % 200)]);
  Build b(px, 40, 256);
  b.run();
  EXPECT_EQ(b.count, 200);
  EXPECT_EQ(b.job.result_pen, -1);
  for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(b.palette[b.pens[i]], px[i] & 0xFFFFFF) << i;
  for (int i = 0; i < 200; ++i) EXPECT_EQ(b.pens[static_cast<size_t>(i)], i);
}

TEST(PaletteBuilder, OneColourGivesOneEntryAndTransparencyASecond) {
  Build plain(std::vector<uint32_t>(64, rgb(10, 20, 30)), 8, 16);
  plain.run();
  EXPECT_EQ(plain.count, 1);
  EXPECT_EQ(plain.palette[0], rgb(10, 20, 30));

  Build masked(std::vector<uint32_t>(64, rgb(10, 20, 30)), 8, 16);
  std::vector<uint8_t> mask(8, 0xFF);
  mask[3] = 0x7F;  // row 3, column 0 is transparent
  masked.job.mask = mask.data();
  masked.job.mask_modulo = 1;
  masked.job.transparent_color = 0x123456;
  masked.run();
  EXPECT_EQ(masked.count, 2);
  EXPECT_EQ(masked.job.result_pen, 1);
  EXPECT_EQ(masked.palette[1], 0x123456u);
  EXPECT_EQ(masked.pens[24], 1);
  EXPECT_EQ(masked.pens[25], 0);
}

TEST(PaletteBuilder, MedianCutSeparatesClustersAndMapsToTheNearest) {
  // Many shades around two colours: four pens, each pixel on its own side.
  std::vector<uint32_t> px;
  for (int i = 0; i < 300; ++i) px.push_back(i % 2 ? rgb(200 + i % 50, 20, 20) : rgb(20, 20 + i % 40, 200));
  Build b(px, 30, 4);
  b.run();
  EXPECT_LE(b.count, 4);
  EXPECT_GE(b.count, 2);
  for (size_t i = 0; i < px.size(); ++i) {
    qvRgb8 c = gfx_argb_split(b.palette[b.pens[i]]);
    if (i % 2)
      EXPECT_GT(c.r, 150) << i;
    else
      EXPECT_GT(c.b, 150) << i;
  }
}

TEST(PaletteBuilder, AFullHdFrameWithDithering) {
  // 1920 x 1080 gradients: counts and error terms stay in range (the
  // sanitizers watch the arithmetic) and every pixel gets a near pen.
  constexpr int kW = 1920, kH = 1080;
  std::vector<uint32_t> px(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) px[size_t(y) * kW + x] = rgb(x * 255 / kW, y * 255 / kH, (x + y) % 256);
  Build b(px, kW, 64);
  b.job.dither = 1;
  b.run();
  EXPECT_EQ(b.count, 64);
  int64_t error = 0;
  for (size_t i = 0; i < px.size(); i += 7) {
    ASSERT_LT(b.pens[i], 64);
    qvRgb8 want = gfx_argb_split(px[i]), got = gfx_argb_split(b.palette[b.pens[i]]);
    error += std::abs(want.r - got.r) + std::abs(want.g - got.g);
  }
  EXPECT_LT(error / int64_t(px.size() / 7), 40);
}

TEST(PaletteBuilder, DitheringAlternatesPensOnAnAreaBetweenTwoColours) {
  std::vector<uint32_t> px(64, rgb(128, 128, 128));
  px.push_back(rgb(255, 255, 255));  // extremes far from the area
  px.push_back(rgb(0, 0, 0));
  px.resize(80, rgb(0, 0, 0));
  Build b(px, 16, 2);
  b.palette[0] = 0;
  b.palette[1] = 0xFFFFFF;
  b.job.remap_only = 1;
  b.job.dither = 1;
  b.run();
  int ones = 0;
  for (int i = 0; i < 64; ++i) ones += b.pens[static_cast<size_t>(i)];
  EXPECT_NEAR(ones, 32, 4);
  for (int i = 0; i < 15; ++i) EXPECT_NE(b.pens[static_cast<size_t>(i)], b.pens[static_cast<size_t>(i + 1)]) << i;
  // Errors never push a channel outside 0..255: a white pixel next to a
  // dark one still maps to white.
  EXPECT_EQ(b.pens[64], 1);

  Build plain(std::vector<uint32_t>(16, rgb(128, 128, 128)), 16, 2);
  plain.palette[1] = 0xFFFFFF;
  plain.job.remap_only = 1;
  plain.run();
  EXPECT_EQ(std::set<uint8_t>(plain.pens.begin(), plain.pens.end()).size(), 1u);
}

TEST(PaletteBuilder, InverseMapTiesGoToTheEarlierPen) {
  // The cell (0, 0, 0) centres at (4, 2, 4); blue 2 and 6 are equally near.
  for (bool swapped : {false, true}) {
    qvColourTable t{};
    t.count = 2;
    t.r[0] = t.r[1] = 4;
    t.g[0] = t.g[1] = 2;
    t.b[0] = swapped ? 6 : 2;
    t.b[1] = swapped ? 2 : 6;
    std::vector<qvHistRow> rows(32);
    pal_clear_histogram(rows.data());
    pal_fill_inverse_cell(t, rows.data(), 0, 0, 0);
    EXPECT_EQ(rows[0][0][0], 1);
    // The whole 4 x 8 x 4 block is filled, nothing beyond it.
    EXPECT_NE(rows[3][7][3], 0);
    EXPECT_EQ(rows[4][0][0], 0);
  }
}

TEST(PaletteBuilder, ShrinkingABoxWithOneCell) {
  std::vector<qvHistRow> rows(32);
  pal_clear_histogram(rows.data());
  rows[5][17][9] = 3;
  qvHistBox box{0, 31, 0, 63, 0, 31, -1, -1};
  pal_shrink_box(rows.data(), &box);
  EXPECT_EQ(box.volume, 0);
  EXPECT_EQ(box.count, 1);
  EXPECT_EQ(box.r0, 5);
  EXPECT_EQ(box.g1, 17);
  EXPECT_EQ(box.b0, 9);
  rows[7][17][9] = 1;
  box = {0, 31, 0, 63, 0, 31, -1, -1};
  pal_shrink_box(rows.data(), &box);
  EXPECT_EQ(box.volume, 32 * 32);
  EXPECT_EQ(box.count, 2);
}

TEST(PaletteBuilder, UnpacksEveryFormat) {
  struct Case {
    int format;
    std::vector<uint8_t> bytes;
    int r, g, b;
  };
  uint32_t pens_palette[2] = {0, 0x102030};
  for (const Case &c : std::vector<Case>{{PIXFMT_RGB555, {0x1F, 0x7C}, 0xF8, 0, 0xF8},
                                         {PIXFMT_BGR555, {0x00, 0x7C}, 0, 0, 0xF8},
                                         {PIXFMT_RGB555_SWAPPED, {0x7C, 0x00}, 0xF8, 0, 0},
                                         {PIXFMT_RGB565, {0xE0, 0x07}, 0, 0xFC, 0},
                                         {PIXFMT_BGR565_SWAPPED, {0xF8, 0x00}, 0, 0, 0xF8},
                                         {PIXFMT_RGB24, {1, 2, 3}, 1, 2, 3},
                                         {PIXFMT_BGR24, {1, 2, 3}, 3, 2, 1},
                                         {PIXFMT_ARGB32, {3, 2, 1, 0xFF}, 1, 2, 3},
                                         {PIXFMT_BGRA32, {0xFF, 1, 2, 3}, 1, 2, 3},
                                         {PIXFMT_RGBA32, {0xFF, 3, 2, 1}, 1, 2, 3},
                                         {PIXFMT_ABGR32, {1, 2, 3, 0xFF}, 1, 2, 3},
                                         {PIXFMT_PLANE8, {1}, 0x10, 0x20, 0x30}}) {
    uint8_t r = 0, g = 0, b = 0;
    pal_unpack_pixel_rgb(c.bytes.data(), c.format, pens_palette, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.format;
  }
}

// Pens through the front end onto a given palette.
struct Remap {
  std::vector<uint8_t> src, dst;
  uint32_t src_palette[256] = {}, palette[256] = {};
  qvQuantizeArgs args{};
  int32_t used = -2;
  int count = 0;
  Remap(std::vector<uint8_t> pens, int colours) : src(std::move(pens)) {
    dst.assign(src.size(), 0);
    args.src = src.data();
    args.src_pitch = static_cast<int>(src.size());
    args.src_bytes_per_pixel = 1;
    args.src_format = PIXFMT_PLANE8;
    args.src_palette = src_palette;
    args.width = static_cast<int>(src.size());
    args.height = 1;
    args.dst = dst.data();
    args.dst_row_bytes = static_cast<int>(dst.size());
    args.dst_palette = palette;
    args.palette_out = palette;
    args.colours = colours;
    args.colours_out = &count;
    args.flags = QUANT_REMAP;
    args.remap_out = &used;
  }
};

TEST(PaletteBuilder, PenSearchMergesTheClosestPairWhenEveryPenIsUsed) {
  // Four pens, all used by five source colours; pen 4 of the source is
  // transparent. Pens 1 and 2 are the closest pair: 1 goes into 2 and 1
  // becomes the transparent pen.
  Remap m({0, 1, 2, 3, 4, 5}, 4);
  // Colours at cell centres, so that each maps onto itself.
  const uint32_t colours[4] = {0x040204, 0x646264, 0x6C666C, 0xFCFEFC};
  for (int i = 0; i < 4; ++i) m.palette[i] = m.src_palette[i] = colours[i];
  m.src_palette[5] = 0xFF0000;
  m.args.src_pen = 4;
  ASSERT_EQ(gfx_quantize_to_palette(m.args), 0);
  EXPECT_EQ(m.used, 1);
  EXPECT_EQ(m.dst, (std::vector<uint8_t>{0, 2, 2, 3, 1, 2}));
  EXPECT_EQ(m.count, 4);
  // A pen left unused is taken as it is.
  Remap free_pen({0, 3, 4}, 4);
  for (int i = 0; i < 4; ++i) free_pen.palette[i] = free_pen.src_palette[i] = colours[i];
  free_pen.args.src_pen = 4;
  ASSERT_EQ(gfx_quantize_to_palette(free_pen.args), 0);
  EXPECT_EQ(free_pen.used, 1);
  EXPECT_EQ(free_pen.dst, (std::vector<uint8_t>{0, 3, 1}));
}

TEST(PaletteBuilder, WantedPenReceivesTheTransparency) {
  // Remapping onto 4 pens with a mask: the last pen holds the transparency
  // while the builder runs, then it moves to the wanted pen 0 and the
  // palette comes back as it was.
  Remap m({1, 2, 3}, 4);
  const uint32_t colours[4] = {0x0000FF, 0x000000, 0x808080, 0xFFFFFF};
  for (int i = 0; i < 4; ++i) m.palette[i] = m.src_palette[i] = colours[i];
  uint8_t mask = 0x60;  // column 0 transparent
  m.args.mask = &mask;
  m.args.mask_row_bytes = 1;
  m.args.wanted_pen = 0;
  ASSERT_EQ(gfx_quantize_to_palette(m.args), 0);
  EXPECT_EQ(m.used, 0);
  EXPECT_EQ(m.dst[0], 0);
  EXPECT_EQ(m.dst[1], 2);
  // White lands on its own entry; the wanted pen's blue was not offered.
  EXPECT_EQ(m.dst[2], 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.palette[i], colours[i]) << i;
}

TEST(PaletteBuilder, BlendingMixesPartialAlphaWithTheDestination) {
  std::vector<uint32_t> px(3, rgb(255, 255, 255));
  uint8_t alpha[3] = {0, 128, 255};
  Build b(px, 3, 3);
  b.palette[0] = 0;
  b.palette[1] = rgb(127, 127, 127);
  b.palette[2] = 0xFFFFFF;
  b.job.remap_only = 1;
  b.job.blend = 1;
  b.job.alpha = alpha;
  b.job.alpha_modulo = 3;
  b.run();
  EXPECT_EQ(b.pens, (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(b.job.result_pen, -1);
  EXPECT_EQ(b.count, 3);
}

TEST(PaletteBuilder, ReducingAnImage) {
  std::vector<uint32_t> px = {1, 2, 3, 4, 0xFF0000, 0xFF0001, 0xFF0002, 0xFF0003};
  qvBitmap *rgb_bitmap = bmp_alloc_rgb(4, 2, BMP_ALLOC_EXTERNAL, px.data());
  int count = 2;
  qvBitmap *pens = nullptr;
  uint32_t *palette = nullptr;
  int pen = 7;
  ASSERT_EQ(gfx_quantize_image(rgb_bitmap, nullptr, nullptr, -1, nullptr, 0, 4, 2, &count, false, 0, nullptr, -1,
                               nullptr, nullptr, false, false, &pens, &palette, &pen, 256),
            0);
  ASSERT_NE(pens, nullptr);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pen, -1);
  {
    qvScopedPlane p(pens, false);
    EXPECT_NE(p.data[0], p.data[p.row_bytes]);
    EXPECT_EQ(p.data[0], p.data[3]);
  }
  os_free(palette);
  bmp_free_palette(pens);
  // In place: every pixel becomes its pen's colour.
  ASSERT_EQ(gfx_quantize_image(rgb_bitmap, nullptr, nullptr, -1, nullptr, 0, 4, 2, &count, false, 0, nullptr, -1,
                               nullptr, nullptr, false, false, nullptr, nullptr, nullptr, 256),
            0);
  EXPECT_EQ(px[0], px[3]);
  EXPECT_EQ(gfx_argb_split(px[4]).r, 252);
  // An array of 24-bit values is refused.
  uint8_t array[24] = {};
  EXPECT_EQ(gfx_quantize_image(nullptr, nullptr, nullptr, -1, array, 24, 4, 2, &count, false, 0, nullptr, -1, nullptr,
                               nullptr, false, false, &pens, nullptr, nullptr, 256),
            ERR_WRONGUSAGE);
  // A 32-bit array's alpha becomes the transparent pen's.
  uint32_t values[2] = {0xFF00FF00u, 0x00000000u};
  count = 256;
  pens = nullptr;
  ASSERT_EQ(gfx_quantize_image(nullptr, nullptr, nullptr, -1, values, 32, 2, 1, &count, false, 0x00ABCDEF, nullptr, -1,
                               nullptr, nullptr, false, false, &pens, &palette, &pen, 256),
            0);
  EXPECT_EQ(pen, 2);  // both colours listed, the transparent entry after them
  EXPECT_EQ(palette[2], 0xABCDEFu);
  os_free(palette);
  bmp_free_palette(pens);
  bmp_free_rgb(rgb_bitmap);
}

}  // namespace
