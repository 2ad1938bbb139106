#include "vm/vm_convert.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vm/vm_string.h"

namespace {

// One "C" locale object for the whole program, made on first use.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Only white space may follow a number.
bool only_space(const char* p) {
  while (is_space(*p)) p++;
  return *p == '\0';
}

bool read_hex_integer(const char* digits, double* out) {
  char* end;
  long long v = strtoll_l(digits, &end, 16, c_locale());
  if (end == digits || !only_space(end)) return false;
  *out = static_cast<double>(v);
  return true;
}

bool read_decimal(const char* text, double* out) {
  char* end;
  double v = strtod_l(text, &end, c_locale());
  if (end == text || !only_space(end)) return false;
  *out = v;
  return true;
}

}  // namespace

int vm_string_to_number(const char* text, double* out) {
  if (text[0] == '0' && text[1] == 'x' && text[2] != '\0') {
    // strtoll stops at a '.' or 'p', so a hexadecimal floating-point
    // form is left to strtod, which reads every form the C library knows.
    return read_hex_integer(text + 2, out) || read_decimal(text, out);
  }
  if (text[0] == '$') return read_hex_integer(text + 1, out);
  return read_decimal(text, out);
}

size_t vm_number_to_text(double n, char* buf) {
  // Whole numbers below 10^14 print as their plain digits under "%.14g"
  // (from 10^14 on it switches to the exponent form); they are the common
  // case, and writing the digits directly avoids snprintf and the locale
  // switch. -0 keeps its sign under "%.14g", so it takes the slow path.
  if (n > -1e14 && n < 1e14) {
    const int64_t whole = static_cast<int64_t>(n);
    if (static_cast<double>(whole) == n && (whole != 0 || !std::signbit(n))) {
      char digits[VM_NUMBER_TEXT_SIZE];
      uint64_t u = whole < 0 ? static_cast<uint64_t>(-whole) : static_cast<uint64_t>(whole);
      size_t count = 0;
      do {
        digits[count++] = static_cast<char>('0' + u % 10);
        u /= 10;
      } while (u != 0);
      size_t len = 0;
      if (whole < 0) buf[len++] = '-';
      while (count > 0) buf[len++] = digits[--count];
      buf[len] = '\0';
      return len;
    }
  }
  locale_t old = uselocale(c_locale());
  int len = std::snprintf(buf, VM_NUMBER_TEXT_SIZE, "%.14g", n);
  uselocale(old);
  return len < 0 ? 0 : static_cast<size_t>(len);
}

const qvValue* vm_value_to_number(const qvValue* obj, qvValue* n) {
  double num;
  switch (obj->tag) {
    case VM_TNUMBER:
      return obj;
    case VM_TNIL:
      vm_val_set_number(n, 0);
      return n;
    case VM_TSTRING:
      if (vm_string_to_number(vm_string_bytes(vm_val_string(obj)), &num)) {
        vm_val_set_number(n, num);
        return n;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

int vm_value_to_string(qvVmState* L, qvValue* slot) {
  qvVmString* s;
  switch (slot->tag) {
    case VM_TSTRING:
      return 1;
    case VM_TNUMBER: {
      char buf[VM_NUMBER_TEXT_SIZE];
      size_t len = vm_number_to_text(vm_val_number(slot), buf);
      s = vm_new_string(L, buf, len);
      break;
    }
    case VM_TNIL:
      s = vm_new_string(L, "", 0);
      break;
    default:
      return 0;
  }
  if (s == nullptr) return 0;
  vm_val_set_object(slot, s);
  return 1;
}
