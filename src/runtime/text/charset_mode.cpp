// The text mode and the operations that answer in it, with the UTF-8
// compares and case changes they dispatch to.
#include <atomic>
#include <cstring>

#include "runtime/text/charset.h"
#include "runtime/text/utf8_internal.h"

namespace {

// Set before worker threads exist, but read from them too (console output
// converts by it), hence atomic.
std::atomic<int> text_mode{RT_ENCODING_UTF8};
// -1: follow the text mode.
std::atomic<int> text_encoding{-1};
std::atomic<int> string_encoding{-1};

int encoding_or_mode(const std::atomic<int> &encoding) {
  int e = encoding.load(std::memory_order_relaxed);
  return e < 0 ? text_mode.load(std::memory_order_relaxed) : e;
}

void store_encoding(std::atomic<int> &encoding, int value) {
  encoding.store(value < 0 ? -1 : (value == RT_ENCODING_LATIN1 ? RT_ENCODING_LATIN1 : RT_ENCODING_UTF8),
                 std::memory_order_relaxed);
}

bool utf8_mode() { return text_mode.load(std::memory_order_relaxed) == RT_ENCODING_UTF8; }

// ASCII folds by itself: only A-Z change (to a-z). Texts that are mostly
// ASCII skip the table search this way; a test holds this path against the
// table for every pair of ASCII characters.
inline uint32_t fold_ascii(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32u : c; }

int compare_folded(const uint8_t *a, const uint8_t *ea, const uint8_t *b, const uint8_t *eb) {
  while (a < ea && b < eb) {
    if (*a < 0x80 && *b < 0x80) {
      uint32_t fa = fold_ascii(*a++), fb = fold_ascii(*b++);
      if (fa != fb) return fa < fb ? -1 : 1;
      continue;
    }
    uint32_t ca, cb;
    a += rt_utf8_decode_bounded(a, ea, &ca);
    b += rt_utf8_decode_bounded(b, eb, &cb);
    ca = rt_uni_fold(ca);
    cb = rt_uni_fold(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a < ea) return 1;
  if (b < eb) return -1;
  return 0;
}

const uint8_t *bytes(const void *p) { return static_cast<const uint8_t *>(p); }

// Maps every character of a terminated text in place; a character whose
// mapped form has another length stays as it is.
// ASCII letters change case alike in every encoding: done here, without
// the map's call, since nearly all text (command and constant names among
// it) is ASCII.
uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c; }
uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - ('a' - 'A')) : c; }

void map_in_place(char *text, uint32_t (*map)(uint32_t), uint8_t (*ascii)(uint8_t)) {
  auto *p = reinterpret_cast<uint8_t *>(text);
  while (*p) {
    if (*p < 0x80) {  // no decoding for ASCII, by far the most common
      *p = ascii(*p);
      ++p;
      continue;
    }
    uint32_t c;
    int n = rt_utf8_decode_bounded(p, nullptr, &c);
    char buf[5];
    if (rt_utf8_encode(buf, map(c)) == n) std::memcpy(p, buf, static_cast<size_t>(n));
    p += n;
  }
}

void map_bytes_in_place(char *text, int (*map)(int), uint8_t (*ascii)(uint8_t)) {
  for (auto *p = reinterpret_cast<uint8_t *>(text); *p; p++) *p = *p < 0x80 ? ascii(*p) : static_cast<uint8_t>(map(*p));
}

}  // namespace

int rt_text_mode(void) { return text_mode.load(std::memory_order_relaxed); }

void rt_set_text_mode(int mode) {
  text_mode.store(mode == RT_ENCODING_LATIN1 ? RT_ENCODING_LATIN1 : RT_ENCODING_UTF8, std::memory_order_relaxed);
}

int rt_text_encoding(void) { return encoding_or_mode(text_encoding); }
void rt_set_text_encoding(int encoding) { store_encoding(text_encoding, encoding); }
int rt_string_encoding(void) { return encoding_or_mode(string_encoding); }
void rt_set_string_encoding(int encoding) { store_encoding(string_encoding, encoding); }

int rt_utf8_stricmp(const char *a, const char *b) {
  return compare_folded(bytes(a), bytes(a) + std::strlen(a), bytes(b), bytes(b) + std::strlen(b));
}

int rt_utf8_strnicmp(const char *a, const char *b, size_t n) {
  return compare_folded(bytes(a), bytes(a) + strnlen(a, n), bytes(b), bytes(b) + strnlen(b, n));
}

int rt_utf8_memicmp(const void *a, const void *b, size_t n) {
  return compare_folded(bytes(a), bytes(a) + n, bytes(b), bytes(b) + n);
}

int rt_stricmp(const char *a, const char *b) { return utf8_mode() ? rt_utf8_stricmp(a, b) : rt_latin1_stricmp(a, b); }

int rt_strnicmp(const char *a, const char *b, size_t n) {
  return utf8_mode() ? rt_utf8_strnicmp(a, b, n) : rt_latin1_strnicmp(a, b, n);
}

uint32_t rt_tolower(uint32_t c) {
  if (utf8_mode()) return rt_uni_tolower(c);
  return c > 255 ? c : static_cast<uint32_t>(rt_latin1_tolower(static_cast<int>(c)));
}

uint32_t rt_toupper(uint32_t c) {
  if (utf8_mode()) return rt_uni_toupper(c);
  return c > 255 ? c : static_cast<uint32_t>(rt_latin1_toupper(static_cast<int>(c)));
}

int rt_isgraph(uint32_t c) {
  return utf8_mode() ? rt_uni_isgraph(c) : rt_latin1_isgraph(c > 255 ? -1 : static_cast<int>(c));
}

int rt_isalpha(uint32_t c) {
  return utf8_mode() ? rt_uni_isalpha(c) : rt_latin1_isalpha(c > 255 ? -1 : static_cast<int>(c));
}

int rt_isalnum(uint32_t c) {
  return utf8_mode() ? rt_uni_isalnum(c) : rt_latin1_isalnum(c > 255 ? -1 : static_cast<int>(c));
}

void rt_strlower(char *text) {
  if (utf8_mode())
    map_in_place(text, rt_uni_tolower, ascii_lower);
  else
    map_bytes_in_place(text, rt_latin1_tolower, ascii_lower);
}

void rt_strupper(char *text) {
  if (utf8_mode())
    map_in_place(text, rt_uni_toupper, ascii_upper);
  else
    map_bytes_in_place(text, rt_latin1_toupper, ascii_upper);
}

int rt_char_to_str(char *buffer, uint32_t c) {
  if (utf8_mode()) return rt_utf8_encode(buffer, c);
  buffer[0] = c > 255 ? '?' : static_cast<char>(c);
  buffer[1] = '\0';
  return c == 0 ? 0 : 1;
}

int rt_strcoll(const char *a, const char *b, int case_sensitive) {
  if (utf8_mode()) return rt_utf8_collate(a, b, case_sensitive);
  if (case_sensitive) {
    int r = std::strcmp(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return rt_stricmp(a, b);
}
