// The worker event queue: worker threads (sound, video, the external-program
// runner and others) hand events to the main thread's event pump here.
// Posting may wake the main thread's event wait.
#pragma once

#include "platform/os/os_time.h"

#include <cstdint>

// The object reference an event names: the same two words {id, handle} as
// the runtime's object reference.
using qvOsObjectRef = qvTimerRef;

enum {
  OS_EVENT_SAMPLE_END = 5,         // "OnSampleEnd"
  OS_EVENT_SAMPLE_LOOP = 6,        // "OnSampleLoop"
  OS_EVENT_MUSIC_END = 7,          // "OnMusicEnd"
  OS_EVENT_VIDEO_END = 8,          // "OnVideoEnd"
  OS_EVENT_RUN_FINISHED = 10,      // "RunFinished": handle = the process record
  OS_EVENT_DIR_CHANGED = 11,       // "DirectoryChanged"
  OS_EVENT_RUN_OUTPUT = 12,        // "RunOutput": handle = a qvOsRunOutput payload
  OS_EVENT_RUN_CALLBACK = 13,      // "RunCallback": handle = payload of two references
  OS_EVENT_USER_MESSAGE = 14,      // "OnUserMessage": handle = sender NUL message NUL
  OS_EVENT_DIR_CHANGED_INFO = 15,  // "DirectoryChanged" with a change record
};

// One node, allocated zero-filled. For types 12 to 15 the reference's handle
// is an os_alloc payload that belongs to the event (and then to whoever takes
// it).
struct qvOsEvent {
  qvOsEvent *next;
  int32_t type;
  qvOsObjectRef ref;
  int32_t value;
  int32_t count;
};

// True for the types whose reference handle is an owned payload.
inline bool os_event_has_payload(int type) { return type >= 12 && type <= 15; }

// Creates the queue's mutex: 0 or 1298 (ERR_SEMAPHORE). Again after
// os_free_worker_queue starts a new queue.
int os_init_worker_queue(void);
// Appends {type, ref, value = a x (b - 1) (+ c for type 5), count = b} and,
// with `wake`, wakes the main thread's event wait. An event that cannot be
// stored (no memory, no queue) is dropped, its payload freed.
void os_post_event(int type, qvOsObjectRef ref, int32_t a, int32_t b, int32_t c, int wake);
// Takes the oldest event: 1, or 0 when the queue is empty. A payload now
// belongs to the caller.
int os_get_event(int32_t *out_type, qvOsObjectRef *out_ref, int32_t *out_value, int32_t *out_count);
// Frees every queued event and payload and destroys the mutex. Worker
// threads that post must be stopped first.
void os_free_worker_queue(void);
