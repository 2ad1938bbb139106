#include "vm/vm_convert.h"

#include <locale.h>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

// "00" to "99", for writing two digits at once.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of u (below 10^15): from its bit width, which gives
// the count or one less (1233 / 4096 is just under log10(2)), and one
// compare with the power of ten where the next count starts.
size_t digit_count(uint64_t u) {
  // 0 first, so that 0 counts one digit as 1 does.
  static constexpr uint64_t powers[] = {0,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000,
                                        100000000000,
                                        1000000000000,
                                        10000000000000,
                                        100000000000000,
                                        1000000000000000};
  const size_t guess = (static_cast<size_t>(std::bit_width(u | 1)) * 1233) >> 12;
  return guess + (u >= powers[guess] ? 1 : 0);
}

}  // namespace

size_t vm_number_to_text(double n, char* buf) {
  // Whole numbers below 10^14 print as their plain digits under "%.14g"
  // (from 10^14 on it switches to the exponent form); they are the common
  // case, and writing the digits directly avoids snprintf and the locale
  // switch. -0 keeps its sign under "%.14g", so it takes the slow path.
  if (n > -1e14 && n < 1e14) {
    const int64_t whole = static_cast<int64_t>(n);
    if (static_cast<double>(whole) == n && (whole != 0 || !std::signbit(n))) {
      uint64_t u = whole < 0 ? static_cast<uint64_t>(-whole) : static_cast<uint64_t>(whole);
      // The length first, then the digits from the right, two at a time.
      size_t count = digit_count(u);
      const size_t len = count + (whole < 0 ? 1 : 0);
      buf[0] = '-';
      buf[len] = '\0';
      char* p = buf + len;
      for (; u >= 100; u /= 100) {
        p -= 2;
        std::memcpy(p, &digit_pairs[2 * (u % 100)], 2);
      }
      if (u >= 10)
        std::memcpy(p - 2, &digit_pairs[2 * u], 2);
      else
        p[-1] = static_cast<char>('0' + u);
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
    case VM_TINT:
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
    case VM_TNUMBER:
    case VM_TINT: {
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
