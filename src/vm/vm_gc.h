// The garbage collector: stop-the-world mark and sweep over every
// collectable object, with weak tables ("__mode"), userdata finalizers
// ("__gc") and a threshold that follows the live size. A collection also
// gives memory back from bursts: it shrinks the string table, the work
// buffer, and the stacks and call-record arrays of the threads it reaches.
//
// Collections start only at vm_gc_check (and vm_collect itself), never
// inside an allocation: code between two checks may hold new objects in
// C++ locals. At a check every object that must survive has to be
// reachable from the roots: the registry, the default metatable, the main
// thread's and the running thread's stacks (up to their tops).
#pragma once

#include <cstddef>

#include "vm/vm_state.h"

// The work lists of one collection: objects still to traverse, and the
// weak tables found so far, all linked through their gclist fields.
struct qvVmGcState {
  qvVmGlobal* g;
  qvVmObject* gray;
  qvVmObject* weak_keys;
  qvVmObject* weak_values;
  qvVmObject* weak_both;
};

// One full collection, finalizers included. A finalizer's error propagates
// to the protected run around the operation that triggered the collection;
// the remaining pending userdata stay pending for the next one.
void vm_collect(qvVmState* L);

// Collects when the bytes in use have reached the threshold (vm_gc_due
// tells whether they have). The GC-torture build (QV_GC_TORTURE) collects
// at every check, so that an object held across a check without being
// reachable is freed at once and shows up under the address sanitizer.
inline bool vm_gc_due(const qvVmState* L) {
#ifdef QV_GC_TORTURE
  (void)L;
  return true;
#else
  return L->g->nblocks >= L->g->gc_threshold;
#endif
}
inline void vm_gc_check(qvVmState* L) {
  if (vm_gc_due(L)) vm_collect(L);
}

// The steps of a collection, in the order vm_collect runs them.
void vm_mark_object(qvVmGcState* st, qvVmObject* o);
void vm_propagate_marks(qvVmGcState* st);
void vm_traverse_stack(qvVmGcState* st, qvVmState* L1);
void vm_clear_weak_values(qvVmObject* list);
void vm_clear_weak_keys(qvVmObject* list);
// Moves the unreached userdata that have a "__gc" to the pending list and
// returns their bytes.
size_t vm_separate_udata(qvVmState* L);
// Frees every unreached object and unmarks the others.
void vm_sweep(qvVmState* L);
// Calls the finalizers of the pending userdata (hooks off, top preserved).
void vm_call_finalizers(qvVmState* L);

// Frees every object of the VM, fixed ones included (closing the VM).
void vm_sweep_all(qvVmState* L);
