// Numbers to text and back (Val, ToNumber, StrStr, HexStr, BinStr, PadNum),
// the text of any value (ToString), addresses as light pointers and the
// CRC-32 of a string.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "libs/math/math_api.h"
#include "libs/string/str_args.h"
#include "libs/string/string_commands.h"
#include "runtime/commands.h"
#include "runtime/crc32.h"
#include "runtime/options/options_read.h"
#include "runtime/text/text_util.h"
#include "runtime/value_types.h"

namespace {

// Converts between numbers, text and addresses for scripts, and also gives the text form of other
// values and a CRC-32. The commands are independent: each checks its arguments, works in a small
// local buffer or string, and pushes its result. Text that cannot be read as a number yields 0
// rather than an error, while an unsuitable base, digit count or empty checksum input returns an
// ERR_ code.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t string_cmd_val(qvVmState* L) {
  rt_check_args(L, 1, 1);
  const char* s = vm_check_string(L, 1, nullptr);
  size_t used = 0;
  int32_t error = 0;
  double value = rt_parse_number_literal(s, &used, &error);
  // On a parse error both results are reset, so a script sees value 0 with 0 characters used and
  // never a partial number.
  if (error != 0) {
    value = 0;
    used = 0;
  }
  vm_push_number(L, value);
  vm_push_number(L, static_cast<double>(used));
  return 2;
}

int32_t string_cmd_to_number(qvVmState* L) {
  rt_check_args(L, 1, 2);
  if (vm_type_of(L, 1) == VM_TLIGHTUSERDATA) {
    // The address passes through a double, which holds integers exactly up to 2^53.
    vm_push_number(L, static_cast<double>(reinterpret_cast<uintptr_t>(vm_to_userdata(L, 1))));
    return 1;
  }
  const int64_t base = rt_opt_int64(L, 2, 10);
  // Base 10 takes the VM's own number conversion, which is not limited to integers; other bases go
  // through strtoll and need string input.
  if (base == 10) {
    vm_push_number(L, vm_is_number(L, 1) ? vm_to_number(L, 1) : 0);
    return 1;
  }
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  if (base < 2 || base > 36) return ERR_WRONGUSAGE;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, static_cast<int>(base));
  // No digit was consumed, so the text is not a number in this base.
  if (end == s) {
    vm_push_number(L, 0);
    return 1;
  }
  while (end < s + len && is_white(*end)) end++;
  // The whole string must be used up, apart from trailing white space: in base 16, "ff " gives 255
  // and "1g" gives 0. A zero byte inside the string also ends the number early and gives 0.
  vm_push_number(L, end == s + len ? static_cast<double>(v) : 0);
  return 1;
}

int32_t string_cmd_str_str(qvVmState* L) {
  rt_check_args(L, 1, 2);
  const double number = vm_check_number(L, 1);
  const int64_t decimals = rt_opt_int64(L, 2, 2);
  char text[64];
  // Formatting to 14 significant digits comes first and the cut works on that text: 3.999 with the
  // default 2 decimals becomes "3.99". Missing decimals are not padded, so 1.5 stays "1.5".
  std::snprintf(text, sizeof text, "%.14g", number);
  char* point = std::strchr(text, '.');
  if (point != nullptr) {
    // The digits are cut, not rounded.
    if (decimals == 0)
      *point = '\0';
    else if (decimals < 0)
      point[1] = '\0';
    else if (static_cast<uint64_t>(decimals) < std::strlen(point + 1))
      point[1 + decimals] = '\0';
  }
  vm_push_string(L, text);
  return 1;
}

int32_t string_cmd_hex_str(qvVmState* L) {
  rt_check_args(L, 1, 1);
  char text[20];
  text[0] = '$';
  // Negative numbers are written as their 64-bit two's complement.
  rt_format_hex(text + 1, vm_check_number(L, 1));
  vm_push_string(L, text);
  return 1;
}

int32_t string_cmd_bin_str(qvVmState* L) {
  rt_check_args(L, 1, 2);
  const int64_t type = rt_opt_int64(L, 2, RT_TYPE_LONG);
  uint32_t value;
  int digits;
  if (type == RT_TYPE_LONG) {
    value = vm_check_unsigned(L, 1);
    digits = 32;
  } else if (type == RT_TYPE_SHORT || type == RT_TYPE_BYTE) {
    value = vm_double_to_uint32(vm_check_number(L, 1));
    // Only this many low bits are written, so 261 as a byte shows as 00000101, the same as 5.
    digits = type == RT_TYPE_SHORT ? 16 : 8;
  } else {
    // A type other than long, short or byte gives an empty string instead of an error.
    vm_push_bytes(L, "", 0);
    return 1;
  }
  char text[33];
  // The highest bit is written first: for 8 digits, i = 0 tests bit 7 and i = 7 tests bit 0. No
  // terminator is set, so the push needs the explicit length.
  for (int i = 0; i < digits; i++) text[i] = (value >> (digits - 1 - i)) & 1 ? '1' : '0';
  vm_push_bytes(L, text, static_cast<size_t>(digits));
  return 1;
}

int32_t string_cmd_pad_num(qvVmState* L) {
  rt_check_args(L, 2, 2);
  const int64_t number = rt_arg_int64(L, 1);
  const int64_t digits = rt_arg_int64(L, 2);
  if (digits <= 0 || number < 0) return ERR_WRONGUSAGE;
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
  // The digit count is a minimum width: 1234 with 2 digits stays "1234", while 7 with 3 digits
  // becomes "007" below.
  if (static_cast<uint64_t>(digits) <= static_cast<uint64_t>(n)) {
    vm_push_bytes(L, text, static_cast<size_t>(n));
    return 1;
  }
  if (static_cast<uint64_t>(digits) >= VM_MAX_BYTES) return ERR_MEM;  // longer than any string the VM can hold
  std::string out;
  // The width comes from the script and can ask for a very large string, so a failed allocation is
  // turned into an error code here.
  try {
    out.assign(static_cast<size_t>(digits) - static_cast<size_t>(n), '0');
  } catch (const std::exception&) {
    return ERR_MEM;
  }
  out.append(text, static_cast<size_t>(n));
  vm_push_bytes(L, out.data(), out.size());
  return 1;
}

int32_t string_cmd_to_string(qvVmState* L) {
  rt_check_args(L, 1, 1);
  // A __tostring metamethod goes before the built-in forms; its result is already on the stack
  // when this returns nonzero.
  if (vm_call_meta(L, 1, "__tostring")) return 1;
  char text[64];
  const char* kind = nullptr;
  switch (vm_type_of(L, 1)) {
    case VM_TNIL:
      vm_push_string(L, "Nil");
      return 1;
    case VM_TBOOLEAN:
      vm_push_string(L, vm_to_boolean(L, 1) ? "true" : "false");
      return 1;
    case VM_TNUMBER:
    case VM_TSTRING:
      vm_to_string(L, 1);
      // Cutting the stack to one entry makes the argument slot itself the result, so no separate
      // push is needed.
      vm_set_top(L, 1);
      return 1;
    case VM_TTABLE:
      kind = "Table";
      break;
    case VM_TFUNCTION:
      kind = "Function";
      break;
    case VM_TTHREAD:
      kind = "Thread";
      break;
    default:
      kind = "UserData";
      break;
  }
  std::snprintf(text, sizeof text, "%s: %p", kind, vm_to_pointer(L, 1));
  vm_push_string(L, text);
  return 1;
}

int32_t string_cmd_to_user_data(qvVmState* L) {
  rt_check_args(L, 1, 1);
  // An address needs the full pointer width, not 32 bits.
  const uint64_t address = vm_double_to_uint64(vm_check_number(L, 1));
  // The reverse of the light pointer branch in string_cmd_to_number. The number is taken as an
  // address as it stands, and nothing is read through it here.
  vm_push_pointer(L, reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
  return 1;
}

int32_t string_cmd_crc32_str(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  if (len == 0) return ERR_WRONGUSAGE;
  vm_push_number(L, rt_crc32(s, static_cast<int64_t>(len)));
  return 1;
}
