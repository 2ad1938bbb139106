// The event library's command table follows the library's fixed order of
// 54 commands; its constant table holds the 35 constants; the handler
// names stand in slot order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/events/event.h"
#include "libs/event/lib_event.h"
#include "support/command_table.h"

namespace {

// The expected order is written out here instead of being derived from the table, so that an entry
// moved, lost or renamed there shows up as a difference. A command added to the library needs its
// place in this list and a new count below.
const std::vector<std::string> k_order = {
    "WaitLeftMouse",   "WaitRightMouse", "WaitKeyDown",       "IsKeyDown",      "WhileRightMouseDown",
    "WhileMouseDown",  "WhileKeyDown",   "IsLeftMouse",       "IsRightMouse",   "BreakWhileMouseOn",
    "SetEventTimeout", "GetEventCode",   "LeftMouseQuit",     "EscapeQuit",     "CtrlCQuit",
    "EnableEvent",     "DisableEvent",   "RemoveButton",      "RemoveKeyDown",  "ModifyButton",
    "ModifyKeyDown",   "WhileMouseOn",   "CreateButton",      "CreateKeyDown",  "FreeEventCache",
    "ClearEvents",     "CheckEvent",     "WaitEvent",         "MouseX",         "MouseY",
    "MakeButton",      "DeleteButton",   "DisableButton",     "EnableButton",   "InstallEventHandler",
    "SetInterval",     "SetTimeout",     "ClearInterval",     "ClearTimeout",   "ChangeInterval",
    "DumpButtons",     "WaitMidMouse",   "IsMidMouse",        "ResetKeyStates", "JoyDir",
    "JoyFire",         "CountJoysticks", "BreakEventHandler", "CheckEvents",    "CreatePort",
    "SendMessage",     "ShowKeyboard",   "HideKeyboard",      "RunCallback",
};

}  // namespace

TEST(qvEventLibrary, CommandsStandInTheLibrarysOrder) {
  // Guards this list itself. A name lost both here and in the table would otherwise go unnoticed.
  ASSERT_EQ(k_order.size(), 54u);
  const std::vector<std::string> names = qv_table_names(lib_event_commands);
  EXPECT_EQ(names, k_order);
  EXPECT_TRUE(qv_names_in_order(names, k_order));
}

TEST(qvEventLibrary, ConstantTable) {
  int count = 0;
  // An entry with a null name ends the table. A null str marks a numeric constant, and the loop
  // expects that of each entry.
  for (const qvConstantEntry *e = lib_event_constants; e->name != nullptr; ++e) {
    EXPECT_EQ(e->str, nullptr) << e->name;
    ++count;
  }
  EXPECT_EQ(count, 35);
  // The count alone would miss two swapped entries, so a few positions are checked with their
  // values.
  EXPECT_STREQ(lib_event_constants[4].name, "CLOSEWINDOW");
  EXPECT_EQ(lib_event_constants[4].num, 10);
  EXPECT_STREQ(lib_event_constants[21].name, "ONBUTTONRIGHTCLICK");
  EXPECT_EQ(lib_event_constants[21].num, 5);
  EXPECT_STREQ(lib_event_constants[31].name, "MODRCOMMAND");
  EXPECT_EQ(lib_event_constants[31].num, 128);
}

TEST(qvEventLibrary, HandlerNamesStandInSlotOrder) {
  // The index in these arrays is the handler's slot number, so a name inserted early shifts those
  // after it, and the later samples catch that.
  EXPECT_STREQ(evt_display_handler_names[0], "onkeydown");
  EXPECT_STREQ(evt_display_handler_names[17], "ondropfile");
  EXPECT_STREQ(evt_display_handler_names[30], "vanillakey");
  EXPECT_STREQ(evt_display_handler_names[36], "hidesystembars");
  EXPECT_STREQ(evt_global_handler_names[3], "onarexx");
  EXPECT_STREQ(evt_global_handler_names[13], "runoutput");
  // Both tables go into one list, so a name used for a display handler and again for a global one
  // also counts as a repeat.
  std::vector<std::string> all(evt_display_handler_names, evt_display_handler_names + DISP_HANDLER_SLOTS);
  all.insert(all.end(), evt_global_handler_names, evt_global_handler_names + EVT_GLOBAL_SLOTS);
  // adjacent_find compares neighbours only, so equal names must first be sorted next to each
  // other.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a name repeats";
}
