// The video server thread: decodes the packets of the video queue into
// pictures, drops a share of them by the skip factor when the refresh
// thread falls behind, and queues each picture in one of the two slots
// with the time it is due, timed against the master clock.
#include <sched.h>

#include <algorithm>
#include <cmath>

#include "video/video_engine.h"

namespace {

void enter_pause(qvVideoEngine *e, bool swapped) {
  if (e->pause_buffer != nullptr) video_copy_last_frame(e, e->pause_buffer, swapped);
  e->pause_request = 0;
  e->paused = 1;
  // The decoder acknowledges the pause from its loop.
  video_wake_decoder(e);
}

// A seek's flush marker: the pictures queued before it are shown at once,
// and timing starts again from the next one.
void flush_pictures(qvThread *thread, qvVideoEngine *e) {
  video_drv_flush_video(e->driver);
  os_lock_mutex(e->picture_mutex);
  e->slots[0].due = 0;
  e->slots[1].due = 0;
  os_unlock_mutex(e->picture_mutex);
  // The refresh thread may be waiting for the old due time.
  video_wake_refresh(e);
  os_lock_mutex(e->picture_mutex);
  while (e->picture_count > 0 && !os_thread_quit_requested(thread))
    os_wait_condition_ms(e->picture_condition, e->picture_mutex, VIDEO_SIGNALLED_WAIT_MS);
  e->shown_position = -1;
  os_unlock_mutex(e->picture_mutex);
  // The pictures before the seek are gone: the target is the position
  // until the first one after it is shown.
  video_restart_clock(e, e->seek_ms.load() / 1000.0);
  e->last_pts = -10000;
  e->last_delay = 0;
  e->frame_timer = video_now();
  e->skip_factor = 1.0;
  e->skip_accumulator = 0;
  e->video_seek_state = 2;
}

// Delay until the picture is due, adjusted towards the sound's clock.
double synchronised_delay(qvVideoEngine *e, double pts) {
  double delay = pts - e->last_pts;
  if (delay <= 0 || delay >= 10)
    delay = e->last_delay;
  else
    e->last_delay = delay;
  e->last_pts = pts;
  if (e->no_audio) return delay;
  const double video_time = e->paused.load() ? e->shown_time.load() : e->drift.load() + video_now();
  const double diff = video_time - video_master_clock(e);
  if (std::fabs(diff) < 10) {
    const double threshold = std::max(delay, 0.01);
    if (diff <= -threshold)
      delay = 0;
    else if (diff >= threshold)
      delay = 2 * delay;
  }
  return delay;
}

// One decoded picture into the write slot: false when the thread must quit.
bool queue_picture(qvThread *thread, qvVideoEngine *e, double pts, const qvVideoFrameInfo &frame) {
  os_lock_mutex(e->frame_mutex);
  if (pts == 0) pts = e->video_clock.load();
  // A driver that gives no frame duration: a frame lasts as long as the
  // last one did.
  const double duration = e->frame_duration > 0 ? e->frame_duration : e->last_delay;
  e->video_clock = pts + duration + frame.repeat * duration * 0.5;
  os_lock_mutex(e->picture_mutex);
  if (e->picture_count == 2 && !e->presenting.load())
    e->skip_factor = std::max(VIDEO_SKIP_FLOOR, e->skip_factor.load() * 0.95);
  while (e->picture_count == 2) {
    if (os_thread_quit_requested(thread)) {
      os_unlock_mutex(e->picture_mutex);
      os_unlock_mutex(e->frame_mutex);
      return false;
    }
    // The refresh thread signals as it takes a picture, the stop and the
    // resize flush too.
    e->counters.queued_waits++;
    os_wait_condition_ms(e->picture_condition, e->picture_mutex, VIDEO_SIGNALLED_WAIT_MS);
  }
  const int32_t slot = e->write_index;
  os_unlock_mutex(e->picture_mutex);
  video_store_picture(e, slot, true);
  if (e->pause_request.load()) enter_pause(e, true);
  e->slots[slot].time = pts;
  e->slots[slot].position = frame.position;
  // The first picture after a start or a seek is due when it is ready,
  // not when the engine began to wait for it.
  if (e->last_pts == -10000) e->frame_timer = video_now();
  const double delay = synchronised_delay(e, pts);
  e->frame_timer = e->frame_timer.load() + delay;
  os_lock_mutex(e->picture_mutex);
  e->slots[slot].due = e->frame_timer.load();
  e->write_index = 1 - e->write_index;
  // No signal: the condition tells the server of a free slot, and one
  // left in it would cut the server's next wait for a slot short.
  e->picture_count++;
  os_unlock_mutex(e->picture_mutex);
  int32_t flushed = 2;
  e->video_seek_state.compare_exchange_strong(flushed, 3);
  os_unlock_mutex(e->frame_mutex);
  sched_yield();
  return true;
}

}  // namespace

void *video_server_thread(void *argument) {
  qvThread *thread = nullptr;
  qvVideoEngine *e = video_attach_worker(argument, &thread);
  os_thread_report_ready(thread);
  while (!os_thread_quit_requested(thread)) {
    if (e->paused.load()) {
      e->ack_server = 1;
      os_sleep_ms(VIDEO_WAIT_MS);
      continue;
    }
    e->resume_request = 0;
    qvVideoPacketNode *node = nullptr;
    const int32_t r = video_queue_get(thread, &e->video_queue, &node, false, &e->pause_request);
    if (r == VIDEO_QUEUE_QUIT) break;
    if (r == VIDEO_QUEUE_EMPTY) {
      // Asked to pause while no picture comes (after the last one): the
      // picture on screen is the paused one.
      if (e->pause_request.load()) enter_pause(e, false);
      continue;
    }
    // The read-ahead may have run down to its refill mark.
    video_packet_taken(e);
    // From the take (the queue set server_busy) until the packet is done.
    if (node->packet == nullptr) {
      video_node_free(node, e->driver);
      flush_pictures(thread, e);
      e->server_busy = 0;
      continue;
    }
    uint8_t *planes[4] = {};
    int32_t pitches[4] = {};
    if (e->rgb_frames) planes[0] = reinterpret_cast<uint8_t *>(e->decode_buffer);
    qvVideoFrameInfo frame{};
    frame.planes = planes;
    frame.pitches = pitches;
    if (video_drv_decode_video(e->driver, node->packet, &frame) != 0) {
      video_node_free(node, e->driver);
      e->server_busy = 0;
      continue;
    }
    for (int i = 0; i < 4; i++) {
      e->planes[i] = planes[i];
      e->pitches[i] = pitches[i];
    }
    double pts = frame.frame_time;
    if (pts == -1) pts = frame.packet_time;
    if (pts == -1) pts = 0;
    e->skip_accumulator += 1;
    if (e->skip_accumulator < e->skip_factor.load()) {
      e->counters.skipped++;
      video_node_free(node, e->driver);
      e->server_busy = 0;
      continue;
    }
    e->skip_accumulator -= std::max(e->skip_factor.load(), 1.0);
    const bool go_on = queue_picture(thread, e, pts, frame);
    video_node_free(node, e->driver);
    e->server_busy = 0;
    if (!go_on) break;
  }
  os_thread_wait_stop(thread);
  return nullptr;
}
