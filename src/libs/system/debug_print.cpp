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
#include "vm/vm.h"

namespace {

// The text of argument `narg` through the global "tostring". Without a
// global "tostring" (the string library's) strings and numbers are taken as
// they are and anything else is refused as a non-string argument.
int32_t argument_text(qvVmState* L, int narg, std::string* out) {
  vm_get_global(L, "tostring");
  if (vm_type_of(L, -1) != VM_TFUNCTION) {
    vm_pop(L, 1);
    if (vm_type_of(L, narg) != VM_TSTRING && vm_type_of(L, narg) != VM_TNUMBER) {
      rt_set_error_arg(narg);
      return ERR_STREXPECTED;
    }
    vm_push_copy(L, narg);
    size_t length = 0;
    const char* text = vm_to_string(L, -1);
    length = vm_string_length(L, -1);
    out->append(text, length);
    vm_pop(L, 1);
    return 0;
  }
  vm_push_copy(L, narg);
  if (int32_t rc = vm_call(L, 1, 1)) return rc;
  const char* text = vm_to_string(L, -1);
  if (text != nullptr) out->append(text, vm_string_length(L, -1));
  vm_pop(L, 1);
  return 0;
}

int32_t print_arguments(qvVmState* L, bool newline) {
  rt_check_args(L, 1, -1);
  const int n = vm_get_top(L);
  std::string line;
  for (int i = 1; i <= n; i++) {
    if (i > 1) line += ' ';
    if (int32_t rc = argument_text(L, i, &line)) return rc;
  }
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
