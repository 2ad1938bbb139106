// Test fixture for the command interface: runs a test body as a command
// (with a command's frame of 20 free slots, its arguments at 1..n) under a
// protected call, so that misuse and argument errors come back as codes.
#pragma once

#include <functional>
#include <string>

#include "exec_fixture.h"
#include "vm/vm.h"

class ApiTest : public ExecTest {
 protected:
  using Body = std::function<int32_t(qvVmState*)>;

  // Runs body as a command with the values that `args` pushes (at the
  // base level, before the call) as its arguments. Returns the protected
  // call's code; the command's results stay on the stack above `mark`.
  int32_t in_command(Body body, const std::function<int(qvVmState*)>& args = nullptr) {
    current = std::move(body);
    mark = vm_get_top(L);
    vm_push_c_closure(L, trampoline, 0);
    const int nargs = args ? args(L) : 0;
    return vm_protected_call(L, nargs, VM_MULTRET, 0);
  }

  // The results left by in_command, then cleared.
  int results_count() const { return vm_get_top(L) - mark; }
  void clear_results() { vm_set_top(L, mark); }

  std::string string_at(int idx) {
    const char* s = vm_to_string(L, idx);
    return s != nullptr ? std::string(s, vm_string_length(L, idx)) : std::string("<none>");
  }

  int mark = 0;

 private:
  static inline Body current;
  static int32_t trampoline(qvVmState* s) { return current(s); }
};
