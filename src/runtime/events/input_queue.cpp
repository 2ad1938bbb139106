/*
 * Keeps input events in a linked list in posting order, guarded by one mutex whose pointer also
 * tells whether the queue exists. Posting appends stamped nodes at the tail; reading copies a node
 * out by position and leaves it queued, and dropping frees nodes from the head as a separate step.
 * Until rt_init_input_queue has run, posting, reading and dropping do nothing. Closing empties the
 * list and turns posting off, while a reset also destroys the mutex.
 */
#include "runtime/events/input_queue.h"

#include "quorvanta/error_codes.h"
#include "runtime/runtime_services.h"

namespace {

constexpr int32_t DEFAULT_TIME_LIMIT_MS = 60000;

// The queue's owner record, in one place so that rt_reset_input_queue puts
// all of it back.
struct qvEventQueue {
  std::atomic<qvMutex *> mutex{nullptr};
  // Guarded by the mutex:
  qvQueuedEvent *head = nullptr;
  qvQueuedEvent *tail = nullptr;  // last node, so that posting does not walk
  int count = 0;
  int enabled = 0;
  // Settings, read without the mutex:
  std::atomic<int32_t> time_limit_ms{DEFAULT_TIME_LIMIT_MS};
  std::atomic<qvClockRead> clock{os_get_monotonic_time};
  std::atomic<time_t> start_date{0};
};

qvEventQueue queue;

// Holds the queue mutex for one scope; empty when there is no queue.
struct QueueLock {
  // Remembered from construction, so the destructor unlocks the same mutex it locked. Callers test
  // it for NULL before they touch the list.
  qvMutex *mutex;
  QueueLock() : mutex(queue.mutex.load(std::memory_order_acquire)) {
    if (mutex) os_lock_mutex(mutex);
  }
  ~QueueLock() {
    if (mutex) os_unlock_mutex(mutex);
  }
  QueueLock(const QueueLock &) = delete;
  QueueLock &operator=(const QueueLock &) = delete;
};

// Unlinks and frees the first node; the caller holds the mutex.
void drop_head(qvVmState *state) {
  // The list must not be empty, since the head is used unchecked.
  qvQueuedEvent *node = queue.head;
  queue.head = node->next;
  if (queue.head == nullptr) queue.tail = nullptr;
  queue.count--;
  // A reader that took the payload left NULL here, which keeps it from being freed twice.
  if (node->payload) rt_free_event_payload(state, node->type, node->payload);
  os_free(node);
}

void drop_all(qvVmState *state) {
  while (queue.head) drop_head(state);
}

// Milliseconds from `then` to `now`; 0 when a clock reading lies ahead.
uint64_t age_ms(const qvTimeVal &now, const qvTimeVal &then) {
  // Without this a negative difference would become a huge unsigned age and expire a fresh event.
  if (os_compare_time(&now, &then) <= 0) return 0;
  qvTimeVal age = now;
  os_sub_time(&age, &then);
  // An age of 61 seconds and 500000 microseconds gives 61500.
  return uint64_t{age.seconds} * 1000 + age.microseconds / 1000;
}

}  // namespace

bool rt_size_event_suppressed(const qvDisplayScaleFlags *flags) {
  // A scale factor outweighs both scaling modes: with it on, size events are still queued.
  if (flags->scalefactor_on.load()) return false;
  return flags->autoscale.load() || flags->layerscale.load();
}

int rt_init_input_queue(void) {
  if (queue.mutex.load() == nullptr) {
    qvMutex *mutex = os_new_mutex();
    if (mutex == nullptr) return ERR_SEMAPHORE;
    queue.start_date.store(time(nullptr));
    // Published last, with release order, so a thread that acquires the pointer also sees the
    // finished mutex and the start date.
    queue.mutex.store(mutex, std::memory_order_release);
  }
  QueueLock lock;
  queue.enabled = 1;
  return 0;
}

void rt_close_input_queue(qvVmState *state) {
  QueueLock lock;
  if (!lock.mutex) return;
  drop_all(state);
  queue.enabled = 0;
}

void rt_reset_input_queue(void) {
  qvMutex *mutex = queue.mutex.load();
  if (mutex) {
    {
      // The inner scope must end before os_free_mutex, or the destructor would unlock a freed
      // mutex.
      QueueLock lock;
      drop_all(nullptr);
      queue.enabled = 0;
    }
    queue.mutex.store(nullptr);
    os_free_mutex(mutex);
  }
  queue.time_limit_ms.store(DEFAULT_TIME_LIMIT_MS);
  queue.clock.store(os_get_monotonic_time);
  queue.start_date.store(0);
}

time_t rt_runtime_start_date(void) { return queue.start_date.load(); }

int rt_post_event(qvDisplay *display, int type, int param1, int param2, int param3, void *payload) {
  QueueLock lock;
  if (!lock.mutex || !queue.enabled) return 0;

  // Decided now, while posting: a suppressed size event neither queues nor
  // cancels the ones before it.
  if (display && type == RT_EVENT_SIZE) {
    const qvDisplayScaleFlags *flags = rt_display_scale_flags(display);
    if (flags && rt_size_event_suppressed(flags)) return 0;
  }
  // Only the newest size event of a display stays live.
  if (type == RT_EVENT_SIZE) {
    // Older size events are retyped, not unlinked, so the positions by which readers address the
    // queue do not shift.
    for (qvQueuedEvent *e = queue.head; e; e = e->next) {
      if (e->type == RT_EVENT_SIZE && e->display == display) e->type = RT_EVENT_CANCELLED;
    }
  }

  auto *node = static_cast<qvQueuedEvent *>(os_alloc(sizeof(qvQueuedEvent), 1));
  if (!node) return -1;
  node->type = type;
  node->param1 = param1;
  node->param2 = param2;
  node->param3 = param3;
  node->display = display;
  node->payload = payload;
  // Stamped while the mutex is held, so list order is also age order; rt_expire_events relies on
  // that.
  queue.clock.load()(&node->stamp);
  node->stamp_seconds = node->stamp.seconds + node->stamp.microseconds / 1e6;
  if (queue.tail)
    queue.tail->next = node;
  else
    queue.head = node;
  queue.tail = node;
  queue.count++;
  return 1;
}

int rt_read_event(qvVmState *, int n, qvInputEvent *out, int take_payload) {
  QueueLock lock;
  if (!lock.mutex || n < 0) return 0;
  qvQueuedEvent *e = queue.head;
  for (int i = 0; e && i < n; i++) e = e->next;
  if (!e) return 0;

  out->display = e->display;
  out->type = e->type;
  out->timestamp = e->stamp_seconds;
  out->payload = e->payload;
  out->param1 = e->param1;
  out->param2 = e->param2;
  out->param3 = e->param3;
  // Without take_payload the node and the copy share the pointer, which is valid only until the
  // node is dropped.
  if (take_payload) e->payload = nullptr;
  switch (e->type) {
    case 1:
    case 2:
    case 16:  // mouse buttons
      out->x = e->param1;
      out->y = e->param2;
      out->pressed = e->param3;
      break;
    case 14:
    case 22:
      out->x = e->param1;
      out->y = e->param2;
      break;
    case 3:
    case 28:
    case 29:  // keys
      out->pressed = e->param1;
      out->key_word = e->param2;
      out->key_code = e->param3;
      break;
    case 26:
      out->pressed = e->param3;
      break;
    default:
      break;
  }
  return n + 1;
}

void rt_drop_events(qvVmState *state, int n, int) {
  QueueLock lock;
  if (!lock.mutex) return;
  if (n == -1) {
    drop_all(state);
    return;
  }
  // With n = 2 three events go, fewer if the list ends first; values below -1 drop nothing.
  for (int i = 0; i <= n && queue.head; i++) drop_head(state);
}

int rt_cancel_event(int n) {
  QueueLock lock;
  if (!lock.mutex || n < 0) return 0;
  qvQueuedEvent *e = queue.head;
  for (int i = 0; e && i < n; i++) e = e->next;
  if (!e) return 0;
  e->type = RT_EVENT_CANCELLED;
  return 1;
}

void rt_forget_display_events(const qvDisplay *display) {
  QueueLock lock;
  if (!lock.mutex) return;
  for (qvQueuedEvent *e = queue.head; e; e = e->next) {
    // The event stays queued, but no longer points to a display that is going away.
    if (e->display == display) e->display = nullptr;
  }
}

void rt_expire_events(qvVmState *state) {
  int32_t limit = queue.time_limit_ms.load();
  // Tested before the cast below, which would turn a negative limit into a huge one.
  if (limit < 0) return;
  QueueLock lock;
  if (!lock.mutex) return;
  qvTimeVal now;
  // One reading serves the whole pass, which stops at the first event within the limit. At 60000,
  // an event aged exactly 60000 ms stays and one aged 60001 goes.
  queue.clock.load()(&now);
  while (queue.head && age_ms(now, queue.head->stamp) > static_cast<uint64_t>(limit)) drop_head(state);
}

qvMutex *rt_input_queue_mutex(void) { return queue.mutex.load(std::memory_order_acquire); }

int rt_count_events(void) {
  QueueLock lock;
  return lock.mutex ? queue.count : 0;
}

void rt_set_event_time_limit(int32_t milliseconds) { queue.time_limit_ms.store(milliseconds); }
int32_t rt_event_time_limit(void) { return queue.time_limit_ms.load(); }

void rt_set_input_queue_clock(qvClockRead clock) { queue.clock.store(clock ? clock : os_get_monotonic_time); }
