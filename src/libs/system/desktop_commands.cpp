// The desktop beside the requesters: the bell, notifications, opening URLs
// and the free memory; and the commands that only other platforms serve.
#include <string>

#include "libs/system/library_services.h"
#include "libs/system/system_commands.h"
#include "libs/system/system_requesters.h"
#include "platform/x11/x11_desktop.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// The time-out of a notification in milliseconds: the two duration words
// become the desktop's usual lengths, anything else stays.
int32_t notification_timeout(int32_t timeout) {
  if (timeout == SYS_DURATION_LONG) return SYS_DURATION_LONG_MS;
  if (timeout == SYS_DURATION_SHORT) return SYS_DURATION_SHORT_MS;
  return timeout;
}

}  // namespace

int32_t system_cmd_beep(qvVmState *L) {
  rt_check_args(L, 0, 1, 8, 0);
  // Every kind rings the terminal's one bell.
  rt_opt_int(L, 1, 0);
  os_beep();
  return 0;
}

int32_t system_cmd_show_notification(qvVmState *L) {
  rt_check_args(L, 2, 3, 8, 0);
  std::string title = vm_check_string(L, 1, nullptr);
  const std::string text = vm_check_string(L, 2, nullptr);
  int32_t icon = X11_ICON_NONE, timeout = 0;
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) != VM_TNIL) {
    vm_check_table(L, 3);
    rt_get_option_int(L, 3, "icon", &icon);
    rt_get_option_int(L, 3, "timeout", &timeout);
  }
  if (title.empty()) {
    const qvApplet *applet = rt_get_applet_record(L);
    if (applet != nullptr) title = applet->title;
  }
  return lib_services()->desktop.show_notification(title.c_str(), text.c_str(), icon, notification_timeout(timeout));
}

int32_t system_cmd_open_url(qvVmState *L) {
  rt_check_args(L, 1, 1);
  os_open_url(vm_check_string(L, 1, nullptr));
  return 0;
}

int32_t system_cmd_get_memory_info(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t kind = rt_arg_int(L, 1);
  if (kind != SYS_CHIPMEMORY && kind != SYS_FASTMEMORY) return ERR_WRONGUSAGE;
  vm_push_number(L, static_cast<double>(x11_get_free_memory()));
  return 1;
}

// Shared by the fifteen commands of other platforms: they answer before
// looking at their arguments, so no argument count can fail them.
int32_t system_cmd_unsupported(qvVmState *) { return ERR_UNSUPPORTEDFEAT; }
