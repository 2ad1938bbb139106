// Call tracing: with DebugOutput on, every command call is printed with
// its name and arguments before it runs.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "vm/vm_call.h"
#include "vm/vm_convert.h"
#include "vm/vm_debug.h"
#include "vm/vm_services.h"

namespace {

void append_format(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Formats through a fixed buffer, so one call adds at most 127 characters.
void append_format(std::string& out, const char* fmt, ...) {
  char buf[128];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  // vsnprintf returns the length the full text would need, not what it wrote: for 200 only the 127
  // characters in the buffer are appended, and a negative result adds nothing.
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void append_argument(std::string& out, int n, const qvValue* v) {
  switch (vm_val_type(v)) {
    case VM_TNIL:
      append_format(out, "#%d=(NIL) ", n);
      break;
    case VM_TNUMBER:
      append_format(out, "#%d=(NUMBER)%g ", n, vm_val_number(v));
      break;
    case VM_TSTRING:
      append_format(out, "#%d=(STRING)\"", n);
      // Appended directly rather than through append_format, whose buffer would cut a long string.
      out += vm_string_bytes(vm_val_string(v));
      out += "\" ";
      break;
    case VM_TTABLE:
      append_format(out, "#%d=(TABLE)%p ", n, static_cast<void*>(v->v.gc));
      break;
    case VM_TFUNCTION:
      append_format(out, "#%d=(FUNCPTR)%p ", n, static_cast<void*>(v->v.gc));
      break;
    default:
      append_format(out, "#%d=(INTERNAL)%d ", n, static_cast<int>(v->tag));
      break;
  }
}

}  // namespace

// The arguments are the stack slots from the record's base up to the top, so this must run while
// the top still marks their end. The line is built whole and written with one call.
void vm_trace_call(qvVmState* L) {
  const qvVmCallInfo* ci = L->ci;
  const int nargs = static_cast<int>(L->top - ci->base);
  std::string line;
  if (const char* name = vm_called_name(L)) {
    line = "Now calling ";
    line += name;
    line += "()";
  } else if (nargs == 2 && vm_value_to_string(L, ci->base + 1)) {
    // An unnamed call with (object, key) is a metamethod lookup.
    line = "Now trying to find metamethod ";
    // Read as a string only because the conversion in the condition succeeded.
    line += vm_string_bytes(vm_val_string(ci->base + 1));
    line += "()";
  } else {
    line = "Now calling <unknown>()";
  }
  if (nargs > 0) {
    line += " with arguments ";
    // Numbers start at 1 but slots at base: #2 is base + 1.
    for (int n = 1; n <= nargs; n++) append_argument(line, n, ci->base + (n - 1));
  }
  line += "\n";
  vm_services.console_write(line.c_str());
}
