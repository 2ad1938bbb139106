// The Gosub return stack: run-wide, shared by every function and
// coroutine, pushed by JMP in its Gosub form and by the label jumps that
// commands ask for, popped by RETURN with C = 1.
#pragma once

#include "vm/vm_func.h"

// Pushes a Gosub return address; the 4097th pending one raises
// ERR_INTERNAL. False only after a raise that returned.
bool vm_push_gosub(qvVmState* L, const qvVmProto* p, const qvVmInstruction* pc);

// Pops a Gosub return address. An address pushed in other code is refused
// (ERR_RETWOGOSUB, like an empty stack) instead of continuing in code that
// is not running. NULL only after a raise that returned.
const qvVmInstruction* vm_pop_gosub(qvVmState* L, const qvVmProto* p);

// A command asked for a label jump: the Gosub return goes after the call
// (before = false) or to the instruction before it, and execution continues
// at the instruction after the call (pc) plus the label jump offset.
// Targets outside the function's code are refused with ERR_INTERNAL.
const qvVmInstruction* vm_label_jump(qvVmState* L, const qvVmProto* p, const qvVmInstruction* pc, bool before);
