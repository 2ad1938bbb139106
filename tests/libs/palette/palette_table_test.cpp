// The palette library's command and constant tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/palette/lib_palette.h"

// Pins the tables that the palette library exports, without running a command. Each test walks its
// table until an entry with a null name, so a table that lacks this end marker would send the loop
// past its end. The commands are compared in full and in order, whereas the constants are checked
// by their count and a few samples. Adding, removing or moving an entry therefore means updating
// the expectations here.
TEST(PaletteTable, CommandsInTheLibraryOrder) {
  const std::vector<std::string> expected = {"CreatePalette",
                                             "FreePalette",
                                             "LoadPalette",
                                             "SavePalette",
                                             "SetPalette",
                                             "CyclePalette",
                                             "TintPalette",
                                             "InvertPalette",
                                             "PaletteToGray",
                                             "SolarizePalette",
                                             "GammaPalette",
                                             "ContrastPalette",
                                             "ModulatePalette",
                                             "GetBestPen",
                                             "CopyPalette",
                                             "ExtractPalette",
                                             "SetPaletteMode",
                                             "SetDepth",
                                             "SetCycleTable",
                                             "SetDrawPen",
                                             "SetPen",
                                             "GetPen",
                                             "SelectPalette",
                                             "ReadPen",
                                             "WritePen",
                                             "SetTransparentPen",
                                             "SetPalettePen",
                                             "GetPalettePen",
                                             "SetPaletteDepth",
                                             "SetPaletteTransparentPen",
                                             "SetGradientPalette",
                                             "SetStandardPalette",
                                             "SetDitherMode",
                                             "SetTransparentThreshold",
                                             "SetShadowPen",
                                             "SetBorderPen",
                                             "SetBulletPen",
                                             "CopyPens"};
  std::vector<std::string> got;
  for (const qvCommandEntry *e = lib_palette_commands; e->name != nullptr; ++e) got.push_back(e->name);
  // Comparing whole vectors catches a missing, extra, renamed or moved command in one step, and a
  // failure prints both lists.
  EXPECT_EQ(got, expected);
}

TEST(PaletteTable, Constants) {
  std::vector<std::pair<std::string, double>> got;
  for (const qvConstantEntry *e = lib_palette_constants; e->name != nullptr; ++e) got.push_back({e->name, e->num});
  // This has to be an ASSERT: the checks below index up to got[20], which is valid only if there
  // are 21 entries. The samples sit at fixed positions, so a constant inserted in the middle
  // shifts the later ones and fails here even if its own value is right.
  ASSERT_EQ(got.size(), 21u);
  EXPECT_EQ(got[0], (std::pair<std::string, double>{"PALETTEMODE_REMAP", 1}));
  EXPECT_EQ(got[3], (std::pair<std::string, double>{"DITHERMODE_FLOYDSTEINBERG", 1}));
  EXPECT_EQ(got[4], (std::pair<std::string, double>{"PALETTE_DEFAULT", -1000}));
  EXPECT_EQ(got[19], (std::pair<std::string, double>{"PALETTE_MONOCHROME", -985}));
  // NOPEN is 2^32 - 1, the unsigned 32-bit form of -1. A double holds it exactly, so comparing
  // with == is sound.
  EXPECT_EQ(got[20], (std::pair<std::string, double>{"NOPEN", 4294967295.0}));
}
