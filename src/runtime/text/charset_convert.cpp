// Conversion between ISO-8859-1 and UTF-8.
#include <cstring>

#include "platform/os/os_thread.h"
#include "runtime/registry/tag_item.h"
#include "runtime/text/charset.h"
#include "runtime/text/utf8_internal.h"

namespace {

// Because 0 means "measure it", an explicitly empty range cannot be passed: with length 0 the text
// must be terminated, and it is read up to its terminator.
size_t length_or_strlen(const char *text, size_t length) { return length != 0 ? length : std::strlen(text); }

// Decodes the sequence at p as rt_utf8_read_char does (lead byte and the
// continuation bytes after it, within end) and returns its length; the
// ISO-8859-1 byte goes to *out ("?" when the value does not fit one byte or
// the sequence is longer than six bytes).
size_t next_latin1(const uint8_t *p, const uint8_t *end, uint8_t *out) {
  // Entry n - 1 is what the marker bits of an n-byte sequence add up to once shifted, so one
  // subtraction removes them all. For C3 A9: (0xC3 << 6) + 0xA9 = 0x3169, less 0x3080 gives 0xE9.
  static const uint32_t offsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};
  size_t n = 1;
  while (p + n < end && rt_utf8_is_cont(p[n])) n++;
  // Must come before the table lookup, which has entries for one to six bytes only.
  if (n > 6) {
    *out = '?';
    return n;
  }
  uint32_t value = 0;
  // A six-byte lead overflows 32 bits here; unsigned wrap-around makes the subtraction below still
  // come out right.
  for (size_t i = 0; i < n; i++) value = (value << 6) + p[i];
  value -= offsets[n - 1];
  *out = value < 256 ? static_cast<uint8_t>(value) : '?';
  // At least 1, so the caller's loop always advances. A lone byte has offset 0 and passes through
  // as its own value.
  return n;
}

}  // namespace

size_t rt_latin1_to_utf8(const char *text, char *out, size_t length) {
  length = length_or_strlen(text, length);
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  auto *o = reinterpret_cast<uint8_t *>(out);
  for (size_t i = 0; i < length; i++) {
    uint8_t b = p[i];
    // U+0080..U+00BF keep their byte after C2; from U+00C0 on the lead is C3 and the second byte
    // drops by 0x40, so E9 becomes C3 A9.
    if (b < 0x80) {
      *o++ = b;
    } else if (b < 0xC0) {
      *o++ = 0xC2;
      *o++ = b;
    } else {
      *o++ = 0xC3;
      *o++ = static_cast<uint8_t>(b - 0x40);
    }
  }
  *o = 0;
  return static_cast<size_t>(o - reinterpret_cast<uint8_t *>(out));
}

char *rt_latin1_to_utf8_dup(const char *text, size_t length) {
  length = length_or_strlen(text, length);
  size_t needed = length + 1;
  // Each byte from 0x80 up takes two bytes in UTF-8, hence one extra.
  for (size_t i = 0; i < length; i++) needed += static_cast<uint8_t>(text[i]) >= 0x80 ? 1 : 0;
  auto *out = static_cast<char *>(os_alloc(needed, 0));
  if (out) rt_latin1_to_utf8(text, out, length);
  return out;
}

// Each step consumes one or more bytes and writes exactly one, so the output never outgrows the
// input.
size_t rt_utf8_to_latin1(const char *text, char *out, size_t length) {
  length = length_or_strlen(text, length);
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *end = p + length;
  auto *o = reinterpret_cast<uint8_t *>(out);
  while (p < end) p += next_latin1(p, end, o++);
  *o = 0;
  return static_cast<size_t>(o - reinterpret_cast<uint8_t *>(out));
}

char *rt_utf8_to_latin1_dup(const char *text, size_t length) {
  length = length_or_strlen(text, length);
  auto *out = static_cast<char *>(os_alloc(length + 1, 0));
  if (out) rt_utf8_to_latin1(text, out, length);
  return out;
}

char *rt_convert_encoding(const char *text, int from, int to, const qvTagItem *tags) {
  auto length = static_cast<size_t>(rt_get_tag_value(tags, 1, 0));
  if (from == RT_ENCODING_LATIN1 && to == RT_ENCODING_UTF8) return rt_latin1_to_utf8_dup(text, length);
  if (from == RT_ENCODING_UTF8 && to == RT_ENCODING_LATIN1) return rt_utf8_to_latin1_dup(text, length);
  return nullptr;
}

// Matches the os_alloc in both _dup functions.
void rt_free_text(char *text) { os_free(text); }
