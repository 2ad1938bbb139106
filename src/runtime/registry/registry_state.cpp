// The runtime-state block: defaults, the last error code, and freeing every
// registry at shutdown.
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/registry/registry_internal.h"

qvRuntimeState rt_state = {
    .objects = nullptr,
    .images = {},
    .next_plugin_type = RT_FIRST_PLUGIN_TYPE,
    .commands = nullptr,
    .set_hooks = nullptr,
    .get_hooks = nullptr,
    .hooks = nullptr,
    .quiet = 0,
    .preload = 0,
    .callback_depth = 0,
    .exit_on_error = 1,
    .error_position = 0,
    .last_error = 0,
    .line_hook_off = 0,
};

int32_t rt_last_error(void) { return rt_state.last_error; }
void rt_set_last_error(int32_t code) { rt_state.last_error = code; }

// rt_shutdown calls this before vm_close, because closing the input queue takes the VM.
void rt_free_registries(qvVmState *L) {
  rt_free_attr_hooks();
  rt_free_command_registry();
  rt_free_user_error_codes();
  rt_free_object_registry();
  rt_free_typed_hooks();
  rt_close_input_queue(L);
}

// Takes no VM and, unlike rt_free_registries, leaves the input queue alone; it also keeps the user
// error codes and rt_state.images as they are.
void rt_reset_registries(void) {
  rt_free_attr_hooks();
  rt_free_command_registry();
  rt_free_object_registry();
  rt_free_typed_hooks();
  // These values repeat the initialiser of rt_state, so a default changed there must change here
  // too; exit_on_error goes back to 1, not 0.
  rt_state.next_plugin_type = RT_FIRST_PLUGIN_TYPE;
  rt_state.quiet = 0;
  rt_state.preload = 0;
  rt_state.callback_depth = 0;
  rt_state.exit_on_error = 1;
  rt_state.error_position = 0;
  rt_state.last_error = 0;
  rt_state.line_hook_off = 0;
  rt_reset_attribute_handlers();
}
