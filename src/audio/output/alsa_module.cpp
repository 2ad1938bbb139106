// Modules on ALSA: a module channel plays a heard copy of the music's
// player, rendered one second ahead into a ring; the music's own player is
// moved on without output by what has been heard, so its song and pattern
// positions follow the sound.
#include <cstdlib>
#include <cstring>

#include "audio/channels/music.h"
#include "audio/channels/sound_channel.h"
#include "audio/module/module_player.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"

int32_t snd_alsa_open_module(int32_t index) {
  qvSoundChannel *c = &snd_state().channels[index];
  const qvAlsaCalls &calls = snd_alsa_calls();
  // The copy shares the decoded patterns and the sample data.
  auto *copy = static_cast<qvModulePlayer *>(std::malloc(sizeof(qvModulePlayer)));
  auto *ring = static_cast<int16_t *>(std::malloc(static_cast<size_t>(SND_MODULE_RING_FRAMES) * 4));
  if (copy == nullptr || ring == nullptr) {
    std::free(copy);
    std::free(ring);
    return ERR_MEM;
  }
  std::memcpy(copy, c->module, sizeof(qvModulePlayer));
  snd_pcm_t *pcm = nullptr;
  int32_t error = 0;
  if (calls.pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 || pcm == nullptr) {
    error = ERR_OPENAUDIO;
  } else {
    qvSampleBuffer format{};
    format.bits = 16;
    format.bytes_per_frame = 4;
    format.channels = 2;
    format.flags = SND_FLAG_SIGNED;
    format.format = SND_FMT_S16_STEREO;
    int64_t device_frames = 0;
    error = snd_alsa_set_hw_params(pcm, &format, SND_MODULE_RATE, SND_MODULE_BUFFER_US, &device_frames);
    if (error == 0) {
      calls.pcm_prepare(pcm);
      c->buffer_frames = device_frames;
    } else {
      calls.pcm_close(pcm);
    }
  }
  if (error != 0) {
    std::free(copy);
    std::free(ring);
    snd_alsa_release_config();
    return error;
  }
  snd_module_render(copy, ring, SND_MODULE_RING_FRAMES);
  c->pcm = pcm;
  c->rate = SND_MODULE_RATE;
  c->module_copy = copy;
  c->module_ring = ring;
  c->module_advanced = 0;
  c->state.store(SND_CH_MODULE, std::memory_order_release);
  snd_alsa_wake();
  return 0;
}

void snd_alsa_stop_module(qvSoundChannel *c) {
  snd_alsa_close_channel(c);
  std::free(c->module_copy);
  std::free(c->module_ring);
  c->module_copy = nullptr;
  c->module_ring = nullptr;
}

void snd_alsa_module_in_step(qvSoundChannel *c, const qvTimeVal &now) {
  if (!c->started) return;
  const double elapsed = (static_cast<double>(now.seconds) - c->start_time.seconds) +
                         (static_cast<double>(now.microseconds) - c->start_time.microseconds) / 1e6;
  const int64_t due = static_cast<int64_t>(elapsed * SND_MODULE_RATE) - c->module_advanced;
  if (due > 0 || c->module->jump_pending) {
    const int64_t frames = due > 0 ? due : 0;
    snd_module_mix(c->module, nullptr, nullptr, 0, frames, 16, 2);
    c->module_advanced += frames;
  }
}

int32_t snd_module_control(qvModulePlayer *player, int32_t what, int32_t value) {
  qvAudioState &s = snd_state();
  qvSoundChannel *channel = nullptr;
  if (s.opened && s.channel_lock != nullptr) os_lock_mutex(s.channel_lock);
  for (int32_t i = 0; s.opened && i < s.channel_count && channel == nullptr; i++) {
    qvSoundChannel *c = &s.channels[i];
    if (c->state.load(std::memory_order_acquire) == SND_CH_MODULE && c->module == player) channel = c;
  }
  int32_t result = -1;
  // The stream thread moves the player on under the ALSA mutex.
  if (s.alsa_mutex != nullptr) os_lock_mutex(s.alsa_mutex);
  if (what == 0) {
    snd_module_request_jump(player, value);
    // An adapter's module channel renders the music's own player: it has
    // no heard copy.
    if (channel != nullptr && channel->module_copy != nullptr) snd_module_request_jump(channel->module_copy, value);
    result = 0;
  } else if (channel != nullptr) {
    qvTimeVal now;
    os_read_monotonic_clock(&now);
    snd_alsa_module_in_step(channel, now);
    result = what == 1 ? (player->row > 0 ? player->row - 1 : 0) : player->song_position;
  }
  if (s.alsa_mutex != nullptr) os_unlock_mutex(s.alsa_mutex);
  if (s.opened && s.channel_lock != nullptr) os_unlock_mutex(s.channel_lock);
  return result;
}
