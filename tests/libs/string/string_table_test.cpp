// The string library's command table holds its 69 commands in the library's
// fixed order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/string/lib_string.h"
#include "support/command_table.h"

namespace {

// Pins the string library's command table to a written-out list of names. The one test reads the
// names out of lib_string_commands and compares them with this list, so the position of an entry
// counts as much as its spelling.
const std::vector<std::string> k_order = {
    "LowerStr",
    "UpperStr",
    "Val",
    "StrStr",
    "UnrightStr",
    "UnleftStr",
    "Chr",
    "MidStr",
    "RightStr",
    "LeftStr",
    "FindStr",
    "AddStr",
    "HexStr",
    "Asc",
    "StrLen",
    "ReplaceStr",
    "BinStr",
    "SplitStr",
    "PadNum",
    "StrToArray",
    "TrimStr",
    "ToString",
    "ToNumber",
    "UnmidStr",
    "CountStr",
    "InsertStr",
    "RepeatStr",
    "MD5Str",
    "CRC32Str",
    "FormatStr",
    "PatternFindStr",
    "PatternReplaceStr",
    "Eval",
    "PatternFindStrDirect",
    "PatternFindStrShort",
    "ArrayToStr",
    "Base64Str",
    "ToUserData",
    "ByteOffset",
    "CharOffset",
    "CharWidth",
    "ValidateStr",
    "ConvertStr",
    "ReverseStr",
    "ByteLen",
    "IsAlNum",
    "IsAlpha",
    "IsCntrl",
    "IsDigit",
    "IsGraph",
    "IsLower",
    "IsPrint",
    "IsPunct",
    "IsSpace",
    "IsUpper",
    "IsXDigit",
    "CompareStr",
    "ByteAsc",
    "ByteChr",
    "StartsWith",
    "EndsWith",
    "StripStr",
    "EmptyStr",
    "ByteVal",
    "ByteStrStr",
    "ReverseFindStr",
    "SerializeTable",
    "DeserializeTable",
    "IgnoreCase",
};

// Vector equality covers length, spelling and position, so a command that is added, dropped,
// renamed or moved fails here. A deliberate change to the table needs the same change at the same
// place in k_order.
TEST(StringCommandTable, HoldsTheLibraryOrder) { EXPECT_EQ(qv_table_names(lib_string_commands), k_order); }

}  // namespace
