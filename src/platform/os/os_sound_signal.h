// The signal of the sample timers: SIGRTMIN+1, whose handler writes the
// timer's token into the wake-up pipe as one sound-loop message. Installed
// by the window system's start-up; the sound output arms its timers only
// while this handler is in place.
#pragma once

#include <signal.h>

// The handler itself. Async-signal-safe.
void os_sound_signal_handler(int signal, siginfo_t *info, void *context);
// Installs the handler: 0, or ERR_SIGNAL.
int os_install_sound_signal(void);
