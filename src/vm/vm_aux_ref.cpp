// References (integer keys that keep script values alive for objects and
// handlers) and recorded table sizes. In a table used for references, key 1
// heads the list of freed references and key 2 is reserved for the sizes
// table of the registry; references start at 3.
#include "vm/vm_api_index.h"
#include "vm/vm_convert.h"
#include "vm/vm_table.h"

namespace {

constexpr int FREE_LIST_REF = 1;
constexpr int SIZES_REF = 2;
constexpr int32_t FIRST_REF = 3;

// Pushes the sizes table (weak keys; its own metatable), created on first
// use.
void push_sizes(qvVmState* L) {
  vm_raw_get_index(L, VM_REGISTRY_INDEX, SIZES_REF);
  if (vm_type_of(L, -1) == VM_TTABLE) return;
  vm_pop(L, 1);
  vm_new_table(L);
  vm_push_copy(L, -1);
  vm_set_metatable(L, -2);
  vm_push_string(L, "__mode");
  vm_push_string(L, "k");
  vm_raw_set(L, -3);
  vm_push_copy(L, -1);
  vm_raw_set_index(L, VM_REGISTRY_INDEX, SIZES_REF);
}

// The table at an absolute index, or NULL after misuse.
qvVmTable* table_at(qvVmState* L, int t) { return vm_api_table(L, t); }

// The recorded size of the table at t (absolute), or -1.
int32_t recorded_size(qvVmState* L, int t) {
  push_sizes(L);
  vm_push_copy(L, t);
  vm_raw_get(L, -2);
  int32_t n = -1;
  if (vm_type_of(L, -1) == VM_TNUMBER) {
    const double d = vm_to_number(L, -1);
    if (d >= 0) n = vm_double_to_int32(d);
  }
  vm_pop(L, 2);
  return n;
}

}  // namespace

int32_t vm_ref_value(qvVmState* L, int t) {
  t = vm_api_absolute(L, t);
  if (table_at(L, t) == nullptr || !vm_api_has_values(L, 1)) return VM_NO_REF;
  if (vm_type_of(L, -1) == VM_TNIL) {
    vm_pop(L, 1);
    return VM_NO_REF;
  }
  vm_raw_get_index(L, t, FREE_LIST_REF);
  int32_t ref = vm_double_to_int32(vm_to_number(L, -1));
  vm_pop(L, 1);
  if (ref != 0) {
    vm_raw_get_index(L, t, ref);
    vm_raw_set_index(L, t, FREE_LIST_REF);  // the list's next entry
  } else {
    ref = vm_get_table_size(L, t);
    if (ref < FIRST_REF - 1) ref = FIRST_REF - 1;
    ref++;
    vm_set_table_size(L, t, ref);
  }
  vm_raw_set_index(L, t, ref);
  return ref;
}

void vm_unref_value(qvVmState* L, int t, int32_t ref) {
  // Below 3 lie the free list and the sizes table: no reference was ever
  // handed out there, and freeing one would corrupt the list.
  if (ref < FIRST_REF) return;
  t = vm_api_absolute(L, t);
  if (table_at(L, t) == nullptr) return;
  vm_raw_get_index(L, t, FREE_LIST_REF);
  vm_raw_set_index(L, t, ref);  // t[ref] = the list's old head
  vm_push_number(L, ref);
  vm_raw_set_index(L, t, FREE_LIST_REF);
}

void vm_set_table_size(qvVmState* L, int t, int32_t n) {
  t = vm_api_absolute(L, t);
  if (table_at(L, t) == nullptr) return;
  push_sizes(L);
  vm_push_copy(L, t);
  vm_push_number(L, n);
  vm_raw_set(L, -3);
  vm_pop(L, 1);
}

int32_t vm_get_table_size(qvVmState* L, int t) {
  t = vm_api_absolute(L, t);
  qvVmTable* h = table_at(L, t);
  if (h == nullptr) return 0;
  const int32_t n = recorded_size(L, t);
  if (n >= 0) return n;
  int32_t count = 0;
  while (count < INT32_MAX && !vm_val_is_nil(vm_table_get_int(h, count + 1))) count++;
  return count;
}

int32_t vm_get_stored_size(qvVmState* L, int t) {
  t = vm_api_absolute(L, t);
  if (table_at(L, t) == nullptr) return -1;
  return recorded_size(L, t);
}
