// The audio adapter path: a plugin that takes over the sound output. Every
// channel's sound is handed to it as a channel stream that it pulls through
// the fill callback, from any of its threads; a music stream is read ahead
// into two halves of one second by an adapter server thread of its own.
//
// The main thread registers the adapter, opens and closes it, allocates,
// changes and frees channels and reaps ended ones; the fill callback reads a
// channel only while its state is 2 to 4, and the adapter promises not to
// call it once FreeAudioChannel for the channel has returned.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/channels/sound_channel.h"
#include "quorvanta/plugin.h"

struct qvSoundSource;

constexpr uintptr_t SND_ADAPTER_FIXED = 0x1;        // cannot be replaced
constexpr uintptr_t SND_ADAPTER_UPDATE_ONLY = 0x2;  // re-registering takes tag 1 only
constexpr uintptr_t SND_ADAPTER_BUFFER_FRAMES = 2048;
// Above this the video sound buffer's two chunks of 4-byte frames overflow.
constexpr uintptr_t SND_ADAPTER_MAX_BUFFER_FRAMES = 48000;
constexpr int SND_ADAPTER_SERVER_PRIORITY = 100;
// How long the server looks for a freed half after a read before it sleeps
// until woken, and how often.
constexpr uint32_t SND_ADAPTER_SERVER_POLL_MS = 2;
constexpr uint32_t SND_ADAPTER_SERVER_POLL_STEP_US = 100;

// A music stream's halves on an adapter. The fill callback owns `current`
// and `position`; the server thread owns `fill_next` and `finished`; a half
// passes between them through its ready flag (the server sets it once the
// half is read, the fill clears it once the half is used up). The server
// reads outside the mutex, which serialises only the wake-ups.
//
// The fill wakes the server only while it sleeps: waking a sleeping thread
// costs the adapter's thread some 20 us, and after a read the server first
// looks for freed halves for a moment (`SND_ADAPTER_SERVER_POLL_MS`), so
// that a puller using halves up quickly never pays for a wake-up. The
// ready flags and `sleeping` are sequentially consistent: a fill either
// sees the server asleep and wakes it, or the server sees the freed half
// before it waits.
//
// The server reads the source into a staging area of its own and copies
// each half into place on the processor the adapter last pulled on, where
// the pulls then find it in their own core's caches.
struct qvAdapterStream {
  qvMutex *mutex;
  qvCondition *wake_condition;  // the server's, made by the server
  qvThread *thread;
  int32_t wake;                   // under the mutex
  std::atomic<int32_t> quit;      // set under the mutex, read between reads
  std::atomic<int32_t> sleeping;  // the server waits for a wake-up
  uint8_t *buffer;                // the two halves, then the staging area
  int64_t half_frames;
  int32_t bytes_per_frame;
  int32_t swap16;  // big-endian 16-bit data handed over in native order
  int32_t current;
  int64_t position;  // frames of the current half delivered
  int32_t fill_next;
  int32_t finished;
  std::atomic<int64_t> frames[2];
  std::atomic<int32_t> last[2];  // the half ends the stream
  std::atomic<int32_t> ready[2];
  std::atomic<int32_t> puller_cpu{-1};  // the fill's processor, -1 unknown
};

// Registration through host audio slot 2: 0, ERR_WRONGUSAGE or
// ERR_SETADAPTER.
int32_t snd_set_audio_adapter(qvPluginBase *record, uint32_t flags, const qvTagItem *tags);
qvPluginBase *snd_audio_adapter(void);

// The output's open and close with the adapter: ERR_OPENAUDIO when
// OpenAudio answers NULL.
int32_t snd_adapter_open(void);
void snd_adapter_close(void);

// A channel handle for channel `c` (already in its playing state), or
// ERR_ALLOCCHANNEL with the handle left NULL.
int32_t snd_adapter_alloc(qvSoundChannel *c, int32_t format, int32_t rate, int32_t volume);
// FreeAudioChannel, and a stream's server stopped and its halves freed.
// The record itself is left to the caller.
void snd_adapter_free(qvSoundChannel *c);
// SetChannelAttributes with the values that are not -1.
void snd_adapter_set_attributes(const qvSoundChannel *c, int32_t volume, int32_t panning, int32_t pitch);
// Starts a music stream on channel `c` (state 4 on success).
int32_t snd_adapter_start_stream(qvSoundChannel *c, qvSoundSource *source);
// Frees the channels whose last data went out a second ago. Channel lock
// held.
void snd_adapter_reap(void);

// The fill callback handed to AllocAudioChannel.
int32_t snd_adapter_fill(void *unused1, void *unused2, void *buffer, int32_t frames, void *user_data);
