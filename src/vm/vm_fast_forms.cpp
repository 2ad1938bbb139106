#include "vm/vm_fast_forms.h"

namespace {

bool is_reg(uint32_t x) { return x < VM_RK_CONST; }

bool is_k_of(const qvVmProto* f, uint32_t x, int32_t tag) { return !is_reg(x) && f->k[x - VM_RK_CONST].tag == tag; }

// A number constant, in either form.
bool is_number_k(const qvVmProto* f, uint32_t x) { return !is_reg(x) && vm_val_is_number(&f->k[x - VM_RK_CONST]); }

// The fast form of an arithmetic or compare instruction by the
// kinds of B and C, or -1. rr, rn and nr are the forms for register and
// register, register and number constant, number constant and register;
// -1 where there is none.
int by_operands(const qvVmProto* f, qvVmInstruction i, int rr, int rn, int nr) {
  const uint32_t b = vm_arg_b(i);
  const uint32_t c = vm_arg_c(i);
  if (is_reg(b) && is_reg(c)) return rr;
  if (is_reg(b) && is_number_k(f, c)) return rn;
  if (is_number_k(f, b) && is_reg(c)) return nr;
  return -1;
}

int special_form(const qvVmProto* f, qvVmInstruction i) {
  switch (vm_op(i)) {
    case VM_OP_ADD:
      return by_operands(f, i, VM_XOP_ADD_RR, VM_XOP_ADD_RN, -1);
    case VM_OP_SUB:
      return by_operands(f, i, VM_XOP_SUB_RR, VM_XOP_SUB_RN, -1);
    case VM_OP_MUL:
      return by_operands(f, i, VM_XOP_MUL_RR, VM_XOP_MUL_RN, -1);
    case VM_OP_EQ:
      return by_operands(f, i, -1, VM_XOP_EQ_RN, -1);
    case VM_OP_LT:
      return by_operands(f, i, VM_XOP_LT_RR, VM_XOP_LT_RN, VM_XOP_LT_NR);
    case VM_OP_LE:
      return by_operands(f, i, VM_XOP_LE_RR, VM_XOP_LE_RN, VM_XOP_LE_NR);
    case VM_OP_GETTABLE:
      if (is_k_of(f, vm_arg_c(i), VM_TSTRING)) return VM_XOP_GETTABLE_S;
      return is_reg(vm_arg_c(i)) ? VM_XOP_GETTABLE_R : -1;
    case VM_OP_SETTABLE:
      if (is_k_of(f, vm_arg_b(i), VM_TSTRING)) return VM_XOP_SETTABLE_S;
      return is_reg(vm_arg_b(i)) && is_reg(vm_arg_c(i)) ? VM_XOP_SETTABLE_RR : -1;
    default:
      return -1;
  }
}

}  // namespace

void vm_choose_fast_forms(qvVmProto* f) {
  for (int32_t pc = 0; pc < f->sizecode; pc++) {
    const qvVmInstruction i = f->code[pc];
    if (vm_op(i) == VM_OP_CLOSURE) {
      // The upvalue descriptions that follow are data, not instructions.
      pc += f->p[vm_arg_bx(i)]->nups;
      continue;
    }
    int form = special_form(f, i);
    if (form == VM_XOP_ADD_RR && pc + 1 < f->sizecode && vm_op(f->code[pc + 1]) == VM_OP_FORLOOP)
      form = VM_XOP_ADD_RR_FORLOOP;
    if (form >= 0)
      f->code[pc] = (i & ~(VM_FIELD_OP_MASK << VM_FIELD_OP_SHIFT)) | (static_cast<uint32_t>(form) << VM_FIELD_OP_SHIFT);
  }
  f->fast_forms = 1;
}
