// The monotonic clock and its arithmetic, the interval and timeout timers
// (POSIX timers on SIGRTMIN that report through the wake-up pipe), the timer
// thread used while a display adapter runs the event loop, the internal
// polling interval, and the two ways of waiting.
#pragma once

#include <cstdint>

struct qvVmState;

// ---------------------------------------------------------------- clock

// {seconds, microseconds 0..999999} of the monotonic clock.
struct qvTimeVal {
  uint32_t seconds;
  uint32_t microseconds;
};

void os_get_monotonic_time(qvTimeVal *out);
// The same reading; a second entry kept for the serial driver and the ALSA
// stream thread.
void os_read_monotonic_clock(qvTimeVal *out);
// a -= b, a += b in place; compare gives -1, 0 or 1 (unsigned, seconds first).
void os_sub_time(qvTimeVal *a, const qvTimeVal *b);
void os_add_time(qvTimeVal *a, const qvTimeVal *b);
int os_compare_time(const qvTimeVal *a, const qvTimeVal *b);
// Seconds as a double: the wall clock when `wall` is nonzero, else the
// monotonic clock.
double os_get_seconds(int wall);

// ---------------------------------------------------------------- sleeping

// Blocks the calling thread for the full time (signals do not cut it short).
void os_sleep_ms(uint32_t milliseconds);
// The platform's Sleep: waits while servicing events (main thread only; waits
// do not nest). 0 when the time passed, or the code that stopped the wait
// (1003 "User abort!" when the run must stop without a code of its own).
int os_wait_ms(qvVmState *state, uint32_t milliseconds);

// ---------------------------------------------------------------- timers

// Names the interval or timeout object that a timer belongs to: the two words
// of the runtime's object reference {id, handle}, kept here as a plain record
// so that the platform depends on nothing above it.
struct qvTimerRef {
  int32_t id;
  void *handle;
};

struct qvTimerNode;  // one armed interval or timeout (private to the timer list)

enum {
  OS_TIMER_ADD_INTERVAL = 0,
  OS_TIMER_ADD_TIMEOUT = 1,
  OS_TIMER_REMOVE_INTERVAL = 2,
  OS_TIMER_REMOVE_TIMEOUT = 3,
  OS_TIMER_RESTART_INTERVAL = 4,
};

enum {
  OS_TIMER_KIND_INTERVAL = 0,
  OS_TIMER_KIND_TIMEOUT = 1,
  OS_TIMER_KIND_NONE = 9,  // os_collect_timer: nothing fired at this node
};

// Installs the SIGRTMIN handler and creates the timer-list mutex: 0, 1359
// (ERR_SIGNAL) or 1298 (ERR_SEMAPHORE).
int os_install_timer_signal(void);
// Creates and arms one POSIX timer whose signal carries `serial` (a timer's
// serial, or the tag of an os_wait_ms wait). A period of 0 arms nothing. 1, or
// 0 on failure, also before os_install_timer_signal.
int os_create_posix_timer(int periodic, int64_t milliseconds, uint64_t serial, void **out_timer);
// Deletes a timer made by os_create_posix_timer.
void os_delete_posix_timer(void *timer);
// Edits the timer list (OS_TIMER_* operations): 0, 1000 or 1297 (ERR_TIMER).
int os_set_timer(int operation, qvTimerRef ref, int milliseconds);
// Marks the timer whose serial a wake-up message carried; a timer removed in
// the meantime is ignored.
void os_mark_timer_fired(uint64_t serial);
struct qvWakeMessage;
void os_handle_timer_message(const qvWakeMessage *message);
// One step of the event loop's walk over fired timers: start with NULL, feed
// each returned node back in until NULL. `out_kind` is OS_TIMER_KIND_NONE or
// the kind of the fired timer whose reference is in `out_ref`; a fired
// timeout leaves the list.
qvTimerNode *os_collect_timer(qvTimerNode *node, int *out_kind, qvTimerRef *out_ref);
// Deletes every timer; os_free_timer_system then also frees the list mutex.
void os_free_all_timers(void);
void os_free_timer_system(void);

// ---------------------------------------------------------------- timer thread

// Only while a display adapter runs the event loop: 0 or 1287 (ERR_THREAD).
int os_start_timer_thread(void);
void os_stop_timer_thread(void);

// ---------------------------------------------------------------- polling interval

// The internal 20 ms interval that keeps the event loop turning while sound
// (slot 0) or installed event handlers (slot 1) need it. 0 or an error code.
int os_request_poll_interval(qvVmState *state, int slot);
void os_release_poll_interval(qvVmState *state, int slot);
