/*
 * Compares raw values, and creates, links and frees collectable objects. Userdata goes on its own
 * list, rootudata, while vm_link_object feeds rootgc. Freeing dispatches on the kind byte in the
 * object header, so that byte must be right before an object is released.
 */
#include "vm/vm_object.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "vm/vm_func.h"
#include "vm/vm_memory.h"
#include "vm/vm_state.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"

const qvValue vm_nil_object = {VM_TNIL, 0, {nullptr}};

int vm_values_raw_equal(const qvValue* a, const qvValue* b) {
  // Numbers come before the tag test because 3 in whole form and 3.0 as a double carry different
  // tags yet are equal.
  if (vm_val_is_number(a) && vm_val_is_number(b)) return vm_numbers_equal(a, b);
  if (a->tag != b->tag) return 0;
  switch (a->tag) {
    case VM_TNIL:
      return 1;
    case VM_TBOOLEAN:
      return a->v.b == b->v.b;
    case VM_TLIGHTUSERDATA:
      return a->v.p == b->v.p;
    default:
      // Compares identity, so two tables with the same contents are unequal.
      return a->v.gc == b->v.gc;
  }
}

void vm_link_object(qvVmState* L, qvVmObject* o, uint8_t kind) {
  o->next = L->g->rootgc;
  L->g->rootgc = o;
  o->kind = kind;
  o->mark = 0;
}

qvVmUserdata* vm_userdata_new(qvVmState* L, size_t len) {
  // Sizes that do not fit after the header are refused like any other
  // oversized request.
  size_t size = len > VM_MAX_ALLOC ? VM_MAX_ALLOC : sizeof(qvVmUserdata) + len;
  void* block = vm_realloc(L, nullptr, 0, size);
  if (block == nullptr) return nullptr;
  qvVmUserdata* u = new (block) qvVmUserdata{};
  u->kind = VM_TUSERDATA;
  // This bit equals VM_MARK_WEAKKEYS; only the object's kind tells which meaning applies.
  u->mark = VM_MARK_FINALIZE;
  u->len = len;
  const qvValue* meta = &L->g->default_meta;
  u->metatable = vm_val_is_table(meta) ? vm_val_table(meta) : nullptr;
  u->next = L->g->rootudata;
  L->g->rootudata = u;
  return u;
}

// The size is recomputed from len, so len must not change after creation.
void vm_userdata_free(qvVmState* L, qvVmUserdata* u) { vm_free(L, u, sizeof(qvVmUserdata) + u->len); }

// Nothing here unlinks o, so a caller walking a list must read o->next first.
void vm_free_object(qvVmState* L, qvVmObject* o) {
  switch (o->kind) {
    case VM_TSTRING:
      vm_free(L, o, vm_string_alloc_size(static_cast<qvVmString*>(o)->len));
      break;
    case VM_TTABLE:
      vm_table_free(L, static_cast<qvVmTable*>(o));
      break;
    case VM_TUSERDATA:
      vm_userdata_free(L, static_cast<qvVmUserdata*>(o));
      break;
    case VM_TTHREAD:
      vm_free_thread_state(L, static_cast<qvVmState*>(o));
      break;
    case VM_TFUNCTION:
      vm_free_closure(L, static_cast<qvVmClosure*>(o));
      break;
    case VM_TPROTO:
      vm_free_proto(L, static_cast<qvVmProto*>(o));
      break;
    case VM_TUPVAL:
      vm_free_upvalue(L, static_cast<qvVmUpvalue*>(o));
      break;
    default:
      // Anything else is a corrupted list.
      std::fprintf(stderr, "vm: cannot free an object of kind %d\n", o->kind);
      std::abort();
  }
}
