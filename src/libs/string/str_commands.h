// The command functions of the string library, one group per module; the
// registration table in lib_string.cpp lists them in their fixed order.
#pragma once

#include <cstdint>

struct qvVmState;

// str_chars.cpp: measuring, cutting, joining, case and trimming.
int32_t strlib_cmd_strlen(qvVmState* L);
int32_t strlib_cmd_bytelen(qvVmState* L);
int32_t strlib_cmd_leftstr(qvVmState* L);
int32_t strlib_cmd_rightstr(qvVmState* L);
int32_t strlib_cmd_midstr(qvVmState* L);
int32_t strlib_cmd_unleftstr(qvVmState* L);
int32_t strlib_cmd_unrightstr(qvVmState* L);
int32_t strlib_cmd_unmidstr(qvVmState* L);
int32_t strlib_cmd_insertstr(qvVmState* L);
int32_t strlib_cmd_addstr(qvVmState* L);
int32_t strlib_cmd_repeatstr(qvVmState* L);
int32_t strlib_cmd_reversestr(qvVmState* L);
int32_t strlib_cmd_lowerstr(qvVmState* L);
int32_t strlib_cmd_upperstr(qvVmState* L);
int32_t strlib_cmd_trimstr(qvVmState* L);
int32_t strlib_cmd_stripstr(qvVmState* L);
int32_t strlib_cmd_emptystr(qvVmState* L);

// str_codes.cpp: character codes, offsets, validation, conversion, classes.
int32_t strlib_cmd_asc(qvVmState* L);
int32_t strlib_cmd_chr(qvVmState* L);
int32_t strlib_cmd_byteasc(qvVmState* L);
int32_t strlib_cmd_bytechr(qvVmState* L);
int32_t strlib_cmd_strtoarray(qvVmState* L);
int32_t strlib_cmd_arraytostr(qvVmState* L);
int32_t strlib_cmd_charwidth(qvVmState* L);
int32_t strlib_cmd_byteoffset(qvVmState* L);
int32_t strlib_cmd_charoffset(qvVmState* L);
int32_t strlib_cmd_validatestr(qvVmState* L);
int32_t strlib_cmd_convertstr(qvVmState* L);
int32_t strlib_cmd_isalnum(qvVmState* L);
int32_t strlib_cmd_isalpha(qvVmState* L);
int32_t strlib_cmd_iscntrl(qvVmState* L);
int32_t strlib_cmd_isdigit(qvVmState* L);
int32_t strlib_cmd_isgraph(qvVmState* L);
int32_t strlib_cmd_islower(qvVmState* L);
int32_t strlib_cmd_isprint(qvVmState* L);
int32_t strlib_cmd_ispunct(qvVmState* L);
int32_t strlib_cmd_isspace(qvVmState* L);
int32_t strlib_cmd_isupper(qvVmState* L);
int32_t strlib_cmd_isxdigit(qvVmState* L);

// str_numbers.cpp: numbers to text and back, values and byte images.
int32_t strlib_cmd_val(qvVmState* L);
int32_t strlib_cmd_tonumber(qvVmState* L);
int32_t strlib_cmd_strstr(qvVmState* L);
int32_t strlib_cmd_hexstr(qvVmState* L);
int32_t strlib_cmd_binstr(qvVmState* L);
int32_t strlib_cmd_padnum(qvVmState* L);
int32_t strlib_cmd_tostring(qvVmState* L);
int32_t strlib_cmd_touserdata(qvVmState* L);
int32_t strlib_cmd_crc32str(qvVmState* L);

// str_search.cpp: search, count, replace, compare and split.
int32_t strlib_cmd_findstr(qvVmState* L);
int32_t strlib_cmd_reversefindstr(qvVmState* L);
int32_t strlib_cmd_countstr(qvVmState* L);
int32_t strlib_cmd_replacestr(qvVmState* L);
int32_t strlib_cmd_startswith(qvVmState* L);
int32_t strlib_cmd_endswith(qvVmState* L);
int32_t strlib_cmd_comparestr(qvVmState* L);
int32_t strlib_cmd_splitstr(qvVmState* L);

// pattern_commands.cpp
int32_t strlib_cmd_pattern_find_short(qvVmState* L);
int32_t strlib_cmd_pattern_find_direct(qvVmState* L);
int32_t strlib_cmd_pattern_find(qvVmState* L);
int32_t strlib_cmd_pattern_replace(qvVmState* L);

// str_codec.cpp: digests, Base64, byte images and table serialization
// through the dos library.
int32_t strlib_cmd_md5str(qvVmState* L);
int32_t strlib_cmd_base64str(qvVmState* L);
int32_t strlib_cmd_byteval(qvVmState* L);
int32_t strlib_cmd_bytestrstr(qvVmState* L);
int32_t strlib_cmd_serializetable(qvVmState* L);
int32_t strlib_cmd_deserializetable(qvVmState* L);

// eval_command.cpp: Eval over the math library's evaluator core.
int32_t strlib_cmd_eval(qvVmState* L);

// format_str_command.cpp: FormatStr over the math library's formatter core.
int32_t strlib_cmd_format_str(qvVmState* L);

// lib_string.cpp
int32_t strlib_cmd_ignorecase(qvVmState* L);
