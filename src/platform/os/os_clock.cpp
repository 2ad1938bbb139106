// The monotonic clock, time arithmetic and the plain blocking sleep.
#include "platform/os/os_time.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

// Reads the monotonic and wall clocks, does arithmetic on pairs of seconds and microseconds, and
// blocks for a number of milliseconds. The add, subtract and compare functions expect both
// operands to have microseconds below 1000000, which os_get_monotonic_time delivers. Monotonic
// readings have no calendar meaning, so only differences between them are useful.
void os_get_monotonic_time(qvTimeVal *out) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  out->seconds = static_cast<uint32_t>(now.tv_sec);
  out->microseconds = static_cast<uint32_t>(now.tv_nsec / 1000);
}

void os_read_monotonic_clock(qvTimeVal *out) { os_get_monotonic_time(out); }

void os_sub_time(qvTimeVal *a, const qvTimeVal *b) {
  if (a->microseconds >= b->microseconds) {
    a->seconds -= b->seconds;
    a->microseconds -= b->microseconds;
  } else {
    // Borrows a second: 5 s 200000 us less 3 s 700000 us leaves 1 s 500000 us.
    a->seconds -= b->seconds + 1;
    a->microseconds = a->microseconds + 1000000 - b->microseconds;
  }
}

void os_add_time(qvTimeVal *a, const qvTimeVal *b) {
  a->seconds += b->seconds;
  a->microseconds += b->microseconds;
  // One carry is enough, as two normalised parts add up to at most 1999998.
  if (a->microseconds >= 1000000) {
    a->microseconds -= 1000000;
    a->seconds += 1;
  }
}

int os_compare_time(const qvTimeVal *a, const qvTimeVal *b) {
  if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
  if (a->microseconds != b->microseconds) return a->microseconds < b->microseconds ? -1 : 1;
  return 0;
}

double os_get_seconds(int wall) {
  if (wall) {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec / 1000) / 1e6;
}

// Sleeps to an absolute monotonic deadline, so that the timer signals that
// interrupt the main thread every few milliseconds do not cut the sleep short.
void os_sleep_ms(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(milliseconds / 1000);
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // clock_nanosleep rejects a nanosecond part of a full second or more, and the sleep would then
  // end at once.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    until.tv_sec += 1;
  }
  // The error comes back as the return value, not in errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}
