/*
 * Builds and cuts text in buffers that the caller supplies, and formats numbers and dates. Sizes
 * count the whole buffer, terminator included. Appending and path joining first find the end of
 * the present text, then pass the remaining room to one copy routine, which does the cutting and
 * terminating. The path cutters share a single scan that yields an offset.
 */
#include "runtime/text/text_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"

bool rt_copy_string_fit(char *buffer, size_t size, const char *text) {
  if (size == 0) return false;  // not even the terminator fits
  size_t len = std::strlen(text);
  bool fits = len < size;
  // One byte is kept for the terminator: "hello" into 4 bytes becomes "hel" and the answer is
  // false.
  if (!fits) len = size - 1;
  std::memcpy(buffer, text, len);
  buffer[len] = '\0';
  return fits;
}

void rt_copy_string(char *buffer, size_t size, const char *text) {
  if (size == 0) return;
  rt_copy_string_fit(buffer, size, text);
}

bool rt_append_string_fit(char *buffer, size_t size, const char *text) {
  if (size == 0) return false;
  size_t used = strnlen(buffer, size);
  if (used == size) {  // no terminator inside the buffer: nothing more fits
    buffer[size - 1] = '\0';
    return text[0] == '\0';
  }
  return rt_copy_string_fit(buffer + used, size - used, text);
}

void rt_append_string(char *buffer, size_t size, const char *text) {
  if (size == 0) return;
  rt_append_string_fit(buffer, size, text);
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The offset where rt_path_part_end points, and whether a "/" or "\" sits
// there (then the file part begins one byte later).
size_t path_part_end_offset(const char *path, bool *at_separator) {
  size_t start = 0;
  while (is_separator(path[start])) start++;
  // Searching behind the leading separators keeps the root: "/name" gives offset 1, so cutting
  // there leaves "/".
  const char *rest = path + start;
  const char *slash = nullptr;
  const char *colon = nullptr;
  for (const char *p = rest; *p; p++) {
    if (is_separator(*p))
      slash = p;
    else if (*p == ':')
      colon = p;
  }
  *at_separator = slash != nullptr;
  // A separator outranks a colon even when the colon comes later: "a/b:c" ends at 1, while
  // "vol:name" ends at 4 and keeps its colon.
  if (slash) return static_cast<size_t>(slash - path);
  if (colon) return static_cast<size_t>(colon + 1 - path);
  return start;
}

}  // namespace

bool rt_add_path_part(char *path, const char *part, size_t size) {
  if (size == 0) return false;
  size_t len = strnlen(path, size);
  if (len == size) {  // unterminated: treat the buffer as full
    path[size - 1] = '\0';
    len = size - 1;
  }
  if (len > 0 && !is_separator(path[len - 1])) {
    // The separator and a terminator must both fit. With size 4, "ab" becomes "ab/" and the part
    // is cut to nothing, still true; "abc" is refused.
    if (len >= size - 1) return false;
    path[len++] = '/';
    path[len] = '\0';
  }
  rt_copy_string_fit(path + len, size - len, part);
  return true;
}

char *rt_path_part_end(char *path) {
  bool sep;
  return path + path_part_end_offset(path, &sep);
}

const char *rt_path_part_end(const char *path) {
  bool sep;
  return path + path_part_end_offset(path, &sep);
}

char *rt_file_part(char *path) {
  bool sep;
  size_t at = path_part_end_offset(path, &sep);
  return path + at + (sep ? 1 : 0);
}

// The cast selects the other overload, which only computes a pointer; without it this function
// would call itself.
const char *rt_file_part(const char *path) { return rt_file_part(const_cast<char *>(path)); }

int rt_hex_digits(int64_t value, char *buffer) {
  static const char digits[] = "0123456789abcdef";
  // Unsigned, so that the shift brings in zeros and the loop ends for negative values too.
  uint64_t v = static_cast<uint64_t>(value);
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  // Digits were collected lowest first: 26 gives "a", then "1", and is written as "1a".
  for (int i = 0; i < n; i++) buffer[i] = tmp[n - 1 - i];
  return n;
}

void rt_format_hex(char *buffer, double number) {
  int64_t v;
  // NaN and out-of-range values are sorted out first because casting them is undefined. The upper
  // constant rounds to 2^63 as a double, hence ">=".
  if (std::isnan(number))
    v = 0;
  else if (number >= 9223372036854775807.0)
    v = INT64_MAX;
  else if (number <= -9223372036854775808.0)
    v = INT64_MIN;
  else
    v = static_cast<int64_t>(number);
  int n = rt_hex_digits(v, buffer);
  buffer[n] = '\0';
}

int rt_bit_index(uint32_t mask) {
  // The builtin's result is undefined for 0. A mask of 12 (binary 1100) gives 2.
  if (mask == 0) return -1;
  return __builtin_ctz(mask);
}

uint8_t *rt_copy_applet_slot(const uint8_t *slot) {
  if (slot == nullptr) return nullptr;
  auto *copy = static_cast<uint8_t *>(os_alloc(RT_APPLET_SLOT_SIZE, 0));
  if (copy) std::memcpy(copy, slot, RT_APPLET_SLOT_SIZE);
  return copy;
}

void rt_now_broken_down(struct tm *out) {
  time_t now = time(nullptr);
  std::memset(out, 0, sizeof *out);
  localtime_r(&now, out);
}

const char *const rt_month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void rt_format_date_text(char *buffer, size_t size, int day, int month, int year, int hour, int minute, int second) {
  const char *name = (month >= 1 && month <= 12) ? rt_month_abbreviations[month - 1] : "???";
  std::snprintf(buffer, size, "%.2d-%s-%d %.2d:%.2d:%.2d", day, name, year, hour, minute, second);
}

void rt_format_time_stamp(char *buffer, size_t size, int64_t seconds) {
  qvOsDateTime t{};
  os_local_time(&seconds, &t, 0);
  // The month in the record counts from 0, the formatter's from 1.
  rt_format_date_text(buffer, size, t.day, t.month + 1, t.year, t.hour, t.minute, t.second);
}
