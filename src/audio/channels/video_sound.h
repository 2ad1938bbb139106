// The sound of a playing video on a channel of the channel table: the
// video's sound server thread fills a buffer of the audio side chunk by
// chunk, and the ALSA stream thread or the audio adapter's fill callback
// plays it from there.
//
// The video engine lies above the audio core: it hands down what the hooks
// need in a qvVideoSoundLink of its own, with its fill function, and calls
// the hooks downward. Lock order: channel lock, ALSA mutex, buffer mutex;
// nothing waits for decoded sound under the buffer mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_thread.h"
#include "runtime/commands.h"

struct qvSoundChannel;

// The feed's source: fills exactly `bytes` bytes of 16-bit interleaved PCM;
// 0, or -1 when the calling thread is asked to quit.
using qvVideoFillFn = int32_t (*)(void *engine, uint8_t *buffer, int32_t bytes, qvThread *thread);

// What the hooks read from the video engine and write back into it.
struct qvVideoSoundLink {
  qvObjectRef owner;        // the video: the channel's owner
  int32_t channel_index;    // in: preferred (-1 any); out: the one used
  qvSoundChannel *channel;  // written by the open
  uint32_t generation;      // the channel's generation at the open
  int32_t rate;
  int32_t channels;  // 1 or 2
  int32_t volume;    // 0..64
  int32_t frames_per_chunk;
  int32_t bytes_per_frame;          // 2 mono, 4 stereo
  std::atomic<int32_t> stop_sound;  // the server loop stops the channel (once)
  qvVideoFillFn fill;
  void *engine;
};

constexpr int32_t SND_VIDEO_STORAGE_BYTES = 384004;
constexpr int32_t SND_VIDEO_MAX_CHUNK_BYTES = SND_VIDEO_STORAGE_BYTES / 2;

struct qvVideoAudioBuffer {
  std::atomic<int32_t> started;  // the first chunk went out, the channel is live
  std::atomic<int32_t> stopped;  // the channel has been stopped
  qvMutex *mutex;
  qvThread *thread;
  uint8_t pcm[SND_VIDEO_STORAGE_BYTES];
  int32_t fill;  // bytes from the start of pcm, under the mutex
  int32_t capacity;
  int32_t one;
  qvVideoSoundLink *link;
  std::atomic<int64_t> appended;  // bytes fed since the start
  std::atomic<int64_t> consumed;  // bytes the device or the adapter took
  // The next chunk is decoded here, outside the mutex, and copied in.
  uint8_t scratch[SND_VIDEO_MAX_CHUNK_BYTES];
};

qvVideoAudioBuffer *snd_video_new_buffer(qvVideoSoundLink *link, qvThread *thread);
// A channel in state 7 for the video: 0 or an error (nothing left behind).
int32_t snd_video_open_channel(qvVmState *L, qvVideoSoundLink *link);
// One step of the sound server loop: -1 when the thread must quit, else
// 0 or an error of the adapter channel.
int32_t snd_video_feed(qvThread *thread, qvVideoAudioBuffer *buffer, qvVideoSoundLink *link);
// Stops the channel once; nothing when it has been stopped or no longer
// belongs to this buffer's video.
void snd_video_stop_channel(qvVideoAudioBuffer *buffer);
void snd_video_set_volume(qvVideoSoundLink *link, int32_t volume, int32_t index);
// Stops the channel unless stopped, clears the record when it is still the
// video's, frees the buffer. Main thread (it takes the channel lock).
void snd_video_free_buffer(qvVideoAudioBuffer *buffer);

// The consumers of state 5: the ALSA stream thread writes from the buffer
// under its mutex itself (alsa_output.cpp); the adapter's pull: `frames` frames into `out`, silence where the buffer
// runs short; always reports `frames`.
int32_t snd_video_pull(qvVideoAudioBuffer *buffer, uint8_t *out, int32_t frames);

// Bytes of the buffer's sound the device has played so far: what the
// adapter took, or what the ALSA device has had time to play of what was
// written to it. Any thread.
int64_t snd_video_played_bytes(qvVideoAudioBuffer *buffer);

// Test seam: called under the buffer mutex at every top-up with the fill
// level before and after it (NULL: none). The levels exist only inside the
// audio thread's top-up, under its lock, so the probe has to be called
// from there; unset, it costs one load a top-up.
void snd_video_set_fill_probe(void (*probe)(int32_t before, int32_t after));
