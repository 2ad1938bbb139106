// The ALSA output: one stream thread serves every playing channel in turn,
// each on a non-blocking PCM of its own, with volume conversion, recovery
// from underruns and suspends, end detection and the sample-loop events.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/channels/music.h"
#include "audio/channels/sound_channel.h"
#include "audio/channels/video_sound.h"
#include "audio/files/sound_source.h"
#include "audio/module/module_player.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_sound_signal.h"
#include "platform/os/os_wakeup.h"
#include "platform/os/os_worker_queue.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

struct AlsaThread {
  qvThreadHandle handle = 0;
  int running = 0;
  std::atomic<int32_t> quit{0};
  qvCondition *wake = nullptr;  // signalled under the ALSA mutex
  uint8_t *work = nullptr;
};

AlsaThread g_thread;
qvAlsaCalls g_calls;

// An armed loop timer: it fires once, on SIGRTMIN+1, with the token of the
// pass it announces. Guarded by the ALSA mutex.
struct LoopTimer {
  timer_t id;
  int32_t channel;
  qvTimeVal due;  // when it fires, without the delays of recoveries
};

// A timer is deleted this long after it fired: deleting a timer drops its
// signal when the kernel has not delivered it yet.
constexpr uint32_t kTimerKeepSeconds = 1;
std::vector<LoopTimer> g_timers;

// The period of the write cap's margin: a card's clock may run a little
// fast, a sink that swallows everything is held to about real time.
constexpr double kCapMargin = 1.05;
constexpr int kIdleSleepMicroseconds = 500;
// Free channels ask for nothing, and the thread never sleeps longer than
// the longest wait, so that timers are pruned and a resume retried in time.
constexpr int64_t kLongestWaitMicroseconds = 250000;
constexpr uint32_t kResumeRetryMs = 1000;

// libasound reports every failed open on stderr; a run without sound
// prints only the runtime's messages.
void silent_alsa_errors(const char *, int, const char *, int, const char *, ...) {}

template <class F>
void bind_entry(F &slot, void *address) {
  slot = reinterpret_cast<F>(address);
}

void fill_calls(void) {
  const qvAlsaApi &api = dynlib_optional.alsa_api;
  bind_entry(g_calls.pcm_open, api.snd_pcm_open);
  bind_entry(g_calls.pcm_close, api.snd_pcm_close);
  bind_entry(g_calls.pcm_prepare, api.snd_pcm_prepare);
  bind_entry(g_calls.pcm_writei, api.snd_pcm_writei);
  bind_entry(g_calls.pcm_drop, api.snd_pcm_drop);
  bind_entry(g_calls.hw_params, api.snd_pcm_hw_params);
  bind_entry(g_calls.hw_params_any, api.snd_pcm_hw_params_any);
  bind_entry(g_calls.hw_params_malloc, api.snd_pcm_hw_params_malloc);
  bind_entry(g_calls.hw_params_free, api.snd_pcm_hw_params_free);
  bind_entry(g_calls.hw_params_set_access, api.snd_pcm_hw_params_set_access);
  bind_entry(g_calls.hw_params_set_format, api.snd_pcm_hw_params_set_format);
  bind_entry(g_calls.hw_params_set_rate_near, api.snd_pcm_hw_params_set_rate_near);
  bind_entry(g_calls.hw_params_set_channels, api.snd_pcm_hw_params_set_channels);
  bind_entry(g_calls.hw_params_set_buffer_time_near, api.snd_pcm_hw_params_set_buffer_time_near);
  bind_entry(g_calls.hw_params_get_buffer_size, api.snd_pcm_hw_params_get_buffer_size);
  bind_entry(g_calls.pcm_avail, api.snd_pcm_avail);
  bind_entry(g_calls.pcm_resume, api.snd_pcm_resume);
  bind_entry(g_calls.lib_error_set_handler, api.snd_lib_error_set_handler);
  bind_entry(g_calls.config_free_global, api.snd_config_update_free_global);
  if (g_calls.lib_error_set_handler != nullptr) g_calls.lib_error_set_handler(silent_alsa_errors);
}

double seconds_between(const qvTimeVal &from, const qvTimeVal &to) {
  return (static_cast<double>(to.seconds) - from.seconds) +
         (static_cast<double>(to.microseconds) - from.microseconds) / 1e6;
}

int64_t ms_between(const qvTimeVal &from, const qvTimeVal &to) {
  return (static_cast<int64_t>(to.seconds) - from.seconds) * 1000 +
         (static_cast<int64_t>(to.microseconds) - from.microseconds) / 1000;
}

int32_t index_of(const qvSoundChannel *c) { return static_cast<int32_t>(c - snd_state().channels); }

// A real-time signal without a handler ends the process: timers are armed
// only while the platform's handler is installed and its wake-up pipe is
// there to carry the tokens (the window system's start-up makes both).
bool loop_signal_handled(void) {
  int read_end = -1, write_end = -1;
  os_get_wakeup_pipe(&read_end, &write_end);
  if (write_end < 0) return false;
  struct sigaction current {};
  if (sigaction(SIGRTMIN + 1, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == os_sound_signal_handler;
}

// Arms the timer of a pass that begins `delay_ms` from now: true, or false
// when no timer could be made.
bool arm_loop_timer(qvSoundChannel *c, int32_t pass, int64_t delay_ms, const qvTimeVal &now) {
  struct sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGRTMIN + 1;
  event.sigev_value.sival_ptr =
      reinterpret_cast<void *>(static_cast<uintptr_t>(snd_loop_token(index_of(c), c->generation.load(), pass)));
  timer_t id;
  if (timer_create(CLOCK_MONOTONIC, &event, &id) != 0) return false;
  struct itimerspec when {};
  when.it_value.tv_sec = static_cast<time_t>(delay_ms / 1000);
  when.it_value.tv_nsec = static_cast<long>(delay_ms % 1000) * 1000000L;
  if (timer_settime(id, 0, &when, nullptr) != 0) {
    timer_delete(id);
    return false;
  }
  qvTimeVal due = now;
  qvTimeVal delay{static_cast<uint32_t>(delay_ms / 1000), static_cast<uint32_t>(delay_ms % 1000 * 1000)};
  os_add_time(&due, &delay);
  g_timers.push_back(LoopTimer{id, index_of(c), due});
  return true;
}

// The loop event of a pass that has just begun to be written: at once when
// its start is due (a short sample's next pass may begin within the device
// buffer already), else from a timer when the pass reaches the speaker.
// Without a timer the stream thread posts it when its time comes.
void schedule_loop_event(qvSoundChannel *c, int32_t pass, const qvTimeVal &now) {
  const int64_t elapsed = c->started ? ms_between(c->start_time, now) : 0;
  const int64_t delay = static_cast<int64_t>(c->pass_duration) * (pass - 1) - elapsed;
  if (delay <= 0) {
    snd_announce_passes(c, pass);
    return;
  }
  if (c->loop_timers && !arm_loop_timer(c, pass, delay, now)) c->loop_timers = 0;
}

// A recovery moved the channel's start forward: its armed timers wait the
// same time longer.
void delay_loop_timers(const qvSoundChannel *c, const qvTimeVal &still) {
  const int64_t extra_ns = static_cast<int64_t>(still.seconds) * 1000000000LL + still.microseconds * 1000LL;
  for (LoopTimer &t : g_timers) {
    if (t.channel != index_of(c)) continue;
    struct itimerspec left {};
    if (timer_gettime(t.id, &left) != 0 || (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0)) continue;
    int64_t ns = static_cast<int64_t>(left.it_value.tv_sec) * 1000000000LL + left.it_value.tv_nsec + extra_ns;
    left.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    left.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
    timer_settime(t.id, 0, &left, nullptr);
    os_add_time(&t.due, &still);
  }
}

// Deletes the timers of one channel (-1: every channel). ALSA mutex held.
void delete_loop_timers(int32_t channel) {
  size_t kept = 0;
  for (const LoopTimer &t : g_timers) {
    if (channel < 0 || t.channel == channel)
      timer_delete(t.id);
    else
      g_timers[kept++] = t;
  }
  g_timers.resize(kept);
}

// Deletes the timers that fired a while ago. ALSA mutex held.
void prune_loop_timers(const qvTimeVal &now) {
  size_t kept = 0;
  for (LoopTimer &t : g_timers) {
    qvTimeVal old = t.due;
    old.seconds += kTimerKeepSeconds;
    struct itimerspec left {};
    const bool fired = timer_gettime(t.id, &left) != 0 || (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0);
    if (fired && os_compare_time(&now, &old) > 0)
      timer_delete(t.id);
    else
      g_timers[kept++] = t;
  }
  g_timers.resize(kept);
}

// The end of a sample or a music stream: its event, then state 8 with the
// state it ended in kept. A sample's passes not announced yet go first.
void post_end(qvSoundChannel *c) {
  const int32_t state = c->state.load(std::memory_order_acquire);
  snd_post_end_event(c, state);
  c->previous_state = state;
  c->state.store(SND_CH_FINISHED, std::memory_order_release);
}

// A device that is gone, or no longer prepared after one more prepare,
// ends the channel as done rather than retrying for ever.
void end_as_done(qvSoundChannel *c, const qvTimeVal &now) {
  c->all_written = 1;
  c->all_written_time = now;
  post_end(c);
}

void note_stall(qvSoundChannel *c, const qvTimeVal &now) {
  if (!c->stalled) {
    c->stalled = 1;
    c->stalled_since = now;
  }
}

// One resume attempt; -EAGAIN waits a second for the next, never under a
// sleep: the ALSA mutex stays free for stops.
void try_resume(qvSoundChannel *c, const qvTimeVal &now) {
  int r = g_calls.pcm_resume(c->pcm);
  if (r == -EAGAIN) {
    c->next_resume = now;
    qvTimeVal step{kResumeRetryMs / 1000, 0};
    os_add_time(&c->next_resume, &step);
    return;
  }
  if (r < 0) g_calls.pcm_prepare(c->pcm);
  c->suspended = 0;
}

void recover(qvSoundChannel *c, snd_pcm_sframes_t error, const qvTimeVal &now) {
  switch (error) {
    case -EPIPE:
      note_stall(c, now);
      g_calls.pcm_prepare(c->pcm);
      break;
    case -ESTRPIPE:
      note_stall(c, now);
      c->suspended = 1;
      try_resume(c, now);
      break;
    case -ENODEV:
      end_as_done(c, now);
      break;
    case -EBADFD:
      if (g_calls.pcm_prepare(c->pcm) < 0) end_as_done(c, now);
      break;
    default:
      break;
  }
}

bool channel_done(qvSoundChannel *c, const qvTimeVal &now) {
  if (g_calls.pcm_avail != nullptr) {
    snd_pcm_sframes_t avail = g_calls.pcm_avail(c->pcm);
    return avail < 0 || avail >= c->buffer_frames - 25;
  }
  return seconds_between(c->all_written_time, now) >= 1.0;
}

// Posts the loop events of passes whose start time has come.
void announce_due_passes(qvSoundChannel *c, const qvTimeVal &now) {
  if (!c->started || c->loop_timers) return;
  int64_t elapsed = ms_between(c->start_time, now);
  int32_t duration = c->pass_duration > 0 ? c->pass_duration : 1;
  int64_t due = elapsed / duration + 1;
  int32_t pass = c->current_pass.load();
  snd_announce_passes(c, static_cast<int32_t>(due < pass ? due : pass));
}

int64_t us_until(const qvTimeVal &now, const qvTimeVal &then) {
  return (static_cast<int64_t>(then.seconds) - now.seconds) * 1000000 +
         (static_cast<int64_t>(then.microseconds) - now.microseconds);
}

// A channel whose next write must wait `wait` microseconds can be left
// alone that long, unless a loop event of its own comes due first.
int64_t until_loop_event_us(const qvSoundChannel *c, const qvTimeVal &now, int64_t wait) {
  if (c->sample != nullptr && !c->loop_timers && snd_state().onsampleloop.load(std::memory_order_acquire) &&
      c->passes_announced.load(std::memory_order_acquire) < c->current_pass.load()) {
    const int64_t due_ms = static_cast<int64_t>(c->pass_duration) * c->passes_announced.load();
    const int64_t event_wait = (due_ms - ms_between(c->start_time, now)) * 1000;
    if (event_wait < wait) wait = event_wait;
  }
  return wait;
}

// How long a channel held back by the write cap can be left alone: until
// its next chunk is allowed.
int64_t capped_wait_us(const qvSoundChannel *c, const qvTimeVal &now, int64_t chunk) {
  const double elapsed = seconds_between(c->start_time, now);
  const double allowed_at = static_cast<double>(c->frames_written + chunk - c->buffer_frames) / (c->rate * kCapMargin);
  return until_loop_event_us(c, now, static_cast<int64_t>((allowed_at - elapsed) * 1e6));
}

// How long a channel whose device is full can be left alone: until a chunk
// has played out of it. Polling sooner would only write a few frames each
// time.
int64_t full_wait_us(const qvSoundChannel *c, const qvTimeVal &now, int64_t chunk) {
  return until_loop_event_us(c, now, c->rate > 0 ? chunk * 1000000 / c->rate : kIdleSleepMicroseconds);
}

// A channel waiting for its device to resume: true while it must wait.
bool waiting_for_resume(qvSoundChannel *c, const qvTimeVal &now, int64_t *wait_us) {
  if (!c->suspended) return false;
  if (os_compare_time(&now, &c->next_resume) < 0) {
    *wait_us = us_until(now, c->next_resume);
    return true;
  }
  try_resume(c, now);
  return c->suspended != 0;
}

// Writes up to `n` frames under the write cap: the frames written (0 only
// for n = 0), or -1 when the channel's turn ends (the device is full, the
// cap holds the channel back, a recovery began). A device that is full, or
// took less than it was offered, sets *wait_us to the time a chunk takes
// to play. The first write starts the channel's clock; the first after a
// recovery moves it on by the time the device stood still.
int64_t write_step(qvSoundChannel *c, const uint8_t *data, int64_t n, int32_t format, uint32_t flags,
                   const qvTimeVal &now, int64_t *wait_us) {
  // The cap and a full device are both waited out until half the device
  // buffer is free, rather than written a few frames every cycle: every
  // wake-up of the thread costs more than the frames it writes.
  const int64_t chunk = c->buffer_frames / 2 > 0 ? c->buffer_frames / 2 : 1;
  if (c->started) {
    double allowed = seconds_between(c->start_time, now) * c->rate * kCapMargin + c->buffer_frames;
    int64_t room = static_cast<int64_t>(allowed) - c->frames_written;
    if (room < n && room < chunk) {
      *wait_us = capped_wait_us(c, now, chunk);
      return -1;
    }
    if (room < n) n = room;
  } else if (c->buffer_frames > 0 && n > c->buffer_frames) {
    // The cap at the start: one device buffer.
    n = c->buffer_frames;
  }
  snd_pcm_sframes_t r = 0;
  if (n > 0) {
    const int32_t volume = c->volume.load();
    r = snd_alsa_write(c->pcm, data, n, volume, format, flags, g_thread.work);
    if (r == -EAGAIN || r == 0) {
      *wait_us = full_wait_us(c, now, chunk);
      return -1;
    }
    if (r < 0) {
      recover(c, r, now);
      return -1;
    }
    // A scaled write offers at most one work buffer.
    const int64_t offered = volume == 64 || n < SND_MAX_WRITE_FRAMES ? n : SND_MAX_WRITE_FRAMES;
    if (r < offered) *wait_us = full_wait_us(c, now, chunk);
  }
  if (!c->started) {
    c->start_time = now;
    c->started = 1;
  }
  if (c->stalled) {
    // The device stood still from the failed write to this one.
    qvTimeVal still = now;
    os_sub_time(&still, &c->stalled_since);
    os_add_time(&c->start_time, &still);
    if (c->source != nullptr && (c->source->start_time.seconds != 0 || c->source->start_time.microseconds != 0))
      os_add_time(&c->source->start_time, &still);
    delay_loop_timers(c, still);
    c->stalled = 0;
  }
  c->frames_written += r;
  return r;
}

// Once everything is written: whether the device has played it all. Without
// snd_pcm_avail the channel is looked at again when its second is up.
bool played_out(qvSoundChannel *c, const qvTimeVal &now, int64_t *wait_us) {
  if (!c->all_written) return false;
  if (channel_done(c, now)) return true;
  if (g_calls.pcm_avail == nullptr) {
    qvTimeVal end = c->all_written_time;
    end.seconds += 1;
    *wait_us = us_until(now, end);
  }
  return false;
}

// Serves one sample channel; true when frames were written. *wait_us
// becomes how long the channel can be left alone (at least the idle
// sleep).
bool serve_sample(qvSoundChannel *c, const qvTimeVal &now, int64_t *wait_us) {
  bool wrote = false;
  *wait_us = kIdleSleepMicroseconds;
  if (waiting_for_resume(c, now, wait_us)) return false;
  const qvSampleBuffer *b = c->sample;
  while (!c->all_written) {
    int64_t r = write_step(c, b->data + c->write_position * b->bytes_per_frame, b->length - c->write_position,
                           b->format, b->flags, now, wait_us);
    if (r < 0) break;
    c->write_position += r;
    wrote = wrote || r > 0;
    if (c->loop_pending) {
      c->loop_pending = 0;
      c->loop_timers = loop_signal_handled();
      snd_announce_passes(c, c->current_pass.load());
    }
    if (c->write_position < b->length) break;
    if (c->total_passes != 0 && c->current_pass.load() >= c->total_passes) {
      c->all_written = 1;
      c->all_written_time = now;
      break;
    }
    const int32_t pass = c->current_pass.fetch_add(1) + 1;
    c->write_position = 0;
    if (snd_state().onsampleloop.load(std::memory_order_acquire)) schedule_loop_event(c, pass, now);
  }
  if (c->state.load(std::memory_order_acquire) != SND_CH_SAMPLE) return wrote;
  announce_due_passes(c, now);
  if (played_out(c, now, wait_us)) post_end(c);
  if (*wait_us < kIdleSleepMicroseconds) *wait_us = kIdleSleepMicroseconds;
  return wrote;
}

void wake_feeder(qvStreamFeeder *f) {
  os_lock_mutex(f->mutex);
  f->wake = 1;
  os_signal_condition(f->wake_condition);
  os_unlock_mutex(f->mutex);
}

// Serves one music-stream channel from the half of its stream buffer that
// plays; a half the feeder has not finished is not written.
bool serve_stream(qvSoundChannel *c, const qvTimeVal &now, int64_t *wait_us) {
  bool wrote = false;
  *wait_us = kIdleSleepMicroseconds;
  if (waiting_for_resume(c, now, wait_us)) return false;
  qvStreamFeeder *f = c->feeder;
  const qvSoundSource *source = c->source;
  while (!c->all_written) {
    if (c->write_position < f->current_frames) {
      const uint8_t *data =
          f->buffer + (f->current * f->half_frames + c->write_position) * static_cast<int64_t>(f->bytes_per_frame);
      int64_t r =
          write_step(c, data, f->current_frames - c->write_position, source->format, source->flags, now, wait_us);
      if (r < 0) break;
      c->write_position += r;
      wrote = wrote || r > 0;
      if (c->loop_pending) {
        c->loop_pending = 0;
        c->source->start_time = now;
      }
      if (c->write_position < f->current_frames) break;
    }
    if (f->end_state.load(std::memory_order_acquire) == 2) {
      c->all_written = 1;
      c->all_written_time = now;
      break;
    }
    const int32_t other = 1 - f->current;
    if (!f->ready[other].load(std::memory_order_acquire)) break;
    f->ready[other].store(0, std::memory_order_release);
    f->current = other;
    f->current_frames = f->frames[other].load(std::memory_order_acquire);
    c->write_position = 0;
    if (f->end_state.load(std::memory_order_acquire) == 1)
      f->end_state.store(2, std::memory_order_release);
    else
      wake_feeder(f);
  }
  if (c->state.load(std::memory_order_acquire) == SND_CH_STREAM && played_out(c, now, wait_us)) post_end(c);
  if (*wait_us < kIdleSleepMicroseconds) *wait_us = kIdleSleepMicroseconds;
  return wrote;
}

// Serves one module channel: writes from the ring, renders as many new
// frames from the heard copy into the place just written, and moves the
// music's own player on by the frames heard since the channel's start.
bool serve_module(qvSoundChannel *c, const qvTimeVal &now, int64_t *wait_us) {
  bool wrote = false;
  *wait_us = kIdleSleepMicroseconds;
  if (waiting_for_resume(c, now, wait_us)) return false;
  for (;;) {
    int16_t *place = c->module_ring + c->write_position * 2;
    int64_t r = write_step(c, reinterpret_cast<const uint8_t *>(place), SND_MODULE_RING_FRAMES - c->write_position,
                           SND_FMT_S16_STEREO, 0, now, wait_us);
    if (r <= 0) break;
    snd_module_render(c->module_copy, place, r);
    c->write_position += r;
    wrote = true;
    if (c->write_position < SND_MODULE_RING_FRAMES) break;
    c->write_position = 0;
  }
  snd_alsa_module_in_step(c, now);
  if (*wait_us < kIdleSleepMicroseconds) *wait_us = kIdleSleepMicroseconds;
  return wrote;
}

// Serves one video sound channel from the buffer the video's sound server
// tops up: what is there is written, and the written part removed.
bool serve_video(qvSoundChannel *c, const qvTimeVal &now, int64_t *wait_us) {
  *wait_us = kIdleSleepMicroseconds;
  qvVideoAudioBuffer *b = c->video;
  if (b == nullptr || waiting_for_resume(c, now, wait_us)) return false;
  const int32_t frame = b->link->bytes_per_frame;
  const int32_t format = frame == 4 ? SND_FMT_S16_STEREO : SND_FMT_S16_MONO;
  int64_t r = 0;
  os_lock_mutex(b->mutex);
  if (b->fill >= frame) r = write_step(c, b->pcm, b->fill / frame, format, SND_FLAG_SIGNED, now, wait_us);
  if (r > 0) {
    const int32_t bytes = static_cast<int32_t>(r) * frame;
    std::memmove(b->pcm, b->pcm + bytes, static_cast<size_t>(b->fill - bytes));
    b->fill -= bytes;
    b->consumed += bytes;
  }
  os_unlock_mutex(b->mutex);
  if (*wait_us < kIdleSleepMicroseconds) *wait_us = kIdleSleepMicroseconds;
  return r > 0;
}

bool any_active(void) {
  const qvAudioState &s = snd_state();
  if (s.channels == nullptr) return false;
  for (int32_t i = 0; i < s.channel_count; i++) {
    int32_t state = s.channels[i].state.load(std::memory_order_acquire);
    if (state >= SND_CH_SAMPLE && state <= SND_CH_VIDEO) return true;
  }
  return false;
}

void *stream_thread(void *) {
  qvAudioState &s = snd_state();
  while (!g_thread.quit.load(std::memory_order_acquire)) {
    bool busy = false;
    int64_t wait_us = kLongestWaitMicroseconds;
    os_lock_mutex(s.alsa_mutex);
    qvTimeVal now;
    os_read_monotonic_clock(&now);
    for (int32_t i = 0; s.channels != nullptr && i < s.channel_count; i++) {
      qvSoundChannel *c = &s.channels[i];
      int64_t channel_wait = kLongestWaitMicroseconds;
      switch (c->state.load(std::memory_order_acquire)) {
        case SND_CH_SAMPLE:
          if (serve_sample(c, now, &channel_wait)) busy = true;
          break;
        case SND_CH_MODULE:
          if (serve_module(c, now, &channel_wait)) busy = true;
          break;
        case SND_CH_STREAM:
          if (serve_stream(c, now, &channel_wait)) busy = true;
          break;
        case SND_CH_VIDEO:
          if (serve_video(c, now, &channel_wait)) busy = true;
          break;
        default:
          break;
      }
      if (channel_wait < wait_us) wait_us = channel_wait;
    }
    if (!g_timers.empty()) prune_loop_timers(now);
    // With nothing to play, wait for the next start instead of polling; the
    // waits worked out before it are stale after a start.
    while (!g_thread.quit.load(std::memory_order_acquire) && !any_active()) {
      os_wait_condition(g_thread.wake, s.alsa_mutex);
      wait_us = 0;
    }
    // Channels held back by the write cap or a full device need no service
    // until their next chunk or loop event, even right after a write; a
    // start signals the condition meanwhile.
    if (wait_us > kIdleSleepMicroseconds && !g_thread.quit.load(std::memory_order_acquire))
      os_wait_condition_ms(g_thread.wake, s.alsa_mutex, static_cast<uint32_t>((wait_us + 999) / 1000));
    os_unlock_mutex(s.alsa_mutex);
    if (!busy && wait_us > 0 && wait_us <= kIdleSleepMicroseconds) {
      struct timespec pause {
        0, kIdleSleepMicroseconds * 1000L
      };
      while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
    }
  }
  return nullptr;
}

snd_pcm_format_t alsa_format(const qvSampleBuffer *f) {
  bool big = (f->flags & SND_FLAG_BIG_ENDIAN) != 0;
  if (f->bits == 16) {
    if (f->format == SND_FMT_S16_MONO || f->format == SND_FMT_S16_STEREO || (f->flags & SND_FLAG_SIGNED))
      return big ? SND_PCM_FORMAT_S16_BE : SND_PCM_FORMAT_S16_LE;
    return big ? SND_PCM_FORMAT_U16_BE : SND_PCM_FORMAT_U16_LE;
  }
  if (f->format == SND_FMT_S8_MONO || f->format == SND_FMT_S8_STEREO) return SND_PCM_FORMAT_S8;
  return SND_PCM_FORMAT_U8;
}

}  // namespace

qvAlsaCalls &snd_alsa_calls(void) { return g_calls; }

int snd_alsa_running(void) { return g_thread.running; }

int32_t snd_alsa_start(void) {
  if (g_thread.running) return 0;
  if (!os_ensure_alsa_bound()) return ERR_OPENAUDIO;
  fill_calls();
  g_thread.work = static_cast<uint8_t *>(std::malloc(SND_WORK_BUFFER_BYTES));
  g_thread.wake = os_new_condition();
  if (g_thread.work == nullptr || g_thread.wake == nullptr) {
    std::free(g_thread.work);
    if (g_thread.wake != nullptr) os_free_condition(g_thread.wake);
    g_thread.work = nullptr;
    g_thread.wake = nullptr;
    return ERR_MEM;
  }
  g_thread.quit = 0;
  g_thread.handle = os_create_thread(stream_thread, nullptr, 25);
  if (g_thread.handle == 0) {
    std::free(g_thread.work);
    os_free_condition(g_thread.wake);
    g_thread.work = nullptr;
    g_thread.wake = nullptr;
    return ERR_THREAD;
  }
  g_thread.running = 1;
  return 0;
}

void snd_alsa_stop(void) {
  if (!g_thread.running) return;
  g_thread.quit = 1;
  snd_alsa_wake();
  os_join_thread(g_thread.handle);
  os_lock_mutex(snd_state().alsa_mutex);
  delete_loop_timers(-1);
  os_unlock_mutex(snd_state().alsa_mutex);
  snd_alsa_release_config();
  g_thread.running = 0;
  std::free(g_thread.work);
  os_free_condition(g_thread.wake);
  g_thread.work = nullptr;
  g_thread.wake = nullptr;
}

void snd_alsa_wake(void) {
  if (g_thread.wake == nullptr) return;
  os_lock_mutex(snd_state().alsa_mutex);
  os_signal_condition(g_thread.wake);
  os_unlock_mutex(snd_state().alsa_mutex);
}

int32_t snd_alsa_set_hw_params(snd_pcm_t *pcm, const qvSampleBuffer *format, int32_t rate, uint32_t buffer_us,
                               int64_t *out_buffer_frames) {
  snd_pcm_hw_params_t *params = nullptr;
  if (g_calls.hw_params_malloc(&params) < 0 || params == nullptr) return ERR_MEM;
  unsigned int rate_near = static_cast<unsigned int>(rate);
  unsigned int buffer_time = buffer_us;
  snd_pcm_uframes_t buffer_size = 0;
  int step = 0;
  int r = 0;
  // Each step's number names it in the error message.
  if ((r = g_calls.hw_params_any(pcm, params)) < 0)
    step = 1;
  else if ((r = g_calls.hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
    step = 2;
  else if ((r = g_calls.hw_params_set_format(pcm, params, alsa_format(format))) < 0)
    step = 3;
  else if ((r = g_calls.hw_params_set_rate_near(pcm, params, &rate_near, nullptr)) < 0)
    step = 4;
  else if ((r = g_calls.hw_params_set_channels(pcm, params, static_cast<unsigned>(format->channels))) < 0)
    step = 5;
  else if ((r = g_calls.hw_params_set_buffer_time_near(pcm, params, &buffer_time, nullptr)) < 0)
    step = 6;
  else if ((r = g_calls.hw_params_get_buffer_size(params, &buffer_size)) < 0)
    step = 7;
  else if ((r = g_calls.hw_params(pcm, params)) < 0)
    step = 8;
  g_calls.hw_params_free(params);
  if (step != 0) {
    rt_set_error_arg(step);
    return ERR_ALSAPCM;
  }
  *out_buffer_frames = static_cast<int64_t>(buffer_size);
  return 0;
}

int32_t snd_alsa_open_sample(const qvSampleBuffer *buffer, int32_t index, int32_t pitch) {
  qvSoundChannel *c = &snd_state().channels[index];
  snd_pcm_t *pcm = nullptr;
  if (g_calls.pcm_open(&pcm, snd_state().device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 || pcm == nullptr) {
    snd_alsa_release_config();
    return ERR_OPENAUDIO;
  }
  int64_t frames = 0;
  int32_t error = snd_alsa_set_hw_params(pcm, buffer, pitch, SND_DEVICE_BUFFER_US, &frames);
  if (error != 0) {
    g_calls.pcm_close(pcm);
    snd_alsa_release_config();
    return error;
  }
  g_calls.pcm_prepare(pcm);
  c->pcm = pcm;
  c->buffer_frames = frames;
  c->rate = pitch;
  return 0;
}

void snd_alsa_close_channel(qvSoundChannel *c) {
  os_lock_mutex(snd_state().alsa_mutex);
  delete_loop_timers(index_of(c));
  if (c->pcm != nullptr) {
    g_calls.pcm_drop(c->pcm);
    g_calls.pcm_close(c->pcm);
    c->pcm = nullptr;
  }
  c->state.store(SND_CH_FREE, std::memory_order_release);
  os_unlock_mutex(snd_state().alsa_mutex);
}

void snd_alsa_release_config(void) {
  if (g_calls.config_free_global == nullptr) return;
  qvAudioState &s = snd_state();
  bool open = false;
  os_lock_mutex(s.alsa_mutex);
  for (int32_t i = 0; s.channels != nullptr && i < s.channel_count; i++) open = open || s.channels[i].pcm != nullptr;
  os_unlock_mutex(s.alsa_mutex);
  if (!open) g_calls.config_free_global();
}

void snd_alsa_set_volume(int32_t index, int32_t volume) { snd_state().channels[index].volume = volume; }

void snd_alsa_reap(void) {
  qvAudioState &s = snd_state();
  if (!s.opened) return;
  os_lock_mutex(s.channel_lock);
  for (int32_t i = 0; i < s.channel_count; i++) {
    qvSoundChannel *c = &s.channels[i];
    if (c->state.load(std::memory_order_acquire) != SND_CH_FINISHED) continue;
    qvMusic *music = c->previous_state == SND_CH_STREAM ? c->music : nullptr;
    if (c->feeder != nullptr)
      snd_alsa_stop_stream(c);
    else
      snd_alsa_close_channel(c);
    // A stream that ended is stopped: it plays from its start next time.
    if (music != nullptr) {
      snd_source_seek(c->source, 0);
      snd_music_channel_cleared(music);
    }
    c->generation++;
    c->sample = nullptr;
    c->source = nullptr;
    c->music = nullptr;
    c->owner = {0, nullptr};
  }
  os_unlock_mutex(s.channel_lock);
}

void snd_alsa_scale(const void *data, int64_t frames, int32_t volume, int32_t format, uint32_t flags, void *work) {
  const double factor = volume / 64.0;
  const int32_t bpf = snd_bytes_per_frame(format);
  switch (format) {
    case SND_FMT_U8_MONO:
    case SND_FMT_U8_STEREO: {
      // Scaled around 0, not around 128.
      const auto *in = static_cast<const uint8_t *>(data);
      auto *out = static_cast<uint8_t *>(work);
      for (int64_t i = 0; i < frames * bpf; i++) out[i] = static_cast<uint8_t>(in[i] * factor);
      break;
    }
    case SND_FMT_S8_MONO:
    case SND_FMT_S8_STEREO: {
      const auto *in = static_cast<const int8_t *>(data);
      auto *out = static_cast<int8_t *>(work);
      for (int64_t i = 0; i < frames * bpf; i++) out[i] = static_cast<int8_t>(in[i] * factor);
      break;
    }
    case SND_FMT_S16_MONO:
    case SND_FMT_S16_STEREO: {
      const int64_t count = frames * bpf / 2;
      if ((flags & SND_FLAG_BIG_ENDIAN) == 0) {
        const auto *in = static_cast<const int16_t *>(data);
        auto *out = static_cast<int16_t *>(work);
        for (int64_t i = 0; i < count; i++) out[i] = static_cast<int16_t>(in[i] * factor);
        break;
      }
      // Big-endian data are read and written byte-swapped.
      const auto *in = static_cast<const uint16_t *>(data);
      auto *out = static_cast<uint16_t *>(work);
      for (int64_t i = 0; i < count; i++) {
        auto v = static_cast<int16_t>(__builtin_bswap16(in[i]));
        out[i] = __builtin_bswap16(static_cast<uint16_t>(static_cast<int16_t>(v * factor)));
      }
      break;
    }
    default:
      std::memcpy(work, data, static_cast<size_t>(frames * bpf));
      break;
  }
}

snd_pcm_sframes_t snd_alsa_write(snd_pcm_t *pcm, const void *data, int64_t frames, int32_t volume, int32_t format,
                                 uint32_t flags, void *work) {
  if (volume == 64) return g_calls.pcm_writei(pcm, data, static_cast<snd_pcm_uframes_t>(frames));
  int64_t n = frames < SND_MAX_WRITE_FRAMES ? frames : SND_MAX_WRITE_FRAMES;
  snd_alsa_scale(data, n, volume, format, flags, work);
  return g_calls.pcm_writei(pcm, work, static_cast<snd_pcm_uframes_t>(n));
}
