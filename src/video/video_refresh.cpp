// The refresh thread: draws each queued picture when it is due, drops
// pictures that come too late (but draws one a second whatever happens),
// answers the resize flush, and notices the end of the video.
#include <algorithm>
#include <cmath>

#include "audio/channels/sound_channel.h"
#include "platform/os/os_worker_queue.h"
#include "video/video_engine.h"

namespace {

// The monotonic clock's reading at `seconds`, rounded up to the next
// microsecond: a wait for a due time does not end just before it.
qvTimeVal deadline_at(double seconds) {
  auto whole = static_cast<uint32_t>(seconds);
  auto micro = static_cast<uint32_t>(std::ceil((seconds - whole) * 1e6));
  if (micro >= 1000000) {
    whole++;
    micro -= 1000000;
  }
  return qvTimeVal{whole, micro};
}

// A timed wait on the wake-up condition until `until` (monotonic seconds),
// or for 1 ms when `until` is 0; answers a resize flush. False when the
// thread must quit. The pass counter goes up by one for each 10 ms waited
// (at least one a wait), so that it tells how long the thread has run
// whether it waits in short steps or for a picture's due time.
bool timed_wait(qvThread *thread, qvVideoEngine *e, double until) {
  const double before = video_now();
  os_lock_mutex(e->refresh_mutex);
  if (!os_thread_quit_requested(thread) && !e->flush_request.load()) {
    if (until > 0) {
      const qvTimeVal deadline = deadline_at(until);
      os_wait_condition_until(e->refresh_condition, e->refresh_mutex, &deadline);
    } else {
      os_wait_condition_ms(e->refresh_condition, e->refresh_mutex, 1);
    }
  }
  os_unlock_mutex(e->refresh_mutex);
  if (os_thread_quit_requested(thread)) return false;
  if (e->flush_request.load()) {
    os_lock_mutex(e->picture_mutex);
    e->picture_count = 0;
    e->read_index = 0;
    e->write_index = 0;
    os_signal_condition(e->picture_condition);
    e->flush_request = 0;
    os_unlock_mutex(e->picture_mutex);
    os_lock_mutex(e->flush_ack_mutex);
    os_signal_condition(e->flush_ack_condition);
    os_unlock_mutex(e->flush_ack_mutex);
  }
  const auto steps = std::max(1, static_cast<int32_t>((video_now() - before) * 1000 / VIDEO_WAIT_MS));
  e->refresh_passes = std::min(10, e->refresh_passes.load() + steps);
  return true;
}

void advance_read(qvVideoEngine *e) {
  os_lock_mutex(e->picture_mutex);
  e->read_index = 1 - e->read_index;
  if (e->picture_count > 0) e->picture_count--;
  os_signal_condition(e->picture_condition);
  os_unlock_mutex(e->picture_mutex);
}

double seconds_since(const qvTimeVal &then) {
  qvTimeVal now;
  os_read_monotonic_clock(&now);
  return (static_cast<double>(now.seconds) - then.seconds) +
         (static_cast<double>(now.microseconds) - then.microseconds) / 1e6;
}

// The due picture of the read slot: drawn, or dropped when late.
// `due` and `other_due`: the due times of the slot and of the other one,
// read with the count (a seek's flush clears them under the picture-queue
// mutex).
void present(qvVideoEngine *e, int32_t count, double due, double other_due, double now) {
  const int32_t slot = e->read_index;
  const qvVideoPicture &p = e->slots[slot];
  e->presenting = 1;
  e->shown_time = p.time;
  e->drift = p.time - now;
  e->shown_position = p.position;
  int32_t state = 3;
  e->video_seek_state.compare_exchange_strong(state, 0);
  // The clock runs from the first picture of the play or the seek, once
  // the sound (if any) comes from the same side of the seek.
  if (e->audio_seek_state.load() == 0) e->clock_running = 1;
  bool late = false;
  if (count == 1) {
    // Without a duration yet (the first picture of a stream whose driver
    // gives none) nothing tells it late.
    const double duration = e->video_clock.load() - p.time;
    const double next_due = due + duration;
    if (duration > 0 && now > next_due) {
      e->skip_factor = e->skip_factor.load() * 1.05;
      late = now > next_due + 0.5;
    }
  } else if (other_due < now) {
    e->skip_factor = e->skip_factor.load() * 1.05;
    late = true;
  }
  if (late && seconds_since(e->last_draw) < 1.0) {
    e->counters.dropped++;
    advance_read(e);
    return;
  }
  os_read_monotonic_clock(&e->last_draw);
  os_lock_mutex(e->display_lock);
  video_draw_picture(e, e->display, slot, true);
  os_unlock_mutex(e->display_lock);
  e->current_slot = slot;
  e->counters.drawn++;
  if (e->counters.on_draw != nullptr) e->counters.on_draw(e->counters.user, p, now);
  advance_read(e);
  e->presenting = 0;
}

// Whether the stream has played out: the driver is done and both queues
// and the video server are empty. A paused video does not end, and a seek
// that rebuilds the queues meanwhile (they are empty for a moment while
// the flag still tells of the old end) makes the look count for nothing.
// The order of the looks matters: the decoder sets the flag after its last
// packet went in, and the video server is busy from the moment it takes a
// packet under the queue's mutex.
bool played_out(qvVideoEngine *e) {
  const uint32_t epoch = e->queue_epoch.load();
  if ((epoch & 1) != 0 || e->paused.load() || e->pause_request.load()) return false;
  const bool out = e->end_of_stream.load() && video_queue_empty(&e->video_queue) &&
                   (e->no_audio || video_queue_empty(&e->audio_queue)) && !e->server_busy.load();
  return out && e->queue_epoch.load() == epoch && !e->paused.load();
}

// Nothing queued: the end once the stream has played out.
void idle(qvVideoEngine *e) {
  if (!e->ended.load() && played_out(e)) {
    if (snd_state().onvideoend.load())
      os_post_event(OS_EVENT_VIDEO_END, qvOsObjectRef{e->reference.id, e->reference.handle}, 0, 0, 0, 1);
    e->end_position = static_cast<int32_t>(video_position_clock(e) * 1000);
    e->ended = 1;
    video_set_state_by_engine(e, VIDEO_STATE_ENDED);
  }
  if (e->ack_server.load()) e->ack_refresh = 1;
}

}  // namespace

void video_wake_refresh(qvVideoEngine *e) {
  os_lock_mutex(e->refresh_mutex);
  os_signal_condition(e->refresh_condition);
  os_unlock_mutex(e->refresh_mutex);
}

void *video_refresh_thread(void *argument) {
  qvThread *thread = nullptr;
  qvVideoEngine *e = video_attach_worker(argument, &thread);
  os_thread_report_ready(thread);
  os_read_monotonic_clock(&e->last_draw);
  for (;;) {
    os_lock_mutex(e->picture_mutex);
    const int32_t count = e->picture_count;
    const double due = count > 0 ? e->slots[e->read_index].due : 0;
    const double other_due = e->slots[1 - e->read_index].due;
    os_unlock_mutex(e->picture_mutex);
    // 0: the short wait of an empty queue.
    double until = 0;
    if (count > 0) {
      const double now = video_now();
      if (due <= now) {
        present(e, count, due, other_due, now);
        if (os_thread_quit_requested(thread)) break;
        continue;
      }
      // Until the picture is due: a seek's flush, a resize and the stop
      // wake the thread before that.
      e->counters.queued_waits++;
      until = std::min(due, now + VIDEO_SIGNALLED_WAIT_MS / 1000.0);
    } else {
      idle(e);
    }
    if (!timed_wait(thread, e, until)) break;
  }
  os_thread_wait_stop(thread);
  return nullptr;
}
