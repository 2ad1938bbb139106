// Error handling and run control: what happens when a command fails (the
// script's error function or the error mode), and how a script ends the run.
#include "libs/system/system_errors.h"

#include "libs/system/system_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/errors/error_position.h"
#include "runtime/options/config.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"

namespace {

// Decides whether a failed command reaches the script's own error function, and lets a script end
// its run. The VM comes in through two slots set by sys_install_error_services:
// sys_error_handler_ready says whether the function may take the error, and sys_call_error_handler
// calls it. Both depend on handler_ref, a registry reference that must be released before it is
// replaced.
constexpr size_t kMessageSize = 1024;

// The registry reference of the function installed with RaiseOnError.
int32_t handler_ref = VM_NO_REF;
// Set by a plugin through the host's attribute tags.
bool blocked_by_plugin = false;

}  // namespace

int32_t system_cmd_raise_on_error(qvVmState* L) {
  rt_check_args(L, 1, 1);
  // Without this release the old function would stay in the registry. An argument that is not a
  // function, such as nil, just removes the handler.
  sys_free_error_handler(L);
  if (vm_type_of(L, 1) == VM_TFUNCTION) {
    vm_push_copy(L, 1);
    handler_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
  return 0;
}

int32_t system_cmd_exit_on_error(qvVmState* L) {
  rt_check_args(L, 1, 1);
  rt_set_attr(L, RT_ATTR_EXIT_ON_ERROR, rt_arg_int(L, 1) != 0 ? 1 : 0);
  return 0;
}

int32_t system_cmd_error(qvVmState* L) {
  rt_check_args(L, 1, 1);
  rt_set_error_name(vm_check_string(L, 1, nullptr));
  return ERR_ERRORCALLED;
}

int32_t system_cmd_assert(qvVmState* L) {
  rt_check_args(L, 1, 1);
  if (rt_run_options()->no_debug) return 0;
  int type = vm_type_of(L, 1);
  if (type == VM_TNIL || (type == VM_TNUMBER && vm_to_number(L, 1) == 0)) return ERR_ASSERTFAILED;
  vm_push_copy(L, 1);
  return 1;
}

int32_t system_cmd_end(qvVmState* L) {
  rt_check_args(L, 0, 1);
  int32_t code = rt_opt_int(L, 1, 0);
  rt_set_exit_code(code);
  // The exit code is set before the abort word, so it is in place once the run is seen to be
  // ending.
  vm_words.abort.store(1);
  return ERR_USERABORT;
}

int32_t system_cmd_get_last_error(qvVmState* L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, rt_last_error());
  return 1;
}

int sys_error_handler_ready(qvVmState* L) {
  if (handler_ref == VM_NO_REF || blocked_by_plugin) return 0;
  // Keeps a failure inside the error function from calling that function again;
  // sys_call_error_handler raises the depth for this.
  if (rt_get_attr(L, RT_ATTR_CALLBACK_DEPTH, 0) != 0) return 0;
  return rt_get_attr(L, RT_ATTR_EXIT_ON_ERROR, 1) != 0 ? 1 : 0;
}

int32_t sys_call_error_handler(qvVmState* L, int32_t code) {
  // Must come first: the line and command name pushed below are read from the captured context.
  rt_capture_error_context(L);
  char message[kMessageSize];
  rt_format_error(code, message, sizeof message);
  const int32_t line = rt_error_line(L);
  vm_raw_get_index(L, VM_REGISTRY_INDEX, handler_ref);
  vm_push_number(L, code);
  vm_push_string(L, message);
  vm_push_string(L, rt_error_position().command);
  vm_push_number(L, line);
  // A failure inside the function leaves no stale position behind.
  rt_reset_error_context();
  rt_set_attr(L, RT_ATTR_CALLBACK_DEPTH, 1);
  int32_t rc = vm_protected_call(L, 4, 0, 0);
  // The protected call returns on failure too, so the depth is cleared either way. Left at 1, it
  // would keep later errors from the function.
  rt_set_attr(L, RT_ATTR_CALLBACK_DEPTH, 0);
  return rc;
}

void sys_install_error_services(void) {
  vm_services.error_handler_ready = sys_error_handler_ready;
  vm_services.call_error_handler = sys_call_error_handler;
}

void sys_free_error_handler(qvVmState* L) {
  if (handler_ref != VM_NO_REF && L != nullptr) vm_unref_value(L, VM_REGISTRY_INDEX, handler_ref);
  handler_ref = VM_NO_REF;
  blocked_by_plugin = false;
}

void sys_set_error_handler_blocked(bool blocked) { blocked_by_plugin = blocked; }
