// The commands that let events run, install handlers, queue callbacks and
// exchange messages through a message port.
#include "libs/event/event_commands.h"

#include <cstring>
#include <string>

#include "display/events/event.h"
#include "runtime/commands.h"

namespace {

// Checks the script's arguments and hands the work to the event system, which holds the queue, the
// handlers and the ports. Functions and user data that must outlive a call are kept as registry
// references. Whoever holds such a reference has to release it, which matters when queuing a
// callback fails.
constexpr size_t kPortNameMax = 127;

}  // namespace

int32_t event_cmd_free_event_cache(qvVmState *L) {
  rt_check_args(L, 0, 0);
  evt_free_cache(L);
  return 0;
}

int32_t event_cmd_check_event(qvVmState *L) {
  rt_check_args(L, 0, 0);
  return evt_check(L, EVT_MODE_CHECK);
}

int32_t event_cmd_wait_event(qvVmState *L) {
  rt_check_args(L, 0, 0);
  return evt_wait_event(L);
}

int32_t event_cmd_install_event_handler(qvVmState *L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  // An explicit nil counts as no user data, and index 0 passes that on.
  const bool user_data = vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL;
  evt_install_handlers(L, 1, user_data ? 2 : 0);
  return 0;
}

// Does nothing and does not even check its arguments.
int32_t event_cmd_break_event_handler(qvVmState *) { return 0; }

int32_t event_cmd_check_events(qvVmState *L) {
  rt_check_args(L, 0, 0);
  return evt_check(L, EVT_MODE_ALL);
}

int32_t event_cmd_create_port(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvTextArg name = rt_arg_text(L, 1, RT_MODE_BYTES);
  // The limit counts bytes, not characters: 127 pass and 128 are refused.
  if (name.bytes > kPortNameMax) return ERR_WRONGUSAGE;
  return evt_create_port(name.s);
}

int32_t event_cmd_send_message(qvVmState *L) {
  rt_check_args(L, 2, -1);
  const qvTextArg port = rt_arg_text(L, 1, RT_MODE_BYTES);
  const qvTextArg command = rt_arg_text(L, 2, RT_MODE_BYTES);
  // A space ends the command word in the message, so the word itself must be non-empty and free of
  // spaces.
  if (command.bytes == 0 || std::memchr(command.s, ' ', command.bytes) != nullptr) return ERR_WRONGUSAGE;
  std::string text(command.s, command.bytes);
  for (int i = 3; i <= vm_get_top(L); ++i) {
    const qvTextArg arg = rt_arg_text(L, i, RT_MODE_BYTES);
    // Each argument is quoted, so command `open` with argument `a b` becomes `open "a b"`.
    text.append(" \"").append(arg.s, arg.bytes).push_back('"');
  }
  return evt_send_message(port.s, text.c_str());
}

int32_t event_cmd_run_callback(qvVmState *L) {
  rt_check_args(L, 1, 2);
  vm_check_function(L, 1);
  // A copy is referenced, so the arguments keep their positions for the checks below.
  vm_push_copy(L, 1);
  const int32_t handler = vm_ref_value(L, VM_REGISTRY_INDEX);
  int32_t user_data = -1;
  if (vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL) {
    vm_push_copy(L, 2);
    user_data = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
  // A failed post leaves both references with this function, so they are released here.
  if (int32_t rc = evt_post_callback(handler, user_data)) {
    vm_unref_value(L, VM_REGISTRY_INDEX, handler);
    vm_unref_value(L, VM_REGISTRY_INDEX, user_data);
    return rc;
  }
  return 0;
}
