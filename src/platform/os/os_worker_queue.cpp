// The worker event queue: a singly linked list in posting order under one mutex.
#include "platform/os/os_worker_queue.h"

#include "platform/os/os_errors.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_wakeup.h"

#include <atomic>
#include <climits>

namespace {

struct EventQueue {
  qvMutex mutex;  // in place: created by os_init_worker_queue
  std::atomic<bool> ready{false};
  qvOsEvent *head = nullptr;  // under mutex
  qvOsEvent *tail = nullptr;  // under mutex
};

EventQueue g_queue;

int32_t saturate(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void drop_payload(int type, qvOsObjectRef ref) {
  if (os_event_has_payload(type)) os_free(ref.handle);
}

}  // namespace

int os_init_worker_queue(void) {
  if (g_queue.ready.load()) return 0;
  if (!os_init_mutex(&g_queue.mutex)) return ERR_SEMAPHORE;
  g_queue.head = g_queue.tail = nullptr;
  g_queue.ready.store(true);
  return 0;
}

void os_post_event(int type, qvOsObjectRef ref, int32_t a, int32_t b, int32_t c, int wake) {
  if (!g_queue.ready.load()) {
    drop_payload(type, ref);
    return;
  }
  // A pass duration times passes can leave the 32-bit range: saturate.
  int64_t value = static_cast<int64_t>(a) * (static_cast<int64_t>(b) - 1);
  if (type == 5) value += c;

  os_lock_mutex(&g_queue.mutex);
  auto *event = static_cast<qvOsEvent *>(os_alloc(sizeof(qvOsEvent), 1));
  if (event != nullptr) {
    event->type = type;
    event->ref = ref;
    event->value = saturate(value);
    event->count = b;
    if (g_queue.tail != nullptr)
      g_queue.tail->next = event;
    else
      g_queue.head = event;
    g_queue.tail = event;
  }
  os_unlock_mutex(&g_queue.mutex);
  if (event == nullptr) {
    drop_payload(type, ref);
    return;
  }
  if (wake) os_wake_event_loop();
}

int os_get_event(int32_t *out_type, qvOsObjectRef *out_ref, int32_t *out_value, int32_t *out_count) {
  if (!g_queue.ready.load()) return 0;
  os_lock_mutex(&g_queue.mutex);
  qvOsEvent *event = g_queue.head;
  if (event != nullptr) {
    g_queue.head = event->next;
    if (g_queue.head == nullptr) g_queue.tail = nullptr;
  }
  os_unlock_mutex(&g_queue.mutex);
  if (event == nullptr) return 0;
  if (out_type != nullptr) *out_type = event->type;
  if (out_ref != nullptr)
    *out_ref = event->ref;
  else
    drop_payload(event->type, event->ref);  // nobody to hand it to
  if (out_value != nullptr) *out_value = event->value;
  if (out_count != nullptr) *out_count = event->count;
  os_free(event);
  return 1;
}

void os_free_worker_queue(void) {
  if (!g_queue.ready.exchange(false)) return;
  os_lock_mutex(&g_queue.mutex);
  qvOsEvent *event = g_queue.head;
  g_queue.head = g_queue.tail = nullptr;
  os_unlock_mutex(&g_queue.mutex);
  while (event != nullptr) {
    qvOsEvent *next = event->next;
    drop_payload(event->type, event->ref);
    os_free(event);
    event = next;
  }
  os_destroy_mutex(&g_queue.mutex);
}
