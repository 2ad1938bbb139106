// Throwing error codes and running code under protection.
//
// A throw stores the code in the innermost error-jump record and unwinds to
// the protected run that owns it as a qvVmError exception. The one exception
// to unwinding: while a plugin command hook with an error callback runs, the
// code is handed to that callback and the throw returns its result to the
// thrower, because no exception may cross a plugin's C frames. Every raise
// site that a plugin can reach must therefore carry on safely when the raise
// returns; the functions of this VM document what they give back then.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vm/vm.h"

// Throws code to the innermost protected run. Sets the error-thrown word;
// without any protected run it calls the panic function and ends the
// program with exit status 1.
int32_t vm_throw(qvVmState* L, int32_t code);

// Records the error position (the current line of the running record, -1
// for a command, then the runtime's context walk) and throws.
int32_t vm_raise_error(qvVmState* L, int32_t code);

// Pushes an error-jump record, makes L the current state, runs the body and
// restores both; returns 0 or the thrown code. An allocation failure inside
// C++ code of the VM (std::bad_alloc) counts as ERR_MEM.
int32_t vm_run_protected(qvVmState* L, qvVmProtectedBody body, void* data);

// The same for any callable taking the state.
template <class F>
int32_t vm_run_protected_fn(qvVmState* L, F&& body) {
  using Body = std::remove_reference_t<F>;
  return vm_run_protected(
      L, [](qvVmState* s, void* data) { (*static_cast<Body*>(data))(s); },
      const_cast<void*>(static_cast<const void*>(&body)));
}
