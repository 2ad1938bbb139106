// The packet queues.
#include "video/video_queue.h"

#include <new>

#include "quorvanta/error_codes.h"
#include "video/video_driver.h"

int32_t video_queue_init(qvVideoPacketQueue *q) {
  q->head = q->tail = nullptr;
  q->bytes = 0;
  q->end = 0;
  q->taken = nullptr;
  q->mutex = os_new_mutex();
  q->condition = os_new_condition();
  if (q->mutex == nullptr || q->condition == nullptr) {
    os_free_mutex(q->mutex);
    os_free_condition(q->condition);
    q->mutex = nullptr;
    q->condition = nullptr;
    return ERR_SEMAPHORE;
  }
  return 0;
}

void video_queue_destroy(qvVideoPacketQueue *q, qvVideoDriverInstance *driver) {
  if (q->mutex == nullptr) return;
  video_queue_flush(q, driver);
  os_free_condition(q->condition);
  os_free_mutex(q->mutex);
  q->condition = nullptr;
  q->mutex = nullptr;
}

int32_t video_queue_put(qvVideoPacketQueue *q, void *packet, int32_t size, double time) {
  auto *node = new (std::nothrow) qvVideoPacketNode{nullptr, packet, size, time};
  if (node == nullptr) return ERR_MEM;
  os_lock_mutex(q->mutex);
  if (q->tail != nullptr)
    q->tail->next = node;
  else
    q->head = node;
  q->tail = node;
  q->bytes += size;
  os_signal_condition(q->condition);
  os_unlock_mutex(q->mutex);
  return 0;
}

int32_t video_queue_get(qvThread *thread, qvVideoPacketQueue *q, qvVideoPacketNode **out, bool stop_at_end,
                        const std::atomic<int32_t> *interrupt) {
  *out = nullptr;
  os_lock_mutex(q->mutex);
  int32_t result = VIDEO_QUEUE_QUIT;
  for (;;) {
    if (q->head != nullptr) {
      qvVideoPacketNode *node = q->head;
      q->head = node->next;
      if (q->head == nullptr) q->tail = nullptr;
      q->bytes -= node->size;
      node->next = nullptr;
      if (q->taken != nullptr) q->taken->store(1);
      *out = node;
      result = VIDEO_QUEUE_GOT;
      break;
    }
    if (thread != nullptr && os_thread_quit_requested(thread)) break;
    if (stop_at_end && q->end) {
      result = VIDEO_QUEUE_END;
      break;
    }
    if (interrupt != nullptr && interrupt->load(std::memory_order_acquire)) {
      result = VIDEO_QUEUE_EMPTY;
      break;
    }
    // Whatever ends the wait signals the condition: a packet, the end mark,
    // the quit and the interrupt (their setters signal it). The bound only
    // covers a setter that did not.
    os_wait_condition_ms(q->condition, q->mutex, VIDEO_QUEUE_WAIT_BOUND_MS);
  }
  os_unlock_mutex(q->mutex);
  return result;
}

void video_node_free(qvVideoPacketNode *node, qvVideoDriverInstance *driver) {
  if (node == nullptr) return;
  if (node->packet != nullptr && driver != nullptr) video_drv_free_packet(driver, node->packet);
  delete node;
}

void video_queue_flush(qvVideoPacketQueue *q, qvVideoDriverInstance *driver) {
  if (q->mutex == nullptr) return;
  os_lock_mutex(q->mutex);
  qvVideoPacketNode *node = q->head;
  q->head = q->tail = nullptr;
  q->bytes = 0;
  q->end = 0;
  os_unlock_mutex(q->mutex);
  while (node != nullptr) {
    qvVideoPacketNode *next = node->next;
    video_node_free(node, driver);
    node = next;
  }
}

void video_queue_mark(qvVideoPacketQueue *q, bool end) {
  if (q->mutex == nullptr) return;
  os_lock_mutex(q->mutex);
  // Cleared too: a mark from before a seek's flush must not outlive it.
  // Only a change wakes the taker: the decoder marks the queues every pass
  // while it rests, and a signal left in the condition would cut the
  // taker's next wait short for nothing.
  const int32_t mark = end ? 1 : 0;
  if (q->end != mark) {
    q->end = mark;
    os_signal_condition(q->condition);
  }
  os_unlock_mutex(q->mutex);
}

void video_queue_wake(qvVideoPacketQueue *q) {
  if (q->mutex == nullptr) return;
  os_lock_mutex(q->mutex);
  os_signal_condition(q->condition);
  os_unlock_mutex(q->mutex);
}

bool video_queue_empty(qvVideoPacketQueue *q) {
  if (q->mutex == nullptr) return true;
  os_lock_mutex(q->mutex);
  const bool empty = q->head == nullptr;
  os_unlock_mutex(q->mutex);
  return empty;
}
