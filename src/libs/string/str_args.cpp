// The string commands' own argument readers.
#include "libs/math/math_convert.h"
#include "libs/string/str_args.h"
#include "libs/string/lib_string.h"
#include "runtime/charset.h"
#include "runtime/readers.h"

int strlib_arg_encoding(qvVmState* L, int idx)
{
    if (vm_get_top(L) < idx)
        return rt_text_mode() == RT_ENCODING_UTF8 ? RT_MODE_UTF8 : RT_MODE_BYTES;
    return rt_arg_int64(L, idx) == 1 ? RT_MODE_UTF8 : RT_MODE_BYTES;
}

int strlib_arg_case(qvVmState* L, int idx)
{
    return rt_opt_flag(L, idx, strlib_state.ignore_case == 0) ? 1 : 0;
}

size_t strlib_char_offset(const char* s, size_t len, size_t n, int mode)
{
    if (mode != RT_MODE_UTF8)
        return n < len ? n : len;
    const char* p = s;
    const char* end = s + len;
    while (n > 0 && p < end) {
        p = rt_utf8_next_char(p, end);
        n--;
    }
    return static_cast<size_t>(p - s);
}

size_t strlib_char_count(const char* s, size_t bytes, int mode)
{
    return mode == RT_MODE_UTF8 ? rt_utf8_char_count(s, bytes) : bytes;
}

void strlib_push_chars(qvVmState* L, const char* s, size_t len, size_t start, size_t count, int mode)
{
    const size_t from = strlib_char_offset(s, len, start, mode);
    const size_t n = strlib_char_offset(s + from, len - from, count, mode);
    vm_push_bytes(L, s + from, n);
}
