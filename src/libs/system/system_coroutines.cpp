// Coroutines: thin commands over the VM's threads. What they add is the
// per-line hook on every new coroutine, so that events keep being serviced
// while one runs, and the status rule.
#include "libs/system/system_coroutines.h"

#include "libs/system/system_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"

int32_t system_cmd_create_coroutine(qvVmState* L) {
  rt_check_args(L, 1, 1);
  vm_check_function(L, 1);
  qvVmState* co = vm_new_thread(L);
  if (co == nullptr) return ERR_MEM;
  // The per-line hook services events between the coroutine's lines too.
  rt_install_line_hook(co);
  vm_push_copy(L, 1);
  vm_move_values(L, co, 1);
  return 1;
}

int32_t system_cmd_resume_coroutine(qvVmState* L) {
  rt_check_args(L, 1, -1);
  qvVmState* co = vm_check_thread(L, 1);
  if (co == L) return ERR_NONSUSPENDEDRESUME;
  int n = vm_get_top(L) - 1;
  if (!vm_check_stack(co, n)) return ERR_STACK;
  vm_move_values(L, co, n);
  int moved_top = vm_get_top(co);
  int32_t code = vm_resume(co, n);
  if (code != 0) {
    // A refused resume leaves the arguments on the coroutine's stack;
    // left there they would make a dead coroutine look suspended.
    if (vm_get_top(co) == moved_top) vm_set_top(co, moved_top - n);
    return code;
  }
  int results = vm_get_top(co);
  if (!vm_check_stack(L, results)) {
    vm_set_top(co, 0);
    return ERR_STACK;
  }
  vm_move_values(co, L, results);
  return results;
}

int32_t system_cmd_yield_coroutine(qvVmState* L) { return vm_yield(L, vm_get_top(L)); }

int32_t system_cmd_get_coroutine_status(qvVmState* L) {
  rt_check_args(L, 1, 1);
  qvVmState* co = vm_check_thread(L, 1);
  int status = CR_DEAD;
  qvVmDebugInfo ar;
  if (co == L)
    status = CR_RUNNING;
  else if (vm_get_stack_level(co, 0, &ar) || vm_get_top(co) > 0)
    status = CR_SUSPENDED;
  vm_push_number(L, status);
  return 1;
}
