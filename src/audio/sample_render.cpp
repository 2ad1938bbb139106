// Rendering a range of a sample into another format, and mixing samples
// into a new one. Both widen every value to 16 bits first.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/sample_buffer.h"
#include "quorvanta/error_codes.h"

namespace {

// A value widened to 16 bits: 8-bit data as (unsigned - 128) or signed
// values << 8; 16-bit data swapped when stored big-endian.
inline int32_t widen(const qvSampleBuffer *b, const uint8_t *p) {
  if (b->bits == 8) {
    int32_t v = (b->flags & SND_FLAG_SIGNED) ? static_cast<int8_t>(p[0]) : p[0] - 128;
    // Multiplying avoids shifting a negative value left: unsigned 0 becomes -128 and then -32768,
    // while 255 becomes 127 and then 32512.
    return v * 256;
  }
  uint16_t raw;
  // Copied bytewise because `p` need not be aligned for a 16-bit load.
  std::memcpy(&raw, p, 2);
  if (b->flags & SND_FLAG_BIG_ENDIAN) raw = __builtin_bswap16(raw);
  return static_cast<int16_t>(raw);
}

// Both channels of a frame widened (a mono frame gives its value twice).
inline void widened_frame(const qvSampleBuffer *b, int64_t frame, int32_t *left, int32_t *right) {
  const uint8_t *p = b->data + frame * b->bytes_per_frame;
  *left = widen(b, p);
  *right = b->channels == 2 ? widen(b, p + b->bits / 8) : *left;
}

// `index` counts values, not frames or bytes. The comparisons rely on the format constants running
// from unsigned 8-bit through signed 8-bit to 16-bit.
inline void put(uint8_t *out, int32_t format, int64_t index, int32_t value) {
  if (format >= SND_FMT_S16_MONO) {
    auto v = static_cast<int16_t>(value);
    std::memcpy(out + index * 2, &v, 2);
  } else if (format >= SND_FMT_S8_MONO) {
    out[index] = static_cast<uint8_t>(value / 256);
  } else {
    // Moves the signed range back up: -32768 gives 0, 0 gives 128 and 32767 gives 255.
    out[index] = static_cast<uint8_t>(value / 256 + 128);
  }
}

// Converting a NaN or an out-of-range double to an integer is undefined, so those cases are
// settled before the cast. The limits sit just inside 2^63, about 9.223e18.
int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

int32_t snd_render_sample_range(const qvSampleBuffer *src, const qvRenderOptions &o, void *out, int64_t frames,
                                int32_t out_format) {
  // An end of 0 stands for the end of the sample.
  int64_t end = o.end == 0 ? src->length : o.end;
  // Refusing an empty range also keeps `range` at 1 or more, which the modulo below needs.
  if (o.offset < 0 || o.start < 0 || o.end < 0 || end > src->length || o.start >= end) return ERR_SMPRANGE;
  int64_t range = end - o.start;
  int out_channels =
      out_format == SND_FMT_U8_STEREO || out_format == SND_FMT_S8_STEREO || out_format == SND_FMT_S16_STEREO ? 2 : 1;
  auto *to = static_cast<uint8_t *>(out);
  int64_t offset = o.offset;
  for (int64_t i = 0; i < frames; i++, offset++) {
    if (offset >= range) {
      if (!o.loop) {
        // A widened 0 writes 128 in unsigned 8-bit and 0 otherwise.
        for (int c = 0; c < out_channels; c++) put(to, out_format, i * out_channels + c, 0);
        continue;
      }
      // Storing the wrapped offset lets counting go on from there: with a range of 100, offset 250
      // becomes 50.
      offset %= range;
    }
    int32_t frame[2];
    widened_frame(src, o.start + offset, &frame[0], &frame[1]);
    for (int c = 0; c < out_channels; c++) put(to, out_format, i * out_channels + c, frame[c]);
  }
  return 0;
}

int32_t snd_mix_samples(const qvMixSource *sources, size_t count, int64_t frames, int32_t pitch, int32_t format,
                        qvSampleBuffer **out, int32_t *out_format) {
  *out = nullptr;
  // Unsigned formats are refused, since the sums below are stored as signed values.
  if (format < SND_FMT_S8_MONO || format > SND_FMT_S16_STEREO || pitch <= 0 || frames < 0) return ERR_WRONGUSAGE;
  size_t bytes = snd_frame_bytes(frames, snd_bytes_per_frame(format));
  if (bytes == SIZE_MAX) return ERR_MEM;
  // At least one byte is requested, because calloc may answer a zero size with NULL, which would
  // look like a failure.
  auto *data = static_cast<uint8_t *>(std::calloc(bytes > 0 ? bytes : 1, 1));
  if (data == nullptr) return ERR_MEM;

  struct Voice {
    int64_t position;  // 16.16 source frames
    int64_t step;
    int64_t produced;
  };
  std::vector<Voice> voices(count);
  for (size_t k = 0; k < count; k++) {
    voices[k].position = sources[k].offset * 65536;
    // Source frames per output frame: a source at 22050 mixed at 44100 steps 32768, half a frame,
    // so each source frame is used twice.
    voices[k].step = int64_t{sources[k].pitch} * 65536 / pitch;
  }
  bool stereo = format == SND_FMT_S8_STEREO || format == SND_FMT_S16_STEREO;
  bool sixteen = format >= SND_FMT_S16_MONO;
  for (int64_t i = 0; i < frames; i++) {
    int64_t left = 0, right = 0;
    for (size_t k = 0; k < count; k++) {
      const qvMixSource &m = sources[k];
      Voice &v = voices[k];
      // Before its threshold a source neither advances nor counts as produced, so it starts at its
      // own offset. `length` is counted in output frames.
      if (i < m.threshold || v.produced == m.length) continue;
      int64_t length = m.buffer->length;
      int64_t p = v.position >> 16;
      // A source that has run out without looping adds nothing, yet still counts towards its
      // length.
      bool play = length > 0 && (p < length || m.loop);
      if (play) {
        p %= length;
        // 8-bit values x 65536 and 16-bit values x 256: the widened value x 256.
        int32_t wl, wr;
        widened_frame(m.buffer, p, &wl, &wr);
        int64_t l = int64_t{wl} * 256, r = int64_t{wr} * 256;
        if (m.scale != 1.0) {
          l = saturate(static_cast<double>(l) * m.scale);
          r = saturate(static_cast<double>(r) * m.scale);
        }
        // Saturating adds: a scaled value may be near the 64-bit limits.
        if (__builtin_add_overflow(left, l, &left)) left = l < 0 ? INT64_MIN : INT64_MAX;
        if (__builtin_add_overflow(right, r, &right)) right = r < 0 ? INT64_MIN : INT64_MAX;
      }
      v.position += v.step;
      v.produced++;
    }
    // Clamped to 24 bits only after all sources are added, so loud values of opposite sign can
    // still cancel.
    left = std::clamp<int64_t>(left, -8388608, 8388607);
    right = std::clamp<int64_t>(right, -8388608, 8388607);
    if (sixteen) {
      // Mono shifts one bit further to average the sides: 256000 on both sums to 512000, and >> 9
      // gives 1000.
      int16_t values[2] = {static_cast<int16_t>(stereo ? left >> 8 : (left + right) >> 9),
                           static_cast<int16_t>(right >> 8)};
      std::memcpy(data + i * (stereo ? 4 : 2), values, stereo ? 4 : 2);
    } else if (stereo) {
      data[i * 2] = static_cast<uint8_t>(left >> 16);
      data[i * 2 + 1] = static_cast<uint8_t>(right >> 16);
    } else {
      data[i] = static_cast<uint8_t>((left + right) >> 17);
    }
  }
  int32_t err = snd_new_sample_buffer(data, frames, pitch, format, out, out_format);
  std::free(data);
  return err;
}
