#include "vm/vm_execute_ops.h"

#include <new>

#include "vm/vm_convert.h"
#include "vm/vm_debug.h"
#include "vm/vm_memory.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_small_blocks.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm/vm_upvalue.h"

qvValue* vm_exec_stop(qvVmState* L) {
  while (L->ci > L->base_ci && ((L->ci - 1)->state & VM_CI_CALLING)) {
    vm_close_upvalues(L, L->ci->base);
    L->ci--;
  }
  L->ci->state = VM_CI_SAVEDPC;
  L->base = L->ci->base;
  return nullptr;
}

bool vm_exec_for_operands(qvVmState* L, qvValue* ra) {
  if (!vm_val_is_number(ra)) {
    vm_raise_error(L, ERR_VALUEEXPECTED);
    return false;
  }
  for (int j = 1; j <= 2; j++) {
    qvValue scratch;
    const qvValue* n = vm_value_to_number(&ra[j], &scratch);
    if (n == nullptr) {
      vm_raise_error(L, ERR_VALUEEXPECTED);
      return false;
    }
    vm_val_set_number(&ra[j], vm_val_number(n));
  }
  // The loop counts in the whole form when all three numbers have it.
  int64_t whole[3];
  bool all_whole = true;
  for (int j = 0; j < 3 && all_whole; j++) all_whole = vm_number_is_int(vm_val_number(&ra[j]), &whole[j]);
  for (int j = 0; j < 3; j++) {
    if (all_whole)
      vm_val_set_int(&ra[j], whole[j]);
    else
      vm_val_to_double(&ra[j]);
  }
  return true;
}

bool vm_exec_setlist(qvVmState* L, qvValue* ra, qvVmInstruction i) {
  if (ra->tag != VM_TTABLE) {
    // Compiled code always builds the table first: anything else is
    // broken bytecode, and must not pass as success.
    vm_raise_error(L, ERR_BADBYTECODE);
    return false;
  }
  const uint32_t bx = vm_arg_bx(i);
  int32_t n;
  if (vm_op(i) == VM_OP_SETLISTO) {
    n = static_cast<int32_t>(L->top - ra) - 1;
    L->top = L->ci->top;
  } else {
    n = static_cast<int32_t>(bx & (VM_SETLIST_BLOCK - 1)) + 1;
  }
  qvVmTable* h = vm_val_table(ra);
  const int32_t first_index = static_cast<int32_t>(bx & ~(VM_SETLIST_BLOCK - 1));
  for (; n > 0; n--) {
    qvValue* slot = vm_table_set_int(L, h, first_index + n - 1);
    if (slot == nullptr) return false;
    *slot = ra[n];
  }
  return true;
}

// vm_new_script_closure and the filling of its upvalues in one: this runs
// for every closure a script makes. The upvalue slots are cleared by a
// plain loop, not a call to memset (which loop pattern matching would make
// of it) for what is usually one or two pointers.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
qvVmClosure*
vm_exec_closure(qvVmState* L, qvVmClosure* cl, qvValue* base, qvVmInstruction i, const qvVmInstruction* pc) {
  qvVmProto* p = cl->p->p[vm_arg_bx(i)];
  const int nup = p->nups;
  void* block = vm_small_block_new(L, vm_script_closure_size(nup));
  if (block == nullptr) return nullptr;
  qvVmClosure* ncl = new (block) qvVmClosure{};
  qvVmGlobal* g = L->g;
  ncl->next = g->rootgc;
  g->rootgc = ncl;
  ncl->kind = VM_TFUNCTION;
  ncl->mark = 0;
  ncl->nupvalues = static_cast<uint8_t>(nup);
  ncl->p = p;
  vm_val_copy_all(&ncl->env, &cl->env);
  // NULL until filled: finding an upvalue may allocate and raise, and the
  // collector must then find nothing to follow.
  qvVmUpvalue** ups = vm_closure_upvals(ncl);
  for (int j = 0; j < nup; j++) ups[j] = nullptr;
  // Each upvalue is described by the instruction that follows: GETUPVAL
  // shares one of the running closure, MOVE captures a register. A
  // register captured again, the usual case in a loop, is the newest open
  // upvalue.
  for (int j = 0; j < nup; j++) {
    const qvVmInstruction u = pc[j];
    if (vm_op(u) == VM_OP_GETUPVAL) {
      ups[j] = vm_closure_upvals(cl)[vm_arg_b(u)];
    } else {
      qvValue* level = base + vm_arg_b(u);
      qvVmUpvalue* head = L->open_upval;
      ups[j] = head != nullptr && head->v == level ? head : vm_find_upvalue(L, level);
      if (ups[j] == nullptr) return nullptr;
    }
  }
  return ncl;
}
