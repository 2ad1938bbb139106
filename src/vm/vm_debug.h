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

// True when the line gate is set and closed: no line event is delivered.
inline bool vm_line_gate_closed(const qvVmState* L) {
  const std::atomic<int32_t>* gate = L->g->line_gate;
  return gate != nullptr && gate->load(std::memory_order_relaxed) == 0;
}

// What the interpreter watches in place of the line gate when there is
// none to watch.
inline constinit const std::atomic<int32_t> vm_line_gate_never_opens{0};

// The running thread sees the line gate open after it ran without its line
// hook: restarts the line tracking of every script record as if the hook
// had just been installed, with `next` (the next instruction of the
// running record) as the point the next new line is counted from. Clears
// L->line_gated and sets L->hook_init.
void vm_line_gate_opened(qvVmState* L, const qvVmInstruction* next);

// The line hook's tracking of the instruction `at` of a script record:
// true when it goes on with the line the record was on, moving forward (no
// hook call); false with the line to report in *line for a new line or a
// jump backwards (a loop that stays on one line). The usual case, the
// instruction after the last one traced, is decided by two line entries
// side by side; line info is either absent or one entry per instruction.
inline bool vm_line_continues(qvVmCallInfo* ci, const qvVmProto* p, const qvVmInstruction* at, int32_t* line) {
  const qvVmInstruction* last = ci->hook_last;
  ci->hook_last = at;
  if (p->sizelineinfo == 0) {
    *line = 0;
    return last != nullptr && at > last;
  }
  const int32_t* lines = p->lineinfo + (at - p->code);
  *line = lines[0];
  // (Compared as addresses, so that no record yet, NULL, needs no test.)
  if (__builtin_expect(reinterpret_cast<uintptr_t>(last) + sizeof(qvVmInstruction) == reinterpret_cast<uintptr_t>(at),
                       1))
    return lines[0] == lines[-1];
  return last != nullptr && last >= p->code && at > last && lines[0] == p->lineinfo[last - p->code];
}

// The fields of a hook's debug record that vm_call_hook fills; the others
// get safe empty values, and vm_get_info fills them on request.
inline void vm_hook_record_reset(qvVmDebugInfo* ar, int32_t event, int32_t line, int32_t i_ci) {
  ar->event = event;
  ar->name = nullptr;
  ar->namewhat = "";
  ar->what = "";
  ar->source = "";
  ar->currentline = line;
  ar->nups = 0;
  ar->linedefined = -1;
  ar->short_src[0] = '\0';
  ar->i_ci = i_ci;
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
