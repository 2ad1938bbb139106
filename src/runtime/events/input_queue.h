// The input event queue. The X11 event pump, display adapter glue and the
// display code post window-system input here, from any thread; the event
// library's pump reads it in order on the main thread and turns each entry
// into a script event. Size events of a display are coalesced (only the
// newest stays live) and entries that waited too long are dropped.
//
// Every access takes the queue's mutex. It is recursive, so the pump can
// hold it across its reads and drops.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

struct qvDisplay;  // the display layer's record
struct qvVmState;

enum {
  RT_EVENT_CANCELLED = 0,  // a size event replaced by a newer one
  RT_EVENT_SIZE = 5,
};

// One queue node, allocated zero-filled.
struct qvQueuedEvent {
  qvQueuedEvent *next;
  int32_t type;  // the event library's kind; 0 = cancelled by coalescing
  int32_t param1;
  int32_t param2;
  int32_t param3;
  qvTimeVal stamp;       // monotonic clock at posting
  double stamp_seconds;  // the same instant in seconds
  qvDisplay *display;    // NULL when none, or when the display was closed
  void *payload;         // owned by the node until a reader takes it
};

// What rt_read_event copies out of a node. The named fields are filled by
// kind (see rt_read_event); the three raw parameters are always copied, for
// the kinds whose parameters the event library reads itself.
struct qvInputEvent {
  qvDisplay *display;
  int32_t type;
  int32_t x;
  int32_t y;
  int32_t pressed;
  int32_t key_code;
  int32_t key_word;  // the second key word (qualifiers)
  int32_t param1;
  int32_t param2;
  int32_t param3;
  double timestamp;  // seconds of the monotonic clock at posting
  void *payload;
};

// The scale flags of a display that posting reads. The display record holds
// them; the main thread changes them while worker threads post, so they
// are atomics.
struct qvDisplayScaleFlags {
  std::atomic<int32_t> autoscale;       // SCALEMODE_AUTO in effect
  std::atomic<int32_t> layerscale;      // SCALEMODE_LAYER in effect
  std::atomic<int32_t> scalefactor_on;  // opened with a scale factor
};

// True when a size event of a display with these flags is to be suppressed:
// it scales automatically or by layers without a scale factor.
bool rt_size_event_suppressed(const qvDisplayScaleFlags *flags);

// ---------------------------------------------------------------- life cycle

// Creates the mutex (1298 when it cannot), enables the queue and records the
// runtime's start date. Calling it again only enables the queue.
int rt_init_input_queue(void);
// Shutdown: frees the queued events and their payloads under the mutex and
// disables the queue (the mutex stays, so late posters find it closed).
void rt_close_input_queue(qvVmState *state);
// Frees everything, the mutex included, and restores every setting and
// seam to its default. For tests, between cases.
void rt_reset_input_queue(void);

// The local date and time at which the queue was created (the runtime's
// start date); 0 before.
time_t rt_runtime_start_date(void);

// ---------------------------------------------------------------- posting and reading

// Appends an event: 1 when queued; 0 when there is no queue, it is
// disabled or the event was suppressed (a size event of a display that
// scales); -1 when memory runs out. Unless 1 is returned the payload stays
// with the caller. A queued size event cancels (type 0) the queued size
// events of the same display.
int rt_post_event(qvDisplay *display, int type, int param1, int param2, int param3, void *payload);

// Copies the n-th queued event (from 0) into *out and returns n + 1, or 0
// when there is none. With `take_payload` the payload moves to the record
// and the node no longer owns it. The named fields by kind: 1, 2, 16
// (buttons) x, y, pressed; 14, 22: x, y; 3, 28, 29 (keys) pressed, key word,
// key code; 26: pressed. Other named fields are left as they are.
int rt_read_event(qvVmState *state, int n, qvInputEvent *out, int take_payload);
// Frees the first n + 1 events (all with n = -1), each payload through the
// payload free. The mutex is always taken (it is recursive); `lock` is
// kept for the callers that say whether they already hold it.
void rt_drop_events(qvVmState *state, int n, int lock);
// Cancels the n-th queued event (from 0): its kind becomes
// RT_EVENT_CANCELLED, as a superseded size event's does, and it stays in
// place with its payload, which the reader frees when it drops the node.
// The events after it keep their positions. 1 when there was such an
// event, else 0.
int rt_cancel_event(int n);
// Clears the display of every queued event of a display that closes.
void rt_forget_display_events(const qvDisplay *display);
// Drops the leading events older than the time limit; nothing when there is
// no queue or no limit.
void rt_expire_events(qvVmState *state);

// The queue mutex, for the event pump's reads and drops (NULL before
// rt_init_input_queue).
qvMutex *rt_input_queue_mutex(void);
// Events in the queue, cancelled ones included.
int rt_count_events(void);

// ---------------------------------------------------------------- settings and seams

// The event time limit in milliseconds (SetEventTimeout); default 60000, a
// negative value means no limit.
void rt_set_event_time_limit(int32_t milliseconds);
int32_t rt_event_time_limit(void);

// How a payload is freed: the event_payload_free slot of the runtime's
// services table (the event library's evt_free_payload; default os_free).
using qvPayloadFree = void (*)(qvVmState *state, int type, void *payload);

// Where posting finds a display's scale flags: the display layer's, in the
// scale_flags slot of the runtime's services table.
using qvScaleFlagsLookup = const qvDisplayScaleFlags *(*)(const qvDisplay *display);

// The clock that stamps and ages events. Default: os_get_monotonic_time;
// NULL restores it. Tests install their own.
using qvClockRead = void (*)(qvTimeVal *out);
void rt_set_input_queue_clock(qvClockRead clock);
