#include "vm/vm_call.h"

#include "vm/vm_coroutine.h"
#include "vm/vm_debug.h"
#include "vm/vm_execute.h"
#include "vm/vm_func.h"
#include "vm/vm_gc.h"
#include "vm/vm_memory.h"
#include "vm/vm_metamethod.h"
#include "vm/vm_services.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"
#include "vm/vm_throw.h"
#include "vm/vm_upvalue.h"
#include "vm/vm_words.h"

namespace {

// Native-call depth beyond which a throw comes at once: the levels between
// VM_MAX_CCALLS and this serve the handling of the first overflow.
constexpr int32_t MAX_CCALLS_HARD = VM_MAX_CCALLS + VM_MAX_CCALLS / 8 - 1;

// Rebases a pointer into the stack that moved from old_stack to L->stack.
// Integer arithmetic: the old block is already gone.
qvValue* rebase(const qvVmState* L, uintptr_t old_stack, const qvValue* p) {
  return L->stack + (reinterpret_cast<uintptr_t>(p) - old_stack) / sizeof(qvValue);
}

void correct_stack(qvVmState* L, uintptr_t old_stack) {
  L->top = rebase(L, old_stack, L->top);
  L->base = rebase(L, old_stack, L->base);
  for (qvVmUpvalue* uv = L->open_upval; uv != nullptr; uv = uv->open_next) uv->v = rebase(L, old_stack, uv->v);
  for (qvVmCallInfo* ci = L->base_ci; ci <= L->ci; ci++) {
    ci->base = rebase(L, old_stack, ci->base);
    ci->top = rebase(L, old_stack, ci->top);
  }
}

// Makes room for one more call record. Past the normal size the array is
// doubled once and ERR_STACK raised, so that the error handling has records
// to run on; a second overflow throws at once.
bool grow_callinfo(qvVmState* L) {
  if (L->size_ci > VM_MAX_CALLS) {
    vm_throw(L, ERR_STACK);
    return false;
  }
  if (!vm_realloc_callinfo(L, 2 * L->size_ci)) return false;
  if (L->size_ci > VM_MAX_CALLS) vm_raise_error(L, ERR_STACK);
  return true;
}

inline qvVmCallInfo* next_callinfo(qvVmState* L) {
  if (L->ci + 1 == L->end_ci && !grow_callinfo(L)) return nullptr;
  return ++L->ci;
}

// A called value that is not a function: its "__call" metamethod takes its
// place and the value becomes the first argument.
qvValue* try_call_metamethod(qvVmState* L, qvValue* func) {
  const qvValue* tm = vm_get_metamethod(L, func, VM_TM_CALL);
  if (tm->tag != VM_TFUNCTION) {
    vm_raise_type_error(L, func, ERR_FUNCDECLA, "()");
    return nullptr;
  }
  const qvValue handler = *tm;
  ptrdiff_t funcr = vm_save_stack(L, func);
  if (!vm_check_stack_room(L, 1)) return nullptr;
  func = vm_restore_stack(L, funcr);
  for (qvValue* p = L->top; p > func; p--) *p = *(p - 1);
  L->top++;
  *func = handler;
  return func;
}

// The extra arguments of a vararg function go into a table at 0, 1, ...
// with "n" = their count, passed after the fixed parameters.
bool adjust_varargs(qvVmState* L, int32_t nfixed, qvValue* base) {
  int32_t actual = static_cast<int32_t>(L->top - base);
  if (actual < 0) {
    // The top lies below the callee's own slot: filling up to the
    // parameters would overwrite the function being called.
    vm_raise_error(L, ERR_BADBYTECODE);
    return false;
  }
  if (actual < nfixed) {
    ptrdiff_t baser = vm_save_stack(L, base);
    if (!vm_check_stack_room(L, nfixed - actual)) return false;
    base = vm_restore_stack(L, baser);
    for (; actual < nfixed; actual++) vm_val_set_nil(L->top++);
  }
  const int32_t nextra = actual - nfixed;
  if (nextra == 0 && !vm_check_stack_room(L, 1)) return false;
  qvVmTable* t = vm_table_new(L, nextra, 1);
  if (t == nullptr) return false;
  qvValue* extra = L->top - nextra;
  for (int32_t i = 0; i < nextra; i++) {
    qvValue* slot = vm_table_set_int(L, t, i);
    if (slot == nullptr) return false;
    *slot = extra[i];
  }
  qvValue key;
  vm_val_set_object(&key, vm_new_string(L, "n", 1));
  qvValue* n = vm_table_set(L, t, &key);
  if (n == nullptr) return false;
  vm_val_set_number(n, nextra);
  L->top = extra;
  vm_val_set_object(L->top++, t);
  return true;
}

qvValue* precall_script(qvVmState* L, ptrdiff_t funcr, qvVmProto* p) {
  if (p->is_vararg && !adjust_varargs(L, p->numparams, vm_restore_stack(L, funcr) + 1)) return VM_PRECALL_FAILED;
  if (!vm_check_stack_room(L, p->maxstacksize)) return VM_PRECALL_FAILED;
  qvVmCallInfo* ci = next_callinfo(L);
  if (ci == nullptr) return VM_PRECALL_FAILED;
  qvValue* base = vm_restore_stack(L, funcr) + 1;
  L->base = ci->base = base;
  ci->top = base + p->maxstacksize;
  ci->savedpc = p->code;
  ci->tailcalls = 0;
  ci->hook_last = nullptr;
  ci->state = VM_CI_SAVEDPC;
  while (L->top < ci->top) vm_val_set_nil(L->top++);
  L->top = ci->top;
  if (L->hook_mask & VM_MASK_CALL) {
    // The hook sees the line of the first instruction.
    ci->savedpc++;
    vm_call_hook(L, VM_HOOK_CALL, -1);
    L->ci->savedpc--;
  }
  return nullptr;
}

}  // namespace

qvValue* vm_command_results(qvVmState* L, int32_t r, int32_t* error, int resultcode) {
  bool handled = false;
  for (;;) {
    if (r >= 0 && r <= 999) {
      // Never more results than the command's frame holds: a command
      // that claims more must not hand out slots below its frame.
      int32_t have = static_cast<int32_t>(L->top - L->ci->base);
      if (r > have) r = have;
      if (resultcode) {
        if (!vm_check_stack_room(L, 1)) return L->top;
        qvValue* first = L->top - r;
        for (qvValue* p = L->top; p > first; p--) *p = *(p - 1);
        vm_val_set_number(first, 0);
        L->top++;
        return first;
      }
      return L->top - r;
    }
    if (r == VM_RESULT_YIELD) {
      // A command that returns the yield result without having
      // yielded yields nothing, through the same checks.
      if (!(L->ci->state & VM_CI_YIELD)) {
        const int32_t y = vm_yield(L, 0);
        if (y != VM_RESULT_YIELD) {
          r = y;
          continue;
        }
      }
      return L->top + 1;
    }
    if (r == VM_RESULT_JUMP_AFTER) return VM_PRECALL_JUMP_AFTER;
    if (r == VM_RESULT_JUMP_BEFORE) return VM_PRECALL_JUMP_BEFORE;
    if (resultcode) {
      if (!vm_check_stack_room(L, 1)) return L->top;
      vm_val_set_number(L->top++, r);
      return L->top - 1;
    }
    if (!handled && r != ERR_USERABORT && r != ERR_YIELD && vm_error_handler_active(L)) {
      r = vm_run_error_handler(L, r);
      handled = true;
      continue;
    }
    *error = r;
    return L->top;
  }
}

namespace {

qvValue* precall_command(qvVmState* L, ptrdiff_t funcr, qvVmClosure* cl, int32_t* error, int resultcode) {
  if (!vm_check_stack_room(L, VM_MIN_STACK)) return VM_PRECALL_FAILED;
  if (L->ci + 1 == L->end_ci && !grow_callinfo(L)) return VM_PRECALL_FAILED;
  vm_enter_command(L, vm_restore_stack(L, funcr));
  if (L->hook_mask & VM_MASK_CALL) vm_call_hook(L, VM_HOOK_CALL, -1);
  return vm_command_results(L, vm_invoke_command(L, cl->f), error, resultcode);
}

}  // namespace

namespace {

// Takes the stack's new block (already holding the old slots) and moves
// every pointer into the stack over.
void install_stack(qvVmState* L, void* block, int32_t newsize) {
  uintptr_t old_stack = reinterpret_cast<uintptr_t>(L->stack);
  L->stack = static_cast<qvValue*>(block);
  for (int32_t i = L->stack_size; i < newsize; i++) vm_val_set_nil(&L->stack[i]);
  L->stack_size = newsize;
  L->stack_last = L->stack + newsize - 1 - VM_EXTRA_STACK;
  correct_stack(L, old_stack);
}

void install_callinfo(qvVmState* L, void* block, int32_t newsize) {
  ptrdiff_t ci = L->ci - L->base_ci;
  L->base_ci = static_cast<qvVmCallInfo*>(block);
  for (int32_t i = L->size_ci; i < newsize; i++) L->base_ci[i] = qvVmCallInfo{};
  L->size_ci = static_cast<uint16_t>(newsize);
  L->ci = L->base_ci + ci;
  L->end_ci = L->base_ci + newsize;
}

}  // namespace

bool vm_realloc_stack(qvVmState* L, int32_t newsize) {
  void* grown = vm_realloc(L, L->stack, sizeof(qvValue) * static_cast<size_t>(L->stack_size),
                           sizeof(qvValue) * static_cast<size_t>(newsize));
  if (grown == nullptr) return false;
  install_stack(L, grown, newsize);
  return true;
}

bool vm_shrink_stack(qvVmState* L, int32_t newsize) {
  void* block = vm_realloc_quiet(L, L->stack, sizeof(qvValue) * static_cast<size_t>(L->stack_size),
                                 sizeof(qvValue) * static_cast<size_t>(newsize));
  if (block == nullptr) return false;
  install_stack(L, block, newsize);
  return true;
}

bool vm_grow_stack(qvVmState* L, int32_t n) {
  int64_t size = L->stack_size;
  int64_t newsize = n <= size ? 2 * size : size + n + VM_EXTRA_STACK;
  // Enough for n free slots above the top whatever the rule gave.
  int64_t needed = (L->top - L->stack) + n + 2 + VM_EXTRA_STACK;
  if (newsize < needed) newsize = needed;
  if (newsize > INT32_MAX / static_cast<int64_t>(sizeof(qvValue))) {
    vm_raise_error(L, ERR_STACK);
    return false;
  }
  return vm_realloc_stack(L, static_cast<int32_t>(newsize));
}

bool vm_realloc_callinfo(qvVmState* L, int32_t newsize) {
  void* grown =
      vm_realloc(L, L->base_ci, sizeof(qvVmCallInfo) * L->size_ci, sizeof(qvVmCallInfo) * static_cast<size_t>(newsize));
  if (grown == nullptr) return false;
  install_callinfo(L, grown, newsize);
  return true;
}

bool vm_shrink_callinfo(qvVmState* L, int32_t newsize) {
  void* block = vm_realloc_quiet(L, L->base_ci, sizeof(qvVmCallInfo) * L->size_ci,
                                 sizeof(qvVmCallInfo) * static_cast<size_t>(newsize));
  if (block == nullptr) return false;
  install_callinfo(L, block, newsize);
  return true;
}

void vm_restore_stack_limit(qvVmState* L) {
  // The spare slots stay spare: code may write a slot or two past a
  // checked top, and the last usable slot must leave room for that.
  L->stack_last = L->stack + L->stack_size - 1 - VM_EXTRA_STACK;
  if (L->size_ci > VM_MAX_CALLS) {
    int32_t inuse = static_cast<int32_t>(L->ci - L->base_ci);
    // If the allocator refuses even this, the larger array simply stays.
    if (inuse + 1 < VM_MAX_CALLS) vm_shrink_callinfo(L, VM_MAX_CALLS);
  }
}

qvValue* vm_precall(qvVmState* L, qvValue* func, int32_t* error, int resultcode) {
  if (func->tag != VM_TFUNCTION) {
    func = try_call_metamethod(L, func);
    if (func == nullptr) return VM_PRECALL_FAILED;
  }
  qvVmClosure* cl = vm_val_closure(func);
  ptrdiff_t funcr = vm_save_stack(L, func);
  if (!cl->is_native) return precall_script(L, funcr, cl->p);
  return precall_command(L, funcr, cl, error, resultcode);
}

void vm_postcall(qvVmState* L, int32_t wanted, qvValue* first) {
  if (L->hook_mask & VM_MASK_RET) {
    ptrdiff_t fr = vm_save_stack(L, first);
    vm_call_hook(L, VM_HOOK_RET, -1);
    if (!(L->ci->state & VM_CI_C)) {
      for (int32_t n = L->ci->tailcalls; n > 0; n--) vm_call_hook(L, VM_HOOK_TAILRET, -1);
    }
    first = vm_restore_stack(L, fr);
  }
  qvValue* res = L->ci->base - 1;
  if (wanted > 0 && L->stack_last - res <= wanted) {
    ptrdiff_t fr = vm_save_stack(L, first);
    ptrdiff_t rr = vm_save_stack(L, res);
    if (!vm_grow_stack(L, wanted + static_cast<int32_t>(L->top - res))) wanted = 0;
    first = vm_restore_stack(L, fr);
    res = vm_restore_stack(L, rr);
  }
  L->ci--;
  L->base = L->ci->base;
  if (wanted < 0) {
    while (first < L->top) vm_val_copy(res++, first++);
  } else {
    int32_t i = wanted;
    for (; i > 0 && first < L->top; i--) vm_val_copy(res++, first++);
    for (; i > 0; i--) vm_val_set_nil(res++);
  }
  L->top = res;
}

int32_t vm_call_value(qvVmState* L, qvValue* func, int32_t nresults) {
  if (++L->n_ccalls >= VM_MAX_CCALLS) {
    if (L->n_ccalls == VM_MAX_CCALLS) {
      vm_raise_error(L, ERR_STACK);
    } else if (L->n_ccalls > MAX_CCALLS_HARD) {
      vm_throw(L, ERR_STACK);
      L->n_ccalls--;
      return ERR_STACK;
    }
  }
  int32_t error = 0;
  qvValue* first = vm_precall(L, func, &error, 0);
  if (first == VM_PRECALL_FAILED) {
    L->n_ccalls--;
    return error != 0 ? error : ERR_STACK;
  }
  if (first == nullptr) {
    first = vm_execute(L);
    if (first == nullptr) first = L->top;
  } else if (vm_precall_is_marker(first) || first > L->top) {
    // A label jump or a yield has no meaning here: no results.
    first = L->top;
  }
  vm_postcall(L, nresults, first);
  L->n_ccalls--;
  vm_gc_check(L);
  return error;
}

void vm_call_checked(qvVmState* L, qvValue* func, int32_t nresults) {
  int32_t code = vm_call_value(L, func, nresults);
  if (code == ERR_YIELD)
    vm_throw(L, ERR_YIELD);
  else if (code != 0)
    vm_services.error_hook(L, code);
}

bool vm_call_tm_res(qvVmState* L, qvValue* res, const qvValue* f, const qvValue* a, const qvValue* b) {
  // Copies first: the operands may be stack slots that move.
  const qvValue fv = *f;
  const qvValue av = *a;
  const qvValue bv = *b;
  const bool in_stack = res >= L->stack && res < L->stack + L->stack_size;
  const ptrdiff_t resr = in_stack ? vm_save_stack(L, res) : 0;
  if (!vm_check_stack_room(L, 3)) return false;
  qvValue* func = L->top;
  func[0] = fv;
  func[1] = av;
  func[2] = bv;
  L->top += 3;
  vm_call_checked(L, func, 1);
  L->top--;
  if (in_stack) res = vm_restore_stack(L, resr);
  *res = *L->top;
  return true;
}

bool vm_call_tm(qvVmState* L, const qvValue* f, const qvValue* a, const qvValue* b, const qvValue* c) {
  const qvValue fv = *f;
  const qvValue av = *a;
  const qvValue bv = *b;
  const qvValue cv = *c;
  if (!vm_check_stack_room(L, 4)) return false;
  qvValue* func = L->top;
  func[0] = fv;
  func[1] = av;
  func[2] = bv;
  func[3] = cv;
  L->top += 4;
  vm_call_checked(L, func, 0);
  return true;
}

int vm_error_handler_active(qvVmState* L) {
  return !vm_words.error_handler_running && vm_services.error_handler_ready(L);
}

int32_t vm_run_error_handler(qvVmState* L, int32_t code) {
  struct qvRunningMark {
    qvRunningMark() { vm_words.error_handler_running = 1; }
    ~qvRunningMark() { vm_words.error_handler_running = 0; }
  } mark;
  return vm_services.call_error_handler(L, code);
}

int32_t vm_protected_run(qvVmState* L, qvVmProtectedBody body, void* data, ptrdiff_t old_top, ptrdiff_t errfunc) {
  const uint16_t old_nccalls = L->n_ccalls;
  const ptrdiff_t old_ci = L->ci - L->base_ci;
  const uint8_t old_allowhook = L->allow_hook;
  const ptrdiff_t old_errfunc = L->errfunc;
  L->errfunc = errfunc;
  int32_t status = vm_run_protected(L, body, data);
  if (status != 0) {
    qvValue* top = vm_restore_stack(L, old_top);
    vm_close_upvalues(L, top);
    L->top = top;
    L->ci = L->base_ci + old_ci;
    L->base = L->ci->base;
    L->n_ccalls = old_nccalls;
    L->allow_hook = old_allowhook;
    vm_restore_stack_limit(L);
  }
  L->errfunc = old_errfunc;
  return status;
}

namespace {

// The command interface's rule for misuse: ERR_STACK, silent once an error
// has been thrown in the run.
bool call_arguments_ok(qvVmState* L, int32_t nargs, int32_t nresults) {
  if (nargs >= 0 && nresults >= VM_MULTRET && L->top - L->base >= nargs + 1) return true;
  if (!vm_words.error_thrown) vm_raise_error(L, ERR_STACK);
  return false;
}

// All results of a call may lie beyond the frame's limit; the limit then
// moves up so that they can be read and popped like any other values.
void cover_results(qvVmState* L, int32_t nresults) {
  if (nresults == VM_MULTRET && L->top > L->ci->top) L->ci->top = L->top;
}

}  // namespace

int32_t vm_call(qvVmState* L, int32_t nargs, int32_t nresults) {
  if (!call_arguments_ok(L, nargs, nresults)) return ERR_STACK;
  int32_t code = vm_call_value(L, L->top - (nargs + 1), nresults);
  cover_results(L, nresults);
  return code;
}

namespace {

struct qvCallJob {
  ptrdiff_t func;
  int32_t nresults;
  int32_t code;  // a directly called command's error code
};

void call_body(qvVmState* L, void* data) {
  qvCallJob* job = static_cast<qvCallJob*>(data);
  job->code = vm_call_value(L, vm_restore_stack(L, job->func), job->nresults);
}

// A stack index of the command interface as a stack offset (0: none).
ptrdiff_t handler_offset(qvVmState* L, int32_t index) {
  if (index > 0 && index <= L->top - L->base) return vm_save_stack(L, L->base + index - 1);
  if (index < 0 && -index <= L->top - L->base) return vm_save_stack(L, L->top + index);
  return 0;
}

}  // namespace

int32_t vm_protected_call(qvVmState* L, int32_t nargs, int32_t nresults, int32_t errfunc) {
  if (vm_words.pcall_depth > VM_MAX_PCALL_DEPTH) return ERR_STACK;
  if (!call_arguments_ok(L, nargs, nresults)) return ERR_STACK;
  vm_words.pcall_depth++;
  qvCallJob job{vm_save_stack(L, L->top - (nargs + 1)), nresults, 0};
  int32_t status = vm_protected_run(L, call_body, &job, job.func, handler_offset(L, errfunc));
  if (status == 0 && job.code != 0) {
    // A command called directly failed: its code is the call's result,
    // and like any failed call it leaves nothing on the stack.
    status = job.code;
    L->top = vm_restore_stack(L, job.func);
  }
  if (status == 0) cover_results(L, nresults);
  vm_words.pcall_depth--;
  return status;
}

int32_t vm_protected_c_call(qvVmState* L, qvVmCFunction f, void* ud) {
  struct qvCJob {
    qvVmCFunction f;
    void* ud;
    int32_t code;
  } job{f, ud, 0};
  auto body = [](qvVmState* s, void* data) {
    qvCJob* j = static_cast<qvCJob*>(data);
    qvVmClosure* cl = vm_new_c_closure(s, 0);
    if (cl == nullptr || !vm_check_stack_room(s, 2)) return;
    cl->f = j->f;
    vm_val_set_object(s->top++, cl);
    vm_val_set_pointer(s->top++, j->ud);
    j->code = vm_call_value(s, s->top - 2, 0);
  };
  int32_t status = vm_protected_run(L, body, &job, vm_save_stack(L, L->top), 0);
  return status != 0 ? status : job.code;
}
