// The graphics library's command table in the library's order and its
// constant table: count and spot values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/graphics/lib_graphics.h"
#include "support/command_table.h"

namespace {

// Compares the library's static tables with fixed expectations, without a VM. The command names
// are checked in full and in order, the constants by their number and by samples from the first to
// the last entry. Adding, removing or moving a command breaks the first test; a constant added or
// removed breaks the second, and so does a shift that reaches a sampled index.
TEST(GraphicsTables, CommandsKeepTheLibraryOrder) {
  const std::vector<std::string> order = {"Red",
                                          "Green",
                                          "Blue",
                                          "RGB",
                                          "ARGB",
                                          "MovePointer",
                                          "HidePointer",
                                          "SetPointer",
                                          "ShowPointer",
                                          "GetAttribute",
                                          "VWait",
                                          "SetFPSLimit",
                                          "GetFPSLimit",
                                          "IsPicture",
                                          "GetRealColor",
                                          "SaveSnapshot",
                                          "MixRGB",
                                          "CreateClipRegion",
                                          "SetClipRegion",
                                          "FreeClipRegion",
                                          "CreatePointer",
                                          "FreePointer",
                                          "AsyncDrawFrame",
                                          "CancelAsyncDraw",
                                          "FinishAsyncDraw",
                                          "DumpVideoTime",
                                          "GetRandomColor",
                                          "SetDrawTagsDefault",
                                          "BeginRefresh",
                                          "EndRefresh",
                                          "Intersection",
                                          "EnableVWait",
                                          "DisableVWait"};
  // Guards the list above, not the library: a name lost while editing shows up here before the
  // comparison.
  ASSERT_EQ(order.size(), 33u);
  const std::vector<std::string> names = qv_table_names(lib_graphics_commands);
  EXPECT_EQ(names, order);
}

TEST(GraphicsTables, ConstantsAreTheLibrarys219InOrder) {
  // The table carries no length; an entry with a null name ends it and is not counted.
  int count = 0;
  while (lib_graphics_constants[count].name != nullptr) ++count;
  // This has to stop the test on a mismatch, because the samples below index up to 218, the last
  // of 219 entries.
  ASSERT_EQ(count, 219);
  struct Spot {
    int index;
    const char *name;
    double value;
  };
  // Name and value are both checked at each index, since values repeat: CLIPREGION and ATTRFONTAA
  // are both 35. NOTRANSPARENCY is 2^32 - 1, too large for a signed 32-bit integer but exact in a
  // double.
  const Spot spots[] = {
      {0, "CENTER", -100000},
      {9, "BRUSH", 3},
      {31, "NOTRANSPARENCY", 4294967295.0},
      {36, "USELAYERPOSITION", 100000},
      {40, "KEEPASPRAT", 100000},
      {69, "CLIPREGION", 35},
      {75, "ATTRFONTAA", 35},
      {77, "POINTER", 36},
      {81, "ASYNCDRAW", 37},
      {176, "NATIVE", -110000},
      {218, "ATTRBUTTON", 123},
  };
  for (const Spot &s : spots) {
    EXPECT_STREQ(lib_graphics_constants[s.index].name, s.name);
    EXPECT_EQ(lib_graphics_constants[s.index].num, s.value) << s.name;
    // These are numeric constants, so the string field stays null.
    EXPECT_EQ(lib_graphics_constants[s.index].str, nullptr);
  }
}

}  // namespace
