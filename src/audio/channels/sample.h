// Samples: sounds held whole in memory, script objects of type SAMPLE in the
// sound library's sample list.
#pragma once

#include <cstdint>

#include "audio/channels/sample_buffer.h"
#include "runtime/commands.h"

struct qvVmState;

constexpr int32_t SND_OBJECT_SAMPLE = 2;
constexpr int32_t SND_OBJECT_MUSIC = 33;

struct qvSample {
  qvObjectHeader header;
  qvSampleBuffer *buffer;  // owned
  int32_t volume;          // 0..64
  int32_t pitch;           // Hz
  int32_t format;          // internal format
  int64_t bytes;
  int32_t panning;  // 0..255
  uintptr_t loader;
};

// 0 and the sample; ERR_FINDARRAY for a handle, ERR_FINDSAMPLE with the id.
int32_t snd_get_sample(qvObjectRef ref, qvSample **out);
// Stops its channels and frees it; same lookup errors.
int32_t snd_free_sample(qvVmState *L, qvObjectRef ref);
void snd_free_samples(qvVmState *L);
qvSample **snd_sample_list(void);
// Frees a sample with that numeric id, if any.
void snd_replace_sample_id(qvVmState *L, int32_t id, bool automatic);
// Appends a sample over a buffer it takes over: 0 or ERR_MEM (the buffer
// is then freed).
int32_t snd_append_sample(int32_t id, bool automatic, qvSampleBuffer *buffer, int32_t pitch, int32_t format,
                          uintptr_t loader, qvSample **out);

// Script formats MONO8..STEREO16 of an internal format, and back (-1 when
// there is none).
int32_t snd_script_format(int32_t internal);
int32_t snd_internal_format(int32_t script);

// Plugin host entries: fills what is asked of a sample (1 found, 0 not);
// whether a channel plays the buffer.
int snd_get_sample_info(qvObjectRef ref, int32_t *format, qvSampleBuffer **buffer, int64_t *bytes, int32_t *pitch);
int snd_api_is_sample_playing(const qvSampleBuffer *buffer);
