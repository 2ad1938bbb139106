// Readers of option tables, the table that many commands take as their last
// argument. Every reader fetches one field; an absent or Nil field leaves
// the caller's default alone. Wrong types raise with the field name
// recorded, so that every command reports the same faults the same way.
#include <cstdlib>
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"
#include "runtime/registry/readers_internal.h"
#include "runtime/runtime_services.h"
#include "runtime/vfs/vfs_linked.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_aux.h"

namespace {

// Pushes table[field]; false (and nothing left pushed) when it is absent or
// Nil.
bool push_field(qvVmState *L, int idx, const char *field) {
  // Made absolute before the key is pushed: a relative -1 would otherwise name the key itself once
  // it lies above the table.
  idx = rt_absolute_index(L, idx);
  vm_push_string(L, field);
  vm_get_table(L, idx);
  // The comparison takes in type codes below VM_TNIL as well, so both cases pop the placeholder
  // and report absence.
  if (vm_type_of(L, -1) <= VM_TNIL) {
    vm_pop(L, 1);
    return false;
  }
  return true;
}

// Records the field name and raises. The raise returns only under a
// plugin's error callback; the readers then store nothing.
void raise_field(qvVmState *L, const char *field, int32_t code) {
  // The name goes in before the raise because the raise may not come back.
  vm_services.set_error_name(field);
  vm_raise_error(L, code);
}

// Common end of a successful read: drops the field value that push_field left. `given` is written
// here but not cleared when the field is absent, so the caller sets it to 0 beforehand. Readers
// finish with any text pointer first, since it belongs to the value popped here.
int present(qvVmState *L, int *given) {
  vm_pop(L, 1);
  if (given != nullptr) *given = 1;
  return 1;
}

}  // namespace

int rt_get_option_int(qvVmState *L, int idx, const char *field, int32_t *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  *out = vm_check_int_field(L, -1, field);
  return present(L, given);
}

// Reads the field as a double and leaves the narrowing to vm_double_to_int32, where
// rt_get_option_int applies the integer check to the field itself.
int rt_get_option_int_saturated(qvVmState *L, int idx, const char *field, int32_t *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  *out = vm_double_to_int32(vm_check_number_field(L, -1, field));
  return present(L, given);
}

int rt_get_option_uint(qvVmState *L, int idx, const char *field, uint32_t *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  // Colours: the same 32-bit pattern as the integer reader.
  *out = static_cast<uint32_t>(vm_check_int_field(L, -1, field));
  return present(L, given);
}

int rt_get_option_number(qvVmState *L, int idx, const char *field, double *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  *out = vm_check_number_field(L, -1, field);
  return present(L, given);
}

// Takes a value of any type but Nil. There is no pop on success because making the reference
// consumes the value; the caller then owns the reference and has to release it.
int rt_get_option_ref(qvVmState *L, int idx, const char *field, int32_t *out_ref) {
  if (!push_field(L, idx, field)) return 0;
  *out_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  return 1;
}

int rt_get_option_function(qvVmState *L, int idx, const char *field, int32_t *out_ref) {
  if (!push_field(L, idx, field)) return 0;
  // Tested before the reference is made, so a wrong type leaves no registry entry behind. The pop
  // after the raise balances the stack when the raise returns.
  if (vm_type_of(L, -1) != VM_TFUNCTION) {
    raise_field(L, field, ERR_FUNCTABLEARG);
    vm_pop(L, 1);
    return 0;
  }
  *out_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  return 1;
}

int rt_get_option_string(qvVmState *L, int idx, const char *field, char *buffer, size_t size, int *given) {
  if (!push_field(L, idx, field)) return 0;
  size_t len = 0;
  const char *text = vm_check_string_field(L, -1, &len, field);
  if (text != nullptr && size > 0) {
    // One byte is kept for the terminator: size 4 with "hello" stores "hel". The size > 0 test
    // above keeps size - 1 from wrapping around.
    const size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return present(L, given);
}

// Applies the limit of the buffer reader to a std::string: `size` counts a terminator, so 64
// allows 63 bytes. The text also ends at its first zero byte, as a C string would, and size 0
// gives an empty result.
int rt_get_option_text(qvVmState *L, int idx, const char *field, size_t size, std::string *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  size_t len = 0;
  const char *text = vm_check_string_field(L, -1, &len, field);
  if (text == nullptr || size == 0)
    out->clear();
  else
    out->assign(text, strnlen(text, len < size - 1 ? len : size - 1));
  return present(L, given);
}

// Unlike its neighbours this returns the flag itself, so presence shows only in `given`. Number 0,
// false and the empty string are off; the string "0" is on, and so is a value of another type,
// such as a table.
bool rt_get_option_flag(qvVmState *L, int idx, const char *field, bool def, int *given) {
  if (!push_field(L, idx, field)) return def;
  bool on = true;
  switch (vm_type_of(L, -1)) {
    case VM_TBOOLEAN:
      on = vm_to_boolean(L, -1) != 0;
      break;
    case VM_TNUMBER:
      on = vm_to_number(L, -1) != 0;
      break;
    case VM_TSTRING:
      on = vm_to_string(L, -1)[0] != '\0';
      break;
    default:
      break;
  }
  present(L, given);
  return on;
}

// Hands the caller an allocated copy that it must free. `out`, `out_length` and `out_linked` are
// written only on success.
int rt_get_option_strdup(qvVmState *L, int idx, const char *field, int mode, char **out, size_t *out_length,
                         int *out_linked) {
  if (!push_field(L, idx, field)) return 0;
  size_t len = 0;
  const char *text = vm_check_string_field(L, -1, &len, field);
  if (text == nullptr) {
    vm_pop(L, 1);
    return 0;
  }
  int linked = 0;
  if ((mode & (RT_STRDUP_LINKED | RT_STRDUP_FONT)) != 0) {
    const char *resolved = vfs_resolve_linked_file(L, text, (mode & RT_STRDUP_FONT) != 0 ? 1 : 0, nullptr);
    // Getting the same pointer back means the text was not replaced, so the original length stays
    // and `linked` remains 0.
    if (resolved != nullptr && resolved != text) {
      text = resolved;
      len = std::strlen(resolved);
      linked = 1;
    }
  }
  auto *copy = static_cast<char *>(os_alloc(len + 1, 0));
  if (copy == nullptr) {
    vm_pop(L, 1);
    vm_raise_error(L, ERR_MEM);
    return 0;
  }
  // Copied by length, so zero bytes inside the text survive and `out_length` tells the full size.
  // The value stays on the stack until the copy is done because `text` may point into it.
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  *out = copy;
  if (out_length != nullptr) *out_length = len;
  if (out_linked != nullptr) *out_linked = linked;
  vm_pop(L, 1);
  return 1;
}

int rt_get_option_object(qvVmState *L, int idx, const char *field, qvObjectRef *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  // A light pointer becomes {0, handle} and a number {id, NULL}, the two forms that object headers
  // use, since a lookup compares both members.
  if (vm_type_of(L, -1) == VM_TLIGHTUSERDATA)
    *out = {0, vm_to_userdata(L, -1)};
  else
    *out = {vm_check_int_field(L, -1, field), nullptr};
  return present(L, given);
}

// A percentage is returned negated: "50%" parses to 50 with `end` at the percent sign and stores
// -50, while "50" or the number 50 stores 50. A caller therefore reads a negative result as a
// percentage.
int rt_get_option_int_percent(qvVmState *L, int idx, const char *field, int allow_over_100, int32_t *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  const int type = vm_type_of(L, -1);
  if (type == VM_TNUMBER) {
    *out = vm_double_to_int32(vm_to_number(L, -1));
    return present(L, given);
  }
  const char *text = type == VM_TSTRING ? vm_to_string(L, -1) : nullptr;
  char *end = nullptr;
  const double value = text != nullptr ? std::strtod(text, &end) : 0;
  // When strtod consumes nothing, as for "" or "%", `end` equals `text` and the format error is
  // raised.
  bool ok = text != nullptr && end != text;
  if (ok && *end == '%') {
    // NaN fails the range test on purpose: it is no percentage.
    ok = value >= 0 && (value <= 100 || allow_over_100 != 0);
    if (ok) *out = -vm_double_to_int32(value);
  } else if (ok) {
    *out = vm_double_to_int32(value);
  }
  if (!ok) {
    raise_field(L, field, ERR_PERCENTFORMATSTR);
    vm_pop(L, 1);
    return 0;
  }
  return present(L, given);
}

int rt_get_option_number_percent(qvVmState *L, int idx, const char *field, double base, int allow_over_100, double *out,
                                 int *out_is_fraction, int *given) {
  // Resolved here and not just in push_field, because the table's index is also recorded as the
  // failing argument number.
  const int table = rt_absolute_index(L, idx);
  if (!push_field(L, table, field)) return 0;
  *out = rt_number_or_percent_at(L, vm_get_top(L), table, base, allow_over_100, out_is_fraction);
  return present(L, given);
}

// A number is taken as the layer position without a lookup; a string is searched as a layer name,
// where a result of 0 or less means no such layer.
int rt_get_option_layer(qvVmState *L, int idx, const char *field, int32_t *out, int *given) {
  if (!push_field(L, idx, field)) return 0;
  const int type = vm_type_of(L, -1);
  if (type == VM_TNUMBER) {
    *out = vm_double_to_int32(vm_to_number(L, -1));
    return present(L, given);
  }
  if (type != VM_TSTRING) {
    vm_raise_error(L, ERR_WRONGUSAGE);
    vm_pop(L, 1);
    return 0;
  }
  const char *name = vm_to_string(L, -1);
  const int32_t position = rt_services()->find_layer(L, name);
  if (position <= 0) {
    // The error names the layer that was sought, not the field. `name` belongs to the string on
    // the stack, so the pop waits until after the raise.
    raise_field(L, name, ERR_FINDLAYER);
    vm_pop(L, 1);
    return 0;
  }
  *out = position;
  return present(L, given);
}

int rt_get_option_transform(qvVmState *L, int idx, const char *field, qvTransform *out, int *given) {
  const int table = rt_absolute_index(L, idx);
  if (!push_field(L, table, field)) return 0;
  if (vm_type_of(L, -1) != VM_TTABLE) {
    vm_services.set_error_arg(table);
    vm_raise_error(L, ERR_TABEXPECTED);
    vm_pop(L, 1);
    return 0;
  }
  // Set once ahead of the loop, so that a missing item is reported under the field's name.
  vm_services.set_error_name(field);
  const int matrix = vm_get_top(L);
  // Items are at keys 0 to 3, not from 1. They are gathered here first, so a failure at a later
  // item leaves *out unchanged.
  double items[4];
  for (int i = 0; i < 4; ++i) {
    vm_raw_get_index(L, matrix, i);
    if (vm_type_of(L, -1) <= VM_TNIL) {
      vm_raise_error(L, ERR_MISSINGPARAMTR);
      // Two values are up at this point, the missing item and the matrix table.
      vm_pop(L, 2);
      return 0;
    }
    items[i] = vm_check_number_field(L, -1, field);
    vm_pop(L, 1);
  }
  *out = {items[0], items[1], items[2], items[3]};
  return present(L, given);
}
