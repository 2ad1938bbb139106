// Registration of the `string` library and its one piece of run-wide
// state, the case switch of IgnoreCase.
#include "libs/math/math_convert.h"
#include "libs/string/str_commands.h"
#include "libs/string/string_lib.h"
#include "runtime/registry.h"

qvStringLibState strlib_state = {0};

void strlib_reset_state()
{
    strlib_state = qvStringLibState{0};
}

int32_t strlib_cmd_ignorecase(qvVmState* L)
{
    rt_check_args(L, 1, 1, 0, 0);
    strlib_state.ignore_case = vm_double_to_int32(vm_check_number(L, 1));
    return 0;
}

// In the library's fixed order.
const qvCommandEntry lib_string_commands[] = {
    {"LowerStr", strlib_cmd_lowerstr},
    {"UpperStr", strlib_cmd_upperstr},
    {"Val", strlib_cmd_val},
    {"StrStr", strlib_cmd_strstr},
    {"UnrightStr", strlib_cmd_unrightstr},
    {"UnleftStr", strlib_cmd_unleftstr},
    {"Chr", strlib_cmd_chr},
    {"MidStr", strlib_cmd_midstr},
    {"RightStr", strlib_cmd_rightstr},
    {"LeftStr", strlib_cmd_leftstr},
    {"FindStr", strlib_cmd_findstr},
    {"AddStr", strlib_cmd_addstr},
    {"HexStr", strlib_cmd_hexstr},
    {"Asc", strlib_cmd_asc},
    {"StrLen", strlib_cmd_strlen},
    {"ReplaceStr", strlib_cmd_replacestr},
    {"BinStr", strlib_cmd_binstr},
    {"SplitStr", strlib_cmd_splitstr},
    {"PadNum", strlib_cmd_padnum},
    {"StrToArray", strlib_cmd_strtoarray},
    {"TrimStr", strlib_cmd_trimstr},
    {"ToString", strlib_cmd_tostring},
    {"ToNumber", strlib_cmd_tonumber},
    {"UnmidStr", strlib_cmd_unmidstr},
    {"CountStr", strlib_cmd_countstr},
    {"InsertStr", strlib_cmd_insertstr},
    {"RepeatStr", strlib_cmd_repeatstr},
    {"MD5Str", strlib_cmd_md5str},
    {"CRC32Str", strlib_cmd_crc32str},
    {"FormatStr", strlib_cmd_format_str},
    {"PatternFindStr", strlib_cmd_pattern_find},
    {"PatternReplaceStr", strlib_cmd_pattern_replace},
    {"Eval", strlib_cmd_eval},
    {"PatternFindStrDirect", strlib_cmd_pattern_find_direct},
    {"PatternFindStrShort", strlib_cmd_pattern_find_short},
    {"ArrayToStr", strlib_cmd_arraytostr},
    {"Base64Str", strlib_cmd_base64str},
    {"ToUserData", strlib_cmd_touserdata},
    {"ByteOffset", strlib_cmd_byteoffset},
    {"CharOffset", strlib_cmd_charoffset},
    {"CharWidth", strlib_cmd_charwidth},
    {"ValidateStr", strlib_cmd_validatestr},
    {"ConvertStr", strlib_cmd_convertstr},
    {"ReverseStr", strlib_cmd_reversestr},
    {"ByteLen", strlib_cmd_bytelen},
    {"IsAlNum", strlib_cmd_isalnum},
    {"IsAlpha", strlib_cmd_isalpha},
    {"IsCntrl", strlib_cmd_iscntrl},
    {"IsDigit", strlib_cmd_isdigit},
    {"IsGraph", strlib_cmd_isgraph},
    {"IsLower", strlib_cmd_islower},
    {"IsPrint", strlib_cmd_isprint},
    {"IsPunct", strlib_cmd_ispunct},
    {"IsSpace", strlib_cmd_isspace},
    {"IsUpper", strlib_cmd_isupper},
    {"IsXDigit", strlib_cmd_isxdigit},
    {"CompareStr", strlib_cmd_comparestr},
    {"ByteAsc", strlib_cmd_byteasc},
    {"ByteChr", strlib_cmd_bytechr},
    {"StartsWith", strlib_cmd_startswith},
    {"EndsWith", strlib_cmd_endswith},
    {"StripStr", strlib_cmd_stripstr},
    {"EmptyStr", strlib_cmd_emptystr},
    {"ByteVal", strlib_cmd_byteval},
    {"ByteStrStr", strlib_cmd_bytestrstr},
    {"ReverseFindStr", strlib_cmd_reversefindstr},
    {"SerializeTable", strlib_cmd_serializetable},
    {"DeserializeTable", strlib_cmd_deserializetable},
    {"IgnoreCase", strlib_cmd_ignorecase},
    {nullptr, nullptr},
};

int32_t strlib_register(qvVmState* L)
{
    // Into the table below (the globals at start-up): the commands are
    // global names, not members of a "string" table.
    vm_register_library(L, nullptr, lib_string_commands, 0);
    return 0;
}
