// Measuring, cutting, joining, reversing, case mapping and trimming. Lengths
// and positions count characters of the command's text mode: bytes in
// ISO-8859-1 mode, code points in UTF-8 mode (where the text is validated).
#include <cstring>
#include <new>
#include <string>

#include "libs/string/str_args.h"
#include "libs/string/string_commands.h"
#include "runtime/commands.h"

namespace {

// Implements the plain string commands, each taking its arguments from the VM stack and pushing
// one result. Commands with an encoding argument read it first, because it decides how the text is
// measured and how character counts become byte offsets. Cutting then works on byte ranges of the
// original text, while case mapping, repeating and reversing build a new one. White space here
// means the ASCII blanks, tested byte by byte.
bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Case mapping of a whole text into a new string.
int32_t map_case(qvVmState* L, uint32_t (*uni)(uint32_t), int (*latin1)(int)) {
  rt_check_args(L, 1, 2);
  const int mode = strlib_arg_encoding(L, 2);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  qvVmBuffer b;
  vm_buffer_init(L, &b);
  const char* p = a.s;
  const char* end = a.s + a.bytes;
  if (mode == RT_MODE_UTF8) {
    while (p < end) {
      uint32_t c;
      p += rt_utf8_decode(p, end, &c);
      char out[5];
      // Encoding again is needed because a mapped character may take a different number of bytes
      // than the one read.
      const int n = rt_utf8_encode(out, uni(c));
      // A zero code point, or one for which the encoder reports no bytes, is written as a single
      // NUL byte.
      if (c == 0 || n == 0)
        vm_buffer_add_char(&b, '\0');
      else
        vm_buffer_add_bytes(&b, out, static_cast<size_t>(n));
    }
  } else {
    // The cast to unsigned keeps bytes from 0x80 up from reaching the mapping as negative numbers.
    for (; p < end; p++) vm_buffer_add_char(&b, static_cast<char>(latin1(static_cast<unsigned char>(*p))));
  }
  vm_buffer_push_result(&b);
  return 1;
}

}  // namespace

int32_t string_cmd_str_len(qvVmState* L) {
  rt_check_args(L, 1, 2);
  const int mode = strlib_arg_encoding(L, 2);
  vm_push_number(L, static_cast<double>(rt_arg_text(L, 1, mode).len));
  return 1;
}

int32_t string_cmd_byte_len(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t len;
  vm_check_string(L, 1, &len);
  vm_push_number(L, static_cast<double>(len));
  return 1;
}

int32_t string_cmd_left_str(qvVmState* L) {
  rt_check_args(L, 2, 3);
  const int mode = strlib_arg_encoding(L, 3);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const int64_t n = rt_arg_int64(L, 2);
  // A negative count is clipped to 0 and gives an empty string; a count beyond the text relies on
  // rt_push_substring stopping at the end.
  rt_push_substring(L, a.s, a.bytes, 0, strlib_clip_size(n), mode);
  return 1;
}

int32_t string_cmd_right_str(qvVmState* L) {
  rt_check_args(L, 2, 3);
  const int mode = strlib_arg_encoding(L, 3);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const size_t n = strlib_clip_size(rt_arg_int64(L, 2));
  // For "hello" and 2 the cut starts at 5 - 2 = 3. A count of the whole length or more starts at
  // 0, which also keeps the unsigned subtraction from wrapping.
  const size_t start = n >= a.len ? 0 : a.len - n;
  rt_push_substring(L, a.s, a.bytes, start, n, mode);
  return 1;
}

int32_t string_cmd_mid_str(qvVmState* L) {
  rt_check_args(L, 2, 4);
  const int mode = strlib_arg_encoding(L, 4);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const int64_t start = rt_arg_int64(L, 2);
  // A length of -1, also the default, means up to the end. Zero and other negative lengths give an
  // empty string.
  const int64_t length = rt_opt_int64(L, 3, -1);
  // A negative start gives "" rather than reading before the text.
  if (start < 0 || static_cast<uint64_t>(start) >= a.len || (length <= 0 && length != -1)) {
    vm_push_bytes(L, "", 0);
    return 1;
  }
  rt_push_substring(L, a.s, a.bytes, static_cast<size_t>(start), length == -1 ? a.len : static_cast<size_t>(length),
                    mode);
  return 1;
}

int32_t string_cmd_unleft_str(qvVmState* L) {
  rt_check_args(L, 2, 3);
  const int mode = strlib_arg_encoding(L, 3);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const int64_t n = rt_arg_int64(L, 2);
  if (n < 0) return ERR_WRONGUSAGE;
  // Drops n characters from the end: "hello" and 2 keep 5 - 2 = 3, "hel". Comparing before
  // subtracting avoids wrapping when n exceeds the length.
  const size_t keep = static_cast<uint64_t>(n) >= a.len ? 0 : a.len - static_cast<size_t>(n);
  rt_push_substring(L, a.s, a.bytes, 0, keep, mode);
  return 1;
}

int32_t string_cmd_unright_str(qvVmState* L) {
  rt_check_args(L, 2, 3);
  const int mode = strlib_arg_encoding(L, 3);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const int64_t n = rt_arg_int64(L, 2);
  if (n < 0) return ERR_WRONGUSAGE;
  // Drops the first n characters. The length passed is more than can remain, so the cut runs to
  // the end of the text.
  rt_push_substring(L, a.s, a.bytes, static_cast<size_t>(n), a.len, mode);
  return 1;
}

int32_t string_cmd_unmid_str(qvVmState* L) {
  rt_check_args(L, 3, 4);
  const int mode = strlib_arg_encoding(L, 4);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const int64_t start = rt_arg_int64(L, 2);
  const int64_t length = rt_arg_int64(L, 3);
  if (start < 0 || length < 0) return ERR_WRONGUSAGE;
  const size_t from = rt_char_offset(a.s, a.bytes, static_cast<size_t>(start), mode);
  // The second offset is measured from the first, then added to it. Removing 2 characters at 1
  // from "hello" gives byte offsets 1 and 3, leaving "h" and "lo".
  const size_t to = from + rt_char_offset(a.s + from, a.bytes - from, static_cast<size_t>(length), mode);
  vm_check_stack(L, 2);
  vm_push_bytes(L, a.s, from);
  vm_push_bytes(L, a.s + to, a.bytes - to);
  vm_concat(L, 2);
  return 1;
}

int32_t string_cmd_insert_str(qvVmState* L) {
  rt_check_args(L, 3, 5);
  const int mode = strlib_arg_encoding(L, 5);
  const qvTextArg s = rt_arg_text(L, 1, mode);
  const qvTextArg t = rt_arg_text(L, 2, mode);
  const int64_t position = rt_arg_int64(L, 3);
  const int overwrite = rt_opt_flag(L, 4, 0);
  if (position < 0) return ERR_WRONGUSAGE;
  const size_t at = rt_char_offset(s.s, s.bytes, static_cast<size_t>(position), mode);
  size_t rest = at;
  // Overwriting skips as many characters as are inserted, not as many bytes. "XY" at 1 in "hello"
  // gives "hXYlo", and without the flag "hXYello".
  if (overwrite != 0) rest = at + rt_char_offset(s.s + at, s.bytes - at, t.len, mode);
  vm_check_stack(L, 3);
  vm_push_bytes(L, s.s, at);
  vm_push_bytes(L, t.s, t.bytes);
  vm_push_bytes(L, s.s + rest, s.bytes - rest);
  vm_concat(L, 3);
  return 1;
}

int32_t string_cmd_add_str(qvVmState* L) {
  rt_check_args(L, 2, 2);
  vm_check_string(L, 1, nullptr);
  vm_check_string(L, 2, nullptr);
  // Exactly two arguments were required, so they already lie on top of the stack in the right
  // order.
  vm_concat(L, 2);
  return 1;
}

int32_t string_cmd_repeat_str(qvVmState* L) {
  rt_check_args(L, 2, 2);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  const int64_t n = rt_arg_int64(L, 2);
  if (n < 0) return ERR_WRONGUSAGE;
  // Must come before the size check, which divides by len.
  if (len == 0 || n == 0) {
    vm_push_bytes(L, "", 0);
    return 1;
  }
  // The result must be a string the VM can hold: refused before a byte of
  // it is built.
  if (static_cast<uint64_t>(n) > (VM_MAX_BYTES - 1) / len) return ERR_MEM;
  std::string out;
  try {
    // Reserving the full size up front makes this the only allocation, so a failure is caught here
    // and the appends below do not grow the string.
    out.reserve(len * static_cast<size_t>(n));
  } catch (const std::exception&) {
    return ERR_MEM;
  }
  for (int64_t i = 0; i < n; i++) out.append(s, len);
  vm_push_bytes(L, out.data(), out.size());
  return 1;
}

int32_t string_cmd_reverse_str(qvVmState* L) {
  rt_check_args(L, 1, 2);
  const int mode = strlib_arg_encoding(L, 2);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  std::string out(len, '\0');
  const char* end = s + len;
  // The output is filled from the back while the input is read from the front. Each character
  // moves as a block, so its bytes keep their order; the lengths add up to len and w ends at 0.
  size_t w = len;
  for (const char* p = s; p < end;) {
    const char* next = mode == RT_MODE_UTF8 ? rt_utf8_next_char(p, end) : p + 1;
    const size_t n = static_cast<size_t>(next - p);
    w -= n;
    std::memcpy(&out[w], p, n);
    p = next;
  }
  vm_push_bytes(L, out.data(), out.size());
  return 1;
}

int32_t string_cmd_lower_str(qvVmState* L) { return map_case(L, rt_uni_tolower, rt_latin1_tolower); }

int32_t string_cmd_upper_str(qvVmState* L) { return map_case(L, rt_uni_toupper, rt_latin1_toupper); }

int32_t string_cmd_trim_str(qvVmState* L) {
  rt_check_args(L, 3, 4);
  const int mode = strlib_arg_encoding(L, 4);
  const qvTextArg a = rt_arg_text(L, 1, mode);
  const qvTextArg c = rt_arg_text(L, 2, mode);
  const int right = rt_opt_flag(L, 3, 0);
  // Exactly one character to trim is allowed, though in UTF-8 it may be several bytes long.
  if (c.len != 1) return ERR_WRONGUSAGE;
  const char* from = a.s;
  const char* to = a.s + a.bytes;
  // Both loops compare the whole character and first check that enough bytes remain, so a text
  // made only of that character ends up empty.
  if (right == 0) {
    while (static_cast<size_t>(to - from) >= c.bytes && std::memcmp(from, c.s, c.bytes) == 0) from += c.bytes;
  } else {
    while (static_cast<size_t>(to - from) >= c.bytes && std::memcmp(to - c.bytes, c.s, c.bytes) == 0) to -= c.bytes;
  }
  vm_push_bytes(L, from, static_cast<size_t>(to - from));
  return 1;
}

int32_t string_cmd_strip_str(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  // No text mode is needed: the blanks are ASCII, and no byte of a multi-byte UTF-8 character
  // equals one. The second loop stops at from, so an all-white text gives an empty string.
  const char* from = s;
  const char* to = s + len;
  while (from < to && is_white(static_cast<unsigned char>(*from))) from++;
  while (to > from && is_white(static_cast<unsigned char>(to[-1]))) to--;
  vm_push_bytes(L, from, static_cast<size_t>(to - from));
  return 1;
}

int32_t string_cmd_empty_str(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  // Starts at 1, so a string of no bytes counts as empty; the first other character ends the scan
  // with 0.
  int empty = 1;
  for (size_t i = 0; i < len && empty; i++) empty = is_white(static_cast<unsigned char>(s[i]));
  vm_push_number(L, empty);
  return 1;
}
