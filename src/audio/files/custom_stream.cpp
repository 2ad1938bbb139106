// The custom stream queue (kind 6): the main thread appends buffers of PCM,
// the thread that plays the stream reads them in order. An empty queue
// reads as silence, so that a late feeder stalls nothing; an end marker
// ends the stream.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/files/sound_readers.h"
#include "quorvanta/error_codes.h"

namespace {

// Builds a sound source around a mutex-guarded list of PCM buffers. Appending copies the caller's
// frames into a new node at the tail; reading moves a position through the nodes in order and
// marks finished ones used, but leaves them linked. The next append frees the used nodes, so
// reading itself frees nothing. A node without data is the end marker: reading stops there and
// does not mark it used, so later reads end again until a flush.
qvMusicBuffer *first_buffer(qvCustomStreamQueue &q) {
  qvListNode *n = q.buffers.head;
  return n->next != nullptr ? reinterpret_cast<qvMusicBuffer *>(n) : nullptr;
}

qvMusicBuffer *next_buffer(qvMusicBuffer *b) {
  // The list closes with a node whose next is null; that node is not a buffer and must not be cast
  // to one.
  qvListNode *n = b->node.next;
  return n->next != nullptr ? reinterpret_cast<qvMusicBuffer *>(n) : nullptr;
}

void free_used(qvCustomStreamQueue &q) {
  // Reading uses buffers up in list order, so the scan can stop at the first unused one. The
  // caller holds the mutex.
  for (qvMusicBuffer *b = first_buffer(q); b != nullptr && b->used; b = first_buffer(q)) {
    rt_list_remove(&b->node);
    std::free(b);
  }
}

uint8_t silence_byte(const qvCustomStreamQueue &q) {
  // Unsigned 8-bit samples rest at 128; signed 8-bit and 16-bit samples rest at 0.
  return q.bits == 8 && q.format != SND_FMT_S8_MONO && q.format != SND_FMT_S8_STEREO ? 128 : 0;
}

}  // namespace

int32_t snd_new_custom_stream(qvVmState *owner, int32_t rate, int32_t format, qvSoundSource **out) {
  *out = nullptr;
  int32_t bpf = snd_bytes_per_frame(format);
  if (bpf == 0 || rate <= 0) return ERR_WRONGUSAGE;
  auto *s = static_cast<qvSoundSource *>(std::calloc(1, sizeof(qvSoundSource)));
  if (s == nullptr) return ERR_MEM;
  qvCustomStreamQueue &q = s->queue;
  q.mutex = os_new_mutex();
  if (q.mutex == nullptr) {
    std::free(s);
    return ERR_SEMAPHORE;
  }
  rt_list_init(&q.buffers);
  q.owner = owner;
  q.rate = rate;
  q.bits = format >= SND_FMT_S16_MONO ? 16 : 8;
  q.channels = format == SND_FMT_U8_STEREO || format == SND_FMT_S8_STEREO || format == SND_FMT_S16_STEREO ? 2 : 1;
  q.bytes_per_frame = bpf;
  q.format = format;
  s->kind = SND_KIND_CUSTOM;
  s->bits = q.bits;
  s->channels = q.channels;
  s->bytes_per_frame = bpf;
  s->rate = rate;
  s->format = format;
  s->flags = q.bits == 16 ? SND_FLAG_SIGNED : 0;
  s->play_length = -1;
  s->granularity = 1;
  s->subsongs = 1;
  *out = s;
  return 0;
}

int32_t snd_custom_stream_append(qvSoundSource *s, const void *data, int64_t frames) {
  qvCustomStreamQueue &q = s->queue;
  size_t size = 0;
  // Negative counts are refused before the cast, which would turn them into huge sizes. Without
  // data the count is ignored and size stays 0.
  if (data != nullptr && (frames < 0 || __builtin_mul_overflow(static_cast<size_t>(frames),
                                                               static_cast<size_t>(q.bytes_per_frame), &size)))
    return ERR_MEM;
  auto *b = static_cast<qvMusicBuffer *>(std::calloc(1, sizeof(qvMusicBuffer) + size));
  if (b == nullptr) return ERR_MEM;
  if (data != nullptr) {
    // The samples sit right behind the node in one allocation, so freeing the node frees both.
    b->data = reinterpret_cast<uint8_t *>(b + 1);
    std::memcpy(b->data, data, size);
    b->size = size;
    b->length = frames;
  }
  os_lock_mutex(q.mutex);
  free_used(q);
  rt_list_add_tail(&q.buffers, &b->node);
  // Reads do not lower this total; only a flush resets it. What is left to play is summed from the
  // positions instead.
  if (data != nullptr) q.queued += frames;
  os_unlock_mutex(q.mutex);
  return 0;
}

void snd_custom_stream_flush(qvSoundSource *s) {
  qvCustomStreamQueue &q = s->queue;
  os_lock_mutex(q.mutex);
  while (qvListNode *n = rt_list_rem_head(&q.buffers)) std::free(n);
  q.queued = 0;
  q.flush_pending = 0;
  os_unlock_mutex(q.mutex);
}

int64_t snd_custom_stream_unread(qvSoundSource *s) {
  qvCustomStreamQueue &q = s->queue;
  int64_t unread = 0;
  os_lock_mutex(q.mutex);
  for (qvMusicBuffer *b = first_buffer(q); b != nullptr; b = next_buffer(b)) {
    if (b->data != nullptr && !b->used) unread += b->length - b->position;
  }
  os_unlock_mutex(q.mutex);
  return unread;
}

int64_t snd_custom_stream_read(qvSoundSource *s, void *buffer, int64_t frames, int32_t *end) {
  qvCustomStreamQueue &q = s->queue;
  auto *out = static_cast<uint8_t *>(buffer);
  size_t bpf = static_cast<size_t>(q.bytes_per_frame);
  int64_t done = 0;
  os_lock_mutex(q.mutex);
  qvMusicBuffer *b = first_buffer(q);
  while (done < frames) {
    while (b != nullptr && b->used) b = next_buffer(b);
    if (b == nullptr) break;
    if (b->data == nullptr) {
      *end = 1;
      break;
    }
    // A read may span buffers: for 100 frames with 60 left in the first, n is 60, then 40 from the
    // next.
    int64_t n = std::min(frames - done, b->length - b->position);
    std::memcpy(out + static_cast<size_t>(done) * bpf, b->data + static_cast<size_t>(b->position) * bpf,
                static_cast<size_t>(n) * bpf);
    b->position += n;
    done += n;
    if (b->position >= b->length) b->used = 1;
  }
  os_unlock_mutex(q.mutex);
  // The caller must clear *end beforehand: it is only set here, and a leftover nonzero value would
  // suppress the silence.
  if (!*end && done < frames) {
    // A starving stream plays silence, counted as delivered.
    std::memset(out + static_cast<size_t>(done) * bpf, silence_byte(q), static_cast<size_t>(frames - done) * bpf);
    done = frames;
  }
  s->frames_delivered = done;
  s->bytes_delivered = done * q.bytes_per_frame;
  s->position += done;
  return done;
}

void snd_custom_stream_free(qvSoundSource *s) {
  qvCustomStreamQueue &q = s->queue;
  // A null mutex marks a queue already freed, so a second call does nothing. The list is emptied
  // without locking: no other thread may still use the stream.
  if (q.mutex == nullptr) return;
  while (qvListNode *n = rt_list_rem_head(&q.buffers)) std::free(n);
  os_free_mutex(q.mutex);
  q.mutex = nullptr;
}
