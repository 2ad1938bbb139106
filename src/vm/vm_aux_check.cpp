// Argument checks, table-field checks and the readers of callback results.
// The checks record the failing argument number (or field name) for the
// message and raise the system's numbered errors.
#include <cmath>
#include <cstring>

#include "vm/vm_api_index.h"
#include "vm/vm_convert.h"

namespace {

void arg_error(qvVmState* L, int narg, int32_t code) {
  vm_services.set_error_arg(narg);
  vm_raise_error(L, code);
}

void field_error(qvVmState* L, const char* field, int32_t code) {
  vm_services.set_error_name(field != nullptr ? field : "");
  vm_raise_error(L, code);
}

// The number of the value at idx: nil counts as 0 and numeric strings
// convert. False for anything else and for no value.
bool number_at(qvVmState* L, int idx, double* out) {
  const qvValue* o = vm_api_value(L, idx);
  if (o == nullptr) return false;
  if (vm_val_is_number(o)) {
    *out = vm_val_number(o);
    return true;
  }
  qvValue scratch;
  const qvValue* n = vm_value_to_number(o, &scratch);
  if (n == nullptr) return false;
  *out = vm_val_number(n);
  return true;
}

// The text of the value at idx after the in-place conversion of numbers and
// nil, or NULL.
const char* string_at(qvVmState* L, int idx, size_t* len) {
  const char* s = vm_to_string(L, idx);
  if (s != nullptr && len != nullptr) *len = vm_string_length(L, idx);
  return s;
}

// The 32-bit pattern of a number: negative values through a signed 32-bit
// integer, larger ones modulo 2^32 (saturating beyond 64 bits; NaN is 0).
uint32_t to_unsigned(double d) {
  if (std::isnan(d)) return 0;
  if (d < 0) return static_cast<uint32_t>(vm_double_to_int32(d));
  if (d <= 4294967295.0) return static_cast<uint32_t>(d);
  if (d >= 18446744073709551616.0) return UINT32_MAX;
  return static_cast<uint32_t>(static_cast<uint64_t>(d));
}

bool absent(qvVmState* L, int narg) { return vm_type_of(L, narg) == VM_TNONE; }

}  // namespace

// ---- Arguments ----------------------------------------------------------------

double vm_check_number(qvVmState* L, int narg) {
  double d = 0;
  if (!number_at(L, narg, &d)) arg_error(L, narg, ERR_NUMEXPECTED);
  return d;
}

uint32_t vm_check_unsigned(qvVmState* L, int narg) { return to_unsigned(vm_check_number(L, narg)); }

double vm_opt_number(qvVmState* L, int narg, double def) { return absent(L, narg) ? def : vm_check_number(L, narg); }

uint32_t vm_opt_unsigned(qvVmState* L, int narg, uint32_t def) {
  return absent(L, narg) ? def : vm_check_unsigned(L, narg);
}

const char* vm_check_string(qvVmState* L, int narg, size_t* len) {
  const char* s = string_at(L, narg, len);
  if (s == nullptr) {
    if (len != nullptr) *len = 0;
    arg_error(L, narg, ERR_STREXPECTED);
  }
  return s;
}

const char* vm_opt_string(qvVmState* L, int narg, const char* def, size_t* len) {
  if (!absent(L, narg)) return vm_check_string(L, narg, len);
  if (len != nullptr) *len = def != nullptr ? std::strlen(def) : 0;
  return def;
}

void vm_check_table(qvVmState* L, int narg) {
  if (vm_type_of(L, narg) != VM_TTABLE) arg_error(L, narg, ERR_TABEXPECTED);
}

void vm_check_function(qvVmState* L, int narg) {
  if (vm_type_of(L, narg) != VM_TFUNCTION) arg_error(L, narg, ERR_FUNCEXPECTED);
}

qvVmState* vm_check_thread(qvVmState* L, int narg) {
  qvVmState* L1 = vm_to_thread(L, narg);
  if (L1 == nullptr) arg_error(L, narg, ERR_THREADEXPECTED);
  return L1;
}

void vm_check_type(qvVmState* L, int narg, int tag) {
  if (vm_type_of(L, narg) == tag) return;
  switch (tag) {
    case VM_TNUMBER:
      arg_error(L, narg, ERR_NUMEXPECTED);
      break;
    case VM_TSTRING:
      arg_error(L, narg, ERR_STREXPECTED);
      break;
    case VM_TTABLE:
      arg_error(L, narg, ERR_TABEXPECTED);
      break;
    case VM_TFUNCTION:
      arg_error(L, narg, ERR_FUNCEXPECTED);
      break;
    default:
      arg_error(L, narg, ERR_UDEXPECTED);
      break;
  }
}

void* vm_check_userdata(qvVmState* L, int narg) {
  if (!vm_is_userdata(L, narg)) {
    arg_error(L, narg, ERR_UDEXPECTED);
    return nullptr;
  }
  return vm_to_userdata(L, narg);
}

// ---- Table fields and callback results ---------------------------------------

double vm_check_number_field(qvVmState* L, int idx, const char* field) {
  double d = 0;
  if (!number_at(L, idx, &d)) field_error(L, field, ERR_NUMTABLEARG);
  return d;
}

int32_t vm_check_int_field(qvVmState* L, int idx, const char* field) {
  const double d = vm_check_number_field(L, idx, field);
  return d < 0 ? vm_double_to_int32(d) : static_cast<int32_t>(to_unsigned(d));
}

const char* vm_check_string_field(qvVmState* L, int idx, size_t* len, const char* field) {
  const char* s = string_at(L, idx, len);
  if (s == nullptr) {
    if (len != nullptr) *len = 0;
    field_error(L, field, ERR_STRTABLEARG);
  }
  return s;
}

double vm_get_callback_number(qvVmState* L, int idx, int32_t* error) {
  double d = 0;
  const bool ok = number_at(L, idx, &d);
  if (error != nullptr) *error = ok ? 0 : ERR_NUMCALLBACK;
  return ok ? d : 0;
}

const char* vm_get_callback_string(qvVmState* L, int idx, size_t* len, int32_t* error) {
  const char* s = string_at(L, idx, len);
  if (s == nullptr && len != nullptr) *len = 0;
  if (error != nullptr) *error = s != nullptr ? 0 : ERR_STRCALLBACK;
  return s;
}

int vm_find_string_in_list(const char* text, const char* const list[]) {
  for (int i = 0; list[i] != nullptr; i++) {
    if (std::strcmp(list[i], text) == 0) return i;
  }
  return -1;
}
