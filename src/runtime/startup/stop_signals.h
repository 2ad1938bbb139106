// SIGINT, SIGTERM and SIGHUP during a run: the first one asks the run to
// end (the VM's abort word, and a wake-up for an event wait), so that the
// normal shutdown removes the run's temporary files and flushes the
// console; a second one takes the signal's default action.
#pragma once

// Installs the handler for the three signals.
void rt_install_stop_signals(void);
// Puts the default actions back and forgets signals already seen (tests).
void rt_reset_stop_signals(void);
