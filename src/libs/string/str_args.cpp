// The string commands' own argument readers.
#include "libs/string/str_args.h"
#include "libs/math/math_api.h"
#include "libs/string/lib_string.h"
#include "runtime/commands.h"

// Turns optional arguments into a text mode and a case flag; a missing encoding is recognised by
// stack height, so read it before pushing anything.
int strlib_arg_encoding(qvVmState* L, int idx) {
  if (vm_get_top(L) < idx) return rt_string_encoding() == RT_ENCODING_UTF8 ? RT_MODE_UTF8 : RT_MODE_BYTES;
  return rt_arg_int64(L, idx) == 1 ? RT_MODE_UTF8 : RT_MODE_BYTES;
}

int strlib_arg_case(qvVmState* L, int idx) { return rt_opt_flag(L, idx, strlib_state.ignore_case == 0) ? 1 : 0; }
