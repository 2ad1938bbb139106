#include "vm/vm_coroutine.h"

#include "vm/vm_call.h"
#include "vm/vm_execute.h"
#include "vm/vm_func.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_services.h"
#include "vm/vm_throw.h"
#include "vm/vm_upvalue.h"
#include "vm/vm_words.h"

namespace {

// Resumes nested deeper than this would run the C stack out: each level
// is a resume, a protected run and an interpreter loop on the C stack.
constexpr int32_t MAX_RESUME_DEPTH = VM_MAX_CCALLS;

// The yielding command's call instruction gets the resume arguments as its
// results, placed as that instruction wants them.
void finish_yielded_command(qvVmState* L, int32_t nargs) {
  const qvVmCallInfo* caller = L->ci - 1;
  const qvVmInstruction call = *(caller->savedpc - 1);
  const int32_t wanted = static_cast<int32_t>(vm_arg_c(call)) - 1;
  if (vm_op(call) == VM_OP_CALLX || vm_op(call) == VM_OP_TAILCALLX) {
    // These calls receive 0 ahead of a command's results on success.
    if (vm_check_stack_room(L, 1)) {
      qvValue* first = L->top - nargs;
      for (qvValue* p = L->top; p > first; p--) *p = *(p - 1);
      vm_val_set_number(first, 0);
      L->top++;
      nargs++;
    }
  }
  vm_postcall(L, wanted, L->top - nargs);
  if (wanted >= 0) L->top = L->ci->top;
}

// The coroutine's function is a command: it has run to its end in
// vm_precall; its results are placed like those of any direct call.
void finish_command_body(qvVmState* L, qvValue* first, int32_t error) {
  if (vm_precall_is_marker(first) || first > L->top) {
    first = L->top;  // a label jump has no meaning here
  } else if (error != 0 && error != ERR_YIELD) {
    vm_services.error_hook(L, error);
    first = L->top;  // the hook let the run go on: no results
  }
  vm_postcall(L, VM_MULTRET, first);
  if (error == ERR_YIELD) vm_throw(L, ERR_YIELD);
}

void resume_body(qvVmState* L, void* data) {
  const int32_t nargs = *static_cast<const int32_t*>(data);
  qvVmCallInfo* ci = L->ci;
  if (ci == L->base_ci) {
    int32_t error = 0;
    qvValue* first = vm_precall(L, L->top - (nargs + 1), &error, 0);
    if (first == VM_PRECALL_FAILED) return;
    if (first != nullptr) {
      finish_command_body(L, first, error);
      return;
    }
  } else if (ci->state & VM_CI_C) {
    finish_yielded_command(L, nargs);
  } else {
    // Yielded inside a line or count hook: the interrupted instruction
    // runs now, without the hook being called for it again.
    // The resume's values have no call to go to.
    ci->state &= ~VM_CI_YIELD;
    L->hook_yielded = 1;
    L->top -= nargs;
    L->base = ci->base;
  }
  qvValue* first = vm_execute(L);
  if (first != nullptr) {
    vm_postcall(L, VM_MULTRET, first);
    return;
  }
  if (L->ci->state & VM_CI_YIELD) return;
  // The interpreter stopped (abort flag, or a raise that returned) and
  // dropped the frames it ran: the function ends without results.
  vm_postcall(L, VM_MULTRET, L->top);
}

}  // namespace

int32_t vm_resume(qvVmState* L, int32_t nargs) {
  if (nargs < 0) return ERR_STACK;
  const ptrdiff_t in_frame = L->top - L->base;
  if (L->ci == L->base_ci) {
    if (nargs >= in_frame || !vm_val_is_function(L->top - (nargs + 1))) return ERR_DEADRESUME;
  } else if (!(L->ci->state & VM_CI_YIELD)) {
    return ERR_NONSUSPENDEDRESUME;
  } else if (nargs > in_frame) {
    return ERR_STACK;
  }
  if (vm_words.resume_depth >= MAX_RESUME_DEPTH) return ERR_STACK;

  const uint8_t old_allow_hook = L->allow_hook;
  struct qvResumeDepth {
    qvResumeDepth() { vm_words.resume_depth++; }
    ~qvResumeDepth() { vm_words.resume_depth--; }
  } depth;
  int32_t status = vm_run_protected(L, resume_body, &nargs);
  if (status != 0) {
    // The coroutine is dead: back at its base level with nothing left
    // to call.
    L->ci = L->base_ci;
    L->base = L->ci->base;
    L->n_ccalls = 0;
    vm_close_upvalues(L, L->base);
    L->top = L->base;
    L->allow_hook = old_allow_hook;
    L->hook_yielded = 0;
    vm_restore_stack_limit(L);
  }
  return status;
}

int32_t vm_yield(qvVmState* L, int32_t nresults) {
  if (L->n_ccalls > 0) {
    vm_raise_error(L, ERR_BADYIELD);
    return ERR_BADYIELD;
  }
  qvVmCallInfo* ci = L->ci;
  if (ci->state & VM_CI_C) {
    // Only a script function's call instruction can take the resume's
    // values when the coroutine continues.
    if (ci == L->base_ci || ((ci - 1)->state & VM_CI_C)) {
      vm_raise_error(L, ERR_CYIELD);
      return ERR_CYIELD;
    }
    const int32_t have = static_cast<int32_t>(L->top - L->base);
    if (nresults < 0) nresults = 0;
    if (nresults > have) nresults = have;
    qvValue* from = L->top - nresults;
    if (from > L->base) {
      for (int32_t i = 0; i < nresults; i++) L->base[i] = from[i];
      L->top = L->base + nresults;
    }
  }
  // Otherwise a hook yields: the interpreter stops before the instruction.
  ci->state |= VM_CI_YIELD;
  return VM_RESULT_YIELD;
}
