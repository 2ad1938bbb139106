// Music streams on ALSA: a stream channel plays a sound source from a
// buffer of two halves of one second each; a feeder thread per channel
// refills the half just played while the stream thread writes the other.
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/channels/sound_channel.h"
#include "audio/files/sound_source.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr int kFeederPriority = 100;

// Reads up to `frames` frames into `out`: the frames delivered.
int64_t read_frames(qvSoundSource *s, uint8_t *out, int64_t frames) {
  if (frames <= 0) return 0;
  int32_t end = 0;
  int64_t got = snd_source_read(s, out, frames, &end);
  return got > 0 ? got : 0;
}

// One refill of the half the feeder fills next: wraps to the source's
// start between passes, marks the last half of the last pass.
void refill(qvSoundChannel *c, qvStreamFeeder *f) {
  qvSoundSource *s = c->source;
  const int32_t h = f->fill_next;
  uint8_t *half = f->buffer + h * f->half_frames * f->bytes_per_frame;
  if (s->play_length < 0) {
    // A custom stream has no length: it ends at its end marker.
    int32_t end = 0;
    int64_t got = snd_source_read(s, half, f->half_frames, &end);
    f->frames[h].store(got > 0 ? got : 0, std::memory_order_release);
    if (end) f->end_state.store(1, std::memory_order_release);
    f->ready[h].store(1, std::memory_order_release);
    f->fill_next = 1 - h;
    return;
  }
  const int64_t left = s->play_length - s->position / (s->granularity > 0 ? s->granularity : 1);
  bool wrap = false;
  if (left < f->half_frames) {
    const int32_t pass = c->current_pass.load();
    if (c->total_passes == 0 || pass < c->total_passes) {
      c->current_pass.store(pass + 1);
      wrap = true;
    } else if (left <= 0) {
      // The half that plays now ends the stream.
      f->end_state.store(2, std::memory_order_release);
      return;
    }
  }
  int64_t got = read_frames(s, half, left < f->half_frames ? left : f->half_frames);
  bool last = false;
  if (got < f->half_frames) {
    if (wrap) {
      snd_source_seek_keeping_clock(s, 0);
      got += read_frames(s, half + got * f->bytes_per_frame, f->half_frames - got);
    } else {
      last = true;
    }
  }
  f->frames[h].store(got, std::memory_order_release);
  if (last) f->end_state.store(1, std::memory_order_release);
  f->ready[h].store(1, std::memory_order_release);
  f->fill_next = 1 - h;
}

void *feeder_thread(void *argument) {
  auto *c = static_cast<qvSoundChannel *>(argument);
  qvStreamFeeder *f = c->feeder;
  for (;;) {
    os_lock_mutex(f->mutex);
    while (!f->wake && !f->quit) os_wait_condition(f->wake_condition, f->mutex);
    const bool quit = f->quit != 0;
    f->wake = 0;
    os_unlock_mutex(f->mutex);
    if (quit) break;
    // Outside the mutex: a slow read never holds up the stream thread.
    if (f->end_state.load(std::memory_order_acquire) == 0) refill(c, f);
  }
  return nullptr;
}

void free_feeder(qvStreamFeeder *f) {
  if (f == nullptr) return;
  if (f->wake_condition != nullptr) os_free_condition(f->wake_condition);
  if (f->mutex != nullptr) os_free_mutex(f->mutex);
  std::free(f->buffer);
  delete f;
}

}  // namespace

int32_t snd_alsa_open_stream(qvSoundSource *source, int32_t index) {
  qvSoundChannel *c = &snd_state().channels[index];
  const qvAlsaCalls &calls = snd_alsa_calls();
  snd_pcm_t *pcm = nullptr;
  if (calls.pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 || pcm == nullptr) {
    snd_alsa_release_config();
    return ERR_OPENAUDIO;
  }
  qvSampleBuffer format{};
  format.bits = source->bits;
  format.bytes_per_frame = source->bytes_per_frame;
  format.channels = source->channels;
  format.flags = source->flags;
  format.format = source->format;
  int64_t device_frames = 0;
  if (int32_t error = snd_alsa_set_hw_params(pcm, &format, source->rate, SND_DEVICE_BUFFER_US, &device_frames)) {
    calls.pcm_close(pcm);
    snd_alsa_release_config();
    return error;
  }
  calls.pcm_prepare(pcm);
  const int32_t granularity = source->granularity > 0 ? source->granularity : 1;
  source->start_ms = source->rate > 0 ? source->position * 1000 / source->rate : 0;
  auto *f = new (std::nothrow) qvStreamFeeder();
  const int64_t half = source->rate / granularity;
  const size_t bytes = static_cast<size_t>(half) * static_cast<size_t>(source->bytes_per_frame) * 2;
  if (f != nullptr) f->buffer = static_cast<uint8_t *>(std::malloc(bytes > 0 ? bytes : 1));
  if (f == nullptr || f->buffer == nullptr || half <= 0) {
    free_feeder(f);
    calls.pcm_close(pcm);
    snd_alsa_release_config();
    return ERR_MEM;
  }
  f->half_frames = half;
  f->bytes_per_frame = source->bytes_per_frame;
  const int64_t left = source->play_length - source->position / granularity;
  const bool last_pass = c->total_passes != 0 && c->current_pass.load() >= c->total_passes;
  f->whole_rest_fits = source->play_length >= 0 && half >= left && last_pass;
  // Before the feeder starts: it reads them.
  c->source = source;
  c->feeder = f;
  snd_source_seek_keeping_clock(source, source->position);
  int32_t end = 0;
  int64_t got = snd_source_read(source, f->buffer, half, &end);
  if (got < 0) got = 0;
  // A custom stream whose end marker came in the first half needs no feeder.
  if (source->play_length < 0 && end) f->whole_rest_fits = 1;
  f->frames[0] = got;
  f->fill_next = 1;
  if (f->whole_rest_fits) {
    std::memset(f->buffer + got * f->bytes_per_frame, 0, static_cast<size_t>((half - got) * f->bytes_per_frame));
    f->end_state = 2;
  } else {
    f->mutex = os_new_mutex();
    f->wake_condition = os_new_condition();
    if (f->mutex != nullptr && f->wake_condition != nullptr) {
      f->thread = os_create_thread(feeder_thread, c, kFeederPriority);
      f->started = f->thread != 0;
    }
    if (!f->started) {
      const int32_t error = f->mutex == nullptr || f->wake_condition == nullptr ? ERR_SEMAPHORE : ERR_THREAD;
      c->feeder = nullptr;
      c->source = nullptr;
      free_feeder(f);
      calls.pcm_close(pcm);
      snd_alsa_release_config();
      return error;
    }
  }
  f->current = 0;
  f->current_frames = got;
  c->pcm = pcm;
  c->buffer_frames = device_frames;
  c->rate = source->rate;
  c->state.store(SND_CH_STREAM, std::memory_order_release);
  if (f->started) {
    os_lock_mutex(f->mutex);
    f->wake = 1;
    os_signal_condition(f->wake_condition);
    os_unlock_mutex(f->mutex);
  }
  snd_alsa_wake();
  return 0;
}

void snd_alsa_stop_stream(qvSoundChannel *c) {
  qvStreamFeeder *f = c->feeder;
  if (f == nullptr) return;
  snd_alsa_close_channel(c);
  if (f->started) {
    os_lock_mutex(f->mutex);
    f->quit = 1;
    f->wake = 1;
    os_signal_condition(f->wake_condition);
    os_unlock_mutex(f->mutex);
    os_join_thread(f->thread);
  }
  c->feeder = nullptr;
  free_feeder(f);
}
