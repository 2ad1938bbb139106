// The command interface's stack: index resolution, moving values about,
// type queries and conversions, and pushing new values.
#include <cstring>

#include "vm/vm_api_index.h"
#include "vm/vm_call.h"
#include "vm/vm_compare.h"
#include "vm/vm_convert.h"
#include "vm/vm_format.h"
#include "vm/vm_gc.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"

namespace {

// Indexed by tag + 1, so -1 finds "no value" and 8 finds "thread"; the order must follow the type
// tags. "userdata" stands twice because light pointers and full userdata share the name.
const char* const type_names[] = {
    "no value", "nil", "boolean", "userdata", "number", "string", "table", "function", "userdata", "thread",
};

// Pushes a value that already exists (no collection check).
void push_value(qvVmState* L, const qvValue& v) {
  // v may refer to a slot of this same stack, as in vm_push_copy. That holds because nothing
  // between the check and the copy moves the stack.
  if (vm_api_room(L)) *L->top++ = v;
}

// The common head of the pushes that create an object: room first, then a
// collection when due (which may move the stack). False after misuse.
bool prepare_object_push(qvVmState* L) {
  // This check also covers the later push: push_object and the direct pushes after it do not test
  // for room again.
  if (!vm_api_room(L)) return false;
  vm_gc_check(L);
  return true;
}

// NULL stands for an object that could not be made and leaves the stack unchanged. The caller must
// already have checked for room.
void push_object(qvVmState* L, qvVmObject* o) {
  if (o != nullptr) vm_val_set_object(L->top++, o);
}

// Converts the slot in place to a string (numbers and nil); the string, or
// NULL for other types.
qvVmString* slot_string(qvVmState* L, qvValue* o) {
  // The conversion overwrites the slot itself, so the new string is reachable through it before a
  // collection can run.
  if (o == nullptr || (o->tag != VM_TSTRING && !vm_value_to_string(L, o))) return nullptr;
  return vm_val_string(o);
}

}  // namespace

qvValue* vm_api_pseudo_slot(qvVmState* L, int idx) {
  // The registry is reached through L->g, whereas each state has its own globals value.
  if (idx == VM_REGISTRY_INDEX) return &L->g->registry;
  if (idx == VM_GLOBALS_INDEX) return &L->globals;
  // Upvalues of the running command closure; the base level runs none.
  const int n = VM_GLOBALS_INDEX - idx;
  if (L->ci == L->base_ci || !(L->ci->state & VM_CI_C)) return nullptr;
  const qvValue* func = L->base - 1;
  if (!vm_val_is_function(func)) return nullptr;
  qvVmClosure* cl = vm_val_closure(func);
  // Only the upper bound needs a test: an index below VM_GLOBALS_INDEX makes n at least 1. For
  // example, -10003 gives n = 2, which is element 1 of the array.
  if (!cl->is_native || n > cl->nupvalues) return nullptr;
  return &vm_closure_native_upvalues(cl)[n - 1];
}

// ---- Stack ------------------------------------------------------------------

int vm_get_top(qvVmState* L) { return static_cast<int>(L->top - L->base); }

void vm_set_top(qvVmState* L, int idx) {
  if (idx >= 0) {
    // The frame's limit, or the top itself where results lie beyond it.
    const qvValue* limit = L->ci->top > L->top ? L->ci->top : L->top;
    if (idx > limit - L->base) {
      vm_api_fail(L);
      return;
    }
    // With 3 values, idx 5 adds two nils, while idx 1 skips the loop and just lowers the top by
    // two.
    qvValue* newtop = L->base + idx;
    while (L->top < newtop) vm_val_set_nil(L->top++);
    L->top = newtop;
    return;
  }
  // Tested first, so that a pseudo-index is not taken for a huge number of values to pop.
  if (idx <= VM_REGISTRY_INDEX) {
    vm_api_fail(L);
    return;
  }
  // -(idx + 1) is the number of values to drop: -3 drops 2. vm_pop relies on this by passing -n -
  // 1.
  if (!vm_api_has_values(L, -(idx + 1))) return;
  L->top += idx + 1;
}

void vm_push_copy(qvVmState* L, int idx) {
  if (const qvValue* o = vm_api_slot(L, idx)) push_value(L, *o);
}

// Closes the gap by moving the values above it down one slot: a, b, c with idx 1 becomes b, c.
// Removing the top value moves nothing.
void vm_remove(qvVmState* L, int idx) {
  qvValue* p = vm_api_stack_slot(L, idx);
  if (p == nullptr) return;
  while (++p < L->top) *(p - 1) = *p;
  L->top--;
}

void vm_insert(qvVmState* L, int idx) {
  qvValue* p = vm_api_stack_slot(L, idx);
  if (p == nullptr) return;
  // Saved first, because the first step of the loop overwrites the top slot. Working downwards
  // reads each value before it is replaced: a, b, c with idx 1 becomes c, a, b.
  const qvValue v = *(L->top - 1);
  for (qvValue* q = L->top - 1; q > p; q--) *q = *(q - 1);
  *p = v;
}

void vm_replace(qvVmState* L, int idx) {
  if (!vm_api_has_values(L, 1)) return;
  // The index is resolved before the pop, so negative indices count the value being moved: a, b, c
  // with -2 becomes a, c.
  qvValue* p = vm_api_slot(L, idx);
  if (p == nullptr) return;
  // The registry and the globals must stay tables: the VM reads them as
  // such everywhere.
  if ((idx == VM_REGISTRY_INDEX || idx == VM_GLOBALS_INDEX) && (L->top - 1)->tag != VM_TTABLE) {
    vm_api_fail(L);
    return;
  }
  *p = *(L->top - 1);
  L->top--;
}

int vm_check_stack(qvVmState* L, int n) {
  // Added in 64 bits, so a huge n cannot wrap around and pass. A frame of 10 values may ask for
  // 2038 more, but not 2039.
  if ((L->top - L->base) + static_cast<int64_t>(n) > VM_MAX_FRAME_VALUES) return 0;
  if (n <= 0) return 1;
  if (!vm_check_stack_room(L, n)) return 0;
  // The limit is only ever raised here, so an earlier and larger reservation stays in force.
  if (L->ci->top < L->top + n) L->ci->top = L->top + n;
  return 1;
}

void vm_move_values(qvVmState* from, qvVmState* to, int n) {
  if (from == to || n == 0) return;
  if (!vm_api_has_values(from, n)) return;
  // A coroutine that yielded inside a hook stands in a script frame,
  // whose limit is not the command interface's: there the stack itself
  // must have the room.
  const qvValue* limit = (to->ci->state & VM_CI_C) ? to->ci->top : to->stack_last;
  // Both limits are tested before either stack changes, so a refusal leaves the two threads as
  // they were.
  if (limit - to->top < n || to->stack_last - to->top < n) {
    vm_api_fail(from);
    return;
  }
  // Lowering the top first makes from->top[0] the lowest of the moved values, so they arrive in
  // the same order.
  from->top -= n;
  for (int i = 0; i < n; i++) *to->top++ = from->top[i];
}

// ---- Queries and conversions ------------------------------------------------

int vm_type_of(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  return o != nullptr ? vm_val_type(o) : VM_TNONE;
}

const char* vm_type_name(qvVmState*, int tag) {
  if (tag < VM_TNONE || tag > VM_TTHREAD) return type_names[0];
  return type_names[tag + 1];
}

int vm_is_c_function(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  return o != nullptr && vm_val_is_function(o) && vm_val_closure(o)->is_native;
}

int vm_is_number(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  // The conversion result goes here, so the value on the stack keeps its type, unlike with
  // vm_to_string.
  qvValue scratch;
  return o != nullptr && vm_value_to_number(o, &scratch) != nullptr;
}

int vm_is_string(qvVmState* L, int idx) {
  const int t = vm_type_of(L, idx);
  return t == VM_TSTRING || t == VM_TNUMBER;
}

int vm_is_userdata(qvVmState* L, int idx) {
  const int t = vm_type_of(L, idx);
  return t == VM_TUSERDATA || t == VM_TLIGHTUSERDATA;
}

int vm_raw_equal(qvVmState* L, int idx1, int idx2) {
  const qvValue* a = vm_api_value(L, idx1);
  const qvValue* b = vm_api_value(L, idx2);
  // A missing value equals nothing, not even another missing one.
  return a != nullptr && b != nullptr && vm_values_raw_equal(a, b);
}

int vm_equal(qvVmState* L, int idx1, int idx2) {
  const qvValue* a = vm_api_value(L, idx1);
  const qvValue* b = vm_api_value(L, idx2);
  // Different types end here with 0 and do not reach the interpreter's comparison.
  if (a == nullptr || b == nullptr || vm_val_type(a) != vm_val_type(b)) return 0;
  // Copies: "__eq" may move the stack.
  const qvValue av = *a;
  const qvValue bv = *b;
  return vm_equal_values(L, &av, &bv) == 1;
}

int vm_less_than(qvVmState* L, int idx1, int idx2, int collate) {
  const qvValue* a = vm_api_value(L, idx1);
  const qvValue* b = vm_api_value(L, idx2);
  if (a == nullptr || b == nullptr) return 0;
  // Copied for the same reason as in vm_equal: the comparison must not depend on slots that could
  // move.
  const qvValue av = *a;
  const qvValue bv = *b;
  return vm_less_than_values(L, &av, &bv, collate) == 1;
}

double vm_to_number(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  if (o == nullptr) return 0;
  if (vm_val_is_number(o)) return vm_val_number(o);
  qvValue scratch;
  const qvValue* n = vm_value_to_number(o, &scratch);
  return n != nullptr ? vm_val_number(n) : 0;
}

int vm_to_boolean(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  if (o == nullptr || o->tag == VM_TNIL) return 0;
  // Only a boolean that holds 0 is false at this point; the number 0 has another tag and gives 1.
  return !(o->tag == VM_TBOOLEAN && o->v.b == 0);
}

const char* vm_to_string(qvVmState* L, int idx) {
  qvValue* o = vm_api_value(L, idx);
  if (o != nullptr && o->tag == VM_TSTRING) return vm_string_bytes(vm_val_string(o));
  // The slot changes type here. A number key that vm_next still needs must be copied before it is
  // converted, or the walk would continue from a string key.
  qvVmString* s = slot_string(L, o);
  if (s == nullptr) return nullptr;
  // The slot holds the new string; the collection may move the stack but
  // not the string.
  vm_gc_check(L);
  return vm_string_bytes(s);
}

size_t vm_string_length(qvVmState* L, int idx) {
  qvValue* o = vm_api_value(L, idx);
  // The stored length counts embedded NULs, which strlen on the result of vm_to_string would miss.
  if (o != nullptr && o->tag == VM_TSTRING) return vm_val_string(o)->len;
  qvVmString* s = slot_string(L, o);
  if (s == nullptr) return 0;
  vm_gc_check(L);
  return s->len;
}

qvVmCFunction vm_to_c_function(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  // Script functions give NULL as well, so NULL does not mean that the value is no function.
  if (o == nullptr || !vm_val_is_function(o) || !vm_val_closure(o)->is_native) return nullptr;
  return vm_val_closure(o)->f;
}

void* vm_to_userdata(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  if (o == nullptr) return nullptr;
  if (o->tag == VM_TUSERDATA) return vm_userdata_block(vm_val_userdata(o));
  if (o->tag == VM_TLIGHTUSERDATA) return o->v.p;
  return nullptr;
}

qvVmState* vm_to_thread(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  return o != nullptr && o->tag == VM_TTHREAD ? vm_val_thread(o) : nullptr;
}

const void* vm_to_pointer(qvVmState* L, int idx) {
  const qvValue* o = vm_api_value(L, idx);
  if (o == nullptr) return nullptr;
  switch (o->tag) {
    case VM_TTABLE:
    case VM_TFUNCTION:
    case VM_TTHREAD:
      return o->v.gc;
    case VM_TUSERDATA:
      // The same address that vm_to_userdata returns, so the two results can be compared.
      return vm_userdata_block(vm_val_userdata(o));
    case VM_TLIGHTUSERDATA:
      return o->v.p;
    default:
      return nullptr;
  }
}

// ---- Pushing ----------------------------------------------------------------

void vm_push_nil(qvVmState* L) {
  qvValue v;
  vm_val_set_nil(&v);
  push_value(L, v);
}

void vm_push_number(qvVmState* L, double n) {
  qvValue v;
  vm_val_set_number(&v, n);
  push_value(L, v);
}

void vm_push_bytes(qvVmState* L, const char* bytes, size_t len) {
  // A collection may run before the bytes are read, so bytes that belong to a VM string must stay
  // reachable until this returns.
  if (!prepare_object_push(L)) return;
  push_object(L, vm_new_string(L, len > 0 ? bytes : "", len));
}

void vm_push_literal(qvVmState* L, const char* text) {
  if (vm_api_room(L)) push_object(L, vm_new_cstring(L, text));
}

void vm_push_string(qvVmState* L, const char* text) {
  if (text == nullptr)
    vm_push_nil(L);
  else
    vm_push_bytes(L, text, std::strlen(text));
}

const char* vm_push_vformat(qvVmState* L, const char* fmt, va_list args) {
  if (!prepare_object_push(L)) return nullptr;
  return vm_format_push_v(L, fmt, args);
}

const char* vm_push_format(qvVmState* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* s = vm_push_vformat(L, fmt, args);
  va_end(args);
  return s;
}

void vm_push_c_closure(qvVmState* L, qvVmCFunction fn, int n) {
  if (n < 0 || n > UINT8_MAX) {
    vm_api_fail(L);
    return;
  }
  // Only a closure without upvalues needs a free slot. Otherwise it takes the place of the first
  // upvalue: with n = 3 the frame ends up two values smaller.
  if (!vm_api_has_values(L, n) || (n == 0 && !vm_api_room(L))) return;
  // The upvalues stay on the stack, reachable, until the closure holds them.
  vm_gc_check(L);
  qvVmClosure* cl = vm_new_c_closure(L, n);
  // A failure here leaves the upvalues on the stack, since the top has not been lowered yet.
  if (cl == nullptr) return;
  cl->f = fn;
  L->top -= n;
  // The copy must finish before the closure is pushed, because the push overwrites the slot of the
  // first upvalue.
  for (int i = 0; i < n; i++) vm_closure_native_upvalues(cl)[i] = L->top[i];
  vm_val_set_object(L->top++, cl);
}

void vm_push_boolean(qvVmState* L, int b) {
  qvValue v;
  vm_val_set_boolean(&v, b);
  push_value(L, v);
}

void vm_push_pointer(qvVmState* L, void* p) {
  qvValue v;
  vm_val_set_pointer(&v, p);
  push_value(L, v);
}

void vm_new_table(qvVmState* L) { vm_new_table_sized(L, 0, 0); }

void vm_new_table_nogc(qvVmState* L) {
  // Only the collection check is left out compared with vm_new_table; the frame still needs a free
  // slot.
  if (vm_api_room(L)) push_object(L, vm_table_new(L, 0, 0));
}

void vm_new_table_sized(qvVmState* L, int narray, int lnhash) {
  if (prepare_object_push(L)) push_object(L, vm_table_new(L, narray, lnhash));
}

void* vm_new_userdata(qvVmState* L, size_t size) {
  if (!prepare_object_push(L)) return nullptr;
  qvVmUserdata* u = vm_userdata_new(L, size);
  if (u == nullptr) return nullptr;
  // Pushed before the block is handed out. The caller must keep the value reachable for as long as
  // it uses the block.
  vm_val_set_object(L->top++, u);
  return vm_userdata_block(u);
}

qvVmState* vm_new_thread(qvVmState* L) {
  if (!prepare_object_push(L)) return nullptr;
  qvVmState* L1 = vm_new_thread_state(L);
  if (L1 == nullptr) return nullptr;
  // The stack slot is what keeps the new coroutine reachable, so the returned pointer must not
  // outlive the last reference to that value.
  vm_val_set_object(L->top++, L1);
  return L1;
}
