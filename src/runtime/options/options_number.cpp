// Number literals as options, applet constants and the string library
// write them, and "|"-separated lists.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_chars.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/options/options_read.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits of a base from `p`; the value accumulates in a double, so long
// runs lose precision instead of overflowing.
double read_digits(const char *&p, int base, bool *any) {
  double value = 0;
  *any = false;
  for (int d; (d = os_hex_digit(*p)) >= 0 && d < base; p++) {
    value = value * base + d;
    *any = true;
  }
  return value;
}

}  // namespace

double rt_parse_number_literal(const char *text, size_t *consumed, int32_t *error) {
  const char *p = text;
  bool negative = false;
  *error = 0;
  *consumed = 0;
  if (*p == '-') {
    negative = true;
    p++;
  }
  double value = 0;
  bool any = false;
  if (*p == '$') {
    p++;
    if (*p == '-') {
      negative = !negative;
      p++;
    }
    value = read_digits(p, 16, &any);
    if (!any) {
      *error = ERR_SYNTAXERROR;
      return 0;
    }
  } else if (*p == '%') {
    p++;
    value = read_digits(p, 2, &any);
  } else if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    value = read_digits(p, 16, &any);
    if (!any) {
      *error = ERR_SYNTAXERROR;
      return 0;
    }
  } else if (is_digit(*p) || (*p == '.' && is_digit(p[1]))) {
    char *end = nullptr;
    value = std::strtod(p, &end);
    p = end;
  } else {
    *error = ERR_VALUEEXPECTED;
    return 0;
  }
  *consumed = static_cast<size_t>(p - text);
  return negative ? -value : value;
}

char *rt_split_bar_list(const char *text) {
  size_t n = std::strlen(text);
  // Every item ends with a terminator, and one more ends the list.
  char *block = static_cast<char *>(os_alloc(n + 2, 0));
  if (block == nullptr) return nullptr;
  for (size_t i = 0; i < n; i++) block[i] = text[i] == '|' ? '\0' : text[i];
  block[n] = '\0';
  block[n + 1] = '\0';
  return block;
}
