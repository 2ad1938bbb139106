/*
 * Carries an error code from the place that raises it to the innermost protected run. Each run
 * keeps its jump record on the C++ stack and links it to the previous one, so nested runs unwind
 * in order.
 */
#include "vm/vm_throw.h"

#include <cstdlib>
#include <new>

#include "vm/vm_debug.h"
#include "vm/vm_services.h"
#include "vm/vm_state.h"
#include "vm/vm_words.h"

int32_t vm_throw(qvVmState* L, int32_t code) {
  vm_words.error_thrown = 1;
  if (L->error_jump == nullptr) {
    if (L->g != nullptr && L->g->panic != nullptr) L->g->panic(L);
    std::exit(1);
  }
  // Stored before the callback is tried: if that takes the error and the body then ends normally,
  // the protected run still returns this code.
  L->error_jump->status = code;
  int32_t result = 0;
  if (vm_services.plugin_error(L, code, &result)) return result;
  throw qvVmError{code};
}

int32_t vm_raise_error(qvVmState* L, int32_t code) {
  vm_services.set_error_line(L->ci != nullptr ? vm_current_line(L->ci) : -1);
  vm_services.capture_error_context(L);
  return vm_throw(L, code);
}

int32_t vm_run_protected(qvVmState* L, qvVmProtectedBody body, void* data) {
  qvVmErrorJump jump{L->error_jump, 0};
  L->error_jump = &jump;
  qvVmState* saved_state = vm_words.current_state;
  vm_words.current_state = L;
  try {
    body(L, data);
  } catch (const qvVmError& e) {
    jump.status = e.code;
  } catch (const std::bad_alloc&) {
    jump.status = ERR_MEM;
  }
  vm_words.current_state = saved_state;
  L->error_jump = jump.previous;
  return jump.status;
}
