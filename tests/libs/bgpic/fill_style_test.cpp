// Fill styles: the gradient readers' errors and limits, the writer read
// back, the pictures made from gradients and textures (the brush seam with
// a test brush), fills under pictures with transparency, and CreateDisplay
// with a gradient or texture fill.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/pictures/bgpic_fill.h"
#include "display/pictures/fill_style.h"
#include "display/window/bgpic_display.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/gradient.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "libs/display/display_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

// Runs gradients and textures from script options to finished pixels. Two helper commands expose
// the option reader and writer, passing the gradient through read_result, so a test can look at
// what a failed read left behind. Textures come from one test brush, which use_brush() builds and
// installs as the image source; it has to run before a command that needs a brush, and TearDown()
// removes it again. The pictures are then checked pixel by pixel against numbered brush pixels,
// hand-worked ramps or a direct rendering.
std::vector<uint32_t> colours_of(qvBitmap *b) { return pixels_of(b, 0xFFFFFF); }

// Masked to the 24 colour bits, so comparisons do not depend on the top byte.
uint32_t rgb_at(qvBitmap *b, int x, int y) { return bmp_read_pixel(b, x, y, false) & 0xFFFFFF; }

// The gradient a reader command fills; read back by the tests.
qvGradient read_result{};

// ReadGradient(table [, style]): bgpic_read_gradient_options with reset,
// the style set first when given.
int32_t read_gradient(qvVmState *L) {
  // Starting from the defaults on each call keeps one case from leaking into the next. When the
  // reader fails, read_result holds whatever was stored up to then, and the tests rely on that.
  bgpic_init_gradient(&read_result, 0);
  // Style 2 when no second argument is given; a gradientstyle key in the table still replaces it.
  read_result.style = rt_opt_int(L, 2, 2);
  if (int32_t rc = bgpic_read_gradient_options(L, 1, &read_result, 0, 0)) return rc;
  return 0;
}

// PushGradient(): the read gradient written back with the prefix "gradient".
int32_t push_gradient(qvVmState *L) {
  vm_new_table(L);
  bgpic_push_fill_style(L, "gradient", &read_result);
  // One result: the table left on the stack.
  return 1;
}

// Makes a flat table counted from 0, colour at 2i and position at 2i + 1. Pair i has the colour
// 0x010203 * i, and all pairs share one position, so the reader has to accept equal positions.
qvCallTable colours(int pairs, double position = 0.5) {
  qvCallTable t;
  for (int i = 0; i < pairs; ++i) {
    t.entries.emplace_back(2 * i, 0x010203 * i);
    t.entries.emplace_back(2 * i + 1, position);
  }
  return t;
}

// A test brush for the seam: RGB pixels numbered by position, or palette
// pixels (pen = x + 1) with a palette.
struct TestBrush {
  // use_brush() sets one of the two bitmaps, and which one decides between a colour and a palette
  // brush. The struct has no destructor; TearDown() frees the bitmaps.
  qvBitmap *rgb = nullptr;
  qvBitmap *pens = nullptr;
  uint32_t palette[256] = {};
  int width = 3, height = 2;
};
// Global because brush_image() is installed as a plain function and has to find the brush by
// itself.
TestBrush *test_brush = nullptr;

// The image of the test brush (brush 9 of the brush type the test registers).
int32_t brush_image(qvObjectHeader *, int32_t, int32_t, qvShownImage *shown) {
  // Ignores the id it is asked for and lends the brush's own pointers without copying. The brush
  // keeps ownership, so a picture that wants to keep the texture has to make its own copy.
  qvImage *out = &shown->image;
  out->rgb = test_brush->rgb;
  out->pixels = test_brush->pens;
  out->palette = test_brush->pens != nullptr ? test_brush->palette : nullptr;
  out->width = test_brush->width;
  out->height = test_brush->height;
  out->depth = test_brush->pens != nullptr ? 8 : 24;
  return 0;
}

class qvFillStyleTest : public qvDisplayTest {
 protected:
  void SetUp() override {
    // The base set-up comes first; the helper commands are added to the call state it leaves
    // ready.
    qvDisplayTest::SetUp();
    cc.add("ReadGradient", read_gradient);
    cc.add("PushGradient", push_gradient);
  }
  void TearDown() override {
    // The routine is removed before the brush is deleted, as brush_image() reads test_brush
    // without a null check.
    qv_install_test_brush(nullptr);
    if (test_brush != nullptr) {
      bmp_free_rgb(test_brush->rgb);
      bmp_free_palette(test_brush->pens);
      delete test_brush;
      // Cleared so that the next test, which may use no brush, does not free this one again.
      test_brush = nullptr;
    }
    qvDisplayTest::TearDown();
  }
  void use_brush(bool pens) {
    // Meant for one call per test: a second one would overwrite the pointer and lose the first
    // brush.
    test_brush = new TestBrush;
    if (pens) {
      test_brush->pens = bmp_alloc_palette(3, 2, 1);
      // The plane stays locked to the end of this block, so the pens are written and released
      // before the brush is installed.
      qvScopedPlane plane(test_brush->pens, true);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) plane.data[y * plane.row_bytes + x] = static_cast<uint8_t>(x + 1);
      // Greys whose three bytes repeat the pen number, so a palette entry names its own index:
      // entry 3 is 0x030303.
      for (int i = 0; i < 256; ++i) test_brush->palette[i] = static_cast<uint32_t>(i * 0x010101);
    } else {
      test_brush->rgb = numbered_bitmap(3, 2);
    }
    qv_install_test_brush(brush_image);
  }
  qvBGPic *picture(int32_t id) {
    qvBGPic *pic = nullptr;
    EXPECT_EQ(bgpic_get(qvObjectRef{id, nullptr}, 0, &pic), 0);
    return pic;
  }
};

TEST_F(qvFillStyleTest, ColourTableLimitsAndErrors) {
  struct Case {
    const char *what;
    qvCallTable colors;
    int32_t style;
    int32_t code;
    int32_t stops;
  };
  // The last column is the number of stops kept when the reader stops. With 65 pairs 64 are stored
  // before the failure, and a colour without a position leaves the one complete pair before it. A
  // single pair is stored and then refused, whereas an empty table is accepted.
  const Case cases[] = {
      {"one pair", colours(1), 2, ERR_WRONGUSAGE, 1},
      {"64 pairs", colours(64), 2, 0, 64},
      {"65 pairs", colours(65), 2, ERR_INTERNAL, 64},
      {"falling positions", qvCallTable{{0, 0xFF}, {1, 0.5}, {2, 0xFF00}, {3, 0.2}}, 2, 0, 2},
      {"empty table", qvCallTable{}, 2, 0, 0},
      {"colour not a number", qvCallTable{{0, "red"}, {1, 0.5}}, 2, ERR_NUMTABLEARG, 0},
      {"colour without a position", qvCallTable{{0, 1}, {1, 0.0}, {2, 2}}, 2, ERR_MISSINGPARAMTR, 1},
      {"position not a number", qvCallTable{{0, 1}, {1, "x"}}, 2, ERR_NUMTABLEARG, 0},
      {"position above 1", qvCallTable{{0, 1}, {1, 1.5}}, 2, ERR_WRONGUSAGE, 0},
      {"position below 0", qvCallTable{{0, 1}, {1, -0.1}}, 3, ERR_WRONGUSAGE, 0},
  };
  for (const Case &c : cases) {
    const qvCallResult r = cc.call("ReadGradient", qvCallTable{{"gradientcolors", c.colors}}, c.style);
    EXPECT_EQ(r.code, c.code) << c.what;
    if (c.code == ERR_NUMTABLEARG) {
      // The error names the key of the whole colour table, not the entry inside it that was wrong.
      EXPECT_EQ(r.error_name, "gradientcolors") << c.what;
    }
    EXPECT_EQ(read_result.stop_count, c.stops) << c.what;
  }
  EXPECT_EQ(cc.call("ReadGradient", qvCallTable{{"gradientcolors", 5}}).code, ERR_TABEXPECTED);
  ASSERT_EQ(cc.call("ReadGradient", qvCallTable{{"gradientcolors", colours(2, 0.25)}}).code, 0);
  // Pair 1 of colours(2, 0.25), so the colour is 0x010203 * 1.
  EXPECT_EQ(read_result.stops[1].color, 0x010203u);
  EXPECT_EQ(read_result.stops[1].position, 0.25);
}

TEST_F(qvFillStyleTest, CentreBalanceAndBorderOnlyForRadialAndConical) {
  // Centre and border are out of range on purpose, while the balance of 0.25 is valid. A linear
  // gradient ignores all three, so the balance stays at 0.5 too; styles 3 and 4 refuse the table.
  const qvCallTable far{{"gradientcenterx", 2.0}, {"gradientborder", -1.0}, {"gradientbalance", 0.25}};
  ASSERT_EQ(cc.call("ReadGradient", far, 2).code, 0);
  EXPECT_EQ(read_result.centerx, 0.5);
  EXPECT_EQ(read_result.balance, 0.5);
  for (int32_t style : {3, 4}) EXPECT_EQ(cc.call("ReadGradient", far, style).code, ERR_WRONGUSAGE) << style;
  // Read in order: centre x, centre y, balance, border; fields before the
  // failing one are kept.
  const qvCallTable late{
      {"gradientcenterx", 0.25}, {"gradientcentery", 0.75}, {"gradientbalance", 0.1}, {"gradientborder", 3.0}};
  EXPECT_EQ(cc.call("ReadGradient", late, 3).code, ERR_WRONGUSAGE);
  EXPECT_EQ(read_result.centerx, 0.25);
  EXPECT_EQ(read_result.centery, 0.75);
  EXPECT_EQ(read_result.balance, 0.1);
  // The border of 3.0 was refused and not stored, so the default remains.
  EXPECT_EQ(read_result.border, 0.0);
}

TEST_F(qvFillStyleTest, WrittenGradientReadsBackTheSame) {
  const qvCallTable given{{"gradientstyle", 4},      {"gradientstartcolor", 0xFF0000}, {"gradientendcolor", 0x00FF00},
                          {"gradientangle", -30},    {"gradientcenterx", 0.25},        {"gradientcentery", 0.125},
                          {"gradientbalance", 0.75}, {"gradientborder", 0.5},          {"gradientcolors", colours(3)}};
  ASSERT_EQ(cc.call("ReadGradient", given).code, 0);
  // Copied, because the second ReadGradient below overwrites read_result.
  const qvGradient first = read_result;
  const qvCallResult written = cc.call("PushGradient");
  ASSERT_EQ(written.code, 0);
  const qvCallTable &t = written[0].tab();
  EXPECT_EQ(t["gradientstyle"].num(), 4);
  EXPECT_EQ(t["gradientangle"].num(), -30);
  // Three stops written as colour and position make 6 entries.
  EXPECT_EQ(t["gradientcolors"].tab().size(), 6u);
  ASSERT_EQ(cc.call("ReadGradient", written[0]).code, 0);
  // Compares the whole struct byte by byte, so a difference in a field not named in this test is
  // noticed as well.
  EXPECT_EQ(std::memcmp(&first, &read_result, sizeof first), 0);
  // Without stops there is no colour table.
  read_result.stop_count = 0;
  EXPECT_EQ(cc.call("PushGradient")[0].tab().find("gradientcolors"), nullptr);
}

TEST_F(qvFillStyleTest, GradientOfTypeOneIsNinetyDegreesAtTheOutputSize) {
  // The current display supplies the output picture whose 640 x 480 becomes the default size, as
  // no size is passed.
  make_current(1);
  ASSERT_EQ(cc.call("CreateGradientBGPic", 2, 1, 0xFF0000, 0x0000FF).code, 0);
  qvBGPic *pic = picture(2);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->base->width, 640);
  EXPECT_EQ(pic->base->height, 480);
  EXPECT_EQ(pic->fill.fill_type, FILLGRADIENT);
  EXPECT_EQ(pic->fill.gradient.style, GRADIENT_LINEAR);
  EXPECT_EQ(pic->fill.gradient.angle, 90);
  EXPECT_EQ(pic->fill.fill_defined, 1);
  EXPECT_EQ(pic->vector, 1);
  EXPECT_EQ(pic->depth, 24);
  // Start colour at the left edge, end colour at the right one, every row alike.
  EXPECT_EQ(rgb_at(pic->base->rgb, 0, 0), 0xFF0000u);
  EXPECT_EQ(rgb_at(pic->base->rgb, 0, 479), 0xFF0000u);
  // At the right edge the red byte has to be 0, but the blue one just above 0xF0, which allows for
  // rounding in the ramp.
  EXPECT_EQ(rgb_at(pic->base->rgb, 639, 200) & 0xFF0000, 0u);
  EXPECT_GT(rgb_at(pic->base->rgb, 639, 200) & 0xFF, 0xF0u);
}

TEST_F(qvFillStyleTest, CreateRainbowIsTheSameCommandWithSizeAngleAndTable) {
  // With nil for the id the command returns a handle, by which the picture is looked up below. The
  // keys of this table come without the gradient prefix.
  const qvCallResult made = cc.call("CreateRainbowBGPic", nil, 3, 0xFFFFFF, 0x000000, 21, 11, 45,
                                    qvCallTable{{"centerx", 0.0}, {"centery", 0.0}});
  ASSERT_EQ(made.code, 0);
  ASSERT_EQ(made.size(), 1u);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{0, made.pointer(0)}, 0, &pic), 0);
  EXPECT_EQ(pic->fill.gradient.style, GRADIENT_RADIAL);
  EXPECT_EQ(pic->fill.gradient.angle, 0);  // radial takes no angle
  EXPECT_EQ(pic->fill.gradient.centerx, 0.0);
  EXPECT_GT(rgb_at(pic->base->rgb, 0, 0) & 0xFF, 0xF0u);  // the centre in the corner
  // The far corner of the 21 x 11 picture, where white has nearly run out to black.
  EXPECT_LT(rgb_at(pic->base->rgb, 20, 10) & 0xFF, 0x10u);
  EXPECT_EQ(cc.call("CreateGradientBGPic", 4, 2, 0, 0xFF, 8, 8, 0, 5).code, ERR_TABEXPECTED);
  EXPECT_EQ(cc.call("CreateGradientBGPic", 4, 3, 0, 0xFF, 8, 8, 0, qvCallTable{{"centerx", 7}}).code, ERR_WRONGUSAGE);
}

TEST_F(qvFillStyleTest, UnknownStyleIsKeptAndGivesABlackPicture) {
  // Both colours are white, so the black pixels cannot come from a gradient that was drawn after
  // all.
  ASSERT_EQ(cc.call("CreateGradientBGPic", 5, 7, 0xFFFFFF, 0xFFFFFF, 16, 8).code, 0);
  qvBGPic *pic = picture(5);
  EXPECT_EQ(pic->fill.gradient.style, 7);
  EXPECT_EQ(colours_of(pic->base->rgb), std::vector<uint32_t>(16 * 8, 0));
}

TEST_F(qvFillStyleTest, SizesBelowOneAreRefused) {
  // Without an output picture the default size is 0 x 0.
  EXPECT_EQ(cc.call("CreateGradientBGPic", 1, 2, 0, 0xFF).code, ERR_BADDIMENSIONS);
  EXPECT_EQ(cc.call("CreateGradientBGPic", 1, 2, 0, 0xFF, 0, 5).code, ERR_BADDIMENSIONS);
  // No brush is installed, yet the error is about the size: the dimensions are checked before the
  // brush is looked up.
  EXPECT_EQ(cc.call("CreateTexturedBGPic", 1, 9, 5, -1).code, ERR_BADDIMENSIONS);
}

TEST_F(qvFillStyleTest, TexturedPictureWaitsForBrushesWithoutOne) {
  const qvCallResult r = cc.call("CreateTexturedBGPic", 1, 4, 8, 8);
  EXPECT_EQ(r.code, ERR_FINDBRUSH);
  EXPECT_EQ(r.error_arg, 4);
  int dummy = 0;
  EXPECT_EQ(cc.call("CreateTexturedBGPic", 1, static_cast<void *>(&dummy), 8, 8).code, ERR_FINDARRAY);
  // Neither failure left a picture in the list.
  EXPECT_EQ(bgpic_first(), nullptr);
}

TEST_F(qvFillStyleTest, TexturedPictureTilesCopiesOfTheBrushFromTheOffsets) {
  use_brush(false);
  ASSERT_EQ(cc.call("CreateTexturedBGPic", 3, 9, 5, 3, 1, 1).code, 0);
  qvBGPic *pic = picture(3);
  // Tile (3 x 2) from (1, 1): column x shows brush column (x + 1) % 3.
  const std::vector<uint32_t> expected = {
      (1u << 12) | 1, (1u << 12) | 2, (1u << 12) | 0, (1u << 12) | 1, (1u << 12) | 2, 1, 2, 0, 1, 2,
      (1u << 12) | 1, (1u << 12) | 2, (1u << 12) | 0, (1u << 12) | 1, (1u << 12) | 2};
  // Row 0 shows brush row (0 + 1) % 2 = 1 and row 1 shows brush row 0. In column 2 the brush
  // column is (2 + 1) % 3 = 0, which gives 1 << 12 in row 0 and 0 in row 1.
  EXPECT_EQ(colours_of(pic->base->rgb), expected);
  EXPECT_EQ(pic->fill.fill_type, FILLTEXTURE);
  EXPECT_EQ(pic->fill.texture.id, 0);  // the brush is not kept
  ASSERT_NE(pic->fill.texture_image.rgb, nullptr);
  EXPECT_NE(pic->fill.texture_image.rgb, test_brush->rgb);
  // Equal pixels in a different bitmap: the fill has its own copy and does not depend on the brush
  // staying alive.
  EXPECT_EQ(colours_of(pic->fill.texture_image.rgb), colours_of(test_brush->rgb));
  EXPECT_EQ(pic->fill.texture_x, 1);
  // A copy of the picture has texture copies of its own.
  qvBGPic *copy = nullptr;
  ASSERT_EQ(bgpic_copy(pic, &copy), 0);
  EXPECT_NE(copy->fill.texture_image.rgb, pic->fill.texture_image.rgb);
  EXPECT_EQ(colours_of(copy->fill.texture_image.rgb), colours_of(pic->fill.texture_image.rgb));
  // Freed by hand, as the copy was never inserted into the list.
  bgpic_free_record(copy);
}

TEST_F(qvFillStyleTest, PaletteBrushMakesAPalettePicture) {
  use_brush(true);
  ASSERT_EQ(cc.call("CreateTexturedBGPic", 3, 9, 4, 2).code, 0);
  qvBGPic *pic = picture(3);
  ASSERT_NE(pic->base->pixels, nullptr);
  EXPECT_EQ(pic->base->rgb, nullptr);
  ASSERT_NE(pic->palette, nullptr);
  EXPECT_EQ(pic->palette[3], 0x030303u);
  EXPECT_EQ(pic->depth, 8);
  qvScopedPlane plane(pic->base->pixels, false);
  // Pens 1 to 3 and then 1 again, because the fourth column starts the next tile.
  EXPECT_EQ(std::vector<uint8_t>(plane.data, plane.data + 4), (std::vector<uint8_t>{1, 2, 3, 1}));
}

TEST_F(qvFillStyleTest, FillGoesUnderTheTransparentPartsOfAPicture) {
  // A 4 x 1 picture whose pixels of colour 0x00FF00 are its key colour.
  const uint32_t argb[4] = {0x111111, 0x00FF00, 0x00FF00, 0x222222};
  qvFillStyle fill{};
  fill.fill_type = FILLCOLOR;
  fill.color = 0xABCDEF;
  qvBitmap *rgb = nullptr, *mask = nullptr, *pixels = nullptr;
  ASSERT_EQ(bgpic_render_fill(argb, &fill, 0x00FF00, 4, 1, 4, &rgb, &mask, nullptr, &pixels), 0);
  // The colour fill has taken the place of the key pixels, so nothing is left transparent and no
  // mask is made.
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(colours_of(rgb), (std::vector<uint32_t>{0x111111, 0xABCDEF, 0xABCDEF, 0x222222}));
  // Each successful call hands over a new bitmap, which is freed before the next call overwrites
  // the pointer.
  bmp_free_rgb(rgb);
  // Without a key colour the picture is the result, whatever the fill.
  ASSERT_EQ(bgpic_render_fill(argb, &fill, -1, 4, 1, 4, &rgb, &mask, nullptr, &pixels), 0);
  EXPECT_EQ(colours_of(rgb), (std::vector<uint32_t>{0x111111, 0x00FF00, 0x00FF00, 0x222222}));
  bmp_free_rgb(rgb);
  // No fill keeps the mask; a gradient fill shows under the key.
  fill.fill_type = FILLNONE;
  ASSERT_EQ(bgpic_render_fill(argb, &fill, 0x00FF00, 4, 1, 4, &rgb, &mask, nullptr, &pixels), 0);
  EXPECT_NE(mask, nullptr);
  bmp_free_rgb(rgb);
  bmp_free_mask(mask);
  // Both bitmaps are gone; clearing the pointers keeps the stale addresses out of the next call.
  rgb = mask = nullptr;
  fill.fill_type = FILLGRADIENT;
  bgpic_init_gradient(&fill.gradient, 0);
  fill.gradient.angle = 90;
  fill.gradient.startcolor = 0x000000;
  fill.gradient.endcolor = 0xFFFFFF;
  ASSERT_EQ(bgpic_render_fill(argb, &fill, 0x00FF00, 4, 1, 4, &rgb, &mask, nullptr, &pixels), 0);
  // The ramp is taken at the column centres of the full width: column 1 at 3/8 of 255 is 95 or
  // 0x5F, column 2 at 5/8 is 159 or 0x9F. Columns 0 and 3 are not of the key colour and keep the
  // picture's pixels.
  EXPECT_EQ(colours_of(rgb), (std::vector<uint32_t>{0x111111, 0x5F5F5F, 0x9F9F9F, 0x222222}));
  bmp_free_rgb(rgb);
}

TEST_F(qvFillStyleTest, CreateDisplayWithAGradientFill) {
  ASSERT_EQ(cc.call("CreateDisplay", 1,
                    qvCallTable{{"width", 64},
                                {"height", 32},
                                {"fillstyle", 2},
                                {"gradientstartcolor", 0x0000FF},
                                {"gradientendcolor", 0xFFFF00},
                                {"gradientangle", 90}})
                .code,
            0);
  qvDisplay *d = display(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->fill_gradient.style, GRADIENT_LINEAR);
  qvBitmap *rgb = d->bgpic->base->rgb;
  EXPECT_EQ(rgb_at(rgb, 0, 31), 0x0101FDu);  // the first column's centre: t = 512
  // The last column's centre lies 127/128 along the ramp: red and green reach 253 or 0xFD, and
  // blue has fallen to 1.
  EXPECT_EQ(rgb_at(rgb, 63, 0), 0xFDFD01u);
  EXPECT_EQ(d->bgpic->fill.fill_type, FILLGRADIENT);
  // A style the renderer does not know leaves a black picture.
  ASSERT_EQ(
      cc.call("CreateDisplay", 3, qvCallTable{{"width", 8}, {"height", 8}, {"fillstyle", 2}, {"gradientstyle", 9}})
          .code,
      0);
  EXPECT_EQ(colours_of(display(3)->bgpic->base->rgb), std::vector<uint32_t>(64, 0));
  // Options outside the gradient's own keys fail as the reader says.
  EXPECT_EQ(cc.call("CreateDisplay", 2, qvCallTable{{"fillstyle", 2}, {"gradientcolors", colours(1)}}).code,
            ERR_WRONGUSAGE);
}

TEST_F(qvFillStyleTest, CreateDisplayWithATextureFill) {
  EXPECT_EQ(cc.call("CreateDisplay", 1, qvCallTable{{"fillstyle", 3}, {"texturebrush", 9}}).code, ERR_FINDBRUSH);
  // The missing brush stops the whole command, so no display 1 exists and the id can be used again
  // below.
  EXPECT_EQ(display(1), nullptr);
  use_brush(false);
  ASSERT_EQ(cc.call("CreateDisplay", 1,
                    qvCallTable{{"width", 6}, {"height", 4}, {"fillstyle", 3}, {"texturebrush", 9}, {"texturey", 1}})
                .code,
            0);
  qvDisplay *d = display(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rgb_at(d->bgpic->base->rgb, 4, 0), (1u << 12) | 1);
  // The x offset is left at 0 and the y offset is 1, so (5, 3) takes brush column 5 % 3 = 2 and
  // row (3 + 1) % 2 = 0.
  EXPECT_EQ(rgb_at(d->bgpic->base->rgb, 5, 3), (0u << 12) | 2);
  ASSERT_NE(d->bgpic->fill.texture_image.rgb, nullptr);
}

TEST_F(qvFillStyleTest, DisplayMadeDuringPreloadingKeepsItsFillUntilTheFirstOpen) {
  ASSERT_EQ(rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 1), 1);
  const qvCallResult made = cc.call(
      "CreateDisplay", 1,
      qvCallTable{{"width", 40}, {"height", 20}, {"fillstyle", 2}, {"gradientstyle", 4}, {"gradientendcolor", 0xFF}});
  // Preloading is switched off before the result is asserted, because a failed ASSERT leaves the
  // test at once and would keep it on.
  ASSERT_EQ(rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 0), 1);
  ASSERT_EQ(made.code, 0);
  qvBGPic *pic = picture(1);
  // The picture exists already, but its fill is still to be drawn; bgpic_render_deferred() does
  // that here.
  ASSERT_EQ(pic->deferred, 1);
  ASSERT_EQ(bgpic_render_deferred(), 0);
  qvBitmap *direct = bmp_alloc_rgb(40, 20, 0, nullptr);
  ASSERT_EQ(bmp_fill_gradient(direct, 0, 0, 40, 20, &pic->fill.gradient), 0);
  EXPECT_EQ(colours_of(pic->base->rgb), colours_of(direct));
  // Two different colours in one row rule out that both pictures match merely by being blank.
  EXPECT_NE(rgb_at(direct, 0, 10), rgb_at(direct, 39, 10));
  bmp_free_rgb(direct);
}

TEST_F(qvFillStyleTest, PaletteTextureMakesAPaletteDisplay) {
  use_brush(true);
  ASSERT_EQ(
      cc.call("CreateDisplay", 1, qvCallTable{{"width", 4}, {"height", 2}, {"fillstyle", 3}, {"texturebrush", 9}}).code,
      0);
  qvBGPic *pic = display(1)->bgpic;
  ASSERT_NE(pic->base->pixels, nullptr);
  ASSERT_NE(pic->palette, nullptr);
  // The brush's palette came along with its pens: entry 2 is the grey 0x020202.
  EXPECT_EQ(pic->palette[2], 0x020202u);
  qvScopedPlane plane(pic->base->pixels, false);
  EXPECT_EQ(std::vector<uint8_t>(plane.data, plane.data + 4), (std::vector<uint8_t>{1, 2, 3, 1}));
}

}  // namespace

TEST_F(qvFillStyleTest, GradientPictureAtAnotherSizeIsRenderedAnewNotScaled) {
  // Two columns scaled to 256 would repeat two colours; rendered anew the
  // ramp is the one a 256-wide picture gets.
  ASSERT_EQ(cc.call("CreateGradientBGPic", 6, 2, 0xFF0000, 0x0000FF, 2, 1, 0).code, 0);
  ASSERT_EQ(cc.call("CreateGradientBGPic", 7, 2, 0xFF0000, 0x0000FF, 256, 1, 0).code, 0);
  qvImage *set = nullptr;
  ASSERT_EQ(bgpic_build_scaled(picture(6), 256, 1, false, &set), 0);
  EXPECT_EQ(colours_of(set->rgb), colours_of(picture(7)->base->rgb));
  // The set belongs to the caller: img_free() releases what it holds, and the struct itself is
  // deleted after that.
  img_free(set);
  delete set;
}
