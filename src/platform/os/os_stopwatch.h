// A pausable stopwatch on the monotonic clock: the timers of the system
// library and the play position of music both count with it.
#pragma once

#include <cstdint>

#include "platform/os/os_time.h"

struct qvStopwatch {
  qvTimeVal start;        // when it last started or resumed
  qvTimeVal accumulated;  // time counted before that (the total while paused)
  int32_t paused;
};

// Elapsed milliseconds: the accumulated time while paused, else now +
// accumulated - start.
int64_t os_stopwatch_elapsed_ms(const qvStopwatch *watch);
// Without reset a running stopwatch folds its run into the accumulated time;
// with reset both times are cleared. Either way it ends paused.
void os_stopwatch_pause(qvStopwatch *watch, bool reset);
// Runs on from the accumulated time.
void os_stopwatch_resume(qvStopwatch *watch);
// Accumulated 0, running from now.
void os_stopwatch_restart(qvStopwatch *watch);
// Accumulated `ms` (0 for a negative time), running from now.
void os_stopwatch_start_at(qvStopwatch *watch, int64_t ms);
