// Timers of the system library: the script's timer objects with
// their optional elapse time, the waits, and the one delay routine that
// every wait of this library goes through.
//
// Main thread only; the timer list has no lock.
#pragma once

#include <cstdint>

#include "platform/os/os_stopwatch.h"
#include "runtime/commands.h"

struct qvVmState;

inline constexpr int32_t SYS_TIMER_TYPE = 53;

struct qvTimer {
  qvObjectHeader header;
  qvStopwatch watch;
  int32_t elapse;     // milliseconds; 0 = none
  int32_t wait_mark;  // used inside WaitTimer only
  // Nonzero while a wait uses the timer: a handler that runs during the
  // wait cannot free it under the waiting command.
  int32_t busy;
};

// The timer whose id and handle both match: 0, or ERR_FINDARRAY for a
// handle and ERR_FINDTIMER (the id recorded) for an id that matches none.
int32_t sys_get_timer(qvObjectRef ref, qvTimer** out);
int32_t sys_timer_get_elapse(qvObjectRef ref, int32_t* out_ms);

// The first timer of the library's list (the registry walks it).
qvTimer* sys_first_timer(void);
// Registers the timer list with the object registry: 0 or ERR_MEM.
int32_t sys_register_timers(void);
// Frees every timer with its user data (shutdown; tests between cases).
void sys_free_timers(qvVmState* L);

// The delay of every wait here, the delay slot of the libraries' services
// table (libs/system/library_services.h): waits while events are serviced;
// 0, or the code that ended the wait (1003 when the run is ending).
int32_t sys_delay(qvVmState* L, uint32_t milliseconds);

// Units of the timer commands (the SECONDS, MILLISECONDS and TICKS constants).
enum : int32_t { SECONDS = 0, MILLISECONDS = 1, TICKS = 2 };
