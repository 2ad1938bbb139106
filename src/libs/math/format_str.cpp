// Directive parsing and per-argument formatting for FormatStr. Widths and
// precisions have at most two digits, so one directive's output always fits
// the 512-byte area (the widest case, "%99.99f" of the largest double, is
// about 410 bytes); the area is still bounded by snprintf.
#include <cstdio>
#include <cstring>

#include "libs/math/format_str.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr size_t k_area_size = 512;

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Up to two digits; a third fails.
bool skip_digits(const char** p, const char* end) {
  for (int n = 0; *p < end && is_digit(**p); n++, (*p)++) {
    if (n == 2) return false;
  }
  return true;
}

bool kind_of(char c, qvFormatKind* kind) {
  switch (c) {
    case 'd':
    case 'i':
    case 'c':
      *kind = STRLIB_FORMAT_INT;
      return true;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      *kind = STRLIB_FORMAT_UNSIGNED;
      return true;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      *kind = STRLIB_FORMAT_DOUBLE;
      return true;
    case 's':
      *kind = STRLIB_FORMAT_STRING;
      return true;
    case 'q':
      *kind = STRLIB_FORMAT_QUOTED;
      return true;
    default:
      return false;
  }
}

void append_area(const char* area, int n, std::string* out) {
  if (n <= 0) return;
  out->append(area, static_cast<size_t>(n) < k_area_size ? static_cast<size_t>(n) : k_area_size - 1);
}

}  // namespace

int32_t math_format_parse(const char* p, const char* end, qvFormatDirective* out) {
  const char* start = p++;  // the "%"
  const char* spec = p;
  while (p < end && is_flag(*p)) p++;
  if (!skip_digits(&p, end)) return ERR_WRONGUSAGE;
  out->has_precision = false;
  if (p < end && *p == '.') {
    out->has_precision = true;
    p++;
    if (!skip_digits(&p, end)) return ERR_WRONGUSAGE;
  }
  size_t spec_len = static_cast<size_t>(p - spec);
  if (spec_len > STRLIB_FORMAT_SPEC_MAX || p >= end || !kind_of(*p, &out->kind)) return ERR_WRONGUSAGE;
  out->conversion = *p;
  out->length = static_cast<size_t>(p - start) + 1;
  std::memcpy(out->text, start, out->length);
  out->text[out->length] = '\0';
  return 0;
}

void math_format_int(const qvFormatDirective* d, int32_t value, std::string* out) {
  char area[k_area_size];
  // %c writes one byte, a zero byte too: the length comes from snprintf,
  // not from the terminator.
  append_area(area, std::snprintf(area, sizeof area, d->text, static_cast<int>(value)), out);
}

void math_format_unsigned(const qvFormatDirective* d, uint32_t value, std::string* out) {
  char area[k_area_size];
  append_area(area, std::snprintf(area, sizeof area, d->text, static_cast<unsigned>(value)), out);
}

void math_format_double(const qvFormatDirective* d, double value, std::string* out) {
  char area[k_area_size];
  append_area(area, std::snprintf(area, sizeof area, d->text, value), out);
}

void math_format_string(const qvFormatDirective* d, const char* text, size_t len, std::string* out) {
  if (!d->has_precision && len >= STRLIB_FORMAT_LONG_STRING) {
    out->append(text, len);
    return;
  }
  char area[k_area_size];
  append_area(area, std::snprintf(area, sizeof area, d->text, text), out);
}

void math_format_quoted(const char* text, size_t len, std::string* out) {
  out->push_back('"');
  for (size_t i = 0; i < len; i++) {
    char c = text[i];
    if (c == '\0') {
      out->append("\\000");
      continue;
    }
    if (c == '"' || c == '\\' || c == '\n') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}
