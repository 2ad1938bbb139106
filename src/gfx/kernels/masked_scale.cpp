#include "gfx/kernels/masked_scale.h"

#include "gfx/kernels/cpu_clones.h"

#include <cstddef>
#include <cstring>

#include <immintrin.h>

namespace {

struct Row {
  const uint32_t *src;
  const uint8_t *mask;
  const uint32_t *under;
  uint32_t *dst;
};

Row row_of(const qvMaskedScaleJob &job, int i) {
  const ptrdiff_t from = job.rows[i];
  return Row{job.src + from * job.src_pitch, job.src_mask + from * job.src_mask_row_bytes,
             job.under + static_cast<ptrdiff_t>(i) * job.under_pitch,
             job.dst + static_cast<ptrdiff_t>(i) * job.dst_pitch};
}

void pixels_plain(const qvMaskedScaleJob &job, const Row &r, int from) {
  for (int k = from; k < job.width; ++k) {
    const int32_t column = job.columns[k], bit = job.src_mask_x + column;
    r.dst[k] = (r.mask[bit >> 3] >> (7 - (bit & 7))) & 1 ? r.src[column] : r.under[k];
  }
}

// The leading columns whose mask bit a vector build may read as the low
// byte of a 32-bit word: the word's other three bytes still lie in the row.
int word_safe_columns(const qvMaskedScaleJob &job) {
  int k = 0;
  while (k < job.width && ((job.src_mask_x + job.columns[k]) >> 3) + 4 <= job.src_mask_row_bytes) ++k;
  return k;
}

// Both vector builds gather the mask bytes and the source pixels by the
// column table; the pixels only where the bits are set, over the pixels
// under them.
__attribute__((target("avx2"))) void rows_avx2(const qvMaskedScaleJob &job, int safe) {
  const __m256i seven = _mm256_set1_epi32(7), one = _mm256_set1_epi32(1);
  const __m256i mask_x = _mm256_set1_epi32(job.src_mask_x);
  for (int i = 0; i < job.height; ++i) {
    const Row r = row_of(job, i);
    const auto *src = reinterpret_cast<const int *>(r.src);
    const auto *mask = reinterpret_cast<const int *>(r.mask);
    int k = 0;
    for (; k + 8 <= safe; k += 8) {
      const __m256i column = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(job.columns + k));
      const __m256i bit = _mm256_add_epi32(column, mask_x);
      const __m256i bytes = _mm256_i32gather_epi32(mask, _mm256_srli_epi32(bit, 3), 1);
      const __m256i shift = _mm256_sub_epi32(seven, _mm256_and_si256(bit, seven));
      const __m256i set = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srlv_epi32(bytes, shift), one), one);
      const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r.under + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(r.dst + k),
                          _mm256_mask_i32gather_epi32(under, src, column, set, 4));
    }
    pixels_plain(job, r, k);
  }
}

// Sixteen source pixels from `at`, or the `left` of them before the row's
// end.
__attribute__((target("avx512f"), always_inline)) inline __m512i load16(const uint32_t *at, int left) {
  if (left >= 16) return _mm512_loadu_si512(at);
  return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << (left > 0 ? left : 0)) - 1), at);
}

// Sixteen destination columns whose source columns lie within 32 of the
// first one's (a downscale to half the width or less, or any upscale) take
// their pixels from two loads of the row and one permutation, and their
// mask bits from one 16-byte window of the mask row, shuffled into the
// lanes; sixteen farther apart are gathered.
__attribute__((target("avx512f,avx512bw"))) void rows_avx512(const qvMaskedScaleJob &job, int safe) {
  const __m512i seven = _mm512_set1_epi32(7), one = _mm512_set1_epi32(1), near = _mm512_set1_epi32(32);
  const __m512i mask_x = _mm512_set1_epi32(job.src_mask_x);
  // Each lane's byte of the window into its low byte, zeros above it.
  const __m512i only_low = _mm512_set1_epi32(static_cast<int32_t>(0x80808000u));
  for (int i = 0; i < job.height; ++i) {
    const Row r = row_of(job, i);
    int k = 0;
    for (; k + 16 <= job.width; k += 16) {
      const __m512i column = _mm512_loadu_si512(job.columns + k);
      const __m512i bit = _mm512_add_epi32(column, mask_x);
      const __m512i shift = _mm512_sub_epi32(seven, _mm512_and_si512(bit, seven));
      const int32_t base = job.columns[k];
      const __m512i from_base = _mm512_sub_epi32(column, _mm512_set1_epi32(base));
      const __m512i under = _mm512_loadu_si512(r.under + k);
      __m512i pixels, bytes;
      __mmask16 set;
      if (_mm512_cmplt_epu32_mask(from_base, near) == 0xFFFF) {
        const uint32_t *at = r.src + base;
        const int left = job.src_width - base;
        pixels = _mm512_permutex2var_epi32(load16(at, left), from_base, load16(at + 16, left - 16));
        const int32_t first_byte = (base + job.src_mask_x) >> 3;
        __m128i window;
        if (first_byte + 16 <= job.src_mask_row_bytes) {
          window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r.mask + first_byte));
        } else {
          alignas(16) uint8_t rest[16] = {};
          std::memcpy(rest, r.mask + first_byte, static_cast<size_t>(job.src_mask_row_bytes - first_byte));
          window = _mm_load_si128(reinterpret_cast<const __m128i *>(rest));
        }
        const __m512i in_window =
            _mm512_sub_epi32(_mm512_maskz_srli_epi32(0xFFFF, bit, 3), _mm512_set1_epi32(first_byte));
        bytes = _mm512_shuffle_epi8(_mm512_maskz_broadcast_i32x4(0xFFFF, window), _mm512_or_si512(in_window, only_low));
        set = _mm512_test_epi32_mask(_mm512_maskz_srlv_epi32(0xFFFF, bytes, shift), one);
      } else if (k + 16 <= safe) {
        // (The zero-masked forms: the plain ones start from an undefined
        // register, which GCC warns of.)
        bytes = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, bit, 3),
                                            r.mask, 1);
        set = _mm512_test_epi32_mask(_mm512_maskz_srlv_epi32(0xFFFF, bytes, shift), one);
        pixels = _mm512_mask_i32gather_epi32(under, set, column, r.src, 4);
      } else {
        break;
      }
      _mm512_storeu_si512(r.dst + k, _mm512_mask_mov_epi32(under, set, pixels));
    }
    pixels_plain(job, r, k);
  }
}

void run(const qvMaskedScaleJob &job, int level) {
  if (job.width <= 0 || job.height <= 0) return;
  if (level == 2) {
    rows_avx512(job, word_safe_columns(job));
  } else if (level == 1) {
    rows_avx2(job, word_safe_columns(job));
  } else {
    for (int i = 0; i < job.height; ++i) pixels_plain(job, row_of(job, i), 0);
  }
}

}  // namespace

void gfx_masked_scale(const qvMaskedScaleJob &job) { run(job, qv_vector_level()); }
void gfx_masked_scale_plain(const qvMaskedScaleJob &job) { run(job, 0); }
bool gfx_masked_scale_build(const qvMaskedScaleJob &job, int level) {
  if (!qv_vector_level_usable(level)) return false;
  run(job, level);
  return true;
}
