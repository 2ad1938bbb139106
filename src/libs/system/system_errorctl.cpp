// GetErrorName, DebugOutput, the line-hook switch and LegacyControl.
#include "libs/system/system_errorctl.h"

#include "libs/system/system_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/options/config.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"

namespace {

// Holds switches that a script can change while it runs, and turns error codes into text. The two
// compatibility switches live in g_switches; the debug output level and the line hook are kept by
// the runtime and set through its calls. The VM asks sys_trace_enabled through the slot filled by
// sys_install_trace_service, so a changed setting counts the next time it asks.
constexpr size_t MESSAGE_SIZE = 1024;

struct qvRunSwitches {
  bool line_based_shapes;
  bool single_music;
};
constexpr qvRunSwitches initial_switches = {false, true};
qvRunSwitches g_switches = initial_switches;

}  // namespace

int32_t system_cmd_get_error_name(qvVmState* L) {
  rt_check_args(L, 1, 1);
  char message[MESSAGE_SIZE];
  rt_format_error(rt_arg_int(L, 1), message, sizeof message);
  vm_push_string(L, message);
  return 1;
}

int32_t system_cmd_debug_output(qvVmState* L) {
  rt_check_args(L, 1, 1);
  rt_run_options()->debug_output = rt_arg_int(L, 1);
  return 0;
}

int32_t system_cmd_enable_line_hook(qvVmState* L) {
  rt_check_args(L, 0, 0);
  rt_set_line_hook_enabled(true);
  return 0;
}

int32_t system_cmd_disable_line_hook(qvVmState* L) {
  rt_check_args(L, 0, 0);
  rt_set_line_hook_enabled(false);
  return 0;
}

int32_t system_cmd_legacy_control(qvVmState* L) {
  rt_check_args(L, 2, 2);
  const char* name = vm_check_string(L, 1, nullptr);
  bool on = rt_arg_int(L, 2) != 0;
  if (rt_stricmp(name, "linebasedshapes") == 0) {
    g_switches.line_based_shapes = on;
  } else if (rt_stricmp(name, "singlemusic") == 0) {
    g_switches.single_music = on;
  } else {
    // Stored before returning, so that the failure carries the name that was not recognised.
    rt_set_error_name(name);
    return ERR_UNKNOWNTAG;
  }
  return 0;
}

bool sys_line_based_shapes(void) { return g_switches.line_based_shapes; }

bool sys_single_music(void) { return g_switches.single_music; }

void sys_set_single_music(bool on) { g_switches.single_music = on; }

int sys_trace_enabled(void) {
  const qvRunOptions* run = rt_run_options();
  // The abort word, which system_cmd_end sets, silences tracing as well.
  return run->debug_output != 0 && run->no_debug == 0 && vm_words.abort.load() == 0;
}

void sys_install_trace_service(void) { vm_services.trace_enabled = sys_trace_enabled; }

void sys_reset_errorctl(void) {
  // The debug output level belongs to the run options and is left as it is.
  g_switches = initial_switches;
  rt_set_line_hook_enabled(true);
}
