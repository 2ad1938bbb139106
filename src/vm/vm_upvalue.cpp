#include "vm/vm_upvalue.h"

#include <new>

#include "vm/vm_small_blocks.h"

qvVmUpvalue* vm_find_upvalue(qvVmState* L, qvValue* level) {
  qvVmUpvalue** pp = &L->open_upval;
  while (*pp != nullptr && (*pp)->v >= level) {
    if ((*pp)->v == level) return *pp;
    pp = &(*pp)->open_next;
  }
  void* block = vm_small_block_new(L, sizeof(qvVmUpvalue));
  if (block == nullptr) return nullptr;
  qvVmUpvalue* uv = new (block) qvVmUpvalue{};
  // Not in the object list while open; the mark keeps a sweep away.
  uv->next = nullptr;
  uv->kind = VM_TUPVAL;
  uv->mark = VM_MARK_REACHED;
  uv->v = level;
  vm_val_set_nil(&uv->value);
  // The allocation cannot move the stack, so pp is still the position.
  uv->open_next = *pp;
  *pp = uv;
  return uv;
}

void vm_close_upvalues(qvVmState* L, const qvValue* level) {
  qvVmUpvalue* uv;
  while ((uv = L->open_upval) != nullptr && uv->v >= level) {
    uv->value = *uv->v;
    uv->v = &uv->value;
    L->open_upval = uv->open_next;
    uv->open_next = nullptr;
    vm_link_object(L, uv, VM_TUPVAL);
  }
}
