/*
 * Resolves events to metatable entries by interned name, which vm_init_metamethod_names must first
 * store in the global state; the fast lookup also records misses in the metatable's flags.
 */
#include "vm/vm_metamethod.h"

#include "vm/vm_state.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"

static_assert(VM_TM_COUNT == VM_TM_N);

// Indexed by qvVmEvent, so the order must match the enum.
const char* const vm_event_names[VM_TM_COUNT] = {
    "__index", "__newindex", "__gc",  "__mode", "__eq",  "__add",    "__sub",  "__mul",
    "__div",   "__divint",   "__mod", "__lsh",  "__rsh", "__or",     "__and",  "__xor",
    "__pow",   "__unm",      "__not", "__lt",   "__le",  "__concat", "__call",
};

void vm_init_metamethod_names(qvVmState* L) {
  for (int i = 0; i < VM_TM_COUNT; i++) {
    qvVmString* s = vm_new_cstring(L, vm_event_names[i]);
    if (s == nullptr) return;
    if (!vm_string_fix(L, s)) return;
    L->g->tm_name[i] = s;
  }
}

const qvValue* vm_get_metamethod(qvVmState* L, const qvValue* o, int event) {
  qvVmTable* mt;
  if (o->tag == VM_TTABLE)
    mt = vm_val_table(o)->metatable;
  else if (o->tag == VM_TUSERDATA)
    mt = vm_val_userdata(o)->metatable;
  else
    return &vm_nil_object;
  return vm_table_get_str(mt, L->g->tm_name[event]);
}

const qvValue* vm_table_fast_metamethod(qvVmTable* mt, int event, const qvVmString* name) {
  // VM_TM_EQ (4) gives 16; an event of 8 or more would be cut to 0 and never cached.
  const uint8_t bit = static_cast<uint8_t>(1u << event);
  if (mt->flags & bit) return nullptr;
  const qvValue* tm = vm_table_get_str(mt, name);
  if (vm_val_is_nil(tm)) {
    // Later calls stop at the flag test, so a store adding the entry must clear this bit.
    mt->flags |= bit;
    return nullptr;
  }
  return tm;
}
