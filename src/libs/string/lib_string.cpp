// Registration and shutdown of the string library, its command table and
// its one piece of run-wide state, the case switch of IgnoreCase.
#include "libs/string/lib_string.h"

#include "libs/string/string_commands.h"
#include "runtime/commands.h"
#include "vm/vm_name_keys.h"

// Ties the string library to the VM: it holds the command table, enters the commands at start-up
// and keeps the case switch that IgnoreCase sets. The switch is one global for the whole run, so a
// change made by a script stays in force for later commands until it is set again or the state is
// reset. Start-up and shutdown are otherwise plain, since the library owns no objects.
qvStringLibState strlib_state = {0};

// Assigns a fresh state rather than clearing single fields, so a field added to the struct later
// is zeroed here too, as long as zero is its start value.
void strlib_reset_state() { strlib_state = qvStringLibState{0}; }

// Takes exactly one argument and returns 0 because it pushes no value for the script.
int32_t string_cmd_ignore_case(qvVmState* L) {
  rt_check_args(L, 1, 1);
  // The number is stored as given, not reduced to 0 or 1, so readers should test it against zero:
  // a script passing 5 leaves 5 here.
  strlib_state.ignore_case = rt_arg_int(L, 1);
  return 0;
}

// In the library's fixed order.
constexpr qvCommandEntry lib_string_commands[] = {
    {"LowerStr", string_cmd_lower_str},
    {"UpperStr", string_cmd_upper_str},
    {"Val", string_cmd_val},
    {"StrStr", string_cmd_str_str},
    {"UnrightStr", string_cmd_unright_str},
    {"UnleftStr", string_cmd_unleft_str},
    {"Chr", string_cmd_chr},
    {"MidStr", string_cmd_mid_str},
    {"RightStr", string_cmd_right_str},
    {"LeftStr", string_cmd_left_str},
    {"FindStr", string_cmd_find_str},
    {"AddStr", string_cmd_add_str},
    {"HexStr", string_cmd_hex_str},
    {"Asc", string_cmd_asc},
    {"StrLen", string_cmd_str_len},
    {"ReplaceStr", string_cmd_replace_str},
    {"BinStr", string_cmd_bin_str},
    {"SplitStr", string_cmd_split_str},
    {"PadNum", string_cmd_pad_num},
    {"StrToArray", string_cmd_str_to_array},
    {"TrimStr", string_cmd_trim_str},
    {"ToString", string_cmd_to_string},
    {"ToNumber", string_cmd_to_number},
    {"UnmidStr", string_cmd_unmid_str},
    {"CountStr", string_cmd_count_str},
    {"InsertStr", string_cmd_insert_str},
    {"RepeatStr", string_cmd_repeat_str},
    {"MD5Str", string_cmd_md5_str},
    {"CRC32Str", string_cmd_crc32_str},
    {"FormatStr", string_cmd_format_str},
    {"PatternFindStr", string_cmd_pattern_find_str},
    {"PatternReplaceStr", string_cmd_pattern_replace_str},
    {"Eval", string_cmd_eval},
    {"PatternFindStrDirect", string_cmd_pattern_find_str_direct},
    {"PatternFindStrShort", string_cmd_pattern_find_str_short},
    {"ArrayToStr", string_cmd_array_to_str},
    {"Base64Str", string_cmd_base64_str},
    {"ToUserData", string_cmd_to_user_data},
    {"ByteOffset", string_cmd_byte_offset},
    {"CharOffset", string_cmd_char_offset},
    {"CharWidth", string_cmd_char_width},
    {"ValidateStr", string_cmd_validate_str},
    {"ConvertStr", string_cmd_convert_str},
    {"ReverseStr", string_cmd_reverse_str},
    {"ByteLen", string_cmd_byte_len},
    {"IsAlNum", string_cmd_is_al_num},
    {"IsAlpha", string_cmd_is_alpha},
    {"IsCntrl", string_cmd_is_cntrl},
    {"IsDigit", string_cmd_is_digit},
    {"IsGraph", string_cmd_is_graph},
    {"IsLower", string_cmd_is_lower},
    {"IsPrint", string_cmd_is_print},
    {"IsPunct", string_cmd_is_punct},
    {"IsSpace", string_cmd_is_space},
    {"IsUpper", string_cmd_is_upper},
    {"IsXDigit", string_cmd_is_x_digit},
    {"CompareStr", string_cmd_compare_str},
    {"ByteAsc", string_cmd_byte_asc},
    {"ByteChr", string_cmd_byte_chr},
    {"StartsWith", string_cmd_starts_with},
    {"EndsWith", string_cmd_ends_with},
    {"StripStr", string_cmd_strip_str},
    {"EmptyStr", string_cmd_empty_str},
    {"ByteVal", string_cmd_byte_val},
    {"ByteStrStr", string_cmd_byte_str_str},
    {"ReverseFindStr", string_cmd_reverse_find_str},
    {"SerializeTable", string_cmd_serialize_table},
    {"DeserializeTable", string_cmd_deserialize_table},
    {"IgnoreCase", string_cmd_ignore_case},
    {nullptr, nullptr},
};

// Needs the target table on top of the stack when it is called. It installs no attribute handler
// and no object list, unlike the sprite library.
int32_t string_register(qvVmState* L) {
  // Into the table below (the globals at start-up): the commands are
  // global names, not members of a "string" table.
  vm_register_library(L, nullptr, lib_string_commands, 0, VM_NAME_KEYS(lib_string_commands));
  // None of the steps above reports an error, so the result is a constant; it keeps the same form
  // as the other register functions.
  return 0;
}

// Resetting the switch keeps a later run in the same process from starting with the case setting
// of the previous one. The VM state is not used, and the cast to void only silences the
// unused-parameter warning.
void string_free_all(qvVmState* L) {
  (void)L;
  strlib_reset_state();
}
