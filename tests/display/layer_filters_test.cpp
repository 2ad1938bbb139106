// Layer filters: the "filters" list read from script tables (names without
// case, priorities, argument kinds and defaults, disabling, the errors and
// where parsing stops), and the filters applied to RGB and palette images
// (order by priority, palette colours against pens, the geometry-only run).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_call.h"
#include "display/layers/layer_filters.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/image/image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

// Runs the parser inside a registered command, since it reads its table from a script state. Its
// results land in members, so a case can parse twice and see what the second call kept from the
// first.
class LayerFilterParse : public ::testing::Test {
 protected:
  void SetUp() override {
    cc.add("Parse", [this](qvVmState *L) -> int32_t {
      // The error becomes the command's own result and reaches the case as the call's code. The
      // parser's return value travels separately, through `returned`.
      int32_t error = 0;
      returned = layer_parse_filters(L, 1, set, &given, &error);
      return error;
    });
  }
  // The parser looks for the list under the "filters" key of the argument table, so the list is
  // wrapped once here. Cases that need another outer table call the command directly.
  qvCallResult parse(const qvCallTable &filters) { return cc.call("Parse", qvCallTable{{"filters", filters}}); }
  static qvCallTable named(const char *name) { return qvCallTable{{"name", name}}; }

  qvCommandCall cc;
  // Starts zeroed for each case but is not cleared between parses within one, which the cases on
  // disabling and on absent lists depend on.
  qvLayerFilter set[GFX_FILTER_SLOTS] = {};
  int given = 0;
  // Starts at a value no case expects, so a 0 or 1 found here was put there by the parser.
  int returned = -1;
};

TEST_F(LayerFilterParse, ANameInCapitalsEnablesTheFilterWithItsDefaults) {
  ASSERT_EQ(parse(qvCallTable{{0, named("BLUR")}}).code, 0);
  EXPECT_EQ(returned, 1);
  EXPECT_EQ(given, 1);
  EXPECT_EQ(set[LAYER_FILTER_BLUR].enabled, 1);
  EXPECT_EQ(set[LAYER_FILTER_BLUR].priority, 0);
  EXPECT_EQ(set[LAYER_FILTER_BLUR].fargs[0], 5.0);
  for (int i = 0; i < GFX_FILTER_SLOTS; ++i) {
    if (i == LAYER_FILTER_BLUR) continue;
    EXPECT_EQ(set[i].enabled, 0) << i;
  }
}

TEST_F(LayerFilterParse, AnAbsentListIsNotGivenAndChangesNothing) {
  // Switched on by hand beforehand, so a parser that cleared the slots before finding the list
  // absent would be caught.
  set[LAYER_FILTER_INVERT].enabled = 1;
  ASSERT_EQ(cc.call("Parse", qvCallTable{{"x", 1}}).code, 0);
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(given, 0);
  EXPECT_EQ(set[LAYER_FILTER_INVERT].enabled, 1);
}

TEST_F(LayerFilterParse, ArgumentsFillIntegerAndFloatWordsInOrderAndDefaultFromTheFirstNil) {
  ASSERT_EQ(parse(qvCallTable{{0, qvCallTable{{"name", "tint"}, {"args", qvCallTable{{0, 0xFF0000}, {1, "50%"}}}}},
                              {1, qvCallTable{{"name", "WaterRipple"}, {"args", qvCallTable{{0, 16}, {1, 7.9}}}}},
                              {2, qvCallTable{{"name", "gamma"}, {"args", qvCallTable{{0, 2}, {2, 9}}}}},
                              {3, qvCallTable{{"name", "solarize"}, {"priority", -1}, {"args", qvCallTable{{0, 64}}}}}})
                .code,
            0);
  const qvLayerFilter &tint = set[LAYER_FILTER_TINT];
  EXPECT_EQ(tint.iargs[0], 0xFF0000);
  EXPECT_EQ(tint.iargs[1], 127);  // 50 % of 255, as the number-or-percent reader gives it
  // Two elements are given for five words. 16 and 7.9 go to the first two integers, the second
  // losing its fraction to become 7; the third integer and both floats take their defaults.
  const qvLayerFilter &ripple = set[LAYER_FILTER_WATERRIPPLE];
  EXPECT_EQ(std::vector<int32_t>(ripple.iargs, ripple.iargs + 3), (std::vector<int32_t>{16, 7, 0}));
  EXPECT_EQ(ripple.fargs[0], 0.5);
  EXPECT_EQ(ripple.fargs[1], 0.5);
  // Element 1 is nil: the third value is never read.
  const qvLayerFilter &gamma = set[LAYER_FILTER_GAMMA];
  // The list holds 2 at element 0 and 9 at element 2. Reading ends at the gap, so the last word is
  // the default 1.0 and not 9.
  EXPECT_EQ(std::vector<double>(gamma.fargs, gamma.fargs + 3), (std::vector<double>{2.0, 1.0, 1.0}));
  // A negative priority wraps into the byte.
  EXPECT_EQ(set[LAYER_FILTER_SOLARIZE].priority, 255);
  EXPECT_EQ(set[LAYER_FILTER_SOLARIZE].iargs[0], 64);
}

TEST_F(LayerFilterParse, DisablingKeepsTheEarlierPriorityAndArguments) {
  ASSERT_EQ(
      parse(qvCallTable{{0, qvCallTable{{"name", "blur"}, {"priority", 7}, {"args", qvCallTable{{0, 2.5}}}}}}).code, 0);
  // This element carries an argument of 9 as well. The 2.5 found afterwards shows that a disabling
  // element's arguments are not stored.
  ASSERT_EQ(parse(qvCallTable{{0, qvCallTable{{"name", "blur"}, {"disable", 1}, {"args", qvCallTable{{0, 9}}}}}}).code,
            0);
  EXPECT_EQ(set[LAYER_FILTER_BLUR].enabled, 0);
  EXPECT_EQ(set[LAYER_FILTER_BLUR].priority, 7);
  EXPECT_EQ(set[LAYER_FILTER_BLUR].fargs[0], 2.5);
  // A "disable" of 0 counts as not disabling, so naming the filter switches it on again.
  ASSERT_EQ(parse(qvCallTable{{0, qvCallTable{{"name", "blur"}, {"disable", 0}}}}).code, 0);
  EXPECT_EQ(set[LAYER_FILTER_BLUR].enabled, 1);
}

TEST_F(LayerFilterParse, BadListsAndElementsGiveTheirErrorsNamingWhatWasWrong) {
  struct Case {
    qvCallValue filters;
    int32_t code;
    const char *message;
  };
  // Rows without a message check the code alone. The row for a missing name puts a good element
  // first, so the 1 in its message is the bad element's index and not a fixed number.
  const Case cases[] = {
      {5, ERR_TABEXPECTED2, "Subtable expected in table \"filters\"!"},
      {qvCallTable{{0, "blur"}}, ERR_TABEXPECTED2, "Subtable expected in table \"filters\"!"},
      {qvCallTable{{0, named("invert")}, {1, qvCallTable{{"priority", 1}}}}, ERR_NOFILTERNAME,
       "Missing filter name in table field 1!"},
      {qvCallTable{{0, named("fuzzy")}}, ERR_UNKNOWNFILTER, "Filter \"fuzzy\" not recognized!"},
      {qvCallTable{{0, qvCallTable{{"name", qvCallTable{}}}}}, ERR_STRTABLEARG, nullptr},
      {qvCallTable{{0, qvCallTable{{"name", "blur"}, {"priority", "high"}}}}, ERR_NUMTABLEARG, nullptr},
      {qvCallTable{{0, qvCallTable{{"name", "blur"}, {"disable", qvCallTable{}}}}}, ERR_NUMTABLEARG, nullptr},
      {qvCallTable{{0, qvCallTable{{"name", "blur"}, {"args", qvCallTable{{0, "wide"}}}}}}, ERR_NUMTABLEARG, nullptr},
  };
  for (const Case &c : cases) {
    const qvCallResult r = cc.call("Parse", qvCallTable{{"filters", c.filters}});
    EXPECT_EQ(r.code, c.code) << (c.message != nullptr ? c.message : "");
    if (c.message == nullptr) continue;
    char text[256];
    // Only the code is passed in, yet the text names the filter or field at fault. That detail
    // comes from what the failing call left behind, so the text is read before the next call.
    rt_format_error(c.code, text, sizeof text);
    EXPECT_STREQ(text, c.message);
  }
}

TEST_F(LayerFilterParse, ParsingStopsAtTheFirstBadElementKeepingWhatItWroteBefore) {
  const qvCallResult r = parse(qvCallTable{{0, named("invert")}, {1, named("fuzzy")}, {2, named("grayscale")}});
  EXPECT_EQ(r.code, ERR_UNKNOWNFILTER);
  // An absent list gives the same two zeros, so the error code is what tells the cases apart.
  // `given` stays 0 even though the invert slot has already been written.
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(given, 0);
  EXPECT_EQ(set[LAYER_FILTER_INVERT].enabled, 1);
  EXPECT_EQ(set[LAYER_FILTER_GRAYSCALE].enabled, 0);
}

// ---------------------------------------------------------------- applying

qvLayerFilter *enable(qvLayerFilter *set, int slot, int priority = 0) {
  // Sets the switch and the priority but no arguments: in a fresh set those stay zero, not the
  // filter's defaults. A case that needs arguments writes them through the returned slot.
  set[slot].enabled = 1;
  set[slot].priority = static_cast<uint8_t>(priority);
  return &set[slot];
}

// The caller owns the bitmap and releases it with bmp_free_rgb.
qvBitmap *solid(int w, int h, uint32_t colour) {
  qvBitmap *b = bmp_alloc_rgb(w, h, 0, nullptr);
  bmp_fill_rect(b, 0, 0, w, h, colour);
  return b;
}

// The mask drops the top byte, so comparisons see just the red, green and blue of the pixel.
uint32_t at(qvBitmap *b, int x, int y) { return bmp_read_pixel(b, x, y, false) & 0xFFFFFF; }

TEST(LayerFilterApply, AHigherPriorityRunsFirstAndEqualPrioritiesRunInTableOrder) {
  struct Case {
    int gray_priority, invert_priority;
    bool invert_first;
  };
  // Priorities 0 and 10 put invert first, 10 and 0 put grayscale first, and the tie at 3 falls
  // back to table order, where grayscale comes before invert.
  for (const Case &c : {Case{0, 10, true}, Case{10, 0, false}, Case{3, 3, false}}) {
    qvLayerFilter set[GFX_FILTER_SLOTS] = {};
    enable(set, LAYER_FILTER_GRAYSCALE, c.gray_priority);
    enable(set, LAYER_FILTER_INVERT, c.invert_priority);
    qvBitmap *image = solid(2, 2, 0xC02010);
    ASSERT_EQ(layer_apply_filters(set, img_of_planes(image, nullptr, nullptr, nullptr), 2, 2, false), 0);
    // The same two kernels by hand, in the expected order.
    qvBitmap *expected = solid(2, 2, 0xC02010);
    // Building the expected image with the kernels themselves keeps the grey weights out of the
    // test. The image is one solid colour, so a single pixel is enough to compare.
    if (c.invert_first) gfx_invert_colors(expected, 2, 2, nullptr);
    gfx_to_gray(expected, 2, 2, false, nullptr);
    if (!c.invert_first) gfx_invert_colors(expected, 2, 2, nullptr);
    EXPECT_EQ(at(image, 1, 1), at(expected, 1, 1)) << c.gray_priority << " " << c.invert_priority;
    bmp_free_rgb(image);
    bmp_free_rgb(expected);
  }
}

// A 4 x 2 palette image: pens 0 1 2 3 / 3 2 1 0 over a palette whose pen k
// is the colour 0x40 * k in red.
struct PaletteImage {
  qvBitmap *pens = bmp_alloc_palette(4, 2, 1);
  uint32_t palette[256] = {};
  PaletteImage() {
    // The byte wraps, so the reds repeat after four pens: 0, 0x40, 0x80, 0xC0, then 0 again. The
    // image uses pens 0 to 3, whose colours all differ.
    for (int k = 0; k < 256; ++k) palette[k] = static_cast<uint32_t>((k * 0x40) & 0xFF) << 16;
    qvScopedPlane plane(pens, true);
    for (int x = 0; x < 4; ++x) {
      plane.data[x] = static_cast<uint8_t>(x);
      // The second row starts row_bytes after the first, which may be more than the 4 pixels of
      // its width.
      plane.data[plane.row_bytes + x] = static_cast<uint8_t>(3 - x);
    }
  }
  ~PaletteImage() { bmp_free_palette(pens); }
  // The image borrows both the pens and this object's palette array. Filters therefore change them
  // in place, where the case can read them, and the object must outlive the image.
  qvImage image() {
    qvImage i = img_of_planes(nullptr, pens, nullptr, nullptr);
    i.palette = palette;
    return i;
  }
  // Copies the pens out row by row without any padding, so they compare directly with a plain list
  // of eight.
  std::vector<uint8_t> read() {
    qvScopedPlane plane(pens, false);
    std::vector<uint8_t> out;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) out.push_back(plane.data[y * plane.row_bytes + x]);
    return out;
  }
};

TEST(LayerFilterApply, OnPaletteContentColourFiltersChangeThePaletteAndPixelFiltersThePens) {
  const std::vector<uint8_t> pens = {0, 1, 2, 3, 3, 2, 1, 0};
  {
    // Each block builds its own image and filter set, because a run changes the pens or the
    // palette in place.
    PaletteImage img;
    qvLayerFilter set[GFX_FILTER_SLOTS] = {};
    enable(set, LAYER_FILTER_GRAYSCALE);
    ASSERT_EQ(layer_apply_filters(set, img.image(), 4, 2, false), 0);
    EXPECT_EQ(img.read(), pens);
    const uint32_t c = img.palette[1];
    EXPECT_NE(c, 0x400000u);
    // Pen 1 was pure red; equal bytes mean it is now a grey. The left side is not masked, so the
    // top byte must be 0 as well.
    EXPECT_EQ(c >> 16, (c >> 8) & 0xFF);
    EXPECT_EQ(c >> 16, c & 0xFF);
  }
  {
    PaletteImage img;
    qvLayerFilter set[GFX_FILTER_SLOTS] = {};
    // Pens are indexes, so averaging neighbouring ones would name unrelated colours. The run
    // succeeds and leaves both pens and palette as they were.
    enable(set, LAYER_FILTER_BLUR);
    enable(set, LAYER_FILTER_OILPAINT);
    ASSERT_EQ(layer_apply_filters(set, img.image(), 4, 2, false), 0);
    EXPECT_EQ(img.read(), pens);
    EXPECT_EQ(img.palette[1], 0x400000u);
  }
  {
    PaletteImage img;
    qvLayerFilter set[GFX_FILTER_SLOTS] = {};
    enable(set, LAYER_FILTER_XFLIP);
    ASSERT_EQ(layer_apply_filters(set, img.image(), 4, 2, false), 0);
    // Each row is reversed in place: 0 1 2 3 becomes 3 2 1 0, and the second row the opposite. The
    // colours behind the pens stay put.
    EXPECT_EQ(img.read(), (std::vector<uint8_t>{3, 2, 1, 0, 0, 1, 2, 3}));
    EXPECT_EQ(img.palette[1], 0x400000u);
  }
}

TEST(LayerFilterApply, TheGeometryOnlyRunMovesPixelsAndLeavesColours) {
  qvLayerFilter set[GFX_FILTER_SLOTS] = {};
  enable(set, LAYER_FILTER_INVERT);
  enable(set, LAYER_FILTER_XFLIP);
  qvBitmap *image = solid(2, 1, 0x102030);
  // One red pixel on the left makes the flip visible. Had invert run too, the pixels would read
  // 0x00FFFF and 0xEFDFCF instead of the original colours.
  bmp_write_pixel(image, 0, 0, 0xFF0000, false);
  ASSERT_EQ(layer_apply_filters(set, img_of_planes(image, nullptr, nullptr, nullptr), 2, 1, true), 0);
  EXPECT_EQ(at(image, 1, 0), 0xFF0000u);
  EXPECT_EQ(at(image, 0, 0), 0x102030u);
  bmp_free_rgb(image);
}

// A grey ramp from left to right, every row the same.
qvBitmap *ramp(int w, int h) {
  qvBitmap *b = bmp_alloc_rgb(w, h, 0, nullptr);
  // The ends are exactly 0 and 255, and the multiplication copies the grey into all three bytes:
  // of 64 columns, column 32 is 32 x 255 / 63 = 129, or 0x818181. The width must be at least 2, or
  // the division is by zero.
  for (int x = 0; x < w; ++x) bmp_fill_rect(b, x, 0, 1, h, 0x010101u * static_cast<uint32_t>(x * 255 / (w - 1)));
  return b;
}

// Columns holding both black and white; -1 when a pixel is neither.
int mixed_columns(qvBitmap *b, int w, int h) {
  int mixed = 0;
  for (int x = 0; x < w; ++x) {
    bool black = false, white = false;
    for (int y = 0; y < h; ++y) {
      const uint32_t v = at(b, x, y);
      // A pixel of any other colour ends the count with -1, which fails both the "more than 8" and
      // the "exactly 0" check. Each check thus also proves the image is pure black and white.
      if (v != 0 && v != 0xFFFFFF) return -1;
      (v == 0 ? black : white) = true;
    }
    if (black && white) ++mixed;
  }
  return mixed;
}

TEST(LayerFilterApply, MonochromeDithersByDefaultAndThresholdsWithoutDithering) {
  qvLayerFilter set[GFX_FILTER_SLOTS] = {};
  qvLayerFilter *mono = enable(set, LAYER_FILTER_MONOCHROME);
  // The dithering argument has to be fetched from the filter table here, because enable() leaves
  // it at 0, the value that selects the plain threshold further down.
  mono->iargs[0] = static_cast<int32_t>(layer_filter_info(LAYER_FILTER_MONOCHROME).defaults[0]);
  // Dithering spreads the error down the rows: the middle columns mix.
  qvBitmap *image = ramp(64, 16);
  ASSERT_EQ(layer_apply_filters(set, img_of_planes(image, nullptr, nullptr, nullptr), 64, 16, false), 0);
  EXPECT_GT(mixed_columns(image, 64, 16), 8);
  bmp_free_rgb(image);
  // The threshold gives every column one value.
  mono->iargs[0] = 0;
  // A new ramp is needed, since the first run turned its image black and white in place.
  image = ramp(64, 16);
  ASSERT_EQ(layer_apply_filters(set, img_of_planes(image, nullptr, nullptr, nullptr), 64, 16, false), 0);
  EXPECT_EQ(mixed_columns(image, 64, 16), 0);
  // An image of a single colour would also have no mixed columns, so the two ends of the ramp are
  // checked to fall on opposite sides of the threshold.
  EXPECT_EQ(at(image, 0, 0), 0u);
  EXPECT_EQ(at(image, 63, 0), 0xFFFFFFu);
  bmp_free_rgb(image);
}

}  // namespace
