// The command interface's access to tables, metatables, environments and
// upvalues.
#include "vm/vm_api_index.h"
#include "vm/vm_call.h"
#include "vm/vm_concat.h"
#include "vm/vm_gc.h"
#include "vm/vm_index.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"

namespace {

// The metatable slot of a table or userdata, or NULL for other types.
qvVmTable** metatable_slot(qvValue* o) {
  if (o->tag == VM_TTABLE) return &vm_val_table(o)->metatable;
  if (o->tag == VM_TUSERDATA) return &vm_val_userdata(o)->metatable;
  return nullptr;
}

// Gives NULL while default_meta holds no table; a nil passed to vm_set_metatable then stores NULL
// in the slot.
qvVmTable* default_metatable(qvVmState* L) {
  const qvValue* meta = &L->g->default_meta;
  return vm_val_is_table(meta) ? vm_val_table(meta) : nullptr;
}

// The value and name of upvalue n of a closure, or NULL.
const char* upvalue_of(qvValue* fi, int n, qvValue** val) {
  if (!vm_val_is_function(fi)) return nullptr;
  qvVmClosure* cl = vm_val_closure(fi);
  if (n < 1 || n > cl->nupvalues) return nullptr;
  if (cl->is_native) {
    *val = &vm_closure_native_upvalues(cl)[n - 1];
    // An empty name still means the upvalue was found. NULL alone means failure, so callers must
    // test the pointer and not the text.
    return "";
  }
  const qvVmProto* p = cl->p;
  // A second bound: n can lie within the closure's count and yet beyond the function's list of
  // names. vm_get_upvalue and vm_set_upvalue both refuse such an upvalue.
  if (n > p->sizeupvalues) return nullptr;
  *val = vm_closure_upvals(cl)[n - 1]->v;
  const qvVmString* name = p->upvalues[n - 1];
  return name != nullptr ? vm_string_bytes(name) : "";
}

}  // namespace

// ---- Tables -----------------------------------------------------------------

void vm_get_table(qvVmState* L, int idx) {
  const qvValue* t = vm_api_slot(L, idx);
  if (t == nullptr || !vm_api_has_values(L, 1)) return;
  // The key's slot also receives the result, so the number of values in the frame stays the same.
  vm_get_table_value(L, t, L->top - 1, L->top - 1, false);
}

void vm_raw_get(qvVmState* L, int idx) {
  qvVmTable* h = vm_api_table(L, idx);
  if (h == nullptr || !vm_api_has_values(L, 1)) return;
  *(L->top - 1) = *vm_table_get(h, L->top - 1);
}

// No key lies on the stack to be overwritten, so unlike vm_raw_get this needs a free slot for the
// result.
void vm_raw_get_index(qvVmState* L, int idx, int n) {
  qvVmTable* h = vm_api_table(L, idx);
  if (h != nullptr && vm_api_room(L)) *L->top++ = *vm_table_get_int(h, n);
}

void vm_set_table(qvVmState* L, int idx) {
  const qvValue* t = vm_api_slot(L, idx);
  if (t == nullptr || !vm_api_has_values(L, 2)) return;
  // Key and value are popped only when the store succeeds; otherwise both stay on the stack.
  if (vm_set_table_value(L, t, L->top - 2, L->top - 1)) L->top -= 2;
}

// With lnhash 10 the hash part gets 1024 nodes, room for 920 names; 9 would give only 512.
void vm_reserve_fields(qvVmState* L, int idx, int lnhash) {
  if (qvVmTable* h = vm_api_table(L, idx)) vm_table_reserve(L, h, lnhash);
}

void vm_raw_set(qvVmState* L, int idx) {
  qvVmTable* h = vm_api_table(L, idx);
  if (h == nullptr || !vm_api_has_values(L, 2)) return;
  qvValue* slot = vm_table_set(L, h, L->top - 2);
  // Without a slot nothing is stored, and the key and value stay on the stack.
  if (slot == nullptr) return;
  *slot = *(L->top - 1);
  L->top -= 2;
}

void vm_raw_set_index(qvVmState* L, int idx, int n) {
  qvVmTable* h = vm_api_table(L, idx);
  if (h == nullptr || !vm_api_has_values(L, 1)) return;
  qvValue* slot = vm_table_set_int(L, h, n);
  if (slot == nullptr) return;
  *slot = *(L->top - 1);
  // Only the value is popped, because the key came as the argument n.
  L->top--;
}

int vm_get_metatable(qvVmState* L, int idx) {
  qvValue* o = vm_api_value(L, idx);
  if (o == nullptr) return 0;
  qvVmTable** slot = metatable_slot(o);
  // A default metatable is reported like none at all, so a caller sees only one that was set for
  // this object.
  if (slot == nullptr || *slot == nullptr || *slot == default_metatable(L)) return 0;
  if (!vm_api_room(L)) return 0;
  vm_val_set_object(L->top++, *slot);
  return 1;
}

int vm_set_metatable(qvVmState* L, int idx) {
  if (!vm_api_has_values(L, 1)) return 0;
  // Resolved while the metatable is still on top, so a negative idx must count it: an object right
  // below it is -2.
  qvValue* o = vm_api_slot(L, idx);
  const qvValue* mt = L->top - 1;
  qvVmTable* table = nullptr;
  bool ok = false;
  if (mt->tag == VM_TNIL) {
    table = default_metatable(L);
    ok = true;
  } else if (mt->tag == VM_TTABLE) {
    table = vm_val_table(mt);
    ok = true;
  } else {
    // If this returns instead of throwing, the pop below still runs and the stack effect stays the
    // same as on success.
    vm_api_fail(L);
  }
  int result = 0;
  if (o != nullptr && ok) {
    if (qvVmTable** slot = metatable_slot(o)) {
      *slot = table;
      result = 1;
    }
  }
  L->top--;
  return result;
}

void vm_get_environment(qvVmState* L, int idx) {
  const qvValue* o = vm_api_slot(L, idx);
  if (o == nullptr || !vm_api_room(L)) return;
  // Command closures have no globals of their own here; they and values that are not functions get
  // the state's globals without misuse.
  if (vm_val_is_function(o) && !vm_val_closure(o)->is_native)
    *L->top++ = vm_val_closure(o)->env;
  else
    *L->top++ = L->globals;
}

int vm_set_environment(qvVmState* L, int idx) {
  if (!vm_api_has_values(L, 1)) return 0;
  const qvValue* o = vm_api_slot(L, idx);
  const qvValue* env = L->top - 1;
  int result = 0;
  // A value that is no table is misuse, while a target that is no script function just gives 0.
  // The value is popped in both cases.
  if (env->tag != VM_TTABLE) {
    vm_api_fail(L);
  } else if (o != nullptr && vm_val_is_function(o) && !vm_val_closure(o)->is_native) {
    vm_val_closure(o)->env = *env;
    result = 1;
  }
  L->top--;
  return result;
}

int vm_next(qvVmState* L, int idx) {
  qvVmTable* h = vm_api_table(L, idx);
  if (h == nullptr || !vm_api_has_values(L, 1)) return 0;
  // The key and the value take the key's slot and the one above it.
  if (!vm_api_room(L)) {
    // The key goes here too, so a 0 leaves the stack as it is at the end of a walk.
    L->top--;
    return 0;
  }
  if (vm_table_next(L, h, L->top - 1)) {
    L->top++;
    return 1;
  }
  L->top--;
  return 0;
}

void vm_concat(qvVmState* L, int n) {
  if (n == 0) {
    vm_push_bytes(L, "", 0);
    return;
  }
  if (n < 0) {
    vm_api_fail(L);
    return;
  }
  // The count is checked before the shortcut, so n = 1 on an empty frame is still misuse. A single
  // number stays a number and is not turned into a string.
  if (!vm_api_has_values(L, n) || n == 1) return;
  vm_gc_check(L);
  // The last argument is the top value's offset from the base. With 5 values and n = 3 it is 4,
  // the result lies at offset 2, and the top drops by 2.
  if (vm_concat_values(L, n, static_cast<int32_t>(L->top - L->base) - 1)) L->top -= n - 1;
}

// ---- Upvalues ---------------------------------------------------------------

const char* vm_get_upvalue(qvVmState* L, int funcidx, int n) {
  qvValue* fi = vm_api_slot(L, funcidx);
  qvValue* val = nullptr;
  const char* name = fi != nullptr ? upvalue_of(fi, n, &val) : nullptr;
  if (name == nullptr || !vm_api_room(L)) return nullptr;
  *L->top++ = *val;
  return name;
}

const char* vm_set_upvalue(qvVmState* L, int funcidx, int n) {
  qvValue* fi = vm_api_slot(L, funcidx);
  if (fi == nullptr || !vm_api_has_values(L, 1)) return nullptr;
  qvValue* val = nullptr;
  const char* name = upvalue_of(fi, n, &val);
  if (name == nullptr) return nullptr;
  // The slot just above the lowered top still holds the value, which is copied from there.
  L->top--;
  *val = *L->top;
  return name;
}

int vm_push_upvalues(qvVmState* L) {
  const qvValue* func = L->base - 1;
  if (L->ci == L->base_ci || !vm_val_is_function(func) || !vm_val_closure(func)->is_native) {
    vm_api_fail(L);
    return 0;
  }
  qvVmClosure* cl = vm_val_closure(func);
  const int n = cl->nupvalues;
  // From here on only cl and a fresh L->top are used, not func, so the copy does not depend on
  // where the stack lay before.
  if (!vm_check_stack_room(L, n)) return 0;
  if (L->ci->top < L->top + n) L->ci->top = L->top + n;
  for (int i = 0; i < n; i++) *L->top++ = vm_closure_native_upvalues(cl)[i];
  return n;
}
