// Setters of result tables. The table is on the top of the stack when a
// setter is called; the key and value are pushed above it for the store and
// the stack is left as it was.
#include "runtime/registry/readers.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Stores the value just pushed under `key` into the table below it.
void store_under(qvVmState *L, const char *key) {
  vm_push_string(L, key);
  vm_insert(L, -2);
  vm_raw_set(L, -3);
}

void push_ref(qvVmState *L, qvObjectRef ref) {
  if (ref.handle != nullptr)
    vm_push_pointer(L, ref.handle);
  else
    vm_push_number(L, ref.id);
}

}  // namespace

void rt_set_field_int(qvVmState *L, const char *key, int64_t value) {
  vm_push_number(L, static_cast<double>(value));
  store_under(L, key);
}

void rt_set_field_uint(qvVmState *L, const char *key, uint32_t value) {
  vm_push_number(L, value);
  store_under(L, key);
}

void rt_set_field_number(qvVmState *L, const char *key, double value) {
  vm_push_number(L, value);
  store_under(L, key);
}

void rt_set_field_string(qvVmState *L, const char *key, const char *text) {
  vm_push_string(L, text);
  store_under(L, key);
}

void rt_set_field_bytes(qvVmState *L, const char *key, const char *bytes, size_t length) {
  vm_push_bytes(L, bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  store_under(L, key);
}

void rt_set_field_boolean(qvVmState *L, const char *key, int value) {
  vm_push_boolean(L, value != 0);
  store_under(L, key);
}

void rt_set_field_object(qvVmState *L, const char *key, qvObjectRef ref) {
  push_ref(L, ref);
  store_under(L, key);
}

int32_t rt_push_object_ref(qvVmState *L, qvObjectRef ref) {
  push_ref(L, ref);
  return 1;
}
