// The debug interface as the runtime sees it: the debug record, hooks, call
// levels, function information and the locals of a level. The runtime's
// per-line hook, its error position and the call tracing are built on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/vm_format.h"
#include "vm/vm_services.h"

struct qvVmState;

// Hook events and the mask bits that select them.
enum : int32_t {
  VM_HOOK_CALL = 0,
  VM_HOOK_RET = 1,
  VM_HOOK_LINE = 2,
  VM_HOOK_COUNT = 3,
  VM_HOOK_TAILRET = 4,
};
enum : int32_t {
  VM_MASK_CALL = 1 << VM_HOOK_CALL,
  VM_MASK_RET = 1 << VM_HOOK_RET,
  VM_MASK_LINE = 1 << VM_HOOK_LINE,
  VM_MASK_COUNT = 1 << VM_HOOK_COUNT,
};

struct qvVmDebugInfo {
  int32_t event;
  const char* name;      // function name, or NULL
  const char* namewhat;  // "global", "local", "method", "field" or ""
  const char* what;      // "Quorvanta", "main", "C" or "tail"
  const char* source;
  int32_t currentline;  // -1 when there is none
  int32_t nups;
  int32_t linedefined;  // -1 for commands and tail levels
  char short_src[VM_CHUNK_ID_SIZE];
  int32_t i_ci;  // call record index of the level; 0 = lost to tail calls
};

// Installs a hook for the events of the mask (VM_MASK_*); a missing
// function or a mask of 0 removes it. The count becomes the base count and
// the countdown of the count event. Returns 1.
int vm_set_hook(qvVmState* L, qvVmHook fn, int32_t mask, int32_t count);
qvVmHook vm_get_hook(qvVmState* L);
int32_t vm_get_hook_mask(qvVmState* L);
int32_t vm_get_hook_count(qvVmState* L);

// The line-hook gate: lets a line hook cost (almost) nothing while its
// owner has nothing to do. While a gate is set and reads 0, the line event
// of every thread of L's program (the main state and all its coroutines) is
// not delivered: a hook with VM_MASK_LINE is not called and the interpreter
// runs at full speed as if no line hook were installed. The gate is looked
// at where the abort flag is: after every command and slow path, at jumps,
// loops, calls and returns.
//
// Anyone may open the gate (store nonzero), from any thread: the wake-up
// pipe's writer, a timer, a watcher of the X socket, a command, a signal
// handler. The interpreter sees it open within the few instructions the
// abort flag needs to be seen, and calls the line hook at the next new line
// from there (a loop that stays on one line: at its next turn). From then
// on it is called at every new line, exactly as without a gate, until the
// gate reads 0 again; the hook's owner closes it (stores 0) once it has
// drained its work, usually in the hook itself. It closes it before its
// last look for work (not after), so that work arriving meanwhile opens it
// again rather than being left until something else opens it.
//
// So a gated hook is NOT a per-line callback: it sees the lines run while
// the gate was open, and nothing else. Only line events are gated (a count
// hook beside it still counts). The gate must outlive L or be removed
// first; NULL removes it (every line calls the hook again).
void vm_set_line_gate(qvVmState* L, const std::atomic<int32_t>* gate);
const std::atomic<int32_t>* vm_get_line_gate(qvVmState* L);

// Calls the hook for an event and line, when one is installed and hooks are
// allowed. Throws ERR_USERABORT when the abort flag is set afterwards, or
// the code the hook left in its out-word.
void vm_call_hook(qvVmState* L, int32_t event, int32_t line);

// Finds call level `level` (0 = the running function) and stores its call
// record index in ar->i_ci (0 for a level lost to tail calls). Returns 1,
// or 0 past the outermost level.
int vm_get_stack_level(qvVmState* L, int32_t level, qvVmDebugInfo* ar);

// Fills ar for the option letters of `what`: "S" source, "l" current line,
// "n" name, "u" upvalue count, "f" pushes the function. With a leading ">"
// the function on top of the stack is described instead and popped (a
// non-function raises ERR_FUNCEXPECTED). Returns 0 when a letter is
// unknown (the others are still filled), else 1.
int vm_get_info(qvVmState* L, const char* what, qvVmDebugInfo* ar);

// Local n (from 1) of a level: pushes its value and returns its name, or
// returns NULL (nothing pushed) for a command level or a number with no
// active local.
const char* vm_get_local(qvVmState* L, const qvVmDebugInfo* ar, int32_t n);

// Pops the top value into local n and returns its name. Locals whose names
// begin with "(" are the compiler's temporaries and are refused (NULL); the
// value is popped either way.
const char* vm_set_local(qvVmState* L, const qvVmDebugInfo* ar, int32_t n);
