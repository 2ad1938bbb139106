// The FormatStr command of the string library: walks the format (its whole
// length, zero bytes included), reads one argument per directive in order
// and pushes the joined result.
#include <new>
#include <string>

#include "libs/math/math_api.h"
#include "libs/string/string_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Formats the directive with argument narg; the argument readers raise
// ERR_NUMEXPECTED / ERR_STREXPECTED for a missing or wrong argument.
void format_argument(qvVmState* L, const qvFormatDirective* d, int narg, std::string* out) {
  switch (d->kind) {
    case STRLIB_FORMAT_INT:
      math_format_int(d, rt_arg_int(L, narg), out);
      break;
    case STRLIB_FORMAT_UNSIGNED:
      math_format_unsigned(d, vm_check_unsigned(L, narg), out);
      break;
    case STRLIB_FORMAT_DOUBLE:
      math_format_double(d, vm_check_number(L, narg), out);
      break;
    case STRLIB_FORMAT_STRING:
    case STRLIB_FORMAT_QUOTED: {
      size_t len = 0;
      const char* text = vm_check_string(L, narg, &len);
      if (d->kind == STRLIB_FORMAT_STRING)
        math_format_string(d, text, len, out);
      else
        math_format_quoted(text, len, out);
      break;
    }
  }
}

int32_t format_all(qvVmState* L, const char* p, const char* end, std::string* out) {
  int narg = 2;
  while (p < end) {
    if (*p != '%') {
      out->push_back(*p++);
      continue;
    }
    if (p + 1 < end && p[1] == '%') {
      out->push_back('%');
      p += 2;
      continue;
    }
    qvFormatDirective d;
    if (int32_t error = math_format_parse(p, end, &d); error != 0) return error;
    format_argument(L, &d, narg++, out);
    p += d.length;
  }
  return 0;
}

}  // namespace

int32_t string_cmd_format_str(qvVmState* L) {
  rt_check_args(L, 1, -1);
  size_t len = 0;
  const char* format = vm_check_string(L, 1, &len);
  int32_t error = 0;
  try {
    std::string out;
    error = format_all(L, format, format + len, &out);
    if (error == 0) vm_push_bytes(L, out.data(), out.size());
  } catch (const std::bad_alloc&) {
    error = ERR_MEM;
  }
  return error != 0 ? error : 1;
}
