#include "vm/vm_index.h"

#include <cstdio>

#include "vm/vm_call.h"
#include "vm/vm_debug.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_services.h"
#include "vm/vm_state.h"
#include "vm/vm_throw.h"

namespace {

// Steps through "__index" / "__newindex" values before the lookup gives up.
constexpr int MAX_TAG_LOOP = 100;

// "Table field %s was not initialized!" names the key: a string in double
// quotes, a number in "%g" form, any other key by its type name. The text
// is cut to the runtime's error-name buffer.
void raise_field_init(qvVmState* L, const qvValue* key) {
  char text[1024];
  if (key->tag == VM_TSTRING)
    std::snprintf(text, sizeof text, "\"%s\"", vm_string_bytes(vm_val_string(key)));
  else if (vm_val_is_number(key))
    std::snprintf(text, sizeof text, "%g", vm_val_number(key));
  else
    std::snprintf(text, sizeof text, "%s", vm_type_name(L, key->tag));
  vm_services.set_error_name(text);
  vm_raise_error(L, ERR_FIELDINIT);
}

bool raise_loop_limit(qvVmState* L, const char* which) {
  vm_services.set_error_name(which);
  vm_raise_error(L, ERR_INTERNAL1);
  return false;
}

}  // namespace

bool vm_get_table_value(qvVmState* L, const qvValue* t, const qvValue* key, qvValue* res, bool fieldinit) {
  // Copies: t and key may be stack slots, and res may be one of them.
  qvValue current = *t;
  const qvValue k = *key;
  for (int loop = 0; loop < MAX_TAG_LOOP; loop++) {
    const qvValue* tm;
    if (current.tag == VM_TTABLE) {
      qvVmTable* h = vm_val_table(&current);
      const qvValue* v = vm_table_get(h, &k);
      if (!vm_val_is_nil(v)) {
        *res = *v;
        return true;
      }
      tm = vm_table_fast_metamethod(h->metatable, VM_TM_INDEX, L->g->tm_name[VM_TM_INDEX]);
      if (tm == nullptr) {
        if (fieldinit) {
          raise_field_init(L, &k);
          return false;
        }
        vm_val_set_nil(res);
        return true;
      }
    } else {
      tm = vm_get_metamethod(L, &current, VM_TM_INDEX);
      if (vm_val_is_nil(tm)) {
        vm_raise_type_error(L, loop == 0 ? t : &current, ERR_TABLEDECLA, "{}");
        return false;
      }
    }
    if (tm->tag == VM_TFUNCTION) return vm_call_tm_res(L, res, tm, &current, &k);
    current = *tm;
  }
  return raise_loop_limit(L, "#1");
}

bool vm_set_table_value(qvVmState* L, const qvValue* t, const qvValue* key, const qvValue* val) {
  qvValue current = *t;
  const qvValue k = *key;
  const qvValue v = *val;
  for (int loop = 0; loop < MAX_TAG_LOOP; loop++) {
    const qvValue* tm;
    if (current.tag == VM_TTABLE) {
      qvVmTable* h = vm_val_table(&current);
      qvValue* slot = vm_table_set(L, h, &k);
      if (slot == nullptr) return false;
      if (!vm_val_is_nil(slot))
        tm = nullptr;
      else
        tm = vm_table_fast_metamethod(h->metatable, VM_TM_NEWINDEX, L->g->tm_name[VM_TM_NEWINDEX]);
      if (tm == nullptr) {
        *slot = v;
        return true;
      }
    } else {
      tm = vm_get_metamethod(L, &current, VM_TM_NEWINDEX);
      if (vm_val_is_nil(tm)) {
        vm_raise_type_error(L, loop == 0 ? t : &current, ERR_TABLEDECLA, "{}");
        return false;
      }
    }
    if (tm->tag == VM_TFUNCTION) return vm_call_tm(L, tm, &current, &k, &v);
    current = *tm;
  }
  return raise_loop_limit(L, "#2");
}
