// The brush library's command table in the library's order and its ten
// constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libs/brush/lib_brush.h"
#include "support/command_table.h"

namespace {

// The library's whole table; the commands built so far keep its order.
const std::vector<std::string> kAll = {"CreateBrush",
                                       "DisplayBrush",
                                       "DisplayBrushPart",
                                       "ScaleBrush",
                                       "FreeBrush",
                                       "TintBrush",
                                       "ReplaceColors",
                                       "InvertBrush",
                                       "FlipBrush",
                                       "MixBrush",
                                       "BrushToGray",
                                       "RotateBrush",
                                       "GetBrushLink",
                                       "SelectBrush",
                                       "CopyBrush",
                                       "SetBrushTransparency",
                                       "LoadBrush",
                                       "SelectMask",
                                       "SetMaskMode",
                                       "SaveBrush",
                                       "SelectAlphaChannel",
                                       "SetAlphaIntensity",
                                       "DeleteAlphaChannel",
                                       "CropBrush",
                                       "InvertMask",
                                       "InvertAlphaChannel",
                                       "FloodFill",
                                       "DeleteMask",
                                       "BeginDoubleBuffer",
                                       "EndDoubleBuffer",
                                       "Flip",
                                       "ConvertToBrush",
                                       "GrabDesktop",
                                       "TransformBrush",
                                       "TrimBrush",
                                       "RasterizeBrush",
                                       "BlurBrush",
                                       "EmbossBrush",
                                       "EdgeBrush",
                                       "SharpenBrush",
                                       "SolarizeBrush",
                                       "GammaBrush",
                                       "ContrastBrush",
                                       "ModulateBrush",
                                       "SepiaToneBrush",
                                       "CharcoalBrush",
                                       "SwirlBrush",
                                       "PixelateBrush",
                                       "BrushToMonochrome",
                                       "ChangeBrushTransparency",
                                       "CreateShadowBrush",
                                       "CreateBorderBrush",
                                       "WaterRippleBrush",
                                       "OilPaintBrush",
                                       "BrushToRGBArray",
                                       "RGBArrayToBrush",
                                       "PerspectiveDistortBrush",
                                       "ArcDistortBrush",
                                       "PolarDistortBrush",
                                       "BarrelDistortBrush",
                                       "CreateGradientBrush",
                                       "CreateTexturedBrush",
                                       "ReadBrushPixel",
                                       "WriteBrushPixel",
                                       "QuantizeBrush",
                                       "ReduceAlphaChannel",
                                       "IsBrushEmpty",
                                       "RemapBrush",
                                       "RemoveBrushPalette",
                                       "SetBrushPen",
                                       "GetBrushPen",
                                       "SetBrushDepth",
                                       "SetBrushTransparentPen",
                                       "SetBrushPalette",
                                       "BrushToPenArray",
                                       "PenArrayToBrush"};

// Compares the names in the library's own table with the list above, first by number and then by
// order. A command that is added, dropped or moved has to be changed in both places.
TEST(BrushTables, CommandsKeepTheLibraryOrder) {
  // Checks the list in this test before it is used as the measure. A forgotten comma between two
  // names would join them into one string without any compile error, and the count would drop to
  // 75.
  ASSERT_EQ(kAll.size(), 76u);
  const std::vector<std::string> names = qv_table_names(lib_brush_commands);
  // A wrong count is reported without ending the test, so the order is still checked and one run
  // shows both results.
  EXPECT_EQ(names.size(), 76u);
  // The count can't see a swap: with FlipBrush and MixBrush exchanged there are still 76 names,
  // and only this check is left to notice it.
  EXPECT_TRUE(qv_names_in_order(names, kAll));
}

// Scripts see these names and numbers directly, so a changed value would alter what existing
// scripts do.
TEST(BrushTables, TenConstantsInOrder) {
  // Name and value are compared as a pair because the values repeat: 0 is both MASKVISIBLE and
  // SELMODE_NORMAL, and 1 is both MASKINVISIBLE and SELMODE_COMBO. The mask modes run from 0 to 5,
  // the range SetMaskMode accepts, and VANILLACOPY is the one negative value.
  const std::vector<std::pair<std::string, double>> expected = {
      {"MASKVISIBLE", 0}, {"MASKINVISIBLE", 1}, {"MASKVANILLACOPY", 2}, {"MASKXOR", 3},       {"MASKAND", 4},
      {"MASKOR", 5},      {"VANILLACOPY", -1},  {"SELMODE_NORMAL", 0},  {"SELMODE_COMBO", 1}, {"SELMODE_LAYERS", 2}};
  // The names are copied into std::string so that the comparison looks at their text. Plain
  // character pointers would be compared by address.
  std::vector<std::pair<std::string, double>> got;
  // The table carries no length; an entry with a null name ends it. A new constant must therefore
  // stand before that entry: behind it the loop would never see it, and without the entry the loop
  // would run past the array.
  for (const qvConstantEntry *c = lib_brush_constants; c->name != nullptr; ++c) got.emplace_back(c->name, c->num);
  // Comparing vectors checks the length and then each pair in turn, so a missing, extra or moved
  // constant fails here. The values are small whole numbers, which a double holds exactly, so
  // plain equality is enough.
  EXPECT_EQ(got, expected);
}

}  // namespace
