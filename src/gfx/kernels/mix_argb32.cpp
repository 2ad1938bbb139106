/*
 * Mixes rows of 32-bit source pixels into the destination in place, with one opacity for the whole
 * rectangle. The opacity becomes the destination's weight k; each row then runs four pixels at a
 * time through SSE2 where the build has it, and pixel by pixel to its end. Both loops give the
 * same values.
 */
#include "gfx/kernels/mix_argb32.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// With k = 255 - opacity, s + ((k x (d - s)) >> 8) under the flooring
// shift equals (s x (256 - k) + d x k) >> 8, whose terms are never negative
// and whose sum fits 16 bits (at most 255 x 256).
inline uint32_t mix_pixel(uint32_t s, uint32_t d, uint32_t k) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    // With opacity 128, k is 127, and s = 200 over d = 100 gives (25800 + 12700) >> 8 = 150.
    out |= ((sc * (256 - k) + dc * k) >> 8) << shift;
  }
  return out;
}

void mix_row(const uint32_t *in, uint32_t *out, int width, int k) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i wd = _mm_set1_epi16(static_cast<int16_t>(k)), ws = _mm_set1_epi16(static_cast<int16_t>(256 - k));
  auto mix = [&](__m128i s, __m128i d) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, ws), _mm_mullo_epi16(d, wd)), 8);
  };
  for (; x + 4 <= width; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + x));
    const __m128i lo = mix(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = mix(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    // The lanes mix the fourth byte like a colour, so it is cleared here to match mix_pixel.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
  }
#endif
  for (; x < width; ++x) out[x] = mix_pixel(in[x], out[x], static_cast<uint32_t>(k));
}

}  // namespace

void gfx_mix_argb32_rows(const uint32_t *src, int src_pitch, uint32_t *dst, int dst_pitch, int width, int height,
                         int opacity) {
  // Opacity must be 0 to 255. At 255 the source is copied exactly; at 0 the source keeps a weight
  // of 1, so d = 255 under s = 0 becomes 254.
  const int k = 255 - opacity;
  for (int y = 0; y < height; ++y)
    mix_row(src + static_cast<ptrdiff_t>(y) * src_pitch, dst + static_cast<ptrdiff_t>(y) * dst_pitch, width, k);
}
