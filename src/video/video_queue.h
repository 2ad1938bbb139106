// The packet queues between the decoder thread and the threads that decode
// pictures and sound: a list of packets with their sizes and times, the
// bytes queued, and the end flag the decoder sets once the driver reported
// the end. A node without a packet is the flush marker of a seek.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_thread.h"

struct qvVideoDriverInstance;

struct qvVideoPacketNode {
  qvVideoPacketNode *next;
  void *packet;  // NULL: the flush marker
  int32_t size;
  double time;  // seconds, -1 none
};

struct qvVideoPacketQueue {
  qvVideoPacketNode *head, *tail;
  std::atomic<int32_t> bytes;
  qvMutex *mutex;
  qvCondition *condition;
  int32_t end;  // under the mutex
  // Set to 1 under the mutex as a node is taken (NULL: none): whoever
  // looks at the queue under the mutex and finds it empty sees the taker
  // busy with the node it took.
  std::atomic<int32_t> *taken;
};

// The bound of a taker's wait: what ends the wait signals the condition.
constexpr uint32_t VIDEO_QUEUE_WAIT_BOUND_MS = 250;

enum : int32_t { VIDEO_QUEUE_GOT = 1, VIDEO_QUEUE_EMPTY = 0, VIDEO_QUEUE_QUIT = -1, VIDEO_QUEUE_END = -2 };

// The mutex and the condition: 0 or ERR_SEMAPHORE (nothing left behind).
int32_t video_queue_init(qvVideoPacketQueue *queue);
// Flushes (with the driver's FreePacket) and frees the mutex and condition.
void video_queue_destroy(qvVideoPacketQueue *queue, qvVideoDriverInstance *driver);
// Appends a packet: 0 or ERR_MEM. A NULL packet is the flush marker.
int32_t video_queue_put(qvVideoPacketQueue *queue, void *packet, int32_t size, double time);
// Takes the first node (the caller frees it with video_node_free):
// VIDEO_QUEUE_GOT; VIDEO_QUEUE_QUIT when the thread is asked to quit;
// VIDEO_QUEUE_END with `stop_at_end` once the decoder marked the end and
// nothing is queued; VIDEO_QUEUE_EMPTY when `interrupt` was set while it
// waited. Waits on the condition, which the putter, the end mark and
// video_queue_wake signal (whoever sets `interrupt` or asks the thread to
// quit calls it), at most VIDEO_QUEUE_WAIT_BOUND_MS at a time.
int32_t video_queue_get(qvThread *thread, qvVideoPacketQueue *queue, qvVideoPacketNode **out, bool stop_at_end,
                        const std::atomic<int32_t> *interrupt);
// Frees every node and packet; clears the bytes and the end flag.
void video_queue_flush(qvVideoPacketQueue *queue, qvVideoDriverInstance *driver);
// Marks the end (or not) and, when that changes the mark, wakes the taker.
void video_queue_mark(qvVideoPacketQueue *queue, bool end);
// Wakes the taker to look at its quit and interrupt flags again.
void video_queue_wake(qvVideoPacketQueue *queue);
bool video_queue_empty(qvVideoPacketQueue *queue);
// Frees a node and, unless it was handed on, its packet.
void video_node_free(qvVideoPacketNode *node, qvVideoDriverInstance *driver);
