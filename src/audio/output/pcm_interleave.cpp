// Interleaving the left and right blocks of stereo IFF data. Reading a
// stereo 8SVX spends most of its time here once the blocks are in memory,
// so the loops take 16 values of each block per step where SSE2 is there.
#include <cstring>

#include "audio/output/pcm_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void snd_interleave_s8_unsigned_plain(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count) {
  for (size_t i = 0; i < count; i++) {
    out[i * 2] = left[i] ^ 0x80;
    out[i * 2 + 1] = right[i] ^ 0x80;
  }
}

void snd_interleave_16_plain(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count) {
  for (size_t i = 0; i < count; i++) {
    std::memcpy(out + i * 4, left + i * 2, 2);
    std::memcpy(out + i * 4 + 2, right + i * 2, 2);
  }
}

void snd_interleave_s8_unsigned(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  for (; i + 16 <= count; i += 16) {
    __m128i l = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(left + i)), bias);
    __m128i r = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(right + i)), bias);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * 2), _mm_unpacklo_epi8(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * 2 + 16), _mm_unpackhi_epi8(l, r));
  }
#endif
  snd_interleave_s8_unsigned_plain(out + i * 2, left + i, right + i, count - i);
}

void snd_interleave_16(uint8_t *out, const uint8_t *left, const uint8_t *right, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left + i * 2));
    __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(right + i * 2));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * 4), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * 4 + 16), _mm_unpackhi_epi16(l, r));
  }
#endif
  snd_interleave_16_plain(out + i * 4, left + i * 2, right + i * 2, count - i);
}
