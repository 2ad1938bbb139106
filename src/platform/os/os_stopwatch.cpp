/*
 * Does its sums in signed 64-bit microseconds and stores them as seconds plus microseconds. A
 * running watch counts its stored total plus the span since start.
 */
#include "platform/os/os_stopwatch.h"

namespace {

int64_t to_us(const qvTimeVal &t) { return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds; }

qvTimeVal from_us(int64_t us) {
  // The fields are unsigned, so a negative total would wrap to a huge time.
  if (us < 0) us = 0;
  return {static_cast<uint32_t>(us / 1000000), static_cast<uint32_t>(us % 1000000)};
}

qvTimeVal now() {
  qvTimeVal t;
  os_get_monotonic_time(&t);
  return t;
}

}  // namespace

int64_t os_stopwatch_elapsed_ms(const qvStopwatch *watch) {
  int64_t us = to_us(watch->accumulated);
  if (!watch->paused) us += to_us(now()) - to_us(watch->start);
  return us / 1000;
}

void os_stopwatch_pause(qvStopwatch *watch, bool reset) {
  if (reset) {
    watch->accumulated = {0, 0};
    watch->start = {0, 0};
  } else if (!watch->paused) {
    watch->accumulated = from_us(to_us(watch->accumulated) + to_us(now()) - to_us(watch->start));
    watch->start = {0, 0};
  }
  watch->paused = 1;
}

void os_stopwatch_resume(qvStopwatch *watch) {
  // Meant for a paused watch: start is replaced without folding, so a run in progress would be
  // dropped.
  watch->paused = 0;
  watch->start = now();
}

void os_stopwatch_restart(qvStopwatch *watch) { os_stopwatch_start_at(watch, 0); }

void os_stopwatch_start_at(qvStopwatch *watch, int64_t ms) {
  watch->accumulated = from_us(ms * 1000);
  watch->paused = 0;
  watch->start = now();
}
