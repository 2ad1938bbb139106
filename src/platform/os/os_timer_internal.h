// The timer list's records, shared by the platform's timer modules and its
// tests. Not for other subsystems.
#pragma once

#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

#include <atomic>
#include <cstdint>

// One armed interval or timeout, allocated zero-filled.
struct qvTimerNode {
  qvTimerNode *next;
  int32_t kind;  // OS_TIMER_KIND_INTERVAL or OS_TIMER_KIND_TIMEOUT
  qvTimerRef ref;
  int32_t fired;
  void *timer;  // the POSIX timer
  // What the timer's signal and wake-up message carry. Serials are never
  // reused, so a message still in the pipe for a removed timer cannot mark a
  // new node that happens to sit at the same address.
  uint64_t serial;
};

// Signal values with this bit set belong to the bare timer of os_wait_ms; the
// rest is that wait's generation, so a late signal of an earlier wait does not
// end a later one.
constexpr uint64_t OS_BARE_TIMER_BIT = uint64_t{1} << 63;

// The generation of the bare timer that last expired (0: none since cleared).
extern std::atomic<uint64_t> os_wait_elapsed;

// The head of the timer list (tests read it on the main thread).
qvTimerNode *os_timer_list_head(void);

// Forgets the keep-alive flags of the polling interval (its timer is gone with
// the timer list).
void os_reset_poll_interval(void);
