// The tuned PCM kernels against their plain loops, bit for bit, over counts
// that exercise every step size and the tails, from unaligned addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/pcm_kernels.h"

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

}  // namespace
