// UTF-8 decoding, validation, encoding, counting and stepping.
//
// Two readings of the same bytes live side by side on purpose: the strict
// validator (RFC 3629) for callers that must reject bad input, and the
// lenient decoder for comparisons, counting and stepping, which must get
// through any bytes without stopping.
#include <cstring>

#include "runtime/text/charset.h"
#include "runtime/text/utf8_internal.h"

namespace {

// Length of the strictly well-formed sequence at p (p < end), or 0.
int strict_sequence_length(const uint8_t *p, const uint8_t *end) {
  uint8_t b = p[0];
  if (b < 0x80) return 1;
  int n;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b < 0xC2) return 0;        // continuation byte or overlong lead
  if (b < 0xE0) {
    n = 2;
  } else if (b < 0xF0) {
    n = 3;
    if (b == 0xE0)
      lo = 0xA0;  // overlong
    else if (b == 0xED)
      hi = 0x9F;  // surrogates
  } else if (b < 0xF5) {
    n = 4;
    if (b == 0xF0)
      lo = 0x90;  // overlong
    else if (b == 0xF4)
      hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (end - p < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < n; i++) {
    if (!rt_utf8_is_cont(p[i])) return 0;
  }
  return n;
}

}  // namespace

int rt_utf8_decode_bounded(const uint8_t *p, const uint8_t *end, uint32_t *out) {
  uint8_t b = p[0];
  int need;
  uint32_t value;
  if (b < 0xC0) {
    *out = b;
    return 1;
  }
  if (b < 0xE0) {
    need = 1;
    value = b & 0x1F;
  } else if (b < 0xF0) {
    need = 2;
    value = b & 0x0F;
  } else {
    // The lead's high bits ask for 3 (0xF0), 4 (0xF8) or 5 (0xFC) more
    // bytes; 0xFE and 0xFF would ask for more than five.
    if (b >= 0xFE) {
      *out = b;
      return 1;
    }
    need = b < 0xF8 ? 3 : (b < 0xFC ? 4 : 5);
    value = b & (0x7Fu >> (need + 1));
  }
  // Each byte is looked at only after the one before it was a continuation
  // byte, so a terminated text is never read past its terminator.
  for (int i = 1; i <= need; i++) {
    if ((end != nullptr && end - p <= i) || !rt_utf8_is_cont(p[i])) {
      *out = b;
      return 1;
    }
    value = (value << 6) | (p[i] & 0x3F);
  }
  *out = value;
  return need + 1;
}

int rt_utf8_decode(const char *pos, const char *end, uint32_t *out) {
  return rt_utf8_decode_bounded(reinterpret_cast<const uint8_t *>(pos), reinterpret_cast<const uint8_t *>(end), out);
}

int rt_utf8_get_char(const char *pos, const char *end, uint32_t *out) {
  if (pos >= end) {
    *out = 0;
    return 0;
  }
  return rt_utf8_decode(pos, end, out);
}

int rt_utf8_validate(const char *text, size_t length, size_t *out_count) {
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *end = p + length;
  size_t count = 0;
  int ok = 1;
  while (p < end) {
    if (*p < 0x80) {  // runs of ASCII are the common case
      p++;
      count++;
      continue;
    }
    int n = strict_sequence_length(p, end);
    if (n == 0) {
      ok = 0;
      break;
    }
    p += n;
    count++;
  }
  if (out_count) *out_count = count;
  return ok;
}

size_t rt_utf8_count_valid(const char *text, size_t length, int *out_invalid) {
  size_t count = 0;
  if (!rt_utf8_validate(text, length, &count)) {
    if (out_invalid) *out_invalid = 1;
    return 0;
  }
  if (out_invalid) *out_invalid = 0;
  return count;
}

size_t rt_utf8_strlen(const char *text, int *out_invalid) {
  return rt_utf8_count_valid(text, std::strlen(text), out_invalid);
}

uint32_t rt_utf8_read_char(const char *text, size_t *index) {
  // What the value of an n-byte sequence collects from its marker bits.
  static const uint32_t offsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};
  const auto *p = reinterpret_cast<const uint8_t *>(text) + *index;
  if (p[0] == 0) return 0;
  size_t n = 1;
  while (p[n] != 0 && rt_utf8_is_cont(p[n])) n++;
  *index += n;
  if (n > 6) return '?';
  uint32_t value = 0;
  for (size_t i = 0; i < n; i++) value = (value << 6) + p[i];
  return value - offsets[n - 1];
}

int rt_utf8_encode(char *buffer, uint32_t c) {
  auto *out = reinterpret_cast<uint8_t *>(buffer);
  int n;
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    n = 1;
  } else if (c < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 3;
  } else if (c <= 0x10FFFF) {
    out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 4;
  } else {
    n = 0;
  }
  out[n] = 0;
  return c == 0 ? 0 : n;
}

namespace {

// The counting rule of offsets and character counts: a character is its
// lead byte and up to three continuation bytes after it; the lead itself is
// not examined.
size_t counted_length(const uint8_t *p, const uint8_t *end) {
  size_t n = 1;
  while (n < 4 && (end == nullptr || p + n < end) && p[n] != 0 && rt_utf8_is_cont(p[n])) n++;
  return n;
}

}  // namespace

size_t rt_utf8_offset_of(const char *text, size_t n) {
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  size_t offset = 0;
  for (size_t i = 0; i < n && p[offset] != 0; i++) offset += counted_length(p + offset, nullptr);
  return offset;
}

size_t rt_utf8_char_count(const char *text, size_t length) {
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *end = p + length;
  size_t count = 0;
  while (p < end) {
    p += counted_length(p, end);
    count++;
  }
  return count;
}

size_t rt_utf8_count_chars(const char *pos, const char *end) {
  size_t count = 0;
  uint32_t c;
  while (pos < end) {
    pos += rt_utf8_decode(pos, end, &c);
    count++;
  }
  return count;
}

const char *rt_utf8_next_char(const char *pos, const char *end) {
  if (pos >= end) return end;
  uint32_t c;
  return pos + rt_utf8_decode(pos, end, &c);
}

const char *rt_utf8_prev_char(const char *start, const char *pos) {
  if (pos <= start) return start;
  // Back over continuation bytes to a possible lead (a sequence is at most
  // six bytes), then decode forward to the last character that ends at pos.
  const char *p = pos - 1;
  for (int back = 0; p > start && back < 5 && rt_utf8_is_cont(static_cast<uint8_t>(*p)); back++) p--;
  const char *last = p;
  uint32_t c;
  while (p < pos) {
    last = p;
    p += rt_utf8_decode(p, pos, &c);
  }
  return last;
}

void rt_utf8_sanitize(const char *text, char *out) {
  const auto *p = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *end = p + std::strlen(text);
  // Every byte that does not begin a well-formed sequence becomes "?": lone
  // continuation bytes, truncated sequences, overlong forms, surrogates and
  // values above U+10FFFF (each of their bytes), so the copy is always valid
  // UTF-8 of the same length.
  while (p < end) {
    int n = strict_sequence_length(p, end);
    if (n == 0) {
      *out++ = '?';
      p++;
      continue;
    }
    std::memcpy(out, p, static_cast<size_t>(n));
    out += n;
    p += n;
  }
  *out = '\0';
}
