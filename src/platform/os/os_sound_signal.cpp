// The sample timers' signal handler: it only writes into the wake-up pipe,
// the one thing a signal handler may do here; the reader hands the message
// to the sound library on the main thread.
#include "platform/os/os_sound_signal.h"

#include "platform/os/os_wakeup.h"
#include "quorvanta/error_codes.h"

#include <cstdint>

void os_sound_signal_handler(int, siginfo_t *info, void *) {
  os_post_wakeup_message(OS_WAKE_SOUND_LOOP, reinterpret_cast<uintptr_t>(info->si_value.sival_ptr));
}

int os_install_sound_signal(void) {
  struct sigaction action {};
  action.sa_sigaction = os_sound_signal_handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGRTMIN + 1, &action, nullptr) == 0 ? 0 : ERR_SIGNAL;
}
