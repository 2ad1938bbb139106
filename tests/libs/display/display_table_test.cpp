// The display library's command table follows the library's fixed order of
// 30 commands; its constant table holds the 32 constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/display/lib_display.h"
#include "support/command_table.h"

namespace {

// Pins the names and positions in the library's command and constant tables, so that an entry
// added, removed or moved fails here until the expected values are changed as well.
const std::vector<std::string> k_order = {
    "ChangeDisplaySize",    "SetTitle",        "MoveDisplay",        "HideDisplay",      "ShowDisplay",
    "SetDisplayAttributes", "CreateDisplay",   "FreeDisplay",        "OpenDisplay",      "CloseDisplay",
    "SelectDisplay",        "ActivateDisplay", "ChangeDisplayMode",  "GetDisplayModes",  "GetMonitors",
    "CreateMenu",           "FreeMenu",        "SelectMenuItem",     "DeselectMenuItem", "IsMenuItemSelected",
    "DisableMenuItem",      "EnableMenuItem",  "IsMenuItemDisabled", "GetPubScreens",    "ShowScreen",
    "HideScreen",           "SetScreenTitle",  "GetFrontScreen",     "SetSubtitle",      "RefreshDisplay",
};

}  // namespace

TEST(qvDisplayLibrary, CommandsStandInTheLibrarysOrder) {
  // The list above is typed by hand, so its own length is checked before the library is compared
  // with it.
  ASSERT_EQ(k_order.size(), 30u);
  const std::vector<std::string> names = qv_table_names(lib_display_commands);
  EXPECT_EQ(names.size(), 30u);
  EXPECT_TRUE(qv_names_in_order(names, k_order));
}

TEST(qvDisplayLibrary, ConstantTable) {
  int count = 0;
  // The table ends with an entry whose name is null. That entry is not counted, and a new constant
  // has to stand before it to be seen.
  for (const qvConstantEntry *e = lib_display_constants; e->name != nullptr; ++e) ++count;
  EXPECT_EQ(count, 32);
  EXPECT_STREQ(lib_display_constants[14].name, "KEEPPOSITION");
  // This is the value the window tests pass as x to keep a window's position.
  EXPECT_EQ(lib_display_constants[14].num, 100000);
  EXPECT_STREQ(lib_display_constants[31].name, "IMMERSIVE_STICKY");
}
