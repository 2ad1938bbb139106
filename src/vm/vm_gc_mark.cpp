// The marking half of the collector: reaching objects from the roots
// through an explicit gray list (no recursion, so deep structures cost no C
// stack), traversing thread stacks, and clearing the weak tables.
//
// Nothing here may throw: a collection interrupted between marking and
// sweeping would leave reached bits behind, and the next collection would
// skip everything below such an object. Shrinking a stack therefore uses
// the allocator's quiet form.
#include <cstring>

#include "vm/vm_call.h"
#include "vm/vm_func.h"
#include "vm/vm_gc.h"
#include "vm/vm_metamethod.h"

namespace {

qvVmObject** gclist_of(qvVmObject* o) {
  switch (o->kind) {
    case VM_TTABLE:
      return &static_cast<qvVmTable*>(o)->gclist;
    case VM_TFUNCTION:
      return &static_cast<qvVmClosure*>(o)->gclist;
    case VM_TPROTO:
      return &static_cast<qvVmProto*>(o)->gclist;
    case VM_TTHREAD:
      return &static_cast<qvVmState*>(o)->gclist;
    default:
      return nullptr;
  }
}

inline bool is_collectable(const qvValue* v) { return v->tag >= VM_TSTRING && v->tag <= VM_TTHREAD; }

inline void mark_value(qvVmGcState* st, const qvValue* v) {
  if (is_collectable(v) && !(v->v.gc->mark & VM_MARK_REACHED)) vm_mark_object(st, v->v.gc);
}

inline void mark_if(qvVmGcState* st, qvVmObject* o) {
  if (o != nullptr && !(o->mark & VM_MARK_REACHED)) vm_mark_object(st, o);
}

void traverse_table(qvVmGcState* st, qvVmTable* h) {
  qvVmTable* mt = h->metatable;
  mark_if(st, mt);
  bool weak_keys = false;
  bool weak_values = false;
  h->mark &= static_cast<uint8_t>(~(VM_MARK_WEAKKEYS | VM_MARK_WEAKVALUES));
  if (mt != nullptr) {
    const qvValue* mode = vm_table_fast_metamethod(mt, VM_TM_MODE, st->g->tm_name[VM_TM_MODE]);
    if (mode != nullptr && mode->tag == VM_TSTRING) {
      const qvVmString* s = vm_val_string(mode);
      weak_keys = std::memchr(vm_string_bytes(s), 'k', s->len) != nullptr;
      weak_values = std::memchr(vm_string_bytes(s), 'v', s->len) != nullptr;
    }
  }
  if (weak_keys || weak_values) {
    h->mark |= static_cast<uint8_t>((weak_keys ? VM_MARK_WEAKKEYS : 0) | (weak_values ? VM_MARK_WEAKVALUES : 0));
    // Off the gray list now, so its link is free for the weak list.
    qvVmObject** list = weak_keys && weak_values ? &st->weak_both : weak_keys ? &st->weak_keys : &st->weak_values;
    h->gclist = *list;
    *list = h;
  }
  if (!weak_values) {
    for (int32_t i = 0; i < h->sizearray; i++) mark_value(st, &h->array[i]);
  }
  // Only live entries count: a node whose value is nil keeps its key for
  // traversals but does not keep it alive.
  for (int32_t i = (int32_t{1} << h->lsizenode) - 1; i >= 0; i--) {
    const qvVmNode* n = &h->node[i];
    if (vm_val_is_nil(&n->val)) continue;
    if (!weak_keys) {
      const qvValue key = vm_node_key(n);
      mark_value(st, &key);
    }
    if (!weak_values) mark_value(st, &n->val);
  }
}

void traverse_closure(qvVmGcState* st, qvVmClosure* cl) {
  if (cl->is_native) {
    qvValue* up = vm_closure_native_upvalues(cl);
    for (int i = 0; i < cl->nupvalues; i++) mark_value(st, &up[i]);
    return;
  }
  mark_value(st, &cl->env);
  mark_if(st, cl->p);
  qvVmUpvalue** ups = vm_closure_upvals(cl);
  for (int i = 0; i < cl->nupvalues; i++) {
    qvVmUpvalue* uv = ups[i];
    if (uv == nullptr) continue;  // a closure whose upvalues are still being filled
    // The current value, also of an open upvalue: its thread may be
    // unreachable while the closure lives, and freeing that thread
    // closes the upvalue with this value.
    uv->mark |= VM_MARK_REACHED;
    mark_value(st, uv->v);
  }
}

void traverse_proto(qvVmGcState* st, qvVmProto* f) {
  mark_if(st, f->source);
  for (int32_t i = 0; i < f->sizek; i++) mark_value(st, &f->k[i]);
  for (int32_t i = 0; i < f->sizep; i++) mark_if(st, f->p[i]);
  if (f->upvalues != nullptr) {
    for (int32_t i = 0; i < f->sizeupvalues; i++) mark_if(st, f->upvalues[i]);
  }
  if (f->locvars != nullptr) {
    for (int32_t i = 0; i < f->sizelocvars; i++) mark_if(st, f->locvars[i].name);
  }
}

// Gives back the parts of a thread's arrays that a past burst left unused.
void shrink_thread(qvVmState* L1, const qvValue* max) {
  const int32_t ci_used = static_cast<int32_t>(L1->ci - L1->base_ci);
  if (4 * ci_used < L1->size_ci && 2 * VM_BASIC_CI_SIZE < L1->size_ci) vm_shrink_callinfo(L1, L1->size_ci / 2);
  const int32_t used = static_cast<int32_t>(max - L1->stack);
  if (4 * used < L1->stack_size && 2 * (VM_BASIC_STACK_SIZE + VM_EXTRA_STACK) < L1->stack_size)
    vm_shrink_stack(L1, L1->stack_size / 2);
}

void clear_key(qvVmNode* n) {
  vm_val_set_nil(&n->val);
  // A dead key keeps its node in the chain (and its address for the
  // traversal), but no longer matches or keeps anything alive.
  const qvValue key = vm_node_key(n);
  if (is_collectable(&key)) vm_node_set_key_tag(n, VM_TNONE);
}

// Whether a weak entry's key or value survives. Strings are values, not
// objects, to a weak table: they are marked here and always stay.
bool survives(const qvValue* v) {
  if (v->tag == VM_TSTRING) {
    v->v.gc->mark |= VM_MARK_REACHED;
    return true;
  }
  return !is_collectable(v) || (v->v.gc->mark & VM_MARK_REACHED) != 0;
}

}  // namespace

void vm_mark_object(qvVmGcState* st, qvVmObject* o) {
  o->mark |= VM_MARK_REACHED;
  switch (o->kind) {
    case VM_TSTRING:
    case VM_TUPVAL:
      return;
    case VM_TUSERDATA:
      mark_if(st, static_cast<qvVmUserdata*>(o)->metatable);
      return;
    default: {
      qvVmObject** link = gclist_of(o);
      *link = st->gray;
      st->gray = o;
    }
  }
}

void vm_propagate_marks(qvVmGcState* st) {
  while (st->gray != nullptr) {
    qvVmObject* o = st->gray;
    st->gray = *gclist_of(o);
    switch (o->kind) {
      case VM_TTABLE:
        traverse_table(st, static_cast<qvVmTable*>(o));
        break;
      case VM_TFUNCTION:
        traverse_closure(st, static_cast<qvVmClosure*>(o));
        break;
      case VM_TPROTO:
        traverse_proto(st, static_cast<qvVmProto*>(o));
        break;
      case VM_TTHREAD:
        vm_traverse_stack(st, static_cast<qvVmState*>(o));
        break;
      default:
        break;
    }
  }
}

void vm_traverse_stack(qvVmGcState* st, qvVmState* L1) {
  mark_value(st, &L1->globals);
  if (L1->stack == nullptr) return;  // a thread whose creation ran out of memory
  qvValue* lim = L1->top;
  if (L1->base_ci != nullptr) {
    for (const qvVmCallInfo* ci = L1->base_ci; ci <= L1->ci; ci++) {
      if (ci->top > lim) lim = ci->top;
    }
  }
  qvValue* o = L1->stack;
  for (; o < L1->top; o++) mark_value(st, o);
  // Slots above the top that a frame may still read must not hold
  // objects that this collection frees.
  for (; o <= lim; o++) vm_val_set_nil(o);
  if (L1->base_ci != nullptr) shrink_thread(L1, lim);
}

void vm_clear_weak_values(qvVmObject* list) {
  while (list != nullptr) {
    qvVmTable* h = static_cast<qvVmTable*>(list);
    for (int32_t i = 0; i < h->sizearray; i++) {
      if (!survives(&h->array[i])) vm_val_set_nil(&h->array[i]);
    }
    for (int32_t i = (int32_t{1} << h->lsizenode) - 1; i >= 0; i--) {
      qvVmNode* n = &h->node[i];
      if (!vm_val_is_nil(&n->val) && !survives(&n->val)) clear_key(n);
    }
    list = h->gclist;
  }
}

void vm_clear_weak_keys(qvVmObject* list) {
  while (list != nullptr) {
    qvVmTable* h = static_cast<qvVmTable*>(list);
    for (int32_t i = (int32_t{1} << h->lsizenode) - 1; i >= 0; i--) {
      qvVmNode* n = &h->node[i];
      if (vm_val_is_nil(&n->val)) continue;
      const qvValue key = vm_node_key(n);
      if (!survives(&key)) clear_key(n);
    }
    list = h->gclist;
  }
}
