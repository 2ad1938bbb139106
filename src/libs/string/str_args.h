// Argument readers that only the string commands share: the optional
// encoding and case-sensitivity arguments, and counts.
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
// A number as an unsigned count, clipped to 0 .. SIZE_MAX.
inline size_t strlib_clip_size(int64_t n) { return n < 0 ? 0 : static_cast<size_t>(n); }
