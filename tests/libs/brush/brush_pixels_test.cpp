// Brush pixels through the commands: single pixels, whole brushes to and
// from script tables, colour reduction and the palette-pen commands'
// requests.
#include <vector>

#include "brush_fixture.h"
#include "libs/brush/brush_palette.h"
#include "libs/system/library_services_scope.h"
#include "quorvanta/error_codes.h"

namespace {

using BrushPixels = qvBrushTest;

// Builds the array table the commands take: value i goes under the numeric key i, counted from 0,
// so {7, 8} puts 7 at key 0 and 8 at key 1.
qvCallTable numbers(const std::vector<double> &values) {
  qvCallTable t;
  for (size_t i = 0; i < values.size(); ++i) t.entries.emplace_back(static_cast<double>(i), values[i]);
  return t;
}

TEST_F(BrushPixels, ReadOutsideGivesAllOnesAndMinusOne) {
  make(1, 4, 4, 0x123456);
  // x = -1 lies left of the brush. Reading there is no error, so code stays 0 and the colour is
  // 4294967295, which is 2^32 - 1 and must come back as a positive number.
  qvCallResult r = cc.call("ReadBrushPixel", 1, -1, 0);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 4294967295.0);
  EXPECT_EQ(r.num(1), -1);
  r = cc.call("ReadBrushPixel", 1, 2, 2);
  EXPECT_EQ(r.num(0), 0x123456);
  // A plain brush gives -1 for pixels inside it too, so -1 as the second value does not tell a
  // script that it read outside.
  EXPECT_EQ(r.num(1), -1);
}

TEST_F(BrushPixels, WritesOutsideAreIgnoredAndTheSecondValueFollowsTheTransparency) {
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 4, 0, qvCallTable{{"mask", 1}}).code, 0);
  // x = 4 is one past the last column of a brush 4 wide, and y = -1 below is one above the first
  // row. Both calls still return 0.
  EXPECT_EQ(cc.call("WriteBrushPixel", 1, 4, 0, 0xFFFFFF).code, 0);
  EXPECT_EQ(cc.call("WriteBrushPixel", 1, 0, -1, 0xFFFFFF).code, 0);
  // The last argument is the pixel's mask value: the 0 written here is read back below, while the
  // untouched pixel at 0, 0 still reads 1.
  ASSERT_EQ(cc.call("WriteBrushPixel", 1, 1, 1, 0xFF00FF, 0).code, 0);
  qvCallResult r = cc.call("ReadBrushPixel", 1, 1, 1);
  EXPECT_EQ(r.num(0), 0xFF00FF);
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(cc.call("ReadBrushPixel", 1, 0, 0).num(1), 1);
  make_palette(2, 4, 4, 1, 2);
  brush(2)->transparent = 3;
  // At depth 2 the pens run from 0 to 3, so pen 4 is the first one refused and pen 3 the last one
  // taken.
  EXPECT_EQ(cc.call("WriteBrushPixel", 2, 0, 0, 4).code, ERR_PENRANGE);
  ASSERT_EQ(cc.call("WriteBrushPixel", 2, 0, 0, 3).code, 0);
  r = cc.call("ReadBrushPixel", 2, 0, 0);
  EXPECT_EQ(r.num(0), 3);
  // In a palette brush 1 marks the transparent pen and other pens give 0. That is the reverse of a
  // mask, where 1 means visible.
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(cc.call("ReadBrushPixel", 2, 1, 0).num(1), 0);
}

TEST_F(BrushPixels, EmptinessNeedsTransparency) {
  make(1, 2, 2, 0);
  // Colour 0 everywhere does not make a brush empty when it has no transparency.
  EXPECT_FALSE(cc.call("IsBrushEmpty", 1)[0].boolean_value());
  ASSERT_EQ(cc.call("CreateBrush", 2, 2, 2, 0, qvCallTable{{"alphachannel", 1}, {"clear", 1}}).code, 0);
  EXPECT_TRUE(cc.call("IsBrushEmpty", 2)[0].boolean_value());
  // Colour 0 with alpha 1, the smallest value above clear, is enough to make the brush count as
  // not empty.
  ASSERT_EQ(cc.call("WriteBrushPixel", 2, 1, 1, 0, 1).code, 0);
  EXPECT_FALSE(cc.call("IsBrushEmpty", 2)[0].boolean_value());
}

TEST_F(BrushPixels, RgbArraysCarryAlphaOrTransparency) {
  make(1, 3, 2, 0x102030);
  qvCallResult r = cc.call("BrushToRGBArray", 1);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r[0].tab().size(), 6u);
  // A brush without alpha puts 0xFF in the top byte of each value, above the colour. With the
  // second argument true, as below, that byte is 0x00 instead.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[0].tab()[i].num(), 0xFF102030u) << i;
  r = cc.call("BrushToRGBArray", 1, true);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[0].tab()[i].num(), 0x00102030u) << i;
  // Back through a table with an alpha channel, and with a mask.
  r = cc.call("RGBArrayToBrush", nil, numbers({0x80FF0000, 0xFF00FF00, 0x000000FF, 0x7F123456}), 2, 2, 30);
  ASSERT_EQ(r.code, 0);
  // The nil id gave a handle instead of a number. The copy under number 5 lets the fixture's pixel
  // helper, which takes numbers, look at the result.
  ASSERT_EQ(cc.call("CopyBrush", r[0], 5).code, 0);
  EXPECT_EQ(pixel(5, 0, 0), 0xFF0000u);
  qvCallResult back = cc.call("ReadBrushPixel", 5, 0, 0);
  EXPECT_EQ(back.num(1), 0x80);
  // With the last argument true the top byte counts the other way round: 0xFF becomes mask value 0
  // and 0x00 becomes 1.
  ASSERT_EQ(cc.call("RGBArrayToBrush", 6, numbers({0xFF000001, 0x00000002}), 2, 1, 28, true).code, 0);
  EXPECT_EQ(cc.call("ReadBrushPixel", 6, 0, 0).num(1), 0);
  EXPECT_EQ(cc.call("ReadBrushPixel", 6, 1, 0).num(1), 1);
}

TEST_F(BrushPixels, AShortTableLeavesNoBrush) {
  make(7, 2, 2, 0);
  // A 2 by 2 brush needs four values and gets three. The failure also costs the brush that had
  // number 7 before, so a caller can't count on the old one surviving.
  EXPECT_EQ(cc.call("RGBArrayToBrush", 7, numbers({1, 2, 3}), 2, 2).code, ERR_NOTENOUGHPIXELS);
  EXPECT_EQ(brush(7), nullptr);
  EXPECT_EQ(cc.call("RGBArrayToBrush", 7, numbers({1}), 0, 1).code, ERR_BADDIMENSIONS);
  // The table holds one value for 10^10 pixels, yet the code is the one for the bitmap: the size
  // fails before the table's length is judged.
  EXPECT_EQ(cc.call("RGBArrayToBrush", 7, numbers({1}), 100000, 100000).code, ERR_BITMAP);
  EXPECT_EQ(cc.call("PenArrayToBrush", 7, numbers({1, 2, 3}), 2, 2).code, ERR_NOTENOUGHPIXELS);
  EXPECT_EQ(brush(7), nullptr);
}

TEST_F(BrushPixels, PenArraysChooseTheSmallestDepth) {
  ASSERT_EQ(cc.call("PenArrayToBrush", 1, numbers({0, 1, 2, 3, 4, 5}), 3, 2).code, 0);
  // The highest pen is 5. Two bits reach only 3, three bits reach 7, so the depth is 3.
  EXPECT_EQ(brush(1)->image.depth, 3);
  // The depth comes from the pixels alone. Pen 9 does not raise it and lies outside 0 to 7, so the
  // call fails and leaves no brush.
  EXPECT_EQ(cc.call("PenArrayToBrush", 2, numbers({0, 1, 2, 3, 4, 5}), 3, 2, qvCallTable{{"transparentpen", 9}}).code,
            ERR_PENRANGE);
  EXPECT_EQ(brush(2), nullptr);
  // 256 needs nine bits, one more than the deepest palette brush has.
  EXPECT_EQ(cc.call("PenArrayToBrush", 2, numbers({256}), 1, 1).code, ERR_PENRANGE);
  const qvCallResult r = cc.call("BrushToPenArray", 1);
  ASSERT_EQ(r.code, 0);
  // Pens are listed row by row: key 4 in a brush 3 wide is x = 1, y = 1.
  EXPECT_EQ(r[0].tab()[4].num(), 4);
  make(3, 2, 2, 0);
  EXPECT_EQ(cc.call("BrushToPenArray", 3).code, ERR_NEEDPALETTEIMAGE);
}

TEST_F(BrushPixels, QuantizeAndPaletteRemoval) {
  make_palette(1, 4, 4, 2, 4);
  // Kept to show that quantizing leaves the pen plane alone when the brush already fits: depth 4
  // has at most 16 pens, and 16 colours are asked for.
  qvBitmap *pens = brush(1)->image.pixels;
  ASSERT_EQ(cc.call("QuantizeBrush", 1, 16).code, 0);
  EXPECT_EQ(brush(1)->image.pixels, pens);
  EXPECT_EQ(brush(1)->image.depth, 4);
  EXPECT_EQ(cc.call("QuantizeBrush", 1, qvCallTable{{"depth", 9}}).code, ERR_DEPTHRANGE);
  EXPECT_EQ(cc.call("QuantizeBrush", 1, qvCallTable{{"colors", 300}}).code, ERR_WRONGUSAGE);
  // An RGB brush of two colours becomes a palette brush of depth 1.
  make(2, 4, 4, 0xFF0000);
  // Columns 0 and 3 turn blue and columns 1 and 2 stay red, which gives exactly two colours.
  for (int y = 0; y < 4; ++y) ASSERT_EQ(cc.call("WriteBrushPixel", 2, 0, y, 0x0000FF).code, 0);
  for (int y = 0; y < 4; ++y) ASSERT_EQ(cc.call("WriteBrushPixel", 2, 3, y, 0x0000FF).code, 0);
  ASSERT_EQ(cc.call("QuantizeBrush", 2, qvCallTable{{"colors", 2}, {"palette", 1}}).code, 0);
  ASSERT_NE(brush(2)->image.pixels, nullptr);
  EXPECT_EQ(brush(2)->image.rgb, nullptr);
  // Two colours fit in one bit. The pens replace the RGB bitmap, which is why rgb is null above.
  EXPECT_EQ(brush(2)->image.depth, 1);
  EXPECT_EQ(cc.call("RemoveBrushPalette", 2).code, 0);
  EXPECT_EQ(brush(2)->image.pixels, nullptr);
  // The colours must come back in their places whichever pen stood for which, so the test looks at
  // colours and not at pens.
  EXPECT_EQ(pixel(2, 0, 0), 0x0000FFu);
  EXPECT_EQ(pixel(2, 1, 0), 0xFF0000u);
  EXPECT_EQ(cc.call("RemoveBrushPalette", 2).code, ERR_NEEDPALETTEIMAGE);
}

// What the palette-pen commands ask of the palette operation.
std::vector<qvBrushPaletteRequest> requests;
// Takes the place of the palette operation. It keeps a copy of each request, gives a fixed colour
// when the caller passes somewhere to put it, and reports success so that the command carries on.
int32_t record(qvVmState *, const qvBrushPaletteRequest &r, int32_t *out) {
  requests.push_back(r);
  if (out != nullptr) *out = 0x123456;
  return 0;
}

TEST_F(BrushPixels, PenCommandsAskThePaletteOperation) {
  // Without the palette library the commands have no operation.
  qvLibraryServicesScope scope;
  scope.install();
  EXPECT_EQ(cc.call("SetBrushPen", 1, 2, 0xFF).code, ERR_UNSUPPORTEDFEAT);
  scope.services.brush_palette_op = record;
  scope.install();
  // The list is shared by the whole program, and the indexes below count from the first command of
  // this test.
  requests.clear();
  ASSERT_EQ(cc.call("SetBrushPen", 1, 2, 0xFF, qvCallTable{{"remap", 1}}).code, 0);
  const qvCallResult r = cc.call("GetBrushPen", 1, 3);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 0x123456);
  ASSERT_EQ(cc.call("SetBrushPalette", 1, 4).code, 0);
  ASSERT_EQ(cc.call("SetBrushTransparentPen", 1, 5).code, 0);
  ASSERT_EQ(cc.call("SetBrushDepth", 1, 6).code, 0);
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].op, BRUSH_PALOP_SET_PEN);
  // The options table is the fourth argument of SetBrushPen, counted from 1. A command called
  // without options passes 0, as GetBrushPen does below.
  EXPECT_EQ(requests[0].options_idx, 4);
  EXPECT_EQ(requests[0].colour, 0xFFu);
  EXPECT_EQ(requests[1].op, BRUSH_PALOP_GET_PEN);
  EXPECT_EQ(requests[1].options_idx, 0);
  EXPECT_EQ(requests[2].palette.id, 4);
  EXPECT_EQ(requests[3].pen, 5);
  EXPECT_EQ(requests[4].depth, 6);
}

}  // namespace
