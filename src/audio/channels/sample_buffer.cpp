// Sample buffers: loading a source whole, wrapping script data, copying and
// replacing PCM.
#include "audio/channels/sample_buffer.h"

#include <cstdlib>
#include <cstring>

#include "quorvanta/error_codes.h"

namespace {

int32_t channels_of(int32_t format) {
  // Anything that is not one of the three stereo formats counts as mono.
  return format == SND_FMT_U8_STEREO || format == SND_FMT_S8_STEREO || format == SND_FMT_S16_STEREO ? 2 : 1;
}

// Reads until the length is filled, the source ends or a read delivers
// nothing (a plugin may deliver fewer frames than asked without ending).
int64_t read_whole(qvSoundSource *s, uint8_t *data, int64_t length) {
  int64_t got = 0;
  while (got < length) {
    int32_t end = 0;
    // Each read goes on behind the frames already there: after 100 frames of 4 bytes, the next one
    // writes from byte 400 and asks for 100 frames fewer.
    int64_t n = snd_source_read(s, data + snd_frame_bytes(got, s->bytes_per_frame), length - got, &end);
    if (n < 0) return -1;
    got += n;
    if (end || n == 0) break;
  }
  return got;
}

}  // namespace

size_t snd_frame_bytes(int64_t frames, int32_t bytes_per_frame) {
  size_t bytes = 0;
  // Negative values are refused before the casts, which would turn them into huge unsigned
  // numbers. Callers must compare the result with SIZE_MAX before they allocate or copy.
  if (frames < 0 || bytes_per_frame < 0 ||
      __builtin_mul_overflow(static_cast<uint64_t>(frames), static_cast<uint64_t>(bytes_per_frame), &bytes) ||
      bytes > PTRDIFF_MAX)
    return SIZE_MAX;
  return bytes;
}

int32_t snd_load_sample_buffer(const char *name, const char *loaders, const char *adapters, qvSampleBuffer **out,
                               int64_t *out_bytes, int32_t *out_rate, int32_t *out_format, uintptr_t *out_loader) {
  *out = nullptr;
  qvSoundSource *s = nullptr;
  uintptr_t loader = 0;
  int32_t err = snd_open_source(name, loaders, adapters, 1, &s, &loader);
  if (err != 0) return err;
  // These checks rely on what the source says of itself, so a stream without a known size is
  // refused before memory is taken for it.
  if (s->data_size == 0 || s->bytes_per_frame == 0 || s->bits == 0)
    err = ERR_STREAMASSAMPLE;
  else if (s->format == SND_FMT_UNSUPPORTED)
    err = ERR_8OR16BITONLY;
  // From here on each step runs only while err is still 0, so that one cleanup block below serves
  // every failure. It may free null pointers, which free accepts.
  size_t bytes = err == 0 ? snd_frame_bytes(s->length, s->bytes_per_frame) : 0;
  if (err == 0 && bytes == SIZE_MAX) err = ERR_MEM;
  auto *b = err == 0 ? static_cast<qvSampleBuffer *>(std::calloc(1, sizeof(qvSampleBuffer))) : nullptr;
  // At least one byte is requested, because malloc(0) may return null and an empty source would
  // then look like a lack of memory.
  uint8_t *data = b != nullptr ? static_cast<uint8_t *>(std::malloc(bytes > 0 ? bytes : 1)) : nullptr;
  if (err == 0 && data == nullptr) err = ERR_MEM;
  int64_t got = err == 0 ? read_whole(s, data, s->length) : 0;
  if (err == 0 && got < 0) err = ERR_MEM;
  if (err == 0 && got == 0) err = ERR_STREAMASSAMPLE;
  if (err != 0) {
    std::free(data);
    std::free(b);
    snd_close_source(s);
    return err;
  }
  // A plugin's length may be an estimate: keep only what was delivered.
  size_t kept = snd_frame_bytes(got, s->bytes_per_frame);
  // A source that announces 1000 frames of 4 bytes but delivers 900 shrinks from 4000 to 3600
  // bytes. If realloc fails, the larger block stays valid and is kept. The new size cannot be 0,
  // since an empty delivery has already been refused.
  if (kept < bytes) {
    if (auto *shrunk = static_cast<uint8_t *>(std::realloc(data, kept))) data = shrunk;
  }
  *b = {data, s->bits, s->bytes_per_frame, s->channels, s->flags, got, s->format, s->rate};
  snd_close_source(s);
  *out = b;
  if (out_bytes != nullptr) *out_bytes = static_cast<int64_t>(kept);
  if (out_rate != nullptr) *out_rate = b->rate;
  if (out_format != nullptr) *out_format = b->format;
  if (out_loader != nullptr) *out_loader = loader;
  return 0;
}

int32_t snd_new_sample_buffer(const void *data, int64_t frames, int32_t pitch, int32_t format, qvSampleBuffer **out,
                              int32_t *out_format) {
  *out = nullptr;
  // Only the signed formats are accepted here; the unsigned ones, 0 and 1, are results of this
  // function and not inputs.
  if (format < SND_FMT_S8_MONO || format > SND_FMT_S16_STEREO || frames < 0) return ERR_WRONGUSAGE;
  int32_t bpf = snd_bytes_per_frame(format);
  size_t bytes = snd_frame_bytes(frames, bpf);
  if (bytes == SIZE_MAX) return ERR_MEM;
  auto *b = static_cast<qvSampleBuffer *>(std::calloc(1, sizeof(qvSampleBuffer)));
  auto *copy = static_cast<uint8_t *>(std::malloc(bytes > 0 ? bytes : 1));
  // Either allocation may have failed alone, so both pointers are freed.
  if (b == nullptr || copy == nullptr) {
    std::free(b);
    std::free(copy);
    return ERR_MEM;
  }
  if (bytes > 0) std::memcpy(copy, data, bytes);
  bool eight = format == SND_FMT_S8_MONO || format == SND_FMT_S8_STEREO;
  if (eight) {
    // Moves signed bytes to unsigned ones with silence at 128: -128 becomes 0, 0 becomes 128 and
    // 127 becomes 255. The cast wraps the result into a byte.
    for (size_t i = 0; i < bytes; i++) copy[i] = static_cast<uint8_t>(copy[i] - 128);
  }
  // The unsigned formats lie two below their signed partners, so 2 is stored as 0 and 3 as 1.
  int32_t stored = eight ? format - 2 : format;
  *b = {copy, eight ? 8 : 16, bpf, channels_of(format), eight ? 0u : SND_FLAG_SIGNED, frames, stored, pitch};
  *out = b;
  if (out_format != nullptr) *out_format = stored;
  return 0;
}

// The copy has its own PCM block, so either buffer can be freed or changed without the other.
int32_t snd_copy_sample_buffer(const qvSampleBuffer *buffer, qvSampleBuffer **out) {
  *out = nullptr;
  size_t bytes = snd_frame_bytes(buffer->length, buffer->bytes_per_frame);
  if (bytes == SIZE_MAX) return ERR_MEM;
  auto *b = static_cast<qvSampleBuffer *>(std::malloc(sizeof(qvSampleBuffer)));
  auto *copy = static_cast<uint8_t *>(std::malloc(bytes > 0 ? bytes : 1));
  if (b == nullptr || copy == nullptr) {
    std::free(b);
    std::free(copy);
    return ERR_MEM;
  }
  *b = *buffer;
  if (bytes > 0) std::memcpy(copy, buffer->data, bytes);
  // The struct assignment also copied the source's data pointer. Without this line both buffers
  // would own, and later free, the same block.
  b->data = copy;
  *out = b;
  return 0;
}

// Only the data, length and rate change. The new PCM must therefore have the bits, channels, flags
// and format the buffer already has, and must not be the old block, which is freed first.
void snd_replace_pcm_data(qvSampleBuffer *buffer, uint8_t *data, int64_t frames, int32_t rate) {
  std::free(buffer->data);
  buffer->data = data;
  buffer->length = frames;
  buffer->rate = rate;
}

// The pointer remains the buffer's property and ends with snd_replace_pcm_data or
// snd_free_sample_buffer.
uint8_t *snd_get_pcm_data(const qvSampleBuffer *buffer) { return buffer->data; }

int snd_pcm_is_big_endian(const qvSampleBuffer *buffer) { return (buffer->flags & SND_FLAG_BIG_ENDIAN) != 0; }

void snd_free_sample_buffer(qvSampleBuffer *buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  std::free(buffer);
}
