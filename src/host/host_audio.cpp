// Table 4, audio: a sample's PCM for a plugin and back, and the audio
// adapter registration.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "audio/channels/sample.h"
#include "audio/channels/sample_buffer.h"
#include "audio/output/audio_adapter.h"
#include "host/host_tables.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"

namespace {

// What slot 0 hands out and slot 1 takes back.
struct qvHostSampleHandle {
  qvSampleBuffer *buffer;
  void *copy;  // the plugin's own copy (flag 0x1), freed with the handle
};

qvHostSampleHandle *audio_sample_data(int32_t id, void *reference, uint32_t flags, qvPluginSampleData *out) {
  int32_t format = 0, pitch = 0;
  int64_t bytes = 0;
  qvSampleBuffer *buffer = nullptr;
  if (out == nullptr || !snd_get_sample_info(qvObjectRef{id, reference}, &format, &buffer, &bytes, &pitch) ||
      buffer == nullptr)
    return nullptr;
  auto *handle = new (std::nothrow) qvHostSampleHandle{buffer, nullptr};
  if (handle == nullptr) return nullptr;
  void *data = snd_get_pcm_data(buffer);
  if (flags & 0x1) {
    const size_t size = snd_frame_bytes(buffer->length, buffer->bytes_per_frame);
    handle->copy = size != SIZE_MAX ? std::malloc(size > 0 ? size : 1) : nullptr;
    if (handle->copy == nullptr) {
      delete handle;
      return nullptr;
    }
    std::memcpy(handle->copy, data, size);
    data = handle->copy;
  }
  out->data = data;
  out->frames = buffer->length;
  out->bits = buffer->bits == 16 ? 16 : 8;
  out->channels = buffer->channels;
  out->rate = pitch;
  out->big_endian = snd_pcm_is_big_endian(buffer);
  return handle;
}

// New PCM of `frames` frames in the sample's own format replaces the old;
// NULL data only frees the handle. A playing sample is refused.
int32_t audio_put_back(qvHostSampleHandle *handle, const void *data, int64_t frames) {
  if (handle == nullptr) return ERR_WRONGUSAGE;
  int32_t rc = 0;
  if (data != nullptr) {
    qvSampleBuffer *buffer = handle->buffer;
    const size_t size = snd_frame_bytes(frames, buffer->bytes_per_frame);
    if (snd_api_is_sample_playing(buffer)) {
      rc = ERR_WRONGUSAGE;
    } else if (size == SIZE_MAX || frames < 1) {
      rc = ERR_WRONGUSAGE;
    } else if (auto *pcm = static_cast<uint8_t *>(std::malloc(size)); pcm == nullptr) {
      rc = ERR_MEM;
    } else {
      std::memcpy(pcm, data, size);
      snd_replace_pcm_data(buffer, pcm, frames, buffer->rate);
    }
  }
  std::free(handle->copy);
  delete handle;
  return rc;
}

const void *const kTable[] = {
    host_slot(audio_sample_data),
    host_slot(audio_put_back),
    host_slot(snd_set_audio_adapter),
};
static_assert(std::size(kTable) == QV_AUDIO_TABLE_SLOTS);

}  // namespace

const void *const *host_audio_table(void) { return kTable; }
