// The interpreter's bulkier opcode bodies and its way out, kept apart from
// the dispatch loop so that the loop stays short: list stores, closure
// creation, the conversion of numeric-loop operands, and stopping a run.
#pragma once

#include "vm/vm_func.h"
#include "vm/vm_state.h"

// Drops the frames this run of the interpreter entered (their upvalues
// closed), so that the caller of vm_execute finds the record it started
// with; returns NULL, vm_execute's result for a stopped run.
qvValue* vm_exec_stop(qvVmState* L);

// FORLOOP's operands when they are not all in one number form: the limit
// and step converted in place (nil is 0, numeric strings convert), else
// ERR_VALUEEXPECTED; then all three in the whole form when each has one,
// else all doubles. False only after a raise that returned.
bool vm_exec_for_operands(qvVmState* L, qvValue* ra);

// SETLIST or SETLISTO (instruction i) into the table in ra. Anything but a
// table raises ERR_BADBYTECODE. False only after a raise that returned.
bool vm_exec_setlist(qvVmState* L, qvValue* ra, qvVmInstruction i);

// The closure of CLOSURE (instruction i) in the running closure cl with
// frame base; pc points past the CLOSURE, at the descriptions of the
// closure's upvalues (one instruction each, which the caller then skips).
// NULL only after a raise that returned. (The pc goes by value: the loop's
// own must never have its address taken, or it leaves its register.)
qvVmClosure* vm_exec_closure(qvVmState* L, qvVmClosure* cl, qvValue* base, qvVmInstruction i,
                             const qvVmInstruction* pc);
