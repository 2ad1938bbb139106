/*
 * Turns script values into printable text through the script's own global "tostring", so a script
 * that replaces that function changes the output. Joining stops at the first error and leaves the
 * text gathered so far in place.
 */
#include "runtime/text/script_print.h"

#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "vm/vm.h"

int32_t rt_argument_text(qvVmState *L, int narg, std::string *out) {
  vm_get_global(L, "tostring");
  if (vm_type_of(L, -1) != VM_TFUNCTION) {
    vm_pop(L, 1);
    if (vm_type_of(L, narg) != VM_TSTRING && vm_type_of(L, narg) != VM_TNUMBER) {
      rt_set_error_arg(narg);
      return ERR_STREXPECTED;
    }
    // Converting a copy leaves the argument's own stack slot untouched.
    vm_push_copy(L, narg);
    const char *text = vm_to_string(L, -1);
    out->append(text, vm_string_length(L, -1));
    vm_pop(L, 1);
    return 0;
  }
  vm_push_copy(L, narg);
  if (int32_t rc = vm_call(L, 1, 1)) return rc;
  const char *text = vm_to_string(L, -1);
  // A result without text adds nothing, yet counts as success.
  if (text != nullptr) out->append(text, vm_string_length(L, -1));
  vm_pop(L, 1);
  return 0;
}

int32_t rt_join_arguments(qvVmState *L, std::string *out) {
  const int n = vm_get_top(L);
  for (int i = 1; i <= n; i++) {
    if (i > 1) *out += ' ';
    if (int32_t rc = rt_argument_text(L, i, out)) return rc;
  }
  return 0;
}
