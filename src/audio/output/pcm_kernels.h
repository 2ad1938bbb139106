// The inner loops of reading and mixing PCM. Each tuned kernel has a plain
// loop beside it that says what it computes; the tuned one must match it
// bit for bit (the tests compare them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/channels/sample_buffer.h"

// Interleaves the two blocks of stereo IFF data into frames left, right:
// 8-bit values become unsigned on the way (v - 128 is v ^ 0x80), 16-bit
// values are moved as they are stored. `out` holds 2 x count values and
// overlaps neither block.
void snd_interleave_s8_unsigned(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);
void snd_interleave_s8_unsigned_plain(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);
void snd_interleave_16(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);
void snd_interleave_16_plain(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count);

// Mixes the sources into `frames` frames of the signed internal format
// `format` (2 to 5) at `pitch` Hz, writing every byte of `out`: the sums
// and conversions of snd_mix_samples.
void snd_mix_frames(const qvMixSource *sources, size_t count, int64_t frames, int32_t pitch, int32_t format,
                    uint8_t *out);
void snd_mix_frames_plain(const qvMixSource *sources, size_t count, int64_t frames, int32_t pitch, int32_t format,
                          uint8_t *out);

// A value widened to 16 bits: 8-bit data as (unsigned - 128) or signed
// values << 8; 16-bit data swapped when stored big-endian.
inline int32_t snd_widen(const qvSampleBuffer *b, const uint8_t *p) {
  if (b->bits == 8) {
    int32_t v = (b->flags & SND_FLAG_SIGNED) ? static_cast<int8_t>(p[0]) : p[0] - 128;
    return v * 256;
  }
  uint16_t raw;
  std::memcpy(&raw, p, 2);
  if (b->flags & SND_FLAG_BIG_ENDIAN) raw = __builtin_bswap16(raw);
  return static_cast<int16_t>(raw);
}

// Both channels of a frame widened (a mono frame gives its value twice).
inline void snd_widened_frame(const qvSampleBuffer *b, int64_t frame, int32_t *left, int32_t *right) {
  const uint8_t *p = b->data + frame * b->bytes_per_frame;
  *left = snd_widen(b, p);
  *right = b->channels == 2 ? snd_widen(b, p + b->bits / 8) : *left;
}
