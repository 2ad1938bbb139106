// Sample buffers: the PCM of a sample held whole in memory, loaded from a
// sound source or made from data a script supplied; and the core operations
// on them that the sample and music commands share: rendering a range into
// another format, mixing several samples into a new one, and saving.
//
// Samples made here hold unsigned 8-bit (formats 0, 1) or signed 16-bit
// native-order data (formats 4, 5); loaded 16SV data stay big-endian with
// SND_FLAG_BIG_ENDIAN and are swapped wherever they are used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/files/sound_source.h"

struct qvSampleBuffer {
  uint8_t *data;  // length x bytes per frame bytes, owned
  int32_t bits;
  int32_t bytes_per_frame;
  int32_t channels;
  uint32_t flags;  // SND_FLAG_*
  int64_t length;  // frames
  int32_t format;  // SND_FMT_*
  int32_t rate;
};

// ---------------------------------------------------------------- buffers

// Opens the file as a sound source and reads it whole. 0; the source's
// errors; ERR_STREAMASSAMPLE for a source without data size, bytes per frame
// or bits, or one that delivers nothing; ERR_8OR16BITONLY; ERR_MEM. The
// buffer holds the frames actually delivered.
int32_t snd_load_sample_buffer(const char *name, const char *loaders, const char *adapters, qvSampleBuffer **out,
                               int64_t *out_bytes, int32_t *out_rate, int32_t *out_format, uintptr_t *out_loader);
// Wraps signed data of format 2 to 5 (copied): 8-bit data become unsigned
// (format 0 or 1), 16-bit data keep their values. 0, ERR_WRONGUSAGE or ERR_MEM.
int32_t snd_new_sample_buffer(const void *data, int64_t frames, int32_t pitch, int32_t format, qvSampleBuffer **out,
                              int32_t *out_format);
int32_t snd_copy_sample_buffer(const qvSampleBuffer *buffer, qvSampleBuffer **out);
// Frees the old data and takes ownership of `data` (malloc'ed).
void snd_replace_pcm_data(qvSampleBuffer *buffer, uint8_t *data, int64_t frames, int32_t rate);
uint8_t *snd_get_pcm_data(const qvSampleBuffer *buffer);
int snd_pcm_is_big_endian(const qvSampleBuffer *buffer);
void snd_free_sample_buffer(qvSampleBuffer *buffer);
// frames x bytes per frame, or SIZE_MAX when it is negative or too large
// for one allocation.
size_t snd_frame_bytes(int64_t frames, int32_t bytes_per_frame);

// ---------------------------------------------------------------- rendering

struct qvRenderOptions {
  int64_t offset = 0;  // first frame of the range to render
  int64_t start = 0;
  int64_t end = 0;  // 0: the source's length
  int32_t loop = 1;
  int32_t free_source = 0;  // the caller frees the source sample afterwards
};

// Renders `frames` frames of the source's range into `out` in the internal
// format `out_format`. 0 or ERR_SMPRANGE (negative offset, start or end, end
// beyond the length, start at or past the effective end).
int32_t snd_render_sample_range(const qvSampleBuffer *source, const qvRenderOptions &options, void *out, int64_t frames,
                                int32_t out_format);

// One source of a mix.
struct qvMixSource {
  const qvSampleBuffer *buffer;
  int32_t pitch;          // Hz
  int64_t offset = 0;     // first source frame
  int64_t threshold = 0;  // output frame at which it starts
  int64_t length = -1;    // output frames it contributes, -1: unlimited
  int32_t loop = 1;
  double scale = 1.0;
};

// Mixes the sources into a new buffer of `frames` frames at `pitch` in the
// signed internal format `format` (2 to 5), made as snd_new_sample_buffer
// makes it. 0, ERR_WRONGUSAGE (also for a source with a pitch below 1 or a
// negative offset) or ERR_MEM.
int32_t snd_mix_samples(const qvMixSource *sources, size_t count, int64_t frames, int32_t pitch, int32_t format,
                        qvSampleBuffer **out, int32_t *out_format);

// ---------------------------------------------------------------- saving

constexpr int32_t SND_SAVE_WAVE = 0;

// Saves the sample as RIFF WAVE (format 0) or through the first active
// sample-saver plugin that lists the format id. 0; ERR_WRITEFILE (name
// recorded), ERR_WRITE, ERR_MEM, ERR_CLOSEFILE, ERR_UNKNOWNSMPOUT,
// ERR_SAVESAMPLE.
int32_t snd_save_sample(const qvSampleBuffer *buffer, int32_t pitch, const char *name, int32_t format_id);
