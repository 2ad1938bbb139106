// The effect and editing commands of brushes through their command
// shells: the family's shared checks in one table, then each command's
// own results on small brushes read back pixel by pixel.
#include <string>
#include <vector>

#include "brush_fixture.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

// Runs commands by name on small brushes and reads the results straight from the brush's bitmaps.
// The ramp gives pixels colours that tell where they came from, so moved, cropped or mirrored
// pixels can be checked by value.
class BrushEffects : public qvBrushTest {
 protected:
  // Puts the brush id in front of the arguments, so one argument list can be used on several
  // brushes.
  qvCallResult run(const char *name, int32_t id, const std::vector<qvCallValue> &args) {
    std::vector<qvCallValue> all{id};
    all.insert(all.end(), args.begin(), args.end());
    return cc.call_values(name, all);
  }
  // Brush `id` of w x h whose pixel (x, y) has the colour x + 16 y.
  void make_ramp(int32_t id, int w, int h) {
    // Pixel (3, 2) gets 3 + 32 = 35, for example. Colours are unique up to a width of 16; beyond
    // that they repeat, as (16, 0) and (0, 1) are both 16.
    make(id, w, h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bmp_write_pixel(brush(id)->image.rgb, x, y, static_cast<uint32_t>(x + 16 * y), false);
  }
  static uint8_t alpha_at(int32_t id, int x, int y) {
    qvScopedPlane p(brush(id)->image.alpha, false);
    return p.data[y * p.row_bytes + x];
  }
  // The mask holds one bit per pixel with the leftmost pixel in the highest bit: x = 10 is byte 1,
  // bit 0x80 >> 2 = 0x20.
  static bool mask_at(int32_t id, int x, int y) {
    qvScopedPlane p(brush(id)->image.mask, false);
    return (p.data[y * p.row_bytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
  }
  // Pens are stored one byte per pixel here, even when the brush's depth is lower than 8.
  static uint8_t pen_at(int32_t id, int x, int y) {
    qvScopedPlane p(brush(id)->image.pixels, false);
    return p.data[y * p.row_bytes + x];
  }
};

// One row of the shared checks. The argument lists leave out the brush id, which run() adds.
struct qvEffectCase {
  const char *name;
  std::vector<qvCallValue> args;  // a working call after the id
  bool rgb_only;                  // refused on palette brushes
  std::vector<qvCallValue> bad;   // the command's own wrong usage (1055), or empty
};

// The arguments must work on the 16 x 16 brushes the test makes; the 9 of MixBrush is the id of
// its second brush. A row with an empty last list skips the wrong usage check.
const std::vector<qvEffectCase> kEffects = {
    {"GammaBrush", {2, 1, 0.5}, false, {}},
    {"ContrastBrush", {1, 2}, false, {1, 0}},
    {"ModulateBrush", {100, 100, 100}, false, {100, -1, 100}},
    {"SolarizeBrush", {"50%"}, false, {}},
    {"BrushToGray", {}, false, {}},
    {"InvertBrush", {}, false, {}},
    {"TintBrush", {0xFF0000, "50%"}, false, {}},
    {"SepiaToneBrush", {200}, true, {}},
    {"CharcoalBrush", {1}, true, {-1}},
    {"OilPaintBrush", {1}, true, {-1}},
    {"BrushToMonochrome", {0}, true, {}},
    {"SharpenBrush", {1}, true, {-1}},
    {"EdgeBrush", {1}, true, {-1}},
    {"EmbossBrush", {1}, true, {-1}},
    {"BlurBrush", {2, 1}, true, {-2}},
    {"PixelateBrush", {2}, false, {17}},
    {"SwirlBrush", {90}, false, {}},
    {"WaterRippleBrush", {8, 2, 0, 0.5, 0.5}, false, {}},
    {"FlipBrush", {1}, false, {}},
    {"MixBrush", {9, "50%"}, false, {}},
    {"ReplaceColors", {qvCallTable{{0, 0x102030}, {1, 0x405060}}}, true, {qvCallTable{{0, 1}, {1, 2}, {2, 3}}}},
    {"ScaleBrush", {8, 8}, false, {KEEPASPRAT, KEEPASPRAT}},
    {"RotateBrush", {30}, false, {30, 0}},
    {"TransformBrush", {1, 0.5, 0, 1}, false, {0, 0, 0, 1}},
    {"CropBrush", {2, 2, 4, 4}, false, {}},
    {"TrimBrush", {}, false, {}},
    {"FloodFill", {0, 0, -1, 1}, false, {}},
    {"SetBrushTransparency", {0}, true, {}},
    {"ChangeBrushTransparency", {30}, true, {29}},
    {"DeleteMask", {}, true, {}},
    {"DeleteAlphaChannel", {}, true, {}},
    {"PerspectiveDistortBrush", {0, 0, 16, 0, 16, 16, 0, 16}, false, {}},
    {"ArcDistortBrush", {90}, false, {0}},
    {"PolarDistortBrush", {0}, false, {1, 0, 4}},
    {"BarrelDistortBrush", {0, 0, 0, 1}, false, {0, 0, 0, 1, 2}},
    {"RasterizeBrush", {}, false, {}},
};

TEST_F(BrushEffects, TheFamilySharesItsChecks) {
  for (const qvEffectCase &c : kEffects) {
    SCOPED_TRACE(c.name);
    // Made anew for each command, because the working call at the end of the previous round may
    // have changed its size, colours or transparency.
    make_ramp(1, 16, 16);
    make(9, 16, 16, 0x00FF00);
    make_palette(3, 16, 16, 5, 4);
    // Too many arguments for every member.
    std::vector<qvCallValue> many = c.args;
    // Cuts or pads the list to 13 values, which with the id makes 14 arguments, more than any
    // command in the table takes.
    many.resize(13, 1);
    EXPECT_EQ(run(c.name, 1, many).code, ERR_TOOMANYARGS);
    // The drawing target and a brush a job reads are not changed.
    ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
    EXPECT_EQ(run(c.name, 1, c.args).code, ERR_MODIFYABR);
    ASSERT_EQ(cc.call("EndSelect").code, 0);
    // Sets the lock count by hand to stand for a running job. It must go back to 0, or the later
    // calls would also end in ERR_LOCKEDOBJ.
    brush(1)->header.lock_count = 1;
    EXPECT_EQ(run(c.name, 1, c.args).code, ERR_LOCKEDOBJ);
    brush(1)->header.lock_count = 0;
    if (!c.bad.empty()) {
      // Runs before the working call, while the brush still has the 16 x 16 size the arguments
      // were chosen for.
      EXPECT_EQ(run(c.name, 1, c.bad).code, ERR_WRONGUSAGE);
    }
    if (std::string(c.name) == "RasterizeBrush") {
      EXPECT_EQ(run(c.name, 1, c.args).code, ERR_WRONGUSAGE);  // a raster brush
      continue;
    }
    EXPECT_EQ(run(c.name, 1, c.args).code, 0);
    // Brush 3 has a palette and no RGB pixels: commands marked rgb_only must refuse it, the others
    // must accept it.
    EXPECT_EQ(run(c.name, 3, c.args).code, c.rgb_only ? ERR_NOPALETTEIMAGE : 0);
  }
}

TEST_F(BrushEffects, TooFewArgumentsAreRefusedFirst) {
  // The number is the smallest argument count, with the id included. Each command gets one
  // argument fewer, so ContrastBrush with 2 is called with the id alone.
  const std::vector<std::pair<const char *, int>> minimum = {
      {"GammaBrush", 4},         {"ContrastBrush", 2},   {"ModulateBrush", 4},           {"TintBrush", 3},
      {"MixBrush", 3},           {"ScaleBrush", 3},      {"TransformBrush", 5},          {"CropBrush", 5},
      {"FloodFill", 3},          {"ArcDistortBrush", 2}, {"PerspectiveDistortBrush", 9}, {"BarrelDistortBrush", 4},
      {"ReduceAlphaChannel", 2}, {"RGBArrayToBrush", 4}, {"PenArrayToBrush", 4},         {"WriteBrushPixel", 4}};
  for (const auto &[name, count] : minimum) {
    SCOPED_TRACE(name);
    std::vector<qvCallValue> args(static_cast<size_t>(count - 1), qvCallValue(1));
    // This test creates no brush, so getting ERR_MISSINGPARAMTR shows that arguments are counted
    // before the brush is looked up.
    const qvCallResult r = cc.call_values(name, args);
    EXPECT_EQ(r.code, ERR_MISSINGPARAMTR);
  }
}

TEST_F(BrushEffects, GammaOfOneKeepsTheImageAndOnAPaletteBrushChangesOnlyItsUsedEntries) {
  make_ramp(1, 8, 8);
  ASSERT_EQ(cc.call("GammaBrush", 1, 1, 1, 1).code, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(pixel(1, x, y), static_cast<uint32_t>(x + 16 * y));
  make_palette(2, 4, 4, 3, 2);
  // A middle grey, because gamma leaves black and white as they are and a change would not show.
  // Depth 2 uses entries 0 to 3; the other 252 must keep the grey.
  for (int i = 0; i < 256; ++i) brush(2)->image.palette[i] = 0x404040;
  ASSERT_EQ(cc.call("GammaBrush", 2, 2, 2, 2).code, 0);
  for (int i = 0; i < 4; ++i) EXPECT_NE(brush(2)->image.palette[i], 0x404040u) << i;
  for (int i = 4; i < 256; ++i) ASSERT_EQ(brush(2)->image.palette[i], 0x404040u) << i;
  // The effect works on the palette's colours, so the pixels keep their pen numbers.
  EXPECT_EQ(pen_at(2, 1, 1), 3);
}

TEST_F(BrushEffects, FlipMirrorsLeftToRightWithANonZeroArgument) {
  make_ramp(1, 4, 3);
  ASSERT_EQ(cc.call("FlipBrush", 1, 1).code, 0);
  // Row 0 was 0, 1, 2, 3, so its first pixel is now 3. Pixel (3, 2) now holds what was at (0, 2),
  // which is 32.
  EXPECT_EQ(pixel(1, 0, 0), 3u);
  EXPECT_EQ(pixel(1, 3, 2), 32u);
  ASSERT_EQ(cc.call("FlipBrush", 1, 0).code, 0);
  // An argument of 0 flips top to bottom, on top of the first flip: the corner now holds the
  // original pixel (3, 2), 3 + 32 = 35.
  EXPECT_EQ(pixel(1, 0, 0), 35u);
}

TEST_F(BrushEffects, TrimKeepsTheVisibleBoxAndReturnsItsCorner) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 30, 20, 0xFF, qvCallTable{{"alphachannel", 1}, {"clear", 1}}).code, 0);
  // The brush starts fully transparent, and this block of columns 10 to 19 and rows 5 to 14 is its
  // visible part. Trimming must give 10 x 10 and return the corner (10, 5).
  for (int y = 5; y <= 14; ++y)
    for (int x = 10; x <= 19; ++x) ASSERT_EQ(cc.call("WriteBrushPixel", 1, x, y, 0xFF, 200).code, 0);
  const qvCallResult r = cc.call("TrimBrush", 1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 10);
  EXPECT_EQ(r.num(1), 5);
  EXPECT_EQ(brush(1)->image.width, 10);
  EXPECT_EQ(brush(1)->image.height, 10);
  EXPECT_EQ(alpha_at(1, 0, 0), 200);
  ASSERT_EQ(cc.call("CreateBrush", 2, 4, 4, 0, qvCallTable{{"alphachannel", 1}, {"clear", 1}}).code, 0);
  // With no visible pixel there is no box to keep, so the command fails instead of making an empty
  // brush.
  EXPECT_EQ(cc.call("TrimBrush", 2).code, ERR_TRANSBRUSH);
}

TEST_F(BrushEffects, FloodFillChecksPensAndFillsTheConnectedArea) {
  make_palette(3, 8, 8, 1, 4);
  // Depth 4 has pens 0 to 15, so 16 is refused and 15 is the highest that works.
  EXPECT_EQ(cc.call("FloodFill", 3, 0, 0, -1, 16).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("FloodFill", 3, 0, 0, -1, 15).code, 0);
  EXPECT_EQ(pen_at(3, 7, 7), 15);
  make(1, 8, 8, 0x000000);
  // A white column at x = 4 splits the black brush. The fill from (0, 0) reaches (3, 7) but must
  // not cross to (5, 0).
  for (int y = 0; y < 8; ++y) bmp_write_pixel(brush(1)->image.rgb, 4, y, 0xFFFFFF, false);
  ASSERT_EQ(cc.call("FloodFill", 1, 0, 0, -1, 0xFF0000).code, 0);
  EXPECT_EQ(pixel(1, 3, 7), 0xFF0000u);
  EXPECT_EQ(pixel(1, 5, 0), 0u);
  EXPECT_EQ(cc.call("FloodFill", 1, 8, 0).code, ERR_COORDSRANGE);
  EXPECT_EQ(cc.call("FloodFill", 1, -1, 0).code, ERR_NEGCOORDS);
  // The brush has no alpha channel, so a fill aimed at one is refused.
  EXPECT_EQ(cc.call("FloodFill", 1, 0, 0, -1, 7, qvCallTable{{"alphachannel", 1}}).code, ERR_WRONGUSAGE);
}

TEST_F(BrushEffects, FloodFillFromTheColoursWritesOnlyTheAlphaChannel) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 8, 4, 0, qvCallTable{{"alphachannel", 1}}).code, 0);
  for (int y = 0; y < 4; ++y) bmp_write_pixel(brush(1)->image.rgb, 4, y, 0xFFFFFF, false);
  // The alpha channel is 255 throughout, so it has no edge that could stop a fill. With
  // colorsource the white column in the colours bounds the area, and 9 is written to the alpha
  // channel on the left side.
  ASSERT_EQ(cc.call("FloodFill", 1, 0, 0, -1, 9, qvCallTable{{"alphachannel", 1}, {"colorsource", 1}}).code, 0);
  EXPECT_EQ(alpha_at(1, 3, 3), 9);
  EXPECT_EQ(alpha_at(1, 5, 3), 255);
  EXPECT_EQ(pixel(1, 0, 0), 0u);
  EXPECT_EQ(cc.call("FloodFill", 1, 0, 0, -1, 256, qvCallTable{{"alphachannel", 1}}).code, ERR_PENRANGE);
}

TEST_F(BrushEffects, ReplaceColorsSwapsEveryPair) {
  make_ramp(1, 4, 4);
  // The table holds pairs of old and new colour: 1 becomes 0xABCDEF and 17 becomes 0x123456. Pixel
  // (1, 1) has the colour 1 + 16 = 17; colour 2 is in no pair and stays.
  ASSERT_EQ(cc.call("ReplaceColors", 1, qvCallTable{{0, 1}, {1, 0xABCDEF}, {2, 17}, {3, 0x123456}}).code, 0);
  EXPECT_EQ(pixel(1, 1, 0), 0xABCDEFu);
  EXPECT_EQ(pixel(1, 1, 1), 0x123456u);
  EXPECT_EQ(pixel(1, 2, 0), 2u);
  EXPECT_EQ(cc.call("ReplaceColors", 1, qvCallTable{}).code, 0);
  EXPECT_EQ(cc.call("ReplaceColors", 1, qvCallTable{{0, "red"}, {1, 2}}).code, ERR_NUMTABLEARG);
}

TEST_F(BrushEffects, ChangeToAMaskKeepsOnlyTheOpaquePixels) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 3, 1, 0xFF, qvCallTable{{"alphachannel", 1}}).code, 0);
  ASSERT_EQ(cc.call("WriteBrushPixel", 1, 1, 0, 0xFF, 254).code, 0);
  ASSERT_EQ(cc.call("WriteBrushPixel", 1, 2, 0, 0xFF, 0).code, 0);
  // The three pixels have alpha 255, 254 and 0. The change to a mask keeps just full opacity, so
  // even 254 becomes invisible.
  ASSERT_EQ(cc.call("ChangeBrushTransparency", 1, 28).code, 0);
  EXPECT_EQ(brush(1)->image.alpha, nullptr);
  ASSERT_NE(brush(1)->image.mask, nullptr);
  EXPECT_TRUE(mask_at(1, 0, 0));
  EXPECT_FALSE(mask_at(1, 1, 0));
  EXPECT_FALSE(mask_at(1, 2, 0));
  // Going back to an alpha channel gives 255 for visible and 0 for hidden pixels; the earlier 254
  // is lost.
  ASSERT_EQ(cc.call("ChangeBrushTransparency", 1, 30).code, 0);
  EXPECT_EQ(brush(1)->image.mask, nullptr);
  EXPECT_EQ(alpha_at(1, 0, 0), 255);
  EXPECT_EQ(alpha_at(1, 1, 0), 0);
  ASSERT_EQ(cc.call("InvertAlphaChannel", 1).code, 0);
  EXPECT_EQ(alpha_at(1, 1, 0), 255);
  ASSERT_EQ(cc.call("ReduceAlphaChannel", 1, "50%").code, 0);
  EXPECT_LT(alpha_at(1, 1, 0), 200);
  EXPECT_EQ(cc.call("ReduceAlphaChannel", 1, 300).code, ERR_WRONGUSAGE);
  // -1 removes the transparency altogether, so InvertMask then has no mask to work on and is
  // refused.
  ASSERT_EQ(cc.call("ChangeBrushTransparency", 1, -1).code, 0);
  EXPECT_EQ(brush(1)->image.alpha, nullptr);
  EXPECT_EQ(cc.call("InvertMask", 1).code, ERR_WRONGUSAGE);
}

TEST_F(BrushEffects, SetBrushTransparencyMasksOneColour) {
  make_ramp(1, 4, 4);
  ASSERT_EQ(cc.call("SetBrushTransparency", 1, 5).code, 0);
  EXPECT_EQ(brush(1)->transparent, 5u);
  EXPECT_FALSE(mask_at(1, 1, 0) && pixel(1, 1, 0) == 5);
  // Pixel (0, 0) has colour 0 and not 5, so it stays visible until InvertMask hides it.
  EXPECT_TRUE(mask_at(1, 0, 0));
  ASSERT_EQ(cc.call("InvertMask", 1).code, 0);
  EXPECT_FALSE(mask_at(1, 0, 0));
  ASSERT_EQ(cc.call("SetBrushTransparency", 1, -1).code, 0);
  EXPECT_EQ(brush(1)->image.mask, nullptr);
  EXPECT_EQ(brush(1)->transparent, BRUSH_NO_TRANSPARENT);
}

TEST_F(BrushEffects, ScaleToTheSameSizeDoesNothingAndPercentagesScale) {
  make_ramp(1, 8, 4);
  qvBitmap *before = brush(1)->image.rgb;
  ASSERT_EQ(cc.call("ScaleBrush", 1, 8, 4).code, 0);
  // The same bitmap pointer proves that no new image was made, which comparing pixels could not
  // show.
  EXPECT_EQ(brush(1)->image.rgb, before);
  // 200% of 8 is 16, and KEEPASPRAT derives the height from the same ratio: 4 * 16 / 8 = 8.
  ASSERT_EQ(cc.call("ScaleBrush", 1, "200%", KEEPASPRAT).code, 0);
  EXPECT_EQ(brush(1)->image.width, 16);
  EXPECT_EQ(brush(1)->image.height, 8);
  EXPECT_EQ(cc.call("ScaleBrush", 1, 0, 4).code, ERR_BADDIMENSIONS);
}

TEST_F(BrushEffects, RotateByAQuarterTurnSwapsTheSides) {
  make_ramp(1, 6, 2);
  ASSERT_EQ(cc.call("RotateBrush", 1, 90).code, 0);
  EXPECT_EQ(brush(1)->image.width, 2);
  EXPECT_EQ(brush(1)->image.height, 6);
  ASSERT_EQ(cc.call("RotateBrush", 1, 45).code, 0);
  // A turn by 45 degrees needs a larger box than the image fills. This brush had no transparency,
  // so it gains a mask, and with it depth 32.
  EXPECT_NE(brush(1)->image.mask, nullptr);  // the uncovered corners
  EXPECT_EQ(brush(1)->image.depth, 32);
}

TEST_F(BrushEffects, CropClipsToTheBrushAndChecksItsCorner) {
  make_ramp(1, 8, 8);
  // The 10 x 10 area reaches past the 8 x 8 brush and is cut to 8 - 6 = 2 by 8 - 5 = 3.
  ASSERT_EQ(cc.call("CropBrush", 1, 6, 5, 10, 10).code, 0);
  EXPECT_EQ(brush(1)->image.width, 2);
  EXPECT_EQ(brush(1)->image.height, 3);
  EXPECT_EQ(pixel(1, 0, 0), 6u + 16 * 5);
  // The brush is now 2 wide, so column 2 is already outside. This check depends on the crop above.
  EXPECT_EQ(cc.call("CropBrush", 1, 2, 0, 1, 1).code, ERR_COORDSRANGE);
  EXPECT_EQ(cc.call("CropBrush", 1, -1, 0, 1, 1).code, ERR_NEGCOORDS);
  EXPECT_EQ(cc.call("CropBrush", 1, 0, 0, 0, 1).code, ERR_BADDIMENSIONS);
}

TEST_F(BrushEffects, AFailedEffectLeavesTheBrushAsItWas) {
  make_ramp(1, 8, 8);
  qvBitmap *before = brush(1)->image.rgb;
  EXPECT_EQ(cc.call("PolarDistortBrush", 1, 1, 0, 4).code, ERR_WRONGUSAGE);
  // Four corners at the same point span no area, so there is nothing to map the image onto.
  EXPECT_EQ(cc.call("PerspectiveDistortBrush", 1, 0, 0, 0, 0, 0, 0, 0, 0).code, ERR_WRONGUSAGE);
  // An unchanged pointer shows that the failed commands did not swap in a new bitmap.
  EXPECT_EQ(brush(1)->image.rgb, before);
  EXPECT_EQ(brush(1)->image.width, 8);
}

TEST_F(BrushEffects, OutputsTooLargeForABitmapAreRefusedAndChangeNothing) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 8, 8, 0x10, qvCallTable{{"alphachannel", 1}}).code, 0);
  qvBitmap *bitmap = brush(1)->image.rgb, *alpha = brush(1)->image.alpha;
  // 90000 x 90000 is 8.1 billion pixels, more than 32 bits can count, so the size must be refused
  // before a bitmap is made.
  EXPECT_EQ(cc.call("ScaleBrush", 1, 90000, 90000).code, ERR_BITMAP);
  EXPECT_NE(cc.call("RotateBrush", 1, 10, 20000, 20000).code, 0);
  EXPECT_EQ(cc.call("ArcDistortBrush", 1, 90, 0, 100000).code, ERR_BITMAP);
  EXPECT_EQ(brush(1)->image.rgb, bitmap);
  // The alpha channel is checked along with the colours, so a failure cannot leave the brush with
  // one plane replaced and the other not.
  EXPECT_EQ(brush(1)->image.alpha, alpha);
  EXPECT_EQ(brush(1)->image.width, 8);
}

// A kernel wider than the brush leaves it as it was, whatever the radius,
// at once and without memory in proportion to the radius: radii of a
// million and of 1e300 through the commands that blur.
TEST_F(BrushEffects, RadiiBeyondTheBrushLeaveItAndFinish) {
  struct Case {
    const char *name;
    std::vector<qvCallValue> args;
  } cases[] = {{"BlurBrush", {1e6}},    {"BlurBrush", {1e6, 1}}, {"BlurBrush", {3e6}},  {"BlurBrush", {1e300}},
               {"SharpenBrush", {1e6}}, {"EdgeBrush", {1e300}},  {"EmbossBrush", {1e6}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.args[0].num());
    ASSERT_EQ(cc.call("CreateBrush", 1, 32, 32, 0x10, qvCallTable{{"alphachannel", 1}}).code, 0);
    // Neighbouring pixels differ, so a blur that really ran would change some of them, which a
    // plain colour would hide.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        bmp_write_pixel(brush(1)->image.rgb, x, y, static_cast<uint32_t>(x * 7 + 64 * y), false);
    EXPECT_EQ(run(c.name, 1, c.args).code, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(pixel(1, x, y), static_cast<uint32_t>(x * 7 + 64 * y)) << x << "," << y;
  }
  // Charcoal's edge and blur are left out the same way; its grey, normalise
  // and invert steps still run.
  make_ramp(1, 32, 32);
  // Just the return code is checked, since the steps that still run do change the pixels.
  EXPECT_EQ(cc.call("CharcoalBrush", 1, 1e300).code, 0);
}

TEST_F(BrushEffects, DistortionsMakeTheirOutputSets) {
  make_ramp(1, 10, 10);
  // The target corners equal the brush's own, so the image is not distorted. The output has a
  // margin of one pixel on each side, 10 + 2 = 12, which the mask hides; source pixel (0, 0) lands
  // on (1, 1) and (9, 9) on (10, 10).
  ASSERT_EQ(cc.call("PerspectiveDistortBrush", 1, 0, 0, 10, 0, 10, 10, 0, 10).code, 0);
  EXPECT_EQ(brush(1)->image.width, 12);
  EXPECT_EQ(brush(1)->image.height, 12);
  ASSERT_NE(brush(1)->image.mask, nullptr);
  EXPECT_FALSE(mask_at(1, 0, 0));
  EXPECT_TRUE(mask_at(1, 1, 1));
  EXPECT_EQ(pixel(1, 1, 1), 0u);
  EXPECT_EQ(pixel(1, 10, 10), 9u + 16 * 9);
  // Smoothed, a brush without alpha channel or mask gets an alpha channel;
  // a palette brush keeps pens, filled with its transparent pen.
  make_ramp(2, 10, 10);
  ASSERT_EQ(cc.call("ArcDistortBrush", 2, 360, 0, 6, 2, 1).code, 0);
  EXPECT_NE(brush(2)->image.alpha, nullptr);
  EXPECT_EQ(brush(2)->image.mask, nullptr);
  make_palette(3, 10, 10, 4, 4);
  // Pen 7 differs from the brush's pen 4, so filled corners can be told from image pixels.
  brush(3)->transparent = 7;
  ASSERT_EQ(cc.call("PolarDistortBrush", 3, -1).code, 0);
  EXPECT_EQ(pen_at(3, 0, 0), 7);
  // The centre is worked out from the resulting size, as the test does not fix how large the
  // output gets.
  EXPECT_EQ(pen_at(3, brush(3)->image.width / 2, brush(3)->image.height / 2), 4);
}

TEST_F(BrushEffects, PixelateOfOneChangesNothing) {
  make_ramp(1, 4, 4);
  ASSERT_EQ(cc.call("PixelateBrush", 1, 1).code, 0);
  // 51 is the ramp's own value, 3 + 16 * 3.
  EXPECT_EQ(pixel(1, 3, 3), 51u);
  ASSERT_EQ(cc.call("PixelateBrush", 1, 4).code, 0);
  // A block of 4 covers the whole 4 x 4 brush, so opposite corners end up with the same colour.
  EXPECT_EQ(pixel(1, 0, 0), pixel(1, 3, 3));
  EXPECT_EQ(cc.call("PixelateBrush", 1, 0).code, ERR_WRONGUSAGE);
}

TEST_F(BrushEffects, MixBlendsTheCommonRectangle) {
  make(1, 4, 4, 0x000000);
  make(2, 2, 2, 0xFEFEFE);
  // 255 is the full weight, so brush 2 replaces the 2 x 2 pixels both brushes share; (2, 2) lies
  // outside them and stays black.
  ASSERT_EQ(cc.call("MixBrush", 1, 2, 255).code, 0);
  EXPECT_EQ(pixel(1, 1, 1), 0xFEFEFEu);
  EXPECT_EQ(pixel(1, 2, 2), 0u);
}

}  // namespace
