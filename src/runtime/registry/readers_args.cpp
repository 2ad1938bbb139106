// Argument readers: object references, new object ids, numbers given as
// percentages, strings counted in characters, substrings and constant
// references.
#include <cstdlib>

#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"
#include "runtime/registry/readers_internal.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_aux.h"

namespace {

// Records the argument number and raises. The raise returns only while a
// plugin's command hook with an error callback runs; the readers then hand
// back a harmless value (0 or an empty text).
void raise_arg(qvVmState *L, int argnum, int32_t code) {
  // The number is recorded before the raise, because the raise normally does not come back to this
  // function.
  vm_services.set_error_arg(argnum);
  vm_raise_error(L, code);
}

// The longest constant name that is read.
constexpr int MAX_CONSTANT_NAME = 64;

// The characters allowed after the first one. Digits, "$" and "!" pass here, while
// rt_parse_constant_name holds the first character to a stricter test.
bool constant_name_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '!';
}

}  // namespace

// Turns an index relative to the top into one that stays valid while values are pushed: with 5
// values on the stack, -1 becomes 5. Positive indices and those at or below VM_REGISTRY_INDEX do
// not depend on the top and pass unchanged.
int rt_absolute_index(qvVmState *L, int idx) {
  if (idx < 0 && idx > VM_REGISTRY_INDEX) return vm_get_top(L) + idx + 1;
  return idx;
}

void rt_arg_object_ref(qvObjectRef *out, qvVmState *L, int idx) {
  if (vm_type_of(L, idx) == VM_TLIGHTUSERDATA) {
    *out = {0, vm_to_userdata(L, idx)};
    return;
  }
  *out = {vm_double_to_int32(vm_check_number(L, idx)), nullptr};
}

qvObjectRef rt_arg_object_ref(qvVmState *L, int idx) {
  qvObjectRef ref;
  rt_arg_object_ref(&ref, L, idx);
  return ref;
}

void rt_arg_new_object_id(qvNewObjectId *out, qvVmState *L, int idx) {
  // An explicit 0 also gives id 0 but leaves nil at 0, so a caller must test nil, not the id, to
  // tell the two apart. An absent argument is not Nil and goes to the number check.
  const bool is_nil = vm_type_of(L, idx) == VM_TNIL;
  out->id = is_nil ? 0 : vm_double_to_int32(vm_check_number(L, idx));
  out->nil = is_nil ? 1 : 0;
}

qvNewObjectId rt_arg_new_object_id(qvVmState *L, int idx) {
  qvNewObjectId id;
  rt_arg_new_object_id(&id, L, idx);
  return id;
}

int32_t rt_arg_int(qvVmState *L, int idx) { return vm_double_to_int32(vm_check_number(L, idx)); }

int64_t rt_arg_int64(qvVmState *L, int idx) { return vm_double_to_int64(vm_check_number(L, idx)); }

int32_t rt_opt_int(qvVmState *L, int idx, int32_t def) {
  return vm_type_of(L, idx) == VM_TNONE ? def : rt_arg_int(L, idx);
}

int64_t rt_opt_int64(qvVmState *L, int idx, int64_t def) {
  return vm_type_of(L, idx) == VM_TNONE ? def : rt_arg_int64(L, idx);
}

uint32_t rt_arg_colour(qvVmState *L, int idx) { return vm_check_unsigned(L, idx); }

int32_t rt_arg_level(qvVmState *L, int idx) {
  // "50%" gives 127.5 and so 127. The clamp below serves plain numbers, such as 300 or -5, which
  // the reader returns without a range check.
  const int32_t level = vm_double_to_int32(rt_arg_number_or_percent(L, idx, 255, 0, nullptr));
  return level < 0 ? 0 : level > 255 ? 255 : level;
}

bool rt_opt_flag(qvVmState *L, int idx, bool def) {
  const int type = vm_type_of(L, idx);
  if (type == VM_TNONE) return def;
  // Booleans are taken out first, since the number reader would raise for them.
  if (type == VM_TBOOLEAN) return vm_to_boolean(L, idx) != 0;
  return rt_arg_int(L, idx) != 0;
}

qvTextArg rt_arg_text(qvVmState *L, int idx, int mode) {
  qvTextArg t;
  t.s = rt_arg_string_chars(L, idx, &t.len, mode, &t.bytes);
  return t;
}

// The value's stack index and the argument number to report are separate, so that a value fetched
// from a table can be blamed on the table's argument.
double rt_number_or_percent_at(qvVmState *L, int idx, int argnum, double base, int allow_over_100,
                               int *out_is_fraction) {
  if (out_is_fraction != nullptr) *out_is_fraction = 0;
  const int type = vm_type_of(L, idx);
  if (type == VM_TNUMBER || type == VM_TNIL) return vm_to_number(L, idx);
  if (type != VM_TSTRING) {
    raise_arg(L, argnum, ERR_STRORNUM);
    return 0;
  }
  vm_services.set_error_arg(argnum);
  const char *text = vm_to_string(L, idx);
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  // Nothing was converted, which covers the empty string too.
  if (end == text) {
    raise_arg(L, argnum, ERR_PERCENTFORMAT);
    return 0;
  }
  // The sign must follow the number directly: "50 %" ends at the space and counts as the plain
  // number 50.
  if (*end != '%') return value;
  // NaN fails both range tests on purpose: it is no percentage.
  if (!(value >= 0) || (value > 100 && allow_over_100 == 0)) {
    raise_arg(L, argnum, ERR_PERCENTFORMAT);
    return 0;
  }
  // "25%" of base 200 gives 50; with base 0 it gives 0.25 and sets the flag.
  if (base != 0) return value * base / 100;
  if (out_is_fraction != nullptr) *out_is_fraction = 1;
  return value / 100;
}

double rt_arg_number_or_percent(qvVmState *L, int idx, double base, int allow_over_100, int *out_is_fraction) {
  return rt_number_or_percent_at(L, idx, idx, base, allow_over_100, out_is_fraction);
}

const char *rt_arg_string_chars(qvVmState *L, int idx, size_t *out_length, int mode, size_t *out_bytes) {
  size_t bytes = 0;
  const char *text = vm_check_string(L, idx, &bytes);
  if (text == nullptr) {
    text = "";
    bytes = 0;
  }
  size_t length = bytes;
  if (mode == RT_MODE_UTF8) {
    size_t count = 0;
    // If the raise returns, text and both lengths are reset together, so that they still describe
    // one empty string.
    if (!rt_utf8_validate(text, bytes, &count)) {
      raise_arg(L, idx, ERR_INVALIDUTF8ARG);
      text = "";
      bytes = 0;
      count = 0;
    }
    length = count;
  }
  if (out_length != nullptr) *out_length = length;
  if (out_bytes != nullptr) *out_bytes = bytes;
  return text;
}

size_t rt_char_offset(const char *text, size_t length, size_t n, int mode) {
  if (mode != RT_MODE_UTF8) return n < length ? n : length;
  const char *p = text;
  const char *end = text + length;
  // Stops at the end of the text when n is larger than its character count. In "aéb" (4 bytes) n =
  // 2 gives offset 3.
  while (n > 0 && p < end) {
    p = rt_utf8_next_char(p, end);
    n--;
  }
  return static_cast<size_t>(p - text);
}

size_t rt_char_count(const char *text, size_t bytes, int mode) {
  return mode == RT_MODE_UTF8 ? rt_utf8_char_count(text, bytes) : bytes;
}

void rt_push_substring(qvVmState *L, const char *text, size_t length, size_t start, size_t count, int mode) {
  const size_t from = rt_char_offset(text, length, start, mode);
  // The count is measured from the start offset on the remaining bytes, so start and count are
  // never added and cannot overflow. A start past the end leaves no bytes and pushes an empty
  // string.
  const size_t bytes = rt_char_offset(text + from, length - from, count, mode);
  vm_push_bytes(L, text + from, bytes);
}

int32_t rt_parse_constant_name(qvVmState *L, const char *text, int *out_consumed, const char **out_str,
                               double *out_num) {
  if (text == nullptr || text[0] != '#') return ERR_WRONGUSAGE;
  const unsigned char first = static_cast<unsigned char>(text[1]);
  // This also rejects a lone "#", whose next character is the terminator.
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return ERR_SYNTAXERROR;
  char name[MAX_CONSTANT_NAME + 1];
  int n = 0;
  // The terminator is no name character, so the loop cannot run past the text. The limit leaves
  // one byte of the buffer for the closing zero.
  while (n < MAX_CONSTANT_NAME && constant_name_char(static_cast<unsigned char>(text[1 + n]))) {
    name[n] = text[1 + n];
    ++n;
  }
  name[n] = '\0';
  const char *str = nullptr;
  double num = 0;
  if (!vm_find_constant(L, name, &str, &num)) return ERR_FINDCST;
  // The outputs are written only on success. For "#RED)" the consumed length is 4, which leads the
  // caller to the ")".
  if (out_consumed != nullptr) *out_consumed = n + 1;
  if (out_str != nullptr) *out_str = str;
  if (out_num != nullptr) *out_num = num;
  return 0;
}
