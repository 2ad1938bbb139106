// Fast instruction forms. Once a function is loaded and verified,
// vm_choose_fast_forms rewrites some of its instructions in place into forms that
// know more of their operands (both registers, or a number or string
// constant), so that the interpreter skips the operand tests those
// instructions would make at every run, or know the instruction that
// follows (a FORLOOP), which then runs without a dispatch of its own. A
// rewritten word keeps every field of its original and only its opcode
// changes, to a number past the instruction set's, which no loaded chunk
// may use. Code that shows or
// reasons about code words outside the interpreter (vm_dump, the verifier
// as the debug interface runs it) reads them through vm_code_word, which
// gives the original instruction back.
#pragma once

#include <array>
#include <cstdint>

#include "vm/vm_func.h"
#include "vm/vm_opcodes.h"

enum qvVmSpecialOpcode : int {
  // Arithmetic: RR with both operands registers, RN with B a register and
  // C a number constant.
  VM_XOP_ADD_RR = VM_OP_COUNT,
  VM_XOP_ADD_RN,
  VM_XOP_SUB_RR,
  VM_XOP_SUB_RN,
  VM_XOP_MUL_RR,
  VM_XOP_MUL_RN,
  // Compares: RR, RN as above, NR with B a number constant and C a register.
  VM_XOP_EQ_RN,
  VM_XOP_LT_RR,
  VM_XOP_LT_RN,
  VM_XOP_LT_NR,
  VM_XOP_LE_RR,
  VM_XOP_LE_RN,
  VM_XOP_LE_NR,
  // Table access: S with the key a string constant (C of GETTABLE, B of
  // SETTABLE), R with the key a register (SETTABLE: the value too).
  VM_XOP_GETTABLE_S,
  VM_XOP_GETTABLE_R,
  VM_XOP_SETTABLE_S,
  VM_XOP_SETTABLE_RR,
  // ADD_RR whose next instruction is a FORLOOP (the sum a loop's body
  // ends with): it goes on into the FORLOOP without a dispatch of its own
  // while no hook or abort traps every instruction.
  VM_XOP_ADD_RR_FORLOOP,
  VM_XOP_END
};
static_assert(VM_XOP_END <= VM_FIELD_OP_MASK + 1, "every form fits the opcode field");

// The original opcode of every opcode number; numbers that are neither an
// opcode nor a fast form map to themselves.
inline constexpr std::array<uint8_t, VM_FIELD_OP_MASK + 1> vm_generic_ops = [] {
  std::array<uint8_t, VM_FIELD_OP_MASK + 1> g{};
  for (uint32_t op = 0; op < g.size(); op++) g[op] = static_cast<uint8_t>(op);
  g[VM_XOP_ADD_RR] = g[VM_XOP_ADD_RN] = g[VM_XOP_ADD_RR_FORLOOP] = VM_OP_ADD;
  g[VM_XOP_SUB_RR] = g[VM_XOP_SUB_RN] = VM_OP_SUB;
  g[VM_XOP_MUL_RR] = g[VM_XOP_MUL_RN] = VM_OP_MUL;
  g[VM_XOP_EQ_RN] = VM_OP_EQ;
  g[VM_XOP_LT_RR] = g[VM_XOP_LT_RN] = g[VM_XOP_LT_NR] = VM_OP_LT;
  g[VM_XOP_LE_RR] = g[VM_XOP_LE_RN] = g[VM_XOP_LE_NR] = VM_OP_LE;
  g[VM_XOP_GETTABLE_S] = g[VM_XOP_GETTABLE_R] = VM_OP_GETTABLE;
  g[VM_XOP_SETTABLE_S] = g[VM_XOP_SETTABLE_RR] = VM_OP_SETTABLE;
  return g;
}();

// The instruction at pc as it was loaded. Before vm_choose_fast_forms has run on
// f (while the loader verifies it), the word as it stands: a chunk that
// uses a fast form's number is refused like any other unknown
// opcode.
inline qvVmInstruction vm_code_word(const qvVmProto* f, int32_t pc) {
  const qvVmInstruction i = f->code[pc];
  if (!f->fast_forms) return i;
  return (i & ~(VM_FIELD_OP_MASK << VM_FIELD_OP_SHIFT)) | (uint32_t{vm_generic_ops[vm_op(i)]} << VM_FIELD_OP_SHIFT);
}

// Rewrites f's instructions into their fast forms; f must have
// passed the verifier.
void vm_choose_fast_forms(qvVmProto* f);
