// The tuned PCM kernels against their plain loops, bit for bit: interleaving
// over counts that exercise every step size and the tails, from unaligned
// addresses; mixing over every sample layout and source option.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/output/pcm_kernels.h"

namespace {

struct Random {
  uint32_t x;
  uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

const size_t kCounts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 4096, 4099};

using Interleave = void (*)(uint8_t *, const uint8_t *, const uint8_t *, size_t);

// Both kernels write 2 x count values of `unit` bytes and nothing around them.
void compare_interleave(Interleave tuned, Interleave plain, size_t unit) {
  Random r{11};
  for (size_t count : kCounts) {
    for (size_t skew = 0; skew < 3; skew++) {
      std::vector<uint8_t> blocks(2 * count * unit + skew);
      for (uint8_t &b : blocks) b = static_cast<uint8_t>(r.next() >> 24);
      const uint8_t *left = blocks.data() + skew, *right = left + count * unit;
      std::vector<uint8_t> a(2 * count * unit + 2 * skew + 8, 0x5A), b = a;
      tuned(a.data() + skew, left, right, count);
      plain(b.data() + skew, left, right, count);
      ASSERT_EQ(a, b) << "count " << count << " skew " << skew;
    }
  }
}

TEST(PcmKernels, InterleavingMatchesThePlainLoop) {
  compare_interleave(snd_interleave_s8_unsigned, snd_interleave_s8_unsigned_plain, 1);
  compare_interleave(snd_interleave_16, snd_interleave_16_plain, 2);
  // What the plain loops compute.
  const uint8_t left[] = {0x00, 0x7F, 0x80}, right[] = {0xFF, 0x01, 0x12};
  uint8_t out[6];
  snd_interleave_s8_unsigned_plain(out, left, right, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x80, 0x7F, 0xFF, 0x81, 0x00, 0x92}));
  uint8_t out16[8];
  snd_interleave_16_plain(out16, left, right, 1);
  EXPECT_EQ(std::vector<uint8_t>(out16, out16 + 4), (std::vector<uint8_t>{0x00, 0x7F, 0xFF, 0x01}));
}

// A sample of one layout with random values.
struct Sample {
  std::vector<uint8_t> data;
  qvSampleBuffer b;
  Sample(Random &r, int32_t bits, int32_t channels, uint32_t flags, int64_t length) {
    int32_t bpf = bits / 8 * channels;
    data.resize(static_cast<size_t>(length * bpf) + 1);
    for (uint8_t &v : data) v = static_cast<uint8_t>(r.next() >> 24);
    b = {data.data(), bits, bpf, channels, flags, length, 0, 8000};
  }
};

template <class T>
T pick(Random &r, const std::vector<T> &from) {
  return from[(r.next() >> 8) % from.size()];
}

// Random mixes of every layout over block boundaries: pitches above, below
// and equal to the target's, offsets, thresholds and lengths inside and past
// the data, looping or not, scales that saturate, and empty samples.
TEST(PcmKernels, MixingMatchesThePlainLoop) {
  struct Layout {
    int32_t bits, channels;
    uint32_t flags;
  };
  const std::vector<Layout> layouts = {
      {8, 1, 0},
      {8, 2, 0},
      {8, 1, SND_FLAG_SIGNED},
      {8, 2, SND_FLAG_SIGNED},
      {16, 1, SND_FLAG_SIGNED},
      {16, 2, SND_FLAG_SIGNED},
      {16, 1, SND_FLAG_SIGNED | SND_FLAG_BIG_ENDIAN},
      {16, 2, SND_FLAG_SIGNED | SND_FLAG_BIG_ENDIAN},
  };
  Random r{5};
  for (int round = 0; round < 80; round++) {
    std::vector<Sample> samples;
    samples.reserve(6);
    std::vector<qvMixSource> sources;
    size_t count = 1 + (r.next() >> 8) % 6;
    for (size_t k = 0; k < count; k++) {
      Layout l = pick(r, layouts);
      samples.emplace_back(r, l.bits, l.channels, l.flags, pick<int64_t>(r, {0, 1, 3, 100, 1500, 5000}));
      qvMixSource m{&samples.back().b, pick<int32_t>(r, {8000, 8000, 16000, 11025, 44100, 3, 0})};
      m.offset = pick<int64_t>(r, {0, 0, 5, 99, 1499, 6000});
      m.threshold = pick<int64_t>(r, {0, 0, -3, 7, 1023, 1500});
      m.length = pick<int64_t>(r, {-1, -1, 0, 10, 2000});
      m.loop = static_cast<int32_t>(r.next() >> 31);
      m.scale = pick<double>(r, {1.0, 1.0, 1.0, 0.5, -1.5, 1e18, -1e300, NAN});
      sources.push_back(m);
    }
    int32_t pitch = pick<int32_t>(r, {8000, 22050});
    for (int32_t format = SND_FMT_S8_MONO; format <= SND_FMT_S16_STEREO; format++) {
      const int64_t frames = 2500;
      std::vector<uint8_t> tuned(frames * 4, 0xA5), plain = tuned;
      snd_mix_frames(sources.data(), count, frames, pitch, format, tuned.data());
      snd_mix_frames_plain(sources.data(), count, frames, pitch, format, plain.data());
      ASSERT_EQ(tuned, plain) << "round " << round << " format " << format;
    }
  }
}

// Hundreds of full-scale sources clamp in both.
TEST(PcmKernels, MixingManyLoudSourcesMatchesThePlainLoop) {
  Random r{9};
  Sample loud(r, 16, 2, SND_FLAG_SIGNED, 64);
  for (size_t i = 0; i < loud.data.size(); i++) loud.data[i] = i % 4 < 2 ? (i % 2 ? 0x7F : 0xFF) : (i % 2 ? 0x80 : 0);
  std::vector<qvMixSource> sources(300, qvMixSource{&loud.b, 8000});
  sources[7].scale = 3.0;
  std::vector<uint8_t> tuned(2000 * 4), plain(2000 * 4);
  snd_mix_frames(sources.data(), sources.size(), 2000, 8000, SND_FMT_S16_STEREO, tuned.data());
  snd_mix_frames_plain(sources.data(), sources.size(), 2000, 8000, SND_FMT_S16_STEREO, plain.data());
  EXPECT_EQ(tuned, plain);
  EXPECT_EQ(plain[0] | plain[1] << 8, 0x7FFF);
  EXPECT_EQ(plain[2] | plain[3] << 8, 0x8000);
}

}  // namespace
