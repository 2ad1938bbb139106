// The system library's command table: the commands built so far (85 of its
// 140), in the places of the library's fixed order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/system/lib_system.h"
#include "support/command_table.h"

namespace {

// The expected sequence as plain names. It also holds names that the table does not have yet, so
// it serves to compare order and cannot be compared entry for entry. A command added to the table
// must stand at the place its name has here, between the same neighbours, and a name moved here
// moves the place the test expects.
const std::vector<std::string> k_order = {
    "Wait", "OpenCatalog", "CloseCatalog", "GetCatalogString", "GetDate", "GetTime", "GetWeekday",
    "GetDateNum", "GetTimer", "PauseTimer", "ResumeTimer", "StartTimer", "StopTimer", "SystemRequest",
    "GetMemoryInfo", "End", "GetErrorName", "Sort", "DebugStr", "DebugVal", "DebugPrint", "ExitOnError",
    "GetLastError", "DebugOutput", "GetType", "IIf", "InsertItem", "RemoveItem", "ListItems", "StringRequest",
    "Unpack", "SetMetaTable", "GetMetaTable", "RawEqual", "RawGet", "RawSet", "GCInfo", "CollectGarbage",
    "Error", "WaitTimer", "FileRequest", "PathRequest", "IPairs", "Pairs", "NextItem", "GetVersion",
    "GetCommandLine", "GetProgramInfo", "ResetTimer", "GetConstant", "SetClipboard", "GetClipboard",
    "PeekClipboard", "ClearClipboard", "CompareDates", "OpenURL", "CopyTable", "FontRequest", "ListRequest",
    "ColorRequest", "GetSystemLanguage", "GetSystemCountry", "DebugPrompt", "GetFileArgument", "Assert",
    "ForEach", "ForEachI", "Concat", "GetObjectType", "GetObjectData", "SetObjectData", "ClearObjectData",
    "CopyObjectData", "HaveObjectData", "GetObjects", "RaiseOnError", "HaveObject", "GetPlugins", "IsNil",
    "HaveItem", "HasItem", "DisablePlugin", "EnablePlugin", "LoadPlugin", "HavePlugin", "GetSystemInfo",
    "LegacyControl", "DisableLineHook", "EnableLineHook", "IncreasePointer", "DecreasePointer",
    "GetApplicationInfo", "DebugPrintNR", "TableItems", "IsTableEmpty", "LoadPrefs", "SavePrefs",
    "DeletePrefs", "IsUnicode", "GetTimestamp", "GetCountryInfo", "GetLanguageInfo", "GetTimeZone",
    "TimestampToDate", "DateToTimestamp", "ParseDate", "MakeDate", "DateToUTC", "UTCToDate", "ValidateDate",
    "Pack", "ConsolePrint", "ConsolePrintNR", "ConsolePrompt", "Beep", "ShowNotification", "OpenAmigaGuide",
    "CloseAmigaGuide", "ShowRinghioMessage", "GetApplicationList", "SendApplicationMessage",
    "ReadRegistryKey", "WriteRegistryKey", "CreateShortcut", "GetShortcutPath", "ShowToast",
    "PerformSelector", "ImageRequest", "PermissionRequest", "Vibrate", "CallJavaMethod", "CreateList",
    "SetListItems", "GetItem", "TimerElapsed", "SetTimerElapse", "CreateCoroutine", "ResumeCoroutine",
    "YieldCoroutine", "GetCoroutineStatus",
};

// Reads the names out of the table and checks their number and their order separately, since
// neither check covers the other: a dropped command can leave the rest in order, and two swapped
// commands leave the count unchanged.
TEST(SystemCommandTable, KeepsTheLibraryOrder)
{
    const std::vector<std::string> names = qv_table_names(lib_system_commands);
    // The count is exact, so adding or removing a command means changing this number too. It is an
    // EXPECT, so the order below is still checked when the count is off.
    EXPECT_EQ(names.size(), 85u);
    EXPECT_TRUE(qv_names_in_order(names, k_order));
}

} // namespace
