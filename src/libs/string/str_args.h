// Argument readers that only the string commands share: the optional
// encoding and case-sensitivity arguments, and character offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

// The optional encoding argument: absent gives the global text mode; 1 is
// UTF-8 (RT_MODE_UTF8), any other value ISO-8859-1 (RT_MODE_BYTES).
int strlib_arg_encoding(qvVmState* L, int idx);
// The optional case-sensitivity flag: absent gives 0 while IgnoreCase is on,
// else 1; otherwise read as rt_opt_flag (on: case-sensitive).
int strlib_arg_case(qvVmState* L, int idx);
// Byte offset of character `n` of the text (bytes: n itself; UTF-8: the
// offset after n characters, clipped to the length).
size_t strlib_char_offset(const char* s, size_t len, size_t n, int mode);
// Characters in the first `bytes` bytes (bytes: the same number).
size_t strlib_char_count(const char* s, size_t bytes, int mode);
// Pushes `count` characters of s (byte length len) from character `start`,
// both clipped to the text; zero bytes inside the text are kept.
void strlib_push_chars(qvVmState* L, const char* s, size_t len, size_t start, size_t count, int mode);
// A number as an unsigned count, clipped to 0 .. SIZE_MAX.
inline size_t strlib_clip_size(int64_t n)
{
    return n < 0 ? 0 : static_cast<size_t>(n);
}
