// The instruction set: opcode numbers, the one table that names every
// opcode with its operand format, its operand flags and its meaning, and the
// fields of a 32-bit instruction word. The interpreter, the verifier, the
// debug interface and the test-side assembler and disassembler all read this
// table; nothing else types an opcode's name or format.
#pragma once

#include <cstdint>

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

// ---- instruction fields ---------------------------------------------------
// OP 0-5, C 6-14, B 15-23, A 24-31; Bx and sBx over B and C; the jump field
// J 6-29 with the Gosub mark G in bits 30-31.

inline constexpr uint32_t VM_FIELD_OP_SHIFT = 0;
inline constexpr uint32_t VM_FIELD_OP_MASK = 0x3F;
inline constexpr uint32_t VM_FIELD_A_SHIFT = 24;
inline constexpr uint32_t VM_FIELD_A_MASK = 0xFF;
inline constexpr uint32_t VM_FIELD_B_SHIFT = 15;
inline constexpr uint32_t VM_FIELD_B_MASK = 0x1FF;
inline constexpr uint32_t VM_FIELD_C_SHIFT = 6;
inline constexpr uint32_t VM_FIELD_C_MASK = 0x1FF;
inline constexpr uint32_t VM_FIELD_BX_SHIFT = 6;
inline constexpr uint32_t VM_FIELD_BX_MASK = 0x3FFFF;
inline constexpr uint32_t VM_FIELD_J_SHIFT = 6;
inline constexpr uint32_t VM_FIELD_J_MASK = 0xFFFFFF;
inline constexpr uint32_t VM_FIELD_G_SHIFT = 30;
inline constexpr uint32_t VM_FIELD_G_MASK = 0x3;

// sBx and J are stored with these biases added.
inline constexpr int32_t VM_SBX_BIAS = static_cast<int32_t>(VM_FIELD_BX_MASK >> 1);
inline constexpr int32_t VM_J_BIAS = static_cast<int32_t>(VM_FIELD_J_MASK >> 1);
// JMP's G: this value marks a Gosub.
inline constexpr uint32_t VM_G_GOSUB = 2;

// RK operands from this value on name the constant RK - VM_RK_CONST.
inline constexpr uint32_t VM_RK_CONST = 250;
// Items stored by one SETLIST block.
inline constexpr uint32_t VM_SETLIST_BLOCK = 32;

inline uint32_t vm_op(uint32_t i) { return (i >> VM_FIELD_OP_SHIFT) & VM_FIELD_OP_MASK; }
inline uint32_t vm_arg_a(uint32_t i) { return (i >> VM_FIELD_A_SHIFT) & VM_FIELD_A_MASK; }
inline uint32_t vm_arg_b(uint32_t i) { return (i >> VM_FIELD_B_SHIFT) & VM_FIELD_B_MASK; }
inline uint32_t vm_arg_c(uint32_t i) { return (i >> VM_FIELD_C_SHIFT) & VM_FIELD_C_MASK; }
inline uint32_t vm_arg_bx(uint32_t i) { return (i >> VM_FIELD_BX_SHIFT) & VM_FIELD_BX_MASK; }
inline int32_t vm_arg_sbx(uint32_t i) { return static_cast<int32_t>(vm_arg_bx(i)) - VM_SBX_BIAS; }
inline int32_t vm_arg_j(uint32_t i) {
  return static_cast<int32_t>((i >> VM_FIELD_J_SHIFT) & VM_FIELD_J_MASK) - VM_J_BIAS;
}
// JMP only.
inline bool vm_jmp_is_gosub(uint32_t i) { return ((i >> VM_FIELD_G_SHIFT) & VM_FIELD_G_MASK) == VM_G_GOSUB; }

// ---- the opcode table -----------------------------------------------------

enum qvVmOpFormat : uint8_t { VM_FMT_ABC, VM_FMT_ABX, VM_FMT_ASBX, VM_FMT_J };

// What the verifier checks of an opcode's operands.
enum : uint8_t {
  VM_OPF_BREG = 0x01,  // B is a register
  VM_OPF_BRK = 0x02,   // B is a register or a constant
  VM_OPF_CRK = 0x04,   // C is a register or a constant
  VM_OPF_SETA = 0x08,  // writes register A
  VM_OPF_K = 0x10,     // Bx is a constant index
  VM_OPF_TEST = 0x20,  // a test: the next instruction is its jump
  VM_OPF_CALL = 0x40,  // a call of R(A)
};

struct qvVmOpInfo {
  const char* name;
  uint8_t format;
  uint8_t flags;
  const char* meaning;
};

// In opcode order.
inline constexpr qvVmOpInfo vm_op_info[VM_OP_COUNT] = {
    {"MOVE", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_SETA, "R(A) = R(B)"},
    {"LOADK", VM_FMT_ABX, VM_OPF_SETA | VM_OPF_K, "R(A) = K(Bx)"},
    {"LOADBOOL", VM_FMT_ABC, VM_OPF_SETA, "R(A) = the number B; if C is not 0, skip"},
    {"LOADNIL", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_SETA, "R(A) .. R(B) = nil"},
    {"GETUPVAL", VM_FMT_ABC, VM_OPF_SETA, "R(A) = U(B)"},
    {"GETGLOBAL", VM_FMT_ABX, VM_OPF_SETA | VM_OPF_K, "R(A) = environment[K(Bx)]"},
    {"GETTABLE", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_CRK | VM_OPF_SETA, "R(A) = R(B)[RK(C)]"},
    {"SETGLOBAL", VM_FMT_ABX, VM_OPF_K, "environment[K(Bx)] = R(A)"},
    {"SETUPVAL", VM_FMT_ABC, 0, "U(B) = R(A)"},
    {"SETTABLE", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK, "R(A)[RK(B)] = RK(C)"},
    {"NEWTABLE", VM_FMT_ABC, VM_OPF_SETA, "R(A) = new table, array size (B & 7) << (B >> 3), log2 hash size C"},
    {"ADD", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) + RK(C)"},
    {"SUB", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) - RK(C)"},
    {"MUL", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) * RK(C)"},
    {"DIV", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) / RK(C)"},
    {"DIVINT", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = integer quotient of RK(B) and RK(C)"},
    {"MOD", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = integer remainder of RK(B) and RK(C)"},
    {"LSH", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) << RK(C), 32 bits"},
    {"RSH", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) >> RK(C), 32 bits, logical"},
    {"OR", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) | RK(C), 32 bits"},
    {"AND", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) & RK(C), 32 bits"},
    {"XOR", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = RK(B) ^ RK(C), 32 bits"},
    {"POW", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_SETA, "R(A) = pow(RK(B), RK(C))"},
    {"UNM", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_SETA, "R(A) = -R(B)"},
    {"NOT", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_SETA, "R(A) = 1 when R(B) is false, else 0"},
    {"BNOT", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_SETA, "R(A) = ~R(B), 32 bits"},
    {"CONCAT", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_CRK | VM_OPF_SETA, "R(A) = R(B) .. ... .. R(C)"},
    {"JMP", VM_FMT_J, 0, "jump by J; G = 2 first pushes the next pc on the Gosub stack"},
    {"EQ", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_TEST,
     "if (RK(B) == RK(C)) differs from A, skip; else jump by the next"},
    {"LT", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_TEST,
     "if (RK(B) < RK(C)) differs from A, skip; else jump by the next"},
    {"LE", VM_FMT_ABC, VM_OPF_BRK | VM_OPF_CRK | VM_OPF_TEST,
     "if (RK(B) <= RK(C)) differs from A, skip; else jump by the next"},
    {"TEST", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_SETA | VM_OPF_TEST,
     "if R(B) is false equals C, skip; else R(A) = R(B) and jump by the next"},
    {"CALL", VM_FMT_ABC, VM_OPF_CALL, "call R(A) with B - 1 arguments for C - 1 results"},
    {"TAILCALL", VM_FMT_ABC, VM_OPF_CALL, "as CALL, reusing the caller's frame"},
    {"RETURN", VM_FMT_ABC, 0, "C = 1: Gosub return; else return B - 1 values from R(A)"},
    {"FORLOOP", VM_FMT_ASBX, 0, "numeric loop step; jump by sBx while it runs"},
    {"TFORLOOP", VM_FMT_ABC, VM_OPF_TEST, "generic loop step; the next instruction loops"},
    {"TFORPREP", VM_FMT_ASBX, 0, "prepare a generic loop over a table; jump by sBx"},
    {"SETLIST", VM_FMT_ABX, 0, "R(A)[(Bx & ~31) + i - 1] = R(A + i) for i = 1 .. (Bx & 31) + 1"},
    {"SETLISTO", VM_FMT_ABX, 0, "as SETLIST with the values up to the top"},
    {"CLOSE", VM_FMT_ABC, 0, "close the open upvalues at or above R(A)"},
    {"CLOSURE", VM_FMT_ABX, VM_OPF_SETA, "R(A) = new closure of nested prototype Bx"},
    {"SELF", VM_FMT_ABC, VM_OPF_BREG | VM_OPF_CRK | VM_OPF_SETA, "R(A+1) = R(B); R(A) = R(B)[RK(C)]"},
    {"CALLX", VM_FMT_ABC, VM_OPF_CALL, "as CALL; a command's error code becomes a result"},
    {"TAILCALLX", VM_FMT_ABC, VM_OPF_CALL, "as TAILCALL; a command's error code becomes a result"},
};

inline bool vm_op_is_call(uint32_t op) { return op < VM_OP_COUNT && (vm_op_info[op].flags & VM_OPF_CALL) != 0; }
