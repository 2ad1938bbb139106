// The decoder thread: reads packets from the driver into the two packet
// queues, bounded read-ahead, and carries out seeks requested while the
// video plays.
#include "video/video_engine.h"

namespace {

void carry_out_seek(qvVideoEngine *e) {
  video_drv_seek(e->driver, e->seek_target.load(), e->byte_seek);
  video_rebuild_queues(e);
  e->seek_request = 0;
}

bool read_ahead_full(qvVideoEngine *e) {
  return (!e->no_audio && e->audio_queue.bytes.load() > VIDEO_MAX_AUDIO_QUEUED) ||
         e->video_queue.bytes.load() > VIDEO_MAX_VIDEO_QUEUED;
}

// Nothing to read for now: the stream has ended, or the read-ahead is full
// or (`refilling` false) has not yet run down to its refill mark, and no
// seek waits to be carried out.
bool resting(qvVideoEngine *e, bool refilling) {
  const bool waiting = e->end_of_stream.load() || read_ahead_full(e) || (!refilling && !video_read_ahead_low(e));
  return waiting && !(e->seek_request.load() && !e->paused.load());
}

// The rest of a full read-ahead or an ended stream: until the read-ahead
// ran down to its refill mark, a pause or a seek is asked for or the
// thread must quit (each signals the condition), at most
// VIDEO_SIGNALLED_WAIT_MS. A rest of fixed steps would wake the thread a
// hundred times a second for a picture or two a tenth of a second.
void rest(qvThread *thread, qvVideoEngine *e, bool refilling) {
  os_lock_mutex(e->decoder_mutex);
  if (!os_thread_quit_requested(thread) && !e->paused.load() && resting(e, refilling))
    os_wait_condition_ms(e->decoder_condition, e->decoder_mutex, VIDEO_SIGNALLED_WAIT_MS);
  os_unlock_mutex(e->decoder_mutex);
}

}  // namespace

bool video_read_ahead_low(qvVideoEngine *e) {
  return (!e->no_audio && e->audio_queue.bytes.load() <= VIDEO_MAX_AUDIO_QUEUED / 2) ||
         e->video_queue.bytes.load() <= VIDEO_MAX_VIDEO_QUEUED / 2;
}

void video_packet_taken(qvVideoEngine *e) {
  if (video_read_ahead_low(e)) video_wake_decoder(e);
}

void video_wake_decoder(qvVideoEngine *e) {
  if (e->decoder_mutex == nullptr) return;
  os_lock_mutex(e->decoder_mutex);
  os_signal_condition(e->decoder_condition);
  os_unlock_mutex(e->decoder_mutex);
}

void video_rebuild_queues(qvVideoEngine *e) {
  e->queue_epoch++;
  e->end_of_stream = 0;
  if (!e->no_audio) {
    video_queue_flush(&e->audio_queue, e->driver);
    video_queue_put(&e->audio_queue, nullptr, 0, 0);
  }
  video_queue_flush(&e->video_queue, e->driver);
  video_queue_put(&e->video_queue, nullptr, 0, 0);
  e->queue_epoch++;
}

void *video_decoder_thread(void *argument) {
  qvThread *thread = nullptr;
  qvVideoEngine *e = video_attach_worker(argument, &thread);
  os_thread_report_ready(thread);
  // The read-ahead is filled in one go, from its refill mark until full:
  // a packet read each time the server takes one would wake the thread
  // for every picture.
  bool refilling = true;
  while (!os_thread_quit_requested(thread)) {
    if (e->seek_request.load() && !e->paused.load()) carry_out_seek(e);
    const bool paused = e->paused.load() != 0;
    const bool ended = e->end_of_stream.load() != 0;
    const bool full = read_ahead_full(e);
    if (full)
      refilling = false;
    else if (video_read_ahead_low(e))
      refilling = true;
    if (paused || ended || full || !refilling) {
      video_queue_mark(&e->video_queue, ended);
      if (!e->no_audio) video_queue_mark(&e->audio_queue, ended);
      if (paused) {
        e->ack_decoder = 1;
        os_sleep_ms(VIDEO_WAIT_MS);
      } else {
        rest(thread, e, refilling);
      }
      continue;
    }
    qvVideoPacketInfo packet;
    const int32_t r = video_drv_next_packet(e->driver, &packet);
    if (r >= 0) {
      if (packet.packet == nullptr) continue;
      const bool audio = packet.audio != 0;
      if (audio && e->no_audio) {
        video_drv_free_packet(e->driver, packet.packet);
        continue;
      }
      if (video_queue_put(audio ? &e->audio_queue : &e->video_queue, packet.packet, packet.size, packet.time) != 0)
        video_drv_free_packet(e->driver, packet.packet);
    } else if (r == -1) {
      e->end_of_stream = 1;
    }
    // Other negative results (out of memory, a passing read error): the
    // next pass tries again.
  }
  os_thread_wait_stop(thread);
  return nullptr;
}
