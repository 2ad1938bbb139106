// The engine's clocks: the master clock the pictures are timed against
// (the sound heard so far, or the wall clock for a silent stream), byte
// positions for drivers that seek by bytes, and the position reported.
#include <algorithm>

#include "video/video_engine.h"

double video_now(void) {
  qvTimeVal now;
  os_read_monotonic_clock(&now);
  return static_cast<double>(now.seconds) + static_cast<double>(now.microseconds) / 1e6;
}

double video_master_clock(qvVideoEngine *e) {
  if (!e->no_audio) {
    // The sound decoded but not heard yet: in the engine's buffer, in the
    // channel's buffer and in the device.
    const double per_second = static_cast<double>(e->audio_channels) * e->audio_rate * 2;
    int64_t pending = e->audio_span.load();
    if (qvVideoAudioBuffer *b = e->audio_buffer; b != nullptr) {
      // Silence fed after the end of the sound is not part of it.
      const int64_t fed = e->sound_done.load() ? e->sound_end_mark : b->appended.load();
      pending += std::max<int64_t>(fed - snd_video_played_bytes(b), 0);
    }
    return e->audio_clock.load() - (per_second > 0 ? static_cast<double>(pending) / per_second : 0);
  }
  if (e->paused.load()) return e->shown_time.load();
  return e->drift.load() + video_now();
}

int64_t video_time_to_bytepos(qvVideoEngine *e, int32_t ms) {
  double reference = 0;
  int64_t position = 0;
  if (e->end_of_stream.load() && e->stream_size >= 0) {
    reference = e->duration / 1000.0;
    position = e->stream_size;
  } else {
    reference = video_master_clock(e);
    position = e->shown_position.load();
  }
  const int64_t delta_ms = ms - static_cast<int64_t>(reference * 1000);
  const int64_t result = position + static_cast<int64_t>(static_cast<double>(delta_ms) / 1000.0 * e->byte_rate);
  return result > 0 ? result : 0;
}

double video_position_clock(qvVideoEngine *e) {
  os_lock_mutex(e->clock_mutex);
  double clock = e->clock_running.load() ? video_master_clock(e) : e->clock_origin;
  if (clock < e->clock_floor) clock = e->clock_floor;
  // A stream's length is the furthest a position goes.
  if (e->duration > 0) clock = std::min(clock, e->duration / 1000.0);
  e->clock_floor = clock;
  os_unlock_mutex(e->clock_mutex);
  return clock;
}

void video_restart_clock(qvVideoEngine *e, double origin) {
  os_lock_mutex(e->clock_mutex);
  e->clock_running = 0;
  e->clock_origin = origin;
  e->clock_floor = origin;
  os_unlock_mutex(e->clock_mutex);
}

int32_t video_position_ms(qvVideoHandle *handle) {
  qvVideoEngine *e = handle->engine;
  if (!e->playing.load()) return e->last_position;
  if (e->paused.load() && e->paused_position_valid) return e->paused_position;
  if (e->ended.load()) {
    // A read between the refresh thread's look at the clock and its end
    // flag may have reported a little more.
    os_lock_mutex(e->clock_mutex);
    const auto floor = static_cast<int32_t>(e->clock_floor * 1000);
    os_unlock_mutex(e->clock_mutex);
    return std::max(e->end_position.load(), floor);
  }
  return static_cast<int32_t>(video_position_clock(e) * 1000);
}
