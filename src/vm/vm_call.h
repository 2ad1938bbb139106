// Calls: the value stack and the call records with their growth, the
// preparation and completion of every call (script functions and commands
// with their result convention), calling a value to its end, and the
// protected run and protected call on which error handling rests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"
#include "vm/vm_services.h"
#include "vm/vm_state.h"
#include "vm/vm_words.h"

// Command results besides 0-999 and the error codes.
enum : int32_t {
  VM_RESULT_JUMP_AFTER = -1,   // label jump; the Gosub return continues after the call
  VM_RESULT_JUMP_BEFORE = -2,  // label jump; the Gosub return continues before the call
  VM_RESULT_YIELD = -3,        // the running coroutine yields
};

inline constexpr int32_t VM_MAX_CCALLS = 200;      // native-call depth that raises ERR_STACK
inline constexpr int32_t VM_MAX_PCALL_DEPTH = 50;  // a protected call is refused above this

inline bool vm_is_error_code(int32_t r) { return r >= 1000 || r <= -4; }

// What vm_precall returns besides NULL (a script frame was entered) and the
// slot of a command's first result: a label jump, and a failure after a
// raise that returned (nothing was pushed then). One slot above the top
// means the command yielded.
inline qvValue* vm_precall_marker(int32_t n) { return reinterpret_cast<qvValue*>(static_cast<uintptr_t>(n)); }
inline qvValue* const VM_PRECALL_JUMP_AFTER = vm_precall_marker(1);
inline qvValue* const VM_PRECALL_JUMP_BEFORE = vm_precall_marker(2);
inline qvValue* const VM_PRECALL_FAILED = vm_precall_marker(3);
inline bool vm_precall_is_marker(const qvValue* p) { return reinterpret_cast<uintptr_t>(p) <= 3; }

// Stack offsets survive a reallocation of the stack; pointers do not.
inline ptrdiff_t vm_save_stack(const qvVmState* L, const qvValue* p) { return p - L->stack; }
inline qvValue* vm_restore_stack(const qvVmState* L, ptrdiff_t n) { return L->stack + n; }

// Makes room for n more slots above the top (the stack may move). Returns
// false only after a raise that returned.
bool vm_grow_stack(qvVmState* L, int32_t n);
inline bool vm_check_stack_room(qvVmState* L, int32_t n) {
  if (L->stack_last - L->top > n) return true;
  return vm_grow_stack(L, n);
}
bool vm_realloc_stack(qvVmState* L, int32_t newsize);
bool vm_realloc_callinfo(qvVmState* L, int32_t newsize);

// Shrinking for the collector, which must not throw: false, with the array
// unchanged, when the allocator refuses.
bool vm_shrink_stack(qvVmState* L, int32_t newsize);
bool vm_shrink_callinfo(qvVmState* L, int32_t newsize);

// After a failed protected run: the spare slots are given back and an
// overflowed call-record array shrinks back to its normal size.
void vm_restore_stack_limit(qvVmState* L);

// Prepares the call of the value in func with the arguments above it up
// to the top. A script function gets its frame and NULL is returned; the
// interpreter then runs it. A command runs at once: the slot of its first
// result comes back (results up to the top), one slot above the top when it
// yielded, or a label-jump marker. An error code it returned is interpreted
// (result-code flag: returned as its single result; else handed to the
// script's error handler when one is active) and what remains is stored in
// *error, with no results.
qvValue* vm_precall(qvVmState* L, qvValue* func, int32_t* error, int resultcode);

// Prints the trace line of a command that is about to run (call tracing,
// switched on by DebugOutput): the current record is the command's.
void vm_trace_call(qvVmState* L);

// Pushes the call record of the command in func, whose arguments lie above
// it up to the top. Room for VM_MIN_STACK slots and one more call record
// must have been made.
inline qvVmCallInfo* vm_enter_command(qvVmState* L, qvValue* func) {
  qvVmCallInfo* ci = ++L->ci;
  L->base = ci->base = func + 1;
  ci->top = L->top + VM_MIN_STACK;
  ci->savedpc = nullptr;
  ci->tailcalls = 0;
  ci->hook_last = nullptr;
  ci->state = VM_CI_C;
  return ci;
}

// Runs a command in its record: the call trace (with DebugOutput on and no
// abort pending), the runtime's notice, the plugins' command hooks, and
// unless a hook took the call the command itself. Returns its result.
inline int32_t vm_invoke_command(qvVmState* L, qvVmCFunction f) {
  const qvVmServices& s = vm_services;
  if (s.trace_enabled != vm_default_trace_enabled && vm_words.abort.load(std::memory_order_relaxed) == 0 &&
      s.trace_enabled())
    vm_trace_call(L);
  if (s.command_starting != vm_default_command_starting) s.command_starting(L, f);
  int32_t r;
  if (s.plugin_intercept == vm_default_plugin_intercept || !s.plugin_intercept(L, f, &r)) r = f(L);
  return r;
}

// The usual end of a command that CALL called: its r results (0 to 999,
// never more than its frame holds) placed at its function slot for a caller
// wanting nresults (VM_MULTRET: all), the record popped. Returns false,
// with nothing done, for any other result, with a return hook set, or
// without room for the results: vm_command_results and vm_postcall then
// take over.
inline bool vm_finish_command(qvVmState* L, int32_t r, int32_t nresults) {
  qvVmCallInfo* ci = L->ci;
  qvValue* res = ci->base - 1;
  if (r < 0 || r > 999 || (L->hook_mask & VM_MASK_RET) || (nresults >= 0 && L->stack_last - res <= nresults))
    return false;
  const ptrdiff_t have = L->top - ci->base;
  const qvValue* src = L->top - (r < have ? r : have);
  L->ci = ci - 1;
  L->base = L->ci->base;
  if (nresults < 0) {
    while (src < L->top) vm_val_copy(res++, src++);
    L->top = res;
    return true;
  }
  int32_t n = nresults;
  for (; n > 0 && src < L->top; n--) vm_val_copy(res++, src++);
  for (; n > 0; n--) vm_val_set_nil(res++);
  L->top = L->ci->top;
  return true;
}

// Interprets what a command returned, as vm_precall describes.
qvValue* vm_command_results(qvVmState* L, int32_t r, int32_t* error, int resultcode);

// Pops the current call record and places its results from first up to
// the top at the function slot: at most wanted (all with VM_MULTRET),
// padded with nil. A first slot at or above the top gives only nil.
void vm_postcall(qvVmState* L, int32_t wanted, qvValue* first);

// Calls the value in func to its end; returns the error code of a command
// called directly (not raised), else 0.
int32_t vm_call_value(qvVmState* L, qvValue* func, int32_t nresults);

// The same, handing a command's error code to the runtime's error hook as
// the interpreter does for its own calls (metamethods, generic loops), and
// throwing ERR_YIELD after the results are placed.
void vm_call_checked(qvVmState* L, qvValue* func, int32_t nresults);

// Metamethod calls of the interpreter: f(a, b) with one result stored in
// res (a stack slot is followed if the stack moves), and f(a, b, c) with
// none. Return false only after a raise that returned.
bool vm_call_tm_res(qvVmState* L, qvValue* res, const qvValue* f, const qvValue* a, const qvValue* b);
bool vm_call_tm(qvVmState* L, const qvValue* f, const qvValue* a, const qvValue* b, const qvValue* c);

// 1 when a command's error code goes to the script's error handler.
int vm_error_handler_active(qvVmState* L);

// Runs body under vm_run_protected, restoring the call state after an
// error: open upvalues at old_top are closed, the call record, base,
// native-call depth and hook permission come back, the top becomes
// old_top and the stack limit is restored. errfunc (a stack offset) is
// the error-handler position during the run.
int32_t vm_protected_run(qvVmState* L, qvVmProtectedBody body, void* data, ptrdiff_t old_top, ptrdiff_t errfunc);

// The command interface's calls (vm_call, vm_protected_call and
// vm_protected_c_call) are declared in vm_api.h.

// Hands a command's error code to the script's error handler with the
// handler's running mark set; returns the handler's result, interpreted
// like a command's result.
int32_t vm_run_error_handler(qvVmState* L, int32_t code);
