// Argument readers that only the string commands share: the optional
// encoding and case-sensitivity arguments and integer arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

// The optional encoding argument: absent gives the global text mode; 1 is
// UTF-8 (RT_MODE_UTF8), any other value ISO-8859-1 (RT_MODE_BYTES).
int strlib_arg_encoding(qvVmState* L, int idx);
// The optional case-sensitivity flag: absent gives 0 while IgnoreCase is on,
// else 1; a boolean or a number otherwise (non-zero: case-sensitive).
int strlib_arg_case(qvVmState* L, int idx);
// An on/off argument: a boolean, or a number (non-zero is on); `def` when
// absent.
int strlib_opt_flag(qvVmState* L, int idx, int def);
// A number argument truncated toward zero, saturating (NaN gives 0).
int64_t strlib_arg_int(qvVmState* L, int idx);
// The same, or `def` when the argument is absent.
int64_t strlib_opt_int(qvVmState* L, int idx, int64_t def);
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
