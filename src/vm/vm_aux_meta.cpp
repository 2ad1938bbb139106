// Named metatables (a userdata type registered under its name in the
// registry, both ways) and calls of a value's own metamethods.
#include <cstring>

#include "vm/vm_api_index.h"
#include "vm/vm_call.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"

namespace {

qvVmTable* registry_table(qvVmState* L) { return vm_val_table(&L->g->registry); }

// The value's own metatable: NULL for the default one and for types that
// have none.
qvVmTable* own_metatable(qvVmState* L, const qvValue* o) {
  qvVmTable* mt = nullptr;
  if (o->tag == VM_TTABLE)
    mt = vm_val_table(o)->metatable;
  else if (o->tag == VM_TUSERDATA)
    mt = vm_val_userdata(o)->metatable;
  const qvValue* def = &L->g->default_meta;
  if (mt != nullptr && vm_val_is_table(def) && mt == vm_val_table(def)) return nullptr;
  return mt;
}

}  // namespace

int vm_new_named_metatable(qvVmState* L, const char* tname) {
  vm_push_string(L, tname);
  vm_raw_get(L, VM_REGISTRY_INDEX);
  if (vm_type_of(L, -1) != VM_TNIL) return 0;  // the registered one stays pushed
  vm_pop(L, 1);
  vm_new_table(L);
  vm_push_string(L, tname);
  vm_push_copy(L, -2);
  vm_raw_set(L, VM_REGISTRY_INDEX);  // registry[name] = table
  vm_push_copy(L, -1);
  vm_push_string(L, tname);
  vm_raw_set(L, VM_REGISTRY_INDEX);  // registry[table] = name
  return 1;
}

void vm_get_named_metatable(qvVmState* L, const char* tname) {
  vm_push_string(L, tname);
  vm_raw_get(L, VM_REGISTRY_INDEX);
}

void* vm_check_udata_type(qvVmState* L, int idx, const char* tname) {
  const qvValue* o = vm_api_value(L, idx);
  if (o == nullptr || o->tag != VM_TUSERDATA) return nullptr;
  qvVmTable* mt = own_metatable(L, o);
  if (mt == nullptr) return nullptr;
  qvValue key;
  vm_val_set_object(&key, mt);
  const qvValue* name = vm_table_get(registry_table(L), &key);
  if (name->tag != VM_TSTRING) return nullptr;
  const qvVmString* s = vm_val_string(name);
  const size_t len = std::strlen(tname);
  if (s->len != len || std::memcmp(vm_string_bytes(s), tname, len) != 0) return nullptr;
  return vm_userdata_block(vm_val_userdata(o));
}

int vm_get_meta_field(qvVmState* L, int idx, const char* field) {
  const qvValue* o = vm_api_value(L, idx);
  if (o == nullptr) return 0;
  qvVmTable* mt = own_metatable(L, o);
  if (mt == nullptr) return 0;
  const qvValue* v = vm_table_get_str(mt, vm_new_cstring(L, field));
  if (vm_val_is_nil(v) || !vm_api_room(L)) return 0;
  *L->top++ = *v;
  return 1;
}

int vm_call_meta(qvVmState* L, int idx, const char* event) {
  idx = vm_api_absolute(L, idx);
  if (!vm_get_meta_field(L, idx, event)) return 0;
  vm_push_copy(L, idx);
  // A command used as the metamethod reports its error like any call the
  // interpreter makes on its own.
  const int32_t code = vm_call(L, 1, 1);
  if (code == ERR_YIELD)
    vm_throw(L, ERR_YIELD);
  else if (code != 0)
    vm_services.error_hook(L, code);
  return 1;
}
