// How the command interface turns a stack index into a value slot, and its
// rule for misuse. Shared by the interface's modules, the auxiliary library
// and the dumper.
#pragma once

#include "vm/vm_api.h"
#include "vm/vm_func.h"
#include "vm/vm_state.h"
#include "vm/vm_throw.h"
#include "vm/vm_words.h"

// Misuse of the interface raises ERR_STACK, unless an error has already
// been thrown in the run: then it stays silent and the caller must carry
// on without touching memory outside the stack. Always returns false.
inline bool vm_api_fail(qvVmState* L) {
  if (!vm_words.error_thrown) vm_raise_error(L, ERR_STACK);
  return false;
}

// The slot of a pseudo-index (at most VM_REGISTRY_INDEX), or NULL.
qvValue* vm_api_pseudo_slot(qvVmState* L, int idx);

// The slot of a valid index: a value of the frame, or a pseudo-index that
// names something. NULL after misuse (see vm_api_fail).
inline qvValue* vm_api_slot(qvVmState* L, int idx) {
  const ptrdiff_t count = L->top - L->base;
  if (idx > 0) {
    if (idx <= count) return L->base + (idx - 1);
  } else if (idx > VM_REGISTRY_INDEX) {
    if (idx != 0 && -idx <= count) return L->top + idx;
  } else if (qvValue* o = vm_api_pseudo_slot(L, idx)) {
    return o;
  }
  vm_api_fail(L);
  return nullptr;
}

// The value of an acceptable index: as above, but a positive index past
// the top (up to the stack's last usable slot) means no value (NULL, no
// misuse).
inline qvValue* vm_api_value(qvVmState* L, int idx) {
  if (idx > 0) {
    if (idx <= L->top - L->base) return L->base + (idx - 1);
    if (idx - 1 <= L->stack_last - L->base) return nullptr;
    vm_api_fail(L);
    return nullptr;
  }
  return vm_api_slot(L, idx);
}

// A slot of the frame itself (no pseudo-index), or NULL after misuse.
inline qvValue* vm_api_stack_slot(qvVmState* L, int idx) {
  if (idx <= VM_REGISTRY_INDEX) {
    vm_api_fail(L);
    return nullptr;
  }
  return vm_api_slot(L, idx);
}

// Whether the frame holds at least n values.
inline bool vm_api_has_values(qvVmState* L, int n) { return n >= 0 && L->top - L->base >= n ? true : vm_api_fail(L); }

// Whether one more value may be pushed within the frame's limit.
inline bool vm_api_room(qvVmState* L) { return L->top < L->ci->top && L->top <= L->stack_last ? true : vm_api_fail(L); }

// A stack index made independent of pushes and pops.
inline int vm_api_absolute(qvVmState* L, int idx) {
  return idx < 0 && idx > VM_REGISTRY_INDEX ? static_cast<int>(L->top - L->base) + idx + 1 : idx;
}

// The table at a valid index, or NULL after misuse (not a table).
inline qvVmTable* vm_api_table(qvVmState* L, int idx) {
  const qvValue* o = vm_api_slot(L, idx);
  if (o == nullptr) return nullptr;
  if (o->tag != VM_TTABLE) {
    vm_api_fail(L);
    return nullptr;
  }
  return vm_val_table(o);
}
