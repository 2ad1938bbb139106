// The stop signals: the first asks the run to end through the VM's abort
// word; a second, of any of the three, takes its default action.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "runtime/startup/stop_signals.h"
#include "vm/vm.h"

namespace {

// Exit status 3 when one signal only set the abort word.
void first_signal(int sig) {
  vm_words_reset();
  rt_install_stop_signals();
  raise(sig);
  _exit(vm_words.abort.load() == 1 ? 3 : 4);
}

// Killed by `second` when the second signal takes the default action.
void two_signals(int first, int second) {
  vm_words_reset();
  rt_install_stop_signals();
  raise(first);
  if (vm_words.abort.load() != 1) _exit(4);
  raise(second);
  _exit(5);
}

TEST(StopSignalsDeathTest, FirstAbortsTheRunSecondEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(first_signal(sig), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(two_signals(sig, sig), ::testing::KilledBySignal(sig), "");
  }
  EXPECT_EXIT(two_signals(SIGINT, SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
