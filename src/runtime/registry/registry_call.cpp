// Calling a global script function by name from native code, with typed
// arguments (plugins and libraries that call script callbacks by name).
#include <cstdarg>
#include <vector>

#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Calls a global script function from native code with typed arguments. The variadic form collects
// its arguments into an array and hands it to the array form, which pushes the function first,
// then the arguments in order through push_arg, and runs vm_call. Each branch of push_arg pushes
// one value, unknown types included, so that nargs matches what lies on the stack.
void push_arg(qvVmState *L, const qvCallArg &arg) {
  switch (arg.type) {
    case RT_CALL_ARG_INT:
      vm_push_number(L, static_cast<double>(arg.value));
      break;
    case RT_CALL_ARG_UINT:
      // Narrowing to 32 bits first keeps the number from going negative: -1 arrives as 4294967295.
      vm_push_number(L, static_cast<double>(static_cast<uint32_t>(arg.value)));
      break;
    case RT_CALL_ARG_STRING:
      vm_push_string(L, reinterpret_cast<const char *>(arg.value));
      break;
    case RT_CALL_ARG_POINTER:
      vm_push_pointer(L, reinterpret_cast<void *>(arg.value));
      break;
    case RT_CALL_ARG_OBJECT: {
      const auto *ref = reinterpret_cast<const qvObjectRef *>(arg.value);
      if (ref == nullptr)
        vm_push_nil(L);
      else if (ref->handle != nullptr)
        vm_push_pointer(L, ref->handle);
      else
        vm_push_number(L, ref->id);
      break;
    }
    default:
      vm_push_nil(L);
      break;
  }
}

}  // namespace

int32_t rt_call_function_args(qvVmState *L, const char *name, int32_t nresults, const qvCallArg *args, int32_t nargs) {
  if (L == nullptr || name == nullptr || nargs < 0) return 0;
  // Script names are stored lower-cased.
  char lower[64];
  rt_copy_string(lower, sizeof lower, name);
  rt_strlower(lower);
  // Room for the arguments plus the function itself.
  if (!vm_check_stack(L, nargs + 1)) return ERR_STACK;
  vm_push_string(L, lower);
  vm_get_table(L, VM_GLOBALS_INDEX);
  for (int32_t i = 0; i < nargs; ++i) push_arg(L, args[i]);
  return vm_call(L, nargs, nresults);
}

int32_t rt_call_function(qvVmState *L, const char *name, int32_t nresults, int32_t nargs, ...) {
  if (L == nullptr || nargs < 0) return 0;
  std::vector<qvCallArg> args(static_cast<size_t>(nargs));
  va_list ap;
  va_start(ap, nargs);
  for (qvCallArg &arg : args) {
    arg.type = va_arg(ap, int);
    // A nil argument is passed as its type alone; reading a value for it would swallow the next
    // argument's type and shift all that follow.
    arg.value = arg.type == RT_CALL_ARG_NIL ? 0 : va_arg(ap, intptr_t);
  }
  va_end(ap);
  return rt_call_function_args(L, name, nresults, args.data(), nargs);
}
