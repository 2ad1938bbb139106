// The wake-up pipe: worker threads and signal handlers wake the main thread's
// event wait by writing one record into it. The X11 driver creates it before
// the first display opens (or the timer thread does, under a display adapter).
#pragma once

#include <atomic>
#include <cstdint>

// One message. The value is 64 bits wide because it carries a timer serial or
// a connection record's address; the record stays well below PIPE_BUF, so a
// single write of it is atomic.
struct qvWakeMessage {
  uint32_t type;
  uint32_t reserved;  // always 0
  uint64_t value;
};
static_assert(sizeof(qvWakeMessage) == 16, "wake-up messages are 16 bytes");

enum {
  OS_WAKE_ONLY = 0,           // value 0
  OS_WAKE_TIMER_FIRED = 1,    // value: the timer's serial
  OS_WAKE_POINTER_MOVED = 2,  // value: the X connection record
  OS_WAKE_TIMER_QUIT = 3,     // value 0
  OS_WAKE_SOUND_LOOP = 4,     // value: the sound channel whose sample looped
};

// Makes the pipe (both ends non-blocking and close-on-exec) unless one exists,
// and hands out its ends (either pointer may be NULL). 1, or 0 when pipe fails.
int os_create_wakeup_pipe(int *read_end, int *write_end);
// The current ends (-1 while there is none).
void os_get_wakeup_pipe(int *read_end, int *write_end);
// Closes the pipe; for tests and a final shutdown only.
void os_close_wakeup_pipe(void);
// One write of one message. Async-signal-safe. 1 when the message is in the
// pipe (or an equal one still waits there), 0 when it was lost (no pipe, or
// the pipe is full). Wake-only and timer messages are coalesced: while one
// for the same timer (or any wake-only one) waits unread, no second is
// written. A timer message that finds the pipe full is never lost: it is
// kept aside and handed out by the reader once the pipe is empty.
int os_post_wakeup_message(uint32_t type, uint64_t value);
// The gate of the VM's per-line hook: every posted message opens it (1);
// the event pump closes it (0) before its last look at the pipe and the X
// connection, so work that arrives meanwhile opens it again. Opens with 1.
std::atomic<int32_t> &os_line_gate(void);
// Reads one whole message: 1, or 0 when none is waiting. Sound-loop
// messages go to the sound handler (when one is set) and are not returned.
int os_read_wakeup_message(qvWakeMessage *out);
// False only when no message can be waiting: every writer counts its write,
// so a reader can skip the read on an empty pipe.
bool os_wakeup_pending(void);
// True while timer messages that found the pipe full are kept aside; a wait
// on the pipe must not block then.
bool os_wakeup_overflow_pending(void);
// Where sound-loop messages go: the handler runs on the reading thread (the
// main thread's pump, or the timer thread), never in a signal handler. NULL
// hands them to the caller of os_read_wakeup_message instead.
using qvWakeHandler = void (*)(const qvWakeMessage *message);
void os_set_sound_message_handler(qvWakeHandler handler);
// Wakes the main thread's event wait: through the display adapter when one is
// active (its answer is returned), else by message {0, 0} (returns 0).
int os_wake_event_loop(void);
