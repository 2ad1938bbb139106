// What the interpreter and the call machinery need of the debug interface:
// the debug record, hooks and their calling, the current pc and line of a
// call record, and the naming of a register for messages. The rest of the
// debug interface (levels, info options, locals) builds on these.
#pragma once

#include <cstdint>

#include "vm/vm_format.h"
#include "vm/vm_state.h"

// Hook events and the mask bits that select them.
enum : int32_t {
    VM_HOOK_CALL = 0,
    VM_HOOK_RET = 1,
    VM_HOOK_LINE = 2,
    VM_HOOK_COUNT = 3,
    VM_HOOK_TAILRET = 4,
};
enum : uint8_t {
    VM_MASK_CALL = 1 << VM_HOOK_CALL,
    VM_MASK_RET = 1 << VM_HOOK_RET,
    VM_MASK_LINE = 1 << VM_HOOK_LINE,
    VM_MASK_COUNT = 1 << VM_HOOK_COUNT,
};

struct qvVmDebugInfo {
    int32_t event;
    const char* name;         // function name, or NULL
    const char* namewhat;     // "global", "local", "method", "field" or ""
    const char* what;         // "Quorvanta", "main", "C" or "tail"
    const char* source;
    int32_t currentline;      // -1 when there is none
    int32_t nups;
    int32_t linedefined;      // -1 for commands and tail levels
    char short_src[VM_CHUNK_ID_SIZE];
    int32_t i_ci;             // call record index of the level; 0 = lost to tail calls
};

// Installs a hook (a missing function or a mask of 0 removes it); the count
// becomes the base count and the countdown. Returns 1.
int vm_set_hook(qvVmState* L, qvVmHook fn, uint8_t mask, int32_t count);

// Calls the hook for an event and line, when one is installed and hooks are
// allowed. Throws ERR_USERABORT when the abort flag is set afterwards, or
// the code the hook left in its out-word.
void vm_call_hook(qvVmState* L, int32_t event, int32_t line);

// The line and count hooks before an instruction; pc points past the
// instruction just fetched and has been saved in the call record.
void vm_trace_instruction(qvVmState* L, const qvVmInstruction* pc);

// Index of the instruction a script record is executing (its saved pc
// minus one), -1 for a command record.
int32_t vm_current_pc(const qvVmCallInfo* ci);

// Source line of that instruction: -1 for a command, 0 without line info.
int32_t vm_current_line(const qvVmCallInfo* ci);

// Names the value in a register of a script record at its current pc:
// "local", "global", "field" or "method" with *name set, or NULL.
const char* vm_name_of_slot(qvVmState* L, const qvVmCallInfo* ci, int32_t reg, const char** name);

// The name under which the function of the current (command) record was
// called: from its calling instruction, else the globals table; NULL
// without one.
const char* vm_called_name(qvVmState* L);

// Raises ERR_TABLEDECLA or ERR_FUNCDECLA for a value with the error name
// set to the value's name (or "??") followed by the suffix ("{}" or "()").
// Returns only after a raise that returned.
void vm_raise_type_error(qvVmState* L, const qvValue* value, int32_t code, const char* suffix);
