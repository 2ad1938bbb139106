// The command functions of the string library, one group per module; the
// registration table in lib_string.cpp lists them in their fixed order.
#pragma once

#include <cstdint>

struct qvVmState;

// str_chars.cpp: measuring, cutting, joining, case and trimming.
int32_t string_cmd_str_len(qvVmState* L);
int32_t string_cmd_byte_len(qvVmState* L);
int32_t string_cmd_left_str(qvVmState* L);
int32_t string_cmd_right_str(qvVmState* L);
int32_t string_cmd_mid_str(qvVmState* L);
int32_t string_cmd_unleft_str(qvVmState* L);
int32_t string_cmd_unright_str(qvVmState* L);
int32_t string_cmd_unmid_str(qvVmState* L);
int32_t string_cmd_insert_str(qvVmState* L);
int32_t string_cmd_add_str(qvVmState* L);
int32_t string_cmd_repeat_str(qvVmState* L);
int32_t string_cmd_reverse_str(qvVmState* L);
int32_t string_cmd_lower_str(qvVmState* L);
int32_t string_cmd_upper_str(qvVmState* L);
int32_t string_cmd_trim_str(qvVmState* L);
int32_t string_cmd_strip_str(qvVmState* L);
int32_t string_cmd_empty_str(qvVmState* L);

// str_codes.cpp: character codes, offsets, validation, conversion, classes.
int32_t string_cmd_asc(qvVmState* L);
int32_t string_cmd_chr(qvVmState* L);
int32_t string_cmd_byte_asc(qvVmState* L);
int32_t string_cmd_byte_chr(qvVmState* L);
int32_t string_cmd_str_to_array(qvVmState* L);
int32_t string_cmd_array_to_str(qvVmState* L);
int32_t string_cmd_char_width(qvVmState* L);
int32_t string_cmd_byte_offset(qvVmState* L);
int32_t string_cmd_char_offset(qvVmState* L);
int32_t string_cmd_validate_str(qvVmState* L);
int32_t string_cmd_convert_str(qvVmState* L);
int32_t string_cmd_is_al_num(qvVmState* L);
int32_t string_cmd_is_alpha(qvVmState* L);
int32_t string_cmd_is_cntrl(qvVmState* L);
int32_t string_cmd_is_digit(qvVmState* L);
int32_t string_cmd_is_graph(qvVmState* L);
int32_t string_cmd_is_lower(qvVmState* L);
int32_t string_cmd_is_print(qvVmState* L);
int32_t string_cmd_is_punct(qvVmState* L);
int32_t string_cmd_is_space(qvVmState* L);
int32_t string_cmd_is_upper(qvVmState* L);
int32_t string_cmd_is_x_digit(qvVmState* L);

// str_numbers.cpp: numbers to text and back, values and byte images.
int32_t string_cmd_val(qvVmState* L);
int32_t string_cmd_to_number(qvVmState* L);
int32_t string_cmd_str_str(qvVmState* L);
int32_t string_cmd_hex_str(qvVmState* L);
int32_t string_cmd_bin_str(qvVmState* L);
int32_t string_cmd_pad_num(qvVmState* L);
int32_t string_cmd_to_string(qvVmState* L);
int32_t string_cmd_to_user_data(qvVmState* L);
int32_t string_cmd_crc32_str(qvVmState* L);

// str_search.cpp: search, count, replace, compare and split.
int32_t string_cmd_find_str(qvVmState* L);
int32_t string_cmd_reverse_find_str(qvVmState* L);
int32_t string_cmd_count_str(qvVmState* L);
int32_t string_cmd_replace_str(qvVmState* L);
int32_t string_cmd_starts_with(qvVmState* L);
int32_t string_cmd_ends_with(qvVmState* L);
int32_t string_cmd_compare_str(qvVmState* L);
int32_t string_cmd_split_str(qvVmState* L);

// pattern_commands.cpp
int32_t string_cmd_pattern_find_str_short(qvVmState* L);
int32_t string_cmd_pattern_find_str_direct(qvVmState* L);
int32_t string_cmd_pattern_find_str(qvVmState* L);
int32_t string_cmd_pattern_replace_str(qvVmState* L);

// str_codec.cpp: digests, Base64, byte images and table serialization
// through the dos library.
int32_t string_cmd_md5_str(qvVmState* L);
int32_t string_cmd_base64_str(qvVmState* L);
int32_t string_cmd_byte_val(qvVmState* L);
int32_t string_cmd_byte_str_str(qvVmState* L);
int32_t string_cmd_serialize_table(qvVmState* L);
int32_t string_cmd_deserialize_table(qvVmState* L);

// eval_command.cpp: Eval over the math library's evaluator core.
int32_t string_cmd_eval(qvVmState* L);

// format_str_command.cpp: FormatStr over the math library's formatter core.
int32_t string_cmd_format_str(qvVmState* L);

// lib_string.cpp
int32_t string_cmd_ignore_case(qvVmState* L);
