// A state kept open across fuzz inputs: the leak checker, which does not
// take a string table slot for a reference, passes it once the input's end
// has collected it.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/fuzz_vm_state.h"
#include "vm/vm.h"
#include "vm/vm_asan.h"

#ifdef QV_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(KeptState, AStringDroppedInAnInputPassesALeakCheckAfterItsEnd) {
#ifndef QV_ASAN
  GTEST_SKIP() << "the leak checker comes with the address sanitizer";
#else
  qvVmState *L = vm_open();
  ASSERT_NE(L, nullptr);
  // One input: a string longer than the small-string blocks, which gets an
  // allocation of its own, made and dropped; a number then takes its slot
  // on the stack, so that only the string table names it.
  const std::string text(300, 'q');
  vm_push_bytes(L, text.data(), text.size());
  vm_set_top(L, 0);
  vm_push_number(L, 1);
  fuzz_end_input(L, 0);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  vm_close(L);
#endif
}

}  // namespace
