// The error hook through which the VM hands every command error to the
// runtime, the last error code, and the VM services slots that the runtime
// fills at start-up.
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/registry/registry_internal.h"
#include "runtime/runtime_services.h"
#include "vm/vm.h"

// GetLastError must see the code of the command before it.
void rt_command_starting(qvVmState *, qvVmCFunction fn) {
  if (fn == nullptr || fn != rt_services()->last_error_command) rt_state.last_error = 0;
}

void rt_error_hook(qvVmState *L, int32_t code) {
  rt_state.last_error = code;
  const bool in_callback = rt_state.callback_depth > 0;
  if (rt_state.exit_on_error == 0) {
    if (!in_callback) rt_reset_error_context();
    return;
  }
  rt_capture_error_context(L);
  // Outside callbacks the run ends once the error has been handled; inside
  // one the code that called the callback decides.
  if (!in_callback) vm_words.abort.store(1);
  vm_throw(L, code);
}

void rt_install_vm_services(void) {
  vm_services.error_hook = rt_error_hook;
  vm_services.set_error_line = rt_set_error_line;
  vm_services.capture_error_context = rt_capture_error_context;
  vm_services.set_error_name = rt_set_error_name;
  vm_services.set_error_arg = rt_set_error_arg;
  vm_services.command_starting = rt_command_starting;
}

void rt_reset_vm_services(void) {
  // Only the runtime's slots go back to the VM's defaults; the slots of the
  // other subsystems stay as they are.
  const qvVmServices current = vm_services;
  vm_services_reset();
  const qvVmServices defaults = vm_services;
  vm_services = current;
  vm_services.error_hook = defaults.error_hook;
  vm_services.set_error_line = defaults.set_error_line;
  vm_services.capture_error_context = defaults.capture_error_context;
  vm_services.set_error_name = defaults.set_error_name;
  vm_services.set_error_arg = defaults.set_error_arg;
  vm_services.command_starting = defaults.command_starting;
  rt_state.last_error = 0;
  rt_reset_error_position();
}
