// The bytecode verifier. Bytecode comes from outside (applets, saved
// functions, serialized tables), so every prototype passes it before it may
// run: the interpreter relies on the operand ranges checked here and does
// not check them again.
#pragma once

#include <cstdint>

#include "vm/vm_func.h"

// Highest register count of a function; RK operands from here on name
// constants.
inline constexpr int VM_MAXSTACK = 250;

// Register argument meaning "no register" (whole-function check).
inline constexpr int VM_NO_REG = 255;

// Checks the instructions before lastpc (at most the code count). With a
// register (not VM_NO_REG) it also stores in *last_setter the last of them
// that set that register, or the final RETURN when none did; forward jumps
// that stay before lastpc are followed in that mode. Returns non-zero when
// every check holds.
int vm_verify_code(const qvVmProto* f, int32_t lastpc, int reg, qvVmInstruction* last_setter);

// Non-zero when the whole prototype passes the verifier (nested prototypes
// are checked on their own, as they are loaded).
int vm_check_proto(const qvVmProto* f);
