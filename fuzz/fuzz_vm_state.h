// The end of one input in a fuzz target that keeps one VM state for all of
// its inputs.
#pragma once

#include "vm/vm.h"
#include "vm/vm_gc.h"

// The stack goes back to `top` and the state is collected. The string table
// names its strings only with hash bits above their addresses, which the
// leak checker does not take for a reference: a string of this input that
// only the table still holds would be reported as a leak by libFuzzer's
// check after the input, or at exit, and stop the run.
inline void fuzz_end_input(qvVmState *L, int top) {
  vm_set_top(L, top);
  vm_collect(L);
}
