// The video sound hooks: the channel a video's sound plays on, its buffer,
// the feed step of the video's sound server thread and the two consumers
// of state 5.
#include "audio/channels/video_sound.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/channels/sound_channel.h"
#include "audio/files/sound_source.h"
#include "audio/output/audio_adapter.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"

namespace {

std::atomic<void (*)(int32_t, int32_t)> g_fill_probe{nullptr};

int32_t chunk_bytes(const qvVideoSoundLink *link) { return link->frames_per_chunk * link->bytes_per_frame; }

// Whether the channel still plays this buffer's video: it may have been
// stopped and handed to a sample meanwhile.
bool still_ours(const qvVideoAudioBuffer *b) {
  const qvVideoSoundLink *link = b->link;
  const qvSoundChannel *c = link->channel;
  return c != nullptr && c->generation.load(std::memory_order_acquire) == link->generation && c->video == b;
}

// Decodes one piece outside the lock and appends it under the lock: the
// fill may wait for packets, and the stream thread waits for this mutex
// while it holds the ALSA mutex.
int32_t append(qvVideoAudioBuffer *b, qvVideoSoundLink *link, qvThread *thread, int32_t bytes) {
  if (bytes <= 0) return 0;
  if (int32_t r = link->fill(link->engine, b->scratch, bytes, thread)) return r;
  os_lock_mutex(b->mutex);
  const int32_t before = b->fill;
  const int32_t n = std::min(bytes, b->capacity - b->fill);
  std::memcpy(b->pcm + b->fill, b->scratch, static_cast<size_t>(n));
  b->fill += n;
  b->appended += n;
  if (auto probe = g_fill_probe.load(std::memory_order_acquire)) probe(before, b->fill);
  os_unlock_mutex(b->mutex);
  return 0;
}

int32_t idle_step(qvThread *thread) {
  os_sleep_ms(1);
  return os_thread_quit_requested(thread) ? -1 : 0;
}

}  // namespace

void snd_video_set_fill_probe(void (*probe)(int32_t before, int32_t after)) { g_fill_probe.store(probe); }

qvVideoAudioBuffer *snd_video_new_buffer(qvVideoSoundLink *link, qvThread *thread) {
  const int32_t chunk = chunk_bytes(link);
  if (chunk <= 0 || chunk > SND_VIDEO_MAX_CHUNK_BYTES) return nullptr;
  auto *b = static_cast<qvVideoAudioBuffer *>(os_alloc(sizeof(qvVideoAudioBuffer), 1));
  if (b == nullptr) return nullptr;
  new (b) qvVideoAudioBuffer{};
  b->mutex = os_new_mutex();
  if (b->mutex == nullptr) {
    os_free(b);
    return nullptr;
  }
  b->thread = thread;
  b->capacity = chunk * 2;
  b->one = 1;
  b->link = link;
  // The consumers find the buffer through the channel from state 5 on.
  if (link->channel != nullptr) link->channel->video = b;
  return b;
}

int32_t snd_video_open_channel(qvVmState *L, qvVideoSoundLink *link) {
  qvAudioState &s = snd_state();
  os_lock_mutex(s.channel_lock);
  qvSoundChannel *c = nullptr;
  int32_t index = link->channel_index;
  int32_t error = snd_alloc_channel(L, SND_CH_VIDEO_PREPARED, link->owner, &index, &c);
  if (error == 0) {
    c->volume = link->volume;
    c->rate = link->rate;
    link->channel_index = index;
    link->channel = c;
    link->generation = c->generation.load();
    if (s.adapter == nullptr) {
      const qvAlsaCalls &calls = snd_alsa_calls();
      snd_pcm_t *pcm = nullptr;
      if (calls.pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 || pcm == nullptr) {
        error = ERR_OPENAUDIO;
      } else {
        qvSampleBuffer format{};
        format.bits = 16;
        format.bytes_per_frame = link->channels * 2;
        format.channels = link->channels;
        format.flags = SND_FLAG_SIGNED;
        format.format = link->channels == 2 ? SND_FMT_S16_STEREO : SND_FMT_S16_MONO;
        int64_t device_frames = 0;
        error = snd_alsa_set_hw_params(pcm, &format, link->rate, SND_DEVICE_BUFFER_US, &device_frames);
        if (error == 0) {
          calls.pcm_prepare(pcm);
          os_lock_mutex(s.alsa_mutex);
          c->pcm = pcm;
          c->buffer_frames = device_frames;
          os_unlock_mutex(s.alsa_mutex);
        } else {
          calls.pcm_close(pcm);
        }
      }
      if (error != 0) snd_alsa_release_config();
    }
    if (error != 0) {
      snd_clear_channel(c);
      link->channel = nullptr;
    }
  }
  os_unlock_mutex(s.channel_lock);
  return error;
}

int32_t snd_video_feed(qvThread *thread, qvVideoAudioBuffer *b, qvVideoSoundLink *link) {
  if (b->stopped.load(std::memory_order_acquire)) return idle_step(thread);
  qvSoundChannel *c = link->channel;
  const int32_t chunk = chunk_bytes(link);
  if (!b->started.load(std::memory_order_acquire)) {
    os_lock_mutex(b->mutex);
    b->fill = 0;
    os_unlock_mutex(b->mutex);
    if (int32_t r = append(b, link, thread, chunk)) return r;
    b->started.store(1, std::memory_order_release);
    if (c == nullptr) return idle_step(thread);
    c->state.store(SND_CH_VIDEO, std::memory_order_release);
    if (snd_state().adapter != nullptr) {
      if (int32_t error = snd_adapter_alloc(c, link->channels == 2 ? SND_FMT_S16_STEREO : SND_FMT_S16_MONO, link->rate,
                                            link->volume))
        return error;
    } else {
      snd_alsa_wake();
    }
    return idle_step(thread);
  }
  os_lock_mutex(b->mutex);
  const int32_t fill = b->fill;
  os_unlock_mutex(b->mutex);
  int32_t wanted = 0;
  if (snd_state().adapter == nullptr)
    wanted = fill <= b->capacity / 2 ? chunk : 0;
  else
    wanted = b->capacity - fill;
  // Only this thread adds, so the room seen above is still there.
  if (int32_t r = append(b, link, thread, wanted)) return r;
  return idle_step(thread);
}

void snd_video_stop_channel(qvVideoAudioBuffer *b) {
  if (b->stopped.exchange(1, std::memory_order_acq_rel)) return;
  qvAudioState &s = snd_state();
  qvSoundChannel *c = b->link->channel;
  if (c == nullptr) return;
  // The stream thread reads the channel under the ALSA mutex: checked and
  // closed under it, a channel handed on meanwhile is left alone.
  os_lock_mutex(s.alsa_mutex);
  const bool ours = still_ours(b);
  os_unlock_mutex(s.alsa_mutex);
  if (!ours) return;
  if (s.adapter != nullptr) {
    if (c->adapter_state != nullptr) snd_adapter_free(c);
  } else {
    snd_alsa_close_channel(c);
  }
}

void snd_video_set_volume(qvVideoSoundLink *link, int32_t volume, int32_t index) {
  link->volume = volume;
  qvSoundChannel *c = link->channel;
  qvAudioState &s = snd_state();
  if (s.adapter != nullptr) {
    if (index >= 0 && s.channels != nullptr && index < s.channel_count) c = &s.channels[index];
    if (c != nullptr) snd_adapter_set_attributes(c, volume, -1, -1);
    return;
  }
  if (c != nullptr) c->volume.store(volume);
}

void snd_video_free_buffer(qvVideoAudioBuffer *b) {
  if (b == nullptr) return;
  qvAudioState &s = snd_state();
  snd_video_stop_channel(b);
  qvVideoSoundLink *link = b->link;
  if (s.channel_lock != nullptr) {
    os_lock_mutex(s.channel_lock);
    os_lock_mutex(s.alsa_mutex);
    if (still_ours(b)) snd_clear_channel(link->channel);
    os_unlock_mutex(s.alsa_mutex);
    os_unlock_mutex(s.channel_lock);
  }
  link->channel = nullptr;
  os_free_mutex(b->mutex);
  b->~qvVideoAudioBuffer();
  os_free(b);
}

int64_t snd_video_played_bytes(qvVideoAudioBuffer *b) {
  qvAudioState &s = snd_state();
  if (s.adapter != nullptr) return b->consumed.load();
  int64_t frames = 0;
  os_lock_mutex(s.alsa_mutex);
  const qvSoundChannel *c = b->link->channel;
  if (still_ours(b) && c->started && c->rate > 0) {
    qvTimeVal now;
    os_read_monotonic_clock(&now);
    const double elapsed = (static_cast<double>(now.seconds) - c->start_time.seconds) +
                           (static_cast<double>(now.microseconds) - c->start_time.microseconds) / 1e6;
    frames = std::min(c->frames_written, static_cast<int64_t>(std::max(elapsed, 0.0) * c->rate));
  } else {
    // Before the first write, or after the channel stopped: all or nothing.
    frames = b->stopped.load() ? b->consumed.load() / b->link->bytes_per_frame : 0;
  }
  os_unlock_mutex(s.alsa_mutex);
  return frames * b->link->bytes_per_frame;
}

int32_t snd_video_pull(qvVideoAudioBuffer *b, uint8_t *out, int32_t frames) {
  const int32_t frame = b->link->bytes_per_frame;
  const int32_t wanted = frames * frame;
  int32_t copied = 0;
  // The fill level is only added to by the server: a buffer seen empty
  // needs no lock for the silence.
  if (b->started.load(std::memory_order_acquire)) {
    os_lock_mutex(b->mutex);
    copied = std::min(wanted, b->fill / frame * frame);
    std::memcpy(out, b->pcm, static_cast<size_t>(copied));
    std::memmove(b->pcm, b->pcm + copied, static_cast<size_t>(b->fill - copied));
    b->fill -= copied;
    b->consumed += copied;
    os_unlock_mutex(b->mutex);
  }
  std::memset(out + copied, 0, static_cast<size_t>(wanted - copied));
  return frames;
}
