// The stop signals' handler. It runs on whichever thread the signal finds,
// so it only stores atomics, writes the wake-up pipe, and re-raises: all
// async-signal-safe.
#include "runtime/startup/stop_signals.h"

#include <signal.h>

#include <atomic>

#include "platform/os/os_wakeup.h"
#include "vm/vm.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> stop_signals_seen{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler counts with it");

void on_stop_signal(int sig) {
  if (stop_signals_seen.fetch_add(1) == 0) {
    vm_words.abort.store(1);
    os_post_wakeup_message(OS_WAKE_ONLY, 0);
    return;
  }
  // The signal stays blocked until the handler returns; then the default
  // action ends the process.
  signal(sig, SIG_DFL);
  raise(sig);
}

void set_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
}

}  // namespace

void rt_install_stop_signals(void) { set_action(on_stop_signal); }

void rt_reset_stop_signals(void) {
  set_action(SIG_DFL);
  stop_signals_seen.store(0);
}
