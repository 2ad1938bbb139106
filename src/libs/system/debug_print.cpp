// Console and debug printing: every argument goes through the script's
// "tostring", the parts are joined with single blanks, and the text is
// printed as it is (never read as a format).
#include "libs/system/system_commands.h"

#include <cstdio>
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/options/config.h"
#include "runtime/text/script_print.h"
#include "vm/vm.h"

namespace {

int32_t print_arguments(qvVmState* L, bool newline) {
  rt_check_args(L, 1, -1);
  std::string line;
  if (int32_t rc = rt_join_arguments(L, &line)) return rc;
  if (newline) {
    rt_console_printf("%s\n", line.c_str());
  } else {
    rt_console_printf("%s", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}

bool debug_off() { return rt_run_options()->no_debug != 0; }

}  // namespace

int32_t system_cmd_console_print(qvVmState* L) { return print_arguments(L, true); }

int32_t system_cmd_console_print_nr(qvVmState* L) { return print_arguments(L, false); }

int32_t system_cmd_debug_print(qvVmState* L) {
  if (debug_off()) {
    rt_check_args(L, 1, -1);
    return 0;
  }
  return print_arguments(L, true);
}

int32_t system_cmd_debug_print_nr(qvVmState* L) {
  if (debug_off()) {
    rt_check_args(L, 1, -1);
    return 0;
  }
  return print_arguments(L, false);
}
