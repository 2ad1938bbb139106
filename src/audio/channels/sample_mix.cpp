// Mixing samples into a new one. Every source frame is widened to 16 bits
// and scaled by 256 (8-bit values x 65536, 16-bit values x 256), the sums
// are clamped to 24 bits and converted to the target format.
//
// The tuned kernel mixes blocks of output frames one source at a time, so
// that each source runs a loop made for its sample format, without a
// division per frame once a looping source has wrapped.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/channels/sample_buffer.h"
#include "audio/output/pcm_kernels.h"
#include "quorvanta/error_codes.h"

namespace {

struct Voice {
  int64_t position;  // 16.16 source frames
  int64_t step;
  int64_t produced;  // output frames it took part in
};

std::vector<Voice> start_voices(const qvMixSource *sources, size_t count, int32_t pitch) {
  std::vector<Voice> voices(count);
  for (size_t k = 0; k < count; k++) {
    voices[k].position = sources[k].offset * 65536;
    voices[k].step = int64_t{sources[k].pitch} * 65536 / pitch;
  }
  return voices;
}

int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Saturating: a scaled value may be near the 64-bit limits.
inline void accumulate(int64_t *sum, int64_t value) {
  if (__builtin_add_overflow(*sum, value, sum)) *sum = value < 0 ? INT64_MIN : INT64_MAX;
}

// One output frame of a source that takes part in it: its value added to
// the sums (nothing once a source that does not loop has ended), its
// position moved on.
inline void mix_frame(const qvMixSource &m, Voice &v, int64_t *left, int64_t *right) {
  int64_t length = m.buffer->length;
  int64_t p = v.position >> 16;
  if (length > 0 && (p < length || m.loop)) {
    p %= length;
    int32_t wl, wr;
    snd_widened_frame(m.buffer, p, &wl, &wr);
    int64_t l = int64_t{wl} * 256, r = int64_t{wr} * 256;
    if (m.scale != 1.0) {
      l = saturate(static_cast<double>(l) * m.scale);
      r = saturate(static_cast<double>(r) * m.scale);
    }
    accumulate(left, l);
    accumulate(right, r);
  }
  v.position += v.step;
}

// The sums clamped to 24 bits and stored as frame i of the target format.
inline void store_frame(uint8_t *data, int32_t format, int64_t i, int64_t left, int64_t right) {
  left = std::clamp<int64_t>(left, -8388608, 8388607);
  right = std::clamp<int64_t>(right, -8388608, 8388607);
  switch (format) {
    case SND_FMT_S16_STEREO: {
      int16_t values[2] = {static_cast<int16_t>(left >> 8), static_cast<int16_t>(right >> 8)};
      std::memcpy(data + i * 4, values, 4);
      break;
    }
    case SND_FMT_S16_MONO: {
      auto value = static_cast<int16_t>((left + right) >> 9);
      std::memcpy(data + i * 2, &value, 2);
      break;
    }
    case SND_FMT_S8_STEREO:
      data[i * 2] = static_cast<uint8_t>(left >> 16);
      data[i * 2 + 1] = static_cast<uint8_t>(right >> 16);
      break;
    default:
      data[i] = static_cast<uint8_t>((left + right) >> 17);
      break;
  }
}

// ---------------------------------------------------------------- tuned

constexpr int64_t kBlock = 1024;

// Frame p of a buffer of one layout, widened and x 256.
template <int Bits, int Channels, bool Alt>  // Alt: signed 8-bit, big-endian 16-bit
inline void fetch(const uint8_t *data, int64_t p, int64_t *l, int64_t *r) {
  const uint8_t *at = data + p * (Bits / 8) * Channels;
  int32_t v[2];
  for (int c = 0; c < Channels; c++) {
    if (Bits == 8) {
      v[c] = (Alt ? static_cast<int8_t>(at[c]) : at[c] - 128) * 256;
    } else {
      uint16_t raw;
      std::memcpy(&raw, at + c * 2, 2);
      if (Alt) raw = __builtin_bswap16(raw);
      v[c] = static_cast<int16_t>(raw);
    }
  }
  *l = int64_t{v[0]} * 256;
  *r = int64_t{Channels == 2 ? v[1] : v[0]} * 256;
}

// `run` output frames of an unscaled source with a position and step that
// are not negative: once past its end, a source that does not loop stays
// past it, and a looping one wraps its position by whole lengths, which
// leaves (position >> 16) % length as it was. `exact` sums cannot overflow.
template <int Bits, int Channels, bool Alt>
void mix_run(const qvMixSource &m, Voice &v, int64_t *left, int64_t *right, int64_t run, bool exact) {
  const uint8_t *data = m.buffer->data;
  const int64_t length = m.buffer->length, span = length << 16, step = v.step;
  int64_t position = v.position;
  for (int64_t j = 0; j < run; j++, position += step) {
    if ((position >> 16) >= length) {
      if (!m.loop) break;
      position %= span;
    }
    int64_t l, r;
    fetch<Bits, Channels, Alt>(data, position >> 16, &l, &r);
    if (exact) {
      left[j] += l;
      right[j] += r;
    } else {
      accumulate(&left[j], l);
      accumulate(&right[j], r);
    }
  }
  v.position = position;
}

using MixRun = void (*)(const qvMixSource &, Voice &, int64_t *, int64_t *, int64_t, bool);

// The loop made for the source's layout, or nullptr where only the frame
// by frame loop gives the plain results (scaled sources, negative positions
// or steps, layouts the fetch does not know).
MixRun run_for(const qvMixSource &m, const Voice &v) {
  const qvSampleBuffer *b = m.buffer;
  if (m.scale != 1.0 || v.position < 0 || v.step < 0 || b->length > (INT64_MAX >> 17)) return nullptr;
  int channels = b->channels == 2 ? 2 : 1;
  if ((b->bits != 8 && b->bits != 16) || b->bytes_per_frame != b->bits / 8 * channels) return nullptr;
  bool alt = b->bits == 8 ? (b->flags & SND_FLAG_SIGNED) != 0 : (b->flags & SND_FLAG_BIG_ENDIAN) != 0;
  static constexpr MixRun kRuns[2][2][2] = {
      {{mix_run<8, 1, false>, mix_run<8, 1, true>}, {mix_run<8, 2, false>, mix_run<8, 2, true>}},
      {{mix_run<16, 1, false>, mix_run<16, 1, true>}, {mix_run<16, 2, false>, mix_run<16, 2, true>}},
  };
  return kRuns[b->bits == 16][channels == 2][alt];
}

}  // namespace

void snd_mix_frames_plain(const qvMixSource *sources, size_t count, int64_t frames, int32_t pitch, int32_t format,
                          uint8_t *out) {
  std::vector<Voice> voices = start_voices(sources, count, pitch);
  for (int64_t i = 0; i < frames; i++) {
    int64_t left = 0, right = 0;
    for (size_t k = 0; k < count; k++) {
      const qvMixSource &m = sources[k];
      Voice &v = voices[k];
      if (i < m.threshold || v.produced == m.length) continue;
      mix_frame(m, v, &left, &right);
      v.produced++;
    }
    store_frame(out, format, i, left, right);
  }
}

void snd_mix_frames(const qvMixSource *sources, size_t count, int64_t frames, int32_t pitch, int32_t format,
                    uint8_t *out) {
  std::vector<Voice> voices = start_voices(sources, count, pitch);
  std::vector<MixRun> runs(count);
  // Unscaled values are at most 2^23 in size: their sums cannot overflow.
  bool exact = count < (size_t{1} << 32);
  for (size_t k = 0; k < count; k++) {
    runs[k] = run_for(sources[k], voices[k]);
    if (sources[k].scale != 1.0) exact = false;
  }
  int64_t left[kBlock], right[kBlock];
  for (int64_t base = 0; base < frames; base += kBlock) {
    const int64_t n = std::min(kBlock, frames - base);
    std::fill_n(left, n, 0);
    std::fill_n(right, n, 0);
    // Sources are added in order, frame by frame as the plain loop adds them.
    for (size_t k = 0; k < count; k++) {
      const qvMixSource &m = sources[k];
      Voice &v = voices[k];
      int64_t from = std::max(base, m.threshold) - base;
      if (from >= n) continue;
      int64_t run = n - from;
      if (m.length >= 0) run = std::min(run, m.length - v.produced);
      if (run <= 0) continue;
      if (m.buffer->length <= 0) {
        // Plays nothing; its position is never read.
      } else if (runs[k] != nullptr) {
        runs[k](m, v, left + from, right + from, run, exact);
      } else {
        for (int64_t j = 0; j < run; j++) mix_frame(m, v, &left[from + j], &right[from + j]);
      }
      v.produced += run;
    }
    for (int64_t j = 0; j < n; j++) store_frame(out, format, base + j, left[j], right[j]);
  }
}

int32_t snd_mix_samples(const qvMixSource *sources, size_t count, int64_t frames, int32_t pitch, int32_t format,
                        qvSampleBuffer **out, int32_t *out_format) {
  *out = nullptr;
  if (format < SND_FMT_S8_MONO || format > SND_FMT_S16_STEREO || pitch <= 0 || frames < 0) return ERR_WRONGUSAGE;
  // A source's position is only ever checked against its end: a negative
  // start or step would read before its data.
  for (size_t i = 0; i < count; i++)
    if (sources[i].pitch <= 0 || sources[i].offset < 0) return ERR_WRONGUSAGE;
  size_t bytes = snd_frame_bytes(frames, snd_bytes_per_frame(format));
  if (bytes == SIZE_MAX) return ERR_MEM;
  auto *data = static_cast<uint8_t *>(std::malloc(bytes > 0 ? bytes : 1));
  if (data == nullptr) return ERR_MEM;
  snd_mix_frames(sources, count, frames, pitch, format, data);
  int32_t err = snd_new_sample_buffer(data, frames, pitch, format, out, out_format);
  std::free(data);
  return err;
}
