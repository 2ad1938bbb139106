// The sample list and the operations the sample commands and the plugin
// host share.
#include "audio/channels/sample.h"

#include <cstdlib>

#include "audio/channels/sound_channel.h"
#include "quorvanta/error_codes.h"

namespace {

// Channels that play the buffer are stopped first, because they keep a plain pointer to it and
// would go on reading freed memory. The index -1 searches the whole table, as one sample may sound
// on several channels.
int32_t free_sample_record(qvVmState *, qvSample *sample) {
  snd_stop_sample_channels(sample->buffer, -1);
  snd_free_sample_buffer(sample->buffer);
  std::free(sample);
  return 0;
}

qvObjectListOf<qvSample, free_sample_record> g_samples;

}  // namespace

qvSample **snd_sample_list(void) { return g_samples.head(); }

int32_t snd_get_sample(qvObjectRef ref, qvSample **out) { return g_samples.get(ref, ERR_FINDSAMPLE, out); }

// A failed lookup returns its error before anything is touched.
int32_t snd_free_sample(qvVmState *L, qvObjectRef ref) {
  qvSample *sample;
  if (int32_t error = snd_get_sample(ref, &sample)) return error;
  return g_samples.free(L, sample);
}

void snd_free_samples(qvVmState *L) { g_samples.free_all(L); }

void snd_replace_sample_id(qvVmState *L, int32_t id, bool automatic) {
  // With an automatic id the number is ignored and no existing sample is replaced.
  if (!automatic) g_samples.replace_id(L, id);
}

int32_t snd_append_sample(int32_t id, bool automatic, qvSampleBuffer *buffer, int32_t pitch, int32_t format,
                          uintptr_t loader, qvSample **out) {
  auto *sample = static_cast<qvSample *>(std::calloc(1, sizeof(qvSample)));
  if (sample == nullptr) {
    snd_free_sample_buffer(buffer);
    return ERR_MEM;
  }
  rt_list_init(&sample->header, SND_OBJECT_SAMPLE, id, automatic);
  sample->buffer = buffer;
  // Full volume on the scale 0..64; the panning below starts at 128, the value snd_map_panning
  // gives for the centre.
  sample->volume = 64;
  sample->pitch = pitch;
  sample->format = format;
  // The size in bytes, so 1000 frames of 4 bytes give 4000.
  sample->bytes = static_cast<int64_t>(snd_frame_bytes(buffer->length, buffer->bytes_per_frame));
  sample->panning = 128;
  sample->loader = loader;
  g_samples.append(sample);
  *out = sample;
  return 0;
}

int32_t snd_script_format(int32_t internal) {
  // Signedness is lost here: internal 0 and 2 both become script format 0, and snd_internal_format
  // turns that back into the signed format 2, not into 0.
  static const int32_t kScript[6] = {0, 2, 0, 2, 1, 3};
  return internal >= 0 && internal < 6 ? kScript[internal] : -1;
}

int32_t snd_internal_format(int32_t script) {
  static const int32_t kInternal[4] = {SND_FMT_S8_MONO, SND_FMT_S16_MONO, SND_FMT_S8_STEREO, SND_FMT_S16_STEREO};
  return script >= 0 && script < 4 ? kInternal[script] : -1;
}

// Each out pointer may be null when its value is not wanted. The buffer handed out still belongs
// to the sample and dies with it.
int snd_get_sample_info(qvObjectRef ref, int32_t *format, qvSampleBuffer **buffer, int64_t *bytes, int32_t *pitch) {
  qvSample *sample = g_samples.find(ref);
  if (sample == nullptr) return 0;
  if (format != nullptr) *format = sample->format;
  if (buffer != nullptr) *buffer = sample->buffer;
  if (bytes != nullptr) *bytes = sample->bytes;
  if (pitch != nullptr) *pitch = sample->pitch;
  return 1;
}

int snd_api_is_sample_playing(const qvSampleBuffer *buffer) { return snd_is_sample_playing(buffer); }
