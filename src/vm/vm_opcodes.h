// The instruction set: opcode numbers and the fields of a 32-bit
// instruction word (OP 0-5, C 6-14, B 15-23, A 24-31; Bx and sBx over B and
// C; the jump field J 6-29 with the Gosub mark G in bits 30-31).
#pragma once

#include <cstdint>

#include "vm/vm_state.h"

enum qvVmOpcode : int {
    VM_OP_MOVE,
    VM_OP_LOADK,
    VM_OP_LOADBOOL,
    VM_OP_LOADNIL,
    VM_OP_GETUPVAL,
    VM_OP_GETGLOBAL,
    VM_OP_GETTABLE,
    VM_OP_SETGLOBAL,
    VM_OP_SETUPVAL,
    VM_OP_SETTABLE,
    VM_OP_NEWTABLE,
    VM_OP_ADD,
    VM_OP_SUB,
    VM_OP_MUL,
    VM_OP_DIV,
    VM_OP_DIVINT,
    VM_OP_MOD,
    VM_OP_LSH,
    VM_OP_RSH,
    VM_OP_OR,
    VM_OP_AND,
    VM_OP_XOR,
    VM_OP_POW,
    VM_OP_UNM,
    VM_OP_NOT,
    VM_OP_BNOT,
    VM_OP_CONCAT,
    VM_OP_JMP,
    VM_OP_EQ,
    VM_OP_LT,
    VM_OP_LE,
    VM_OP_TEST,
    VM_OP_CALL,
    VM_OP_TAILCALL,
    VM_OP_RETURN,
    VM_OP_FORLOOP,
    VM_OP_TFORLOOP,
    VM_OP_TFORPREP,
    VM_OP_SETLIST,
    VM_OP_SETLISTO,
    VM_OP_CLOSE,
    VM_OP_CLOSURE,
    VM_OP_SELF,
    VM_OP_CALLX,
    VM_OP_TAILCALLX,
    VM_OP_COUNT
};

// RK operands from this value on name the constant RK - VM_RK_CONST.
inline constexpr uint32_t VM_RK_CONST = 250;
// Items stored by one SETLIST block.
inline constexpr uint32_t VM_SETLIST_BLOCK = 32;

inline uint32_t vm_op(qvVmInstruction i) { return i & 0x3F; }
inline uint32_t vm_arg_a(qvVmInstruction i) { return i >> 24; }
inline uint32_t vm_arg_b(qvVmInstruction i) { return (i >> 15) & 0x1FF; }
inline uint32_t vm_arg_c(qvVmInstruction i) { return (i >> 6) & 0x1FF; }
inline uint32_t vm_arg_bx(qvVmInstruction i) { return (i >> 6) & 0x3FFFF; }
inline int32_t vm_arg_sbx(qvVmInstruction i) { return static_cast<int32_t>(vm_arg_bx(i)) - 131071; }
inline int32_t vm_arg_j(qvVmInstruction i)
{
    return static_cast<int32_t>((i >> 6) & 0xFFFFFF) - 8388607;
}
// JMP only: G = 2 marks a Gosub.
inline bool vm_jmp_is_gosub(qvVmInstruction i) { return (i >> 30) == 2; }

inline bool vm_op_is_call(uint32_t op)
{
    return op == VM_OP_CALL || op == VM_OP_TAILCALL || op == VM_OP_CALLX || op == VM_OP_TAILCALLX;
}
