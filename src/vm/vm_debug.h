// The debug interface inside the VM: what the interpreter and the call
// machinery use (line tracing, the current pc and line of a call record,
// the naming of registers and called functions for messages) besides the
// public part in vm_debug_api.h.
#pragma once

#include <cstdint>

#include "vm/vm_debug_api.h"
#include "vm/vm_func.h"
#include "vm/vm_state.h"

// The line and count hooks before an instruction; pc points past the
// instruction just fetched and has been saved in the call record.
void vm_trace_instruction(qvVmState* L, const qvVmInstruction* pc);

// The line hook's tracking of the instruction at npc of a script record:
// true when it goes on with the line the record was on, moving forward (no
// hook call); false with the line to report in *line for a new line or a
// jump backwards (a loop that stays on one line).
inline bool vm_line_continues(qvVmCallInfo* ci, const qvVmProto* p, int32_t npc, int32_t* line)
{
    const int32_t last = ci->hook_last;
    const int32_t size = p->sizelineinfo;
    const int32_t newline = npc < size ? p->lineinfo[npc] : 0;
    ci->hook_last = npc;
    *line = newline;
    return last >= 0 && npc > last && newline == (last < size ? p->lineinfo[last] : 0);
}

// Index of the instruction a script record is executing (its saved pc
// minus one), -1 for a command record.
int32_t vm_current_pc(const qvVmCallInfo* ci);

// Source line of that instruction: -1 for a command, 0 without line info.
int32_t vm_current_line(const qvVmCallInfo* ci);

// Names the value in a register of a script record at its current pc:
// "local", "global", "field" or "method" with *name set, or NULL.
const char* vm_name_of_slot(qvVmState* L, const qvVmCallInfo* ci, int32_t reg, const char** name);

// The name under which the function of a call record was called: from the
// calling instruction of a script caller ("local", "global", "field",
// "method"), else from a global that holds the function ("global"); NULL
// without one.
const char* vm_function_name(qvVmState* L, const qvVmCallInfo* ci, const char** name);

// The same for the current record; the name or NULL.
const char* vm_called_name(qvVmState* L);

// The name of a string key of the state's globals whose value is raw-equal
// to fn (the hash nodes searched from the last to the first), or NULL.
const char* vm_global_name(qvVmState* L, const qvValue* fn);

// Raises ERR_TABLEDECLA or ERR_FUNCDECLA for a value with the error name
// set to the value's name (or "??") followed by the suffix ("{}" or "()").
// Returns only after a raise that returned.
void vm_raise_type_error(qvVmState* L, const qvValue* value, int32_t code, const char* suffix);
