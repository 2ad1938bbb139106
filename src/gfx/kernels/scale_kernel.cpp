#include "gfx/kernels/scale_kernel.h"

#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "vm/vm_number.h"

#include <cstddef>
#include <cstring>

#include <immintrin.h>

namespace {

// The 16.16 column step of a single-precision ratio.
int64_t step16(float ratio) { return vm_double_to_int64(static_cast<double>(ratio) * 65536.0); }

// The source row of an accumulator value. Summing a small ratio over a very
// tall destination drifts upward in single precision, so the row is kept
// inside the source.
int row_of(float accumulator, int height) {
  int32_t row = vm_double_to_int32(accumulator);
  return row < height ? row : height - 1;
}

// Destination column k's source column under a 16.16 step, kept inside the
// source for the same reason.
int column_of(int64_t k, int64_t step, int width) {
  int64_t column = (k * step) >> 16;
  return column < width ? static_cast<int>(column) : width - 1;
}

template <typename P>
const P *row_at(const void *base, int row, int pitch) {
  return static_cast<const P *>(base) + static_cast<ptrdiff_t>(row) * pitch;
}
template <typename P>
P *row_at(void *base, int row, int pitch) {
  return static_cast<P *>(base) + static_cast<ptrdiff_t>(row) * pitch;
}

bool has_pixels(const qvScaleJob &job) {
  return job.src != nullptr && job.dst != nullptr && (job.bytes_per_pixel == 2 || job.bytes_per_pixel == 4);
}

bool has_mask(const qvScaleJob &job) { return job.src_mask != nullptr && job.dst_mask != nullptr; }
bool has_plane(const qvScaleJob &job) { return job.src_plane != nullptr && job.dst_plane != nullptr; }

// Nearest neighbour, pixel by pixel in the plain form.
template <typename P>
void nearest_pixels_plain(const qvScaleJob &job, float x_step, float y_step) {
  const int64_t step = step16(x_step);
  float accumulator = 0.0f;
  for (int i = 0; i < job.dst_height; ++i) {
    const P *in = row_at<P>(job.src, row_of(accumulator, job.src_height), job.src_pitch);
    P *out = row_at<P>(job.dst, i, job.dst_pitch);
    for (int k = 0; k < job.dst_width; ++k) out[k] = in[column_of(k, step, job.src_width)];
    accumulator += y_step;
  }
}

// The tuned nearest loop: the source column of every destination column
// taken once into the job's column table, and a destination row that
// samples the same source row as the one before copied from it.
template <typename P>
void nearest_pixels_tuned(const qvScaleJob &shared, float x_step, float y_step) {
  // A private copy: the pixel stores cannot change it.
  const qvScaleJob job = shared;
  const int64_t step = step16(x_step);
  int64_t *columns = job.columns;
  for (int k = 0; k < job.dst_width; ++k) columns[k] = column_of(k, step, job.src_width);
  float accumulator = 0.0f;
  int previous = -1;
  const P *previous_out = nullptr;
  for (int i = 0; i < job.dst_height; ++i) {
    const int row = row_of(accumulator, job.src_height);
    P *out = row_at<P>(job.dst, i, job.dst_pitch);
    if (row == previous) {
      std::memcpy(out, previous_out, static_cast<size_t>(job.dst_width) * sizeof(P));
    } else {
      const P *in = row_at<P>(job.src, row, job.src_pitch);
      for (int k = 0; k < job.dst_width; ++k) out[k] = in[columns[k]];
    }
    previous = row;
    previous_out = out;
    accumulator += y_step;
  }
}

// The rows of a nearest mask or plane scale: each destination row from
// the source row of the single-precision accumulator.
template <typename Row>
void nearest_rows(const qvScaleJob &job, float y_step, const uint8_t *src, int src_row_bytes, uint8_t *dst,
                  int dst_row_bytes, Row row) {
  float accumulator = 0.0f;
  for (int i = 0; i < job.dst_height; ++i) {
    row(src + static_cast<ptrdiff_t>(row_of(accumulator, job.src_height)) * src_row_bytes,
        dst + static_cast<ptrdiff_t>(i) * dst_row_bytes);
    accumulator += y_step;
  }
}

// 8-bit interpolation of one byte: a + ((f x (b - a)) >> 16), the shift
// arithmetic.
int lerp16(int a, int b, int64_t f) { return (a + static_cast<int>((f * (b - a)) >> 16)) & 0xFF; }

// The bilinear position table: 0, then steps of u kept below the source's
// last position.
void fill_positions(int64_t *table, int count, int source, int dest) {
  // dest = 1 uses only entry 0; the step is then never divided out.
  const int64_t step = dest > 1 ? vm_double_to_int64((source - 1.0) * 65536.0 / (dest - 1.0)) : 0;
  const int64_t last = (static_cast<int64_t>(source) << 16) - 1;
  table[0] = 0;
  for (int k = 1; k < count; ++k) table[k] = step > last - table[k - 1] ? last : table[k - 1] + step;
}

void bilinear_plain(const qvScaleJob &job) {
  const int bytes = job.bytes_per_pixel;
  const bool plane = has_plane(job), mask = !plane && has_mask(job);
  for (int i = 0; i < job.dst_height; ++i) {
    const int y = static_cast<int>(job.rows[i] >> 16);
    const int64_t fy = job.rows[i] & 0xFFFF;
    const int y1 = y < job.src_height - 1 ? y + 1 : y;
    const auto *top = row_at<uint8_t>(job.src, y, job.src_pitch * bytes);
    const auto *bottom = row_at<uint8_t>(job.src, y1, job.src_pitch * bytes);
    const uint8_t *plane_top = plane ? job.src_plane + static_cast<ptrdiff_t>(y) * job.src_plane_row_bytes : nullptr;
    const uint8_t *plane_bottom =
        plane ? job.src_plane + static_cast<ptrdiff_t>(y1) * job.src_plane_row_bytes : nullptr;
    auto *out = row_at<uint8_t>(job.dst, i, job.dst_pitch * bytes);
    for (int k = 0; k < job.dst_width; ++k) {
      const int x = static_cast<int>(job.columns[k] >> 16);
      const int64_t fx = job.columns[k] & 0xFFFF;
      const int x1 = x < job.src_width - 1 ? x + 1 : x;
      uint8_t c00[4] = {}, c10[4] = {}, c01[4] = {}, c11[4] = {};
      gfx_unpack_pixel_rgba(top + x * bytes, job.format, c00);
      gfx_unpack_pixel_rgba(top + x1 * bytes, job.format, c10);
      gfx_unpack_pixel_rgba(bottom + x * bytes, job.format, c01);
      gfx_unpack_pixel_rgba(bottom + x1 * bytes, job.format, c11);
      if (plane) {
        c00[3] = plane_top[x], c10[3] = plane_top[x1];
        c01[3] = plane_bottom[x], c11[3] = plane_bottom[x1];
      }
      uint8_t result[4];
      for (int c = 0; c < 4; ++c) {
        int upper = lerp16(c00[c], c10[c], fx), lower = lerp16(c01[c], c11[c], fx);
        result[c] = static_cast<uint8_t>(lerp16(upper, lower, fy));
      }
      gfx_pack_pixel_rgba(out + k * bytes, job.format, result);
      if (plane) job.dst_plane[static_cast<ptrdiff_t>(i) * job.dst_plane_row_bytes + k] = result[3];
    }
    // The mask follows the integer part of the positions. With a plane the
    // mask is left as the caller allocated it: the plane carries the
    // transparency of a smoothly scaled image.
    if (mask) {
      const uint8_t *in = job.src_mask + static_cast<ptrdiff_t>(y) * job.src_mask_row_bytes;
      uint8_t *bits = job.dst_mask + static_cast<ptrdiff_t>(i) * job.dst_mask_row_bytes;
      for (int k = 0; k < job.dst_width; ++k) {
        if (gfx_mask_bit(in, job.src_x + static_cast<int>(job.columns[k] >> 16)))
          gfx_mask_set(bits, k);
        else
          gfx_mask_clear(bits, k);
      }
    }
  }
}

uint16_t load16(const void *pixel, int format) {
  uint16_t v;
  std::memcpy(&v, pixel, 2);
  // Formats 2, 3, 6 and 7 hold their words byte-swapped.
  if (format & 2) v = static_cast<uint16_t>(v << 8 | v >> 8);
  return v;
}

void store16(void *pixel, int format, uint32_t v) {
  auto word = static_cast<uint16_t>(v);
  if (format & 2) word = static_cast<uint16_t>(word << 8 | word >> 8);
  std::memcpy(pixel, &word, 2);
}

// Byte positions (as shifts) of R, G, B and A in the 32-bit words of
// formats 10-13.
struct Layout32 {
  int r, g, b, a;
};
constexpr Layout32 kLayouts32[] = {{16, 8, 0, 24}, {8, 16, 24, 0}, {24, 16, 8, 0}, {0, 8, 16, 24}};

// The tuned nearest mask loop: the source bit of every destination column
// taken once into the column table, eight destination bits gathered into a
// byte at a time (the bits past the width keep what they held), and a row
// that samples the same source row as the one before copied from it.
void nearest_mask_tuned(const qvScaleJob &job, float x_step, float y_step) {
  if (!has_mask(job) || job.dst_width <= 0 || job.dst_height <= 0 || job.src_width <= 0 || job.src_height <= 0) return;
  const int64_t step = step16(x_step);
  int64_t *columns = job.columns;
  for (int k = 0; k < job.dst_width; ++k) columns[k] = job.src_x + column_of(k, step, job.src_width);
  const int whole = job.dst_width / 8, rest = job.dst_width % 8;
  const auto gather = [columns](const uint8_t *in, int first, int count) {
    uint32_t byte = 0;
    for (int j = 0; j < count; ++j)
      byte |= static_cast<uint32_t>(gfx_mask_bit(in, static_cast<int>(columns[first + j]))) << (7 - j);
    return static_cast<uint8_t>(byte);
  };
  const uint8_t kept = static_cast<uint8_t>(0xFF >> rest);  // the last byte's bits past the width
  float accumulator = 0.0f;
  int previous = -1;
  const uint8_t *previous_out = nullptr;
  for (int i = 0; i < job.dst_height; ++i) {
    const int row = row_of(accumulator, job.src_height);
    uint8_t *out = job.dst_mask + static_cast<ptrdiff_t>(i) * job.dst_mask_row_bytes;
    if (row == previous) {
      std::memcpy(out, previous_out, static_cast<size_t>(whole));
      if (rest != 0) out[whole] = static_cast<uint8_t>((out[whole] & kept) | (previous_out[whole] & ~kept));
    } else {
      const uint8_t *in = job.src_mask + static_cast<ptrdiff_t>(row) * job.src_mask_row_bytes;
      for (int b = 0; b < whole; ++b) out[b] = gather(in, 8 * b, 8);
      if (rest != 0) out[whole] = static_cast<uint8_t>((out[whole] & kept) | gather(in, 8 * whole, rest));
    }
    previous = row;
    previous_out = out;
    accumulator += y_step;
  }
}

void run_nearest(const qvScaleJob &job, bool pixels_too, bool tuned) {
  const float x_step = static_cast<float>(job.src_width) / static_cast<float>(job.dst_width);
  const float y_step = static_cast<float>(job.src_height) / static_cast<float>(job.dst_height);
  if (pixels_too) {
    if (job.bytes_per_pixel == 4)
      (tuned ? nearest_pixels_tuned<uint32_t> : nearest_pixels_plain<uint32_t>)(job, x_step, y_step);
    else
      (tuned ? nearest_pixels_tuned<uint16_t> : nearest_pixels_plain<uint16_t>)(job, x_step, y_step);
  }
  if (tuned && job.columns != nullptr)
    nearest_mask_tuned(job, x_step, y_step);
  else
    gfx_scale_mask_rows(job, x_step, y_step);
  gfx_scale_plane_rows(job, x_step, y_step);
}

bool empty(const qvScaleJob &job) {
  return job.src_width <= 0 || job.src_height <= 0 || job.dst_width <= 0 || job.dst_height <= 0;
}

// ---------------------------------------------------------------- tuned bilinear

// One column of the bilinear pass: its two source columns and weight.
struct Column {
  int32_t x, x1;
  int64_t fx;
};

// The columns as the vector loops read them. A weight word holds
// fx - 32768 in its low half and -32768 in its high one: pmaddwd of the
// pair (d, -d) with it is d x (fx - 32768) + (-d) x (-32768) = d x fx,
// exactly, where a 16-bit lane cannot hold fx itself.
struct Columns {
  const Column *each;
  const int32_t *xs;
  const uint32_t *weights;
  int paired;  // the leading columns whose second source column is x + 1
};

uint32_t weight_word(int64_t f) { return static_cast<uint32_t>(static_cast<uint16_t>(f - 32768)) | 0x80000000u; }

// Two destination pixels from their four source pixels, laid out as
// [a0 a1 b0 b1] (each a 32-bit pixel): the two pixels' bytes a + ((f x
// (b - a)) >> 16) as 16-bit words, with each pixel's weight word in every
// lane of wlo and whi. The wider builds run the same steps on every
// 128-bit quarter.
inline __m128i lerp_pairs(__m128i v, __m128i wlo, __m128i whi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_unpacklo_epi8(v, zero), wb = _mm_unpackhi_epi8(v, zero);
  const __m128i d = _mm_sub_epi16(wb, wa), nd = _mm_sub_epi16(zero, d);
  const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, nd), wlo), 16);
  const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, nd), whi), 16);
  return _mm_add_epi16(wa, _mm_packs_epi32(lo, hi));
}

__attribute__((target("avx2"), always_inline)) inline __m256i lerp_pairs(__m256i v, __m256i wlo, __m256i whi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wa = _mm256_unpacklo_epi8(v, zero), wb = _mm256_unpackhi_epi8(v, zero);
  const __m256i d = _mm256_sub_epi16(wb, wa), nd = _mm256_sub_epi16(zero, d);
  const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, nd), wlo), 16);
  const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, nd), whi), 16);
  return _mm256_add_epi16(wa, _mm256_packs_epi32(lo, hi));
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i lerp_pairs(__m512i v, __m512i wlo,
                                                                                     __m512i whi) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i wa = _mm512_unpacklo_epi8(v, zero), wb = _mm512_unpackhi_epi8(v, zero);
  const __m512i d = _mm512_sub_epi16(wb, wa), nd = _mm512_sub_epi16(zero, d);
  const __m512i lo = _mm512_maskz_srai_epi32(0xFFFF, _mm512_madd_epi16(_mm512_unpacklo_epi16(d, nd), wlo), 16);
  const __m512i hi = _mm512_maskz_srai_epi32(0xFFFF, _mm512_madd_epi16(_mm512_unpackhi_epi16(d, nd), whi), 16);
  return _mm512_add_epi16(wa, _mm512_packs_epi32(lo, hi));
}

const uint8_t *pixel4(const uint8_t *row, int32_t x) { return row + static_cast<ptrdiff_t>(x) * 4; }

// The horizontal pass of an ARGB32 row over the paired columns from
// `from`, as far as whole steps go; returns the first column left.
int horizontal_sse2(const uint8_t *row, const Columns &c, int from, uint8_t *out) {
  auto pair = [&](int k) {
    const __m128i v = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pixel4(row, c.xs[k]))),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pixel4(row, c.xs[k + 1]))));
    return lerp_pairs(v, _mm_set1_epi32(static_cast<int32_t>(c.weights[k])),
                      _mm_set1_epi32(static_cast<int32_t>(c.weights[k + 1])));
  };
  int k = from;
  for (; k + 4 <= c.paired; k += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k * 4), _mm_packus_epi16(pair(k), pair(k + 2)));
  for (; k + 2 <= c.paired; k += 2) {
    const __m128i words = pair(k);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + k * 4), _mm_packus_epi16(words, words));
  }
  return k;
}

// Four destination pixels: their source pixels are taken from one load of
// the eight source pixels from the first one's column when they lie within
// it (an upscale, or a downscale down to half), else gathered. The load
// stops at the row's end.
__attribute__((target("avx2"), always_inline)) inline __m256i four_avx2(const uint8_t *row, const Columns &c, int k,
                                                                        int width) {
  const int32_t base = c.xs[k];
  const __m128i rel = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.xs + k)), _mm_set1_epi32(base));
  const __m256i both = _mm256_inserti128_si256(_mm256_zextsi128_si256(rel), _mm_add_epi32(rel, _mm_set1_epi32(1)), 1);
  // [a0 a1 b0 b1 | a2 a3 b2 b3] from [x0 x1 x2 x3 | x0+1 x1+1 x2+1 x3+1].
  const __m256i index = _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
  const uint8_t *at = pixel4(row, base);
  __m256i v;
  if (c.xs[k + 3] + 1 - base < 8) {
    const int left = width - base;
    const __m256i src =
        left >= 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at))
                  : _mm256_maskload_epi32(
                        reinterpret_cast<const int *>(at),
                        _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    v = _mm256_permutevar8x32_epi32(src, index);
  } else {
    v = _mm256_i32gather_epi32(reinterpret_cast<const int *>(at), index, 4);
  }
  const __m256i w = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.weights + k)));
  return lerp_pairs(v, _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2)),
                    _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3)));
}

__attribute__((target("avx2"))) int horizontal_avx2(const uint8_t *row, const Columns &c, int from, int width,
                                                    uint8_t *out) {
  int k = from;
  for (; k + 8 <= c.paired; k += 8) {
    // Each quarter holds two pixels of the first four and two of the next.
    const __m256i bytes = _mm256_packus_epi16(four_avx2(row, c, k, width), four_avx2(row, c, k + 4, width));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k * 4), _mm256_permute4x64_epi64(bytes, 0xD8));
  }
  // The narrower loops are legacy SSE code: leaving the upper halves of
  // the registers in use would slow every SSE instruction after them, in
  // this program and in the libraries it calls.
  _mm256_zeroupper();
  return horizontal_sse2(row, c, k, out);
}

// Sixteen source pixels, or the `left` of them before the row's end.
__attribute__((target("avx512f"), always_inline)) inline __m512i load16_avx512(const uint8_t *at, int left) {
  if (left >= 16) return _mm512_loadu_si512(at);
  return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << (left > 0 ? left : 0)) - 1), at);
}

// Eight destination pixels, as four_avx2 does with up to 32 source pixels.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i eight_avx512(const uint8_t *row,
                                                                                       const Columns &c, int k,
                                                                                       int width) {
  const int32_t base = c.xs[k];
  const __m512i rel = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(0xFF, c.xs + k), _mm512_set1_epi32(base));
  // [a0 a1 b0 b1 | a2 a3 b2 b3 | ...]: b is the column after a.
  const __m512i index = _mm512_add_epi32(
      _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7), rel),
      _mm512_setr_epi32(0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1));
  const uint8_t *at = pixel4(row, base);
  const int span = c.xs[k + 7] + 2 - base, left = width - base;
  __m512i v;
  if (span <= 16)
    v = _mm512_maskz_permutexvar_epi32(0xFFFF, index, load16_avx512(at, left));
  else if (span <= 32)
    v = _mm512_permutex2var_epi32(load16_avx512(at, left), index, load16_avx512(at + 64, left - 16));
  else
    v = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, index, at, 4);
  const __m512i w = _mm512_maskz_loadu_epi32(0xFF, c.weights + k);
  return lerp_pairs(
      v, _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6), w),
      _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7), w));
}

__attribute__((target("avx512f,avx512bw"))) int horizontal_avx512(const uint8_t *row, const Columns &c, int from,
                                                                  int width, uint8_t *out) {
  int k = from;
  for (; k + 16 <= c.paired; k += 16) {
    const __m512i bytes = _mm512_packus_epi16(eight_avx512(row, c, k, width), eight_avx512(row, c, k + 8, width));
    _mm512_storeu_si512(out + k * 4,
                        _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), bytes));
  }
  _mm256_zeroupper();
  return horizontal_avx2(row, c, k, width, out);
}

// The vertical pass over a row of bytes: the interpolation of every byte
// is the same whatever channel it holds. Each build does what whole steps
// it can and leaves the rest to the narrower one.
void vertical_sse2(const uint8_t *top, const uint8_t *bottom, int32_t fy, uint8_t *out, size_t from, size_t count) {
  const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(weight_word(fy)));
  size_t i = from;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bottom + i));
    // The pairs [a, b] of lerp_pairs, for four bytes at a time.
    const __m128i low = lerp_pairs(_mm_unpacklo_epi64(a, b), weights, weights);
    const __m128i high = lerp_pairs(_mm_unpackhi_epi64(a, b), weights, weights);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
  }
  for (; i < count; ++i) out[i] = static_cast<uint8_t>(lerp16(top[i], bottom[i], fy));
}

__attribute__((target("avx2"))) void vertical_avx2(const uint8_t *top, const uint8_t *bottom, int32_t fy, uint8_t *out,
                                                   size_t count) {
  const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>(weight_word(fy)));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(top + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bottom + i));
    const __m256i low = lerp_pairs(_mm256_unpacklo_epi64(a, b), weights, weights);
    const __m256i high = lerp_pairs(_mm256_unpackhi_epi64(a, b), weights, weights);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_packus_epi16(low, high));
  }
  _mm256_zeroupper();
  vertical_sse2(top, bottom, fy, out, i, count);
}

__attribute__((target("avx512f,avx512bw"))) void vertical_avx512(const uint8_t *top, const uint8_t *bottom, int32_t fy,
                                                                 uint8_t *out, size_t count) {
  const __m512i weights = _mm512_set1_epi32(static_cast<int32_t>(weight_word(fy)));
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i a = _mm512_loadu_si512(top + i), b = _mm512_loadu_si512(bottom + i);
    const __m512i low = lerp_pairs(_mm512_maskz_unpacklo_epi64(0xFF, a, b), weights, weights);
    const __m512i high = lerp_pairs(_mm512_maskz_unpackhi_epi64(0xFF, a, b), weights, weights);
    _mm512_storeu_si512(out + i, _mm512_packus_epi16(low, high));
  }
  _mm256_zeroupper();
  vertical_sse2(top, bottom, fy, out, i, count);
}

void vertical_pass(int level, const uint8_t *top, const uint8_t *bottom, int32_t fy, uint8_t *out, size_t count) {
  if (level == 2)
    vertical_avx512(top, bottom, fy, out, count);
  else if (level == 1)
    vertical_avx2(top, bottom, fy, out, count);
  else
    vertical_sse2(top, bottom, fy, out, 0, count);
}

// The horizontal pass of one source row: every destination column's four
// bytes, interpolated between its two source columns. ARGB32 rows are kept
// in the pixels' own byte order (B, G, R, A in memory), so that the
// vertical pass writes the pixels directly; other formats as R, G, B, A.
void horizontal_pass(const qvScaleJob &job, const Columns &columns, int level, int y, uint8_t *out) {
  const int bytes = job.bytes_per_pixel;
  const auto *row = row_at<uint8_t>(job.src, y, job.src_pitch * bytes);
  const uint8_t *plane = has_plane(job) ? job.src_plane + static_cast<ptrdiff_t>(y) * job.src_plane_row_bytes : nullptr;
  const Column *each = columns.each;
  if (job.format == PIXFMT_ARGB32) {
    int k = level == 2   ? horizontal_avx512(row, columns, 0, job.src_width, out)
            : level == 1 ? horizontal_avx2(row, columns, 0, job.src_width, out)
                         : horizontal_sse2(row, columns, 0, out);
    for (; k < job.dst_width; ++k) {
      const uint8_t *a = row + each[k].x * 4, *b = row + each[k].x1 * 4;
      for (int i = 0; i < 4; ++i) out[k * 4 + i] = static_cast<uint8_t>(lerp16(a[i], b[i], each[k].fx));
    }
    // The plane's bytes replace the pixels' fourth ones.
    if (plane != nullptr) {
      for (k = 0; k < job.dst_width; ++k)
        out[k * 4 + 3] = static_cast<uint8_t>(lerp16(plane[each[k].x], plane[each[k].x1], each[k].fx));
    }
    return;
  }
  for (int k = 0; k < job.dst_width; ++k, out += 4) {
    const Column &c = each[k];
    uint8_t a[4] = {}, b[4] = {};
    gfx_unpack_pixel_rgba(row + c.x * bytes, job.format, a);
    gfx_unpack_pixel_rgba(row + c.x1 * bytes, job.format, b);
    if (plane != nullptr) a[3] = plane[c.x], b[3] = plane[c.x1];
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(lerp16(a[i], b[i], c.fx));
  }
}

// Two cached horizontal passes, by source row. Each source row a job needs
// is passed once: the rows of successive destination rows only move down,
// and a refill never drops the row still needed.
struct RowCache {
  uint8_t *rows[2];
  int y[2] = {-1, -1};
  const uint8_t *get(const qvScaleJob &job, const Columns &columns, int level, int want, int keep) {
    for (int i = 0; i < 2; ++i) {
      if (y[i] == want) return rows[i];
    }
    const int slot = y[0] == keep ? 1 : 0;
    horizontal_pass(job, columns, level, want, rows[slot]);
    y[slot] = want;
    return rows[slot];
  }
};

// false when the working memory cannot be had (the plain loop runs then).
bool bilinear_tuned(const qvScaleJob &job, int level) {
  const size_t width = static_cast<size_t>(job.dst_width), row_bytes = width * 4;
  void *memory = os_alloc(width * (sizeof(Column) + sizeof(int32_t) + sizeof(uint32_t)) + 2 * row_bytes, 0);
  if (memory == nullptr) return false;
  auto *each = static_cast<Column *>(memory);
  auto *xs = reinterpret_cast<int32_t *>(each + width);
  auto *weights = reinterpret_cast<uint32_t *>(xs + width);
  Columns columns{each, xs, weights, 0};
  for (int k = 0; k < job.dst_width; ++k) {
    const int x = static_cast<int>(job.columns[k] >> 16);
    each[k] = Column{x, x < job.src_width - 1 ? x + 1 : x, job.columns[k] & 0xFFFF};
    xs[k] = x;
    weights[k] = weight_word(each[k].fx);
    // The positions never go back, so the columns at the last source
    // column, whose second column is the same one, come last.
    if (x < job.src_width - 1) columns.paired = k + 1;
  }
  RowCache cache;
  cache.rows[0] = reinterpret_cast<uint8_t *>(weights + width);
  cache.rows[1] = cache.rows[0] + row_bytes;
  const bool plane = has_plane(job), mask = !plane && has_mask(job);
  const int bytes = job.bytes_per_pixel;
  for (int i = 0; i < job.dst_height; ++i) {
    const int y = static_cast<int>(job.rows[i] >> 16);
    const int64_t fy = job.rows[i] & 0xFFFF;
    const int y1 = y < job.src_height - 1 ? y + 1 : y;
    const uint8_t *top = cache.get(job, columns, level, y, y1);
    const uint8_t *bottom = cache.get(job, columns, level, y1, y);
    auto *out = row_at<uint8_t>(job.dst, i, job.dst_pitch * bytes);
    uint8_t *alpha = plane ? job.dst_plane + static_cast<ptrdiff_t>(i) * job.dst_plane_row_bytes : nullptr;
    if (job.format == PIXFMT_ARGB32) {
      vertical_pass(level, top, bottom, static_cast<int32_t>(fy), out, row_bytes);
      if (alpha != nullptr) {
        for (int k = 0; k < job.dst_width; ++k) alpha[k] = out[k * 4 + 3];
      }
    } else {
      for (int k = 0; k < job.dst_width; ++k) {
        const uint8_t *t = top + k * 4, *b = bottom + k * 4;
        uint8_t result[4];
        for (int c = 0; c < 4; ++c) result[c] = static_cast<uint8_t>(lerp16(t[c], b[c], fy));
        gfx_pack_pixel_rgba(out + k * bytes, job.format, result);
        if (alpha != nullptr) alpha[k] = result[3];
      }
    }
    if (mask) {
      const uint8_t *in = job.src_mask + static_cast<ptrdiff_t>(y) * job.src_mask_row_bytes;
      uint8_t *bits = job.dst_mask + static_cast<ptrdiff_t>(i) * job.dst_mask_row_bytes;
      for (int k = 0; k < job.dst_width; ++k) {
        if (gfx_mask_bit(in, job.src_x + each[k].x))
          gfx_mask_set(bits, k);
        else
          gfx_mask_clear(bits, k);
      }
    }
  }
  os_free(memory);
  return true;
}

// The kernel with the tuned loops of a build level, or (level -1) the
// plain ones.
void scale(const qvScaleJob &job, int level) {
  if (empty(job)) return;
  if (!has_pixels(job) || !job.smooth) {
    run_nearest(job, has_pixels(job), level >= 0);
    return;
  }
  fill_positions(job.columns, job.dst_width + 1, job.src_width, job.dst_width);
  fill_positions(job.rows, job.dst_height + 1, job.src_height, job.dst_height);
  if (level < 0 || !bilinear_tuned(job, level)) bilinear_plain(job);
}

}  // namespace

void gfx_scale_kernel_plain(const qvScaleJob &job) { scale(job, -1); }
void gfx_scale_kernel(const qvScaleJob &job) { scale(job, qv_vector_level()); }
bool gfx_scale_kernel_build(const qvScaleJob &job, int level) {
  if (!qv_vector_level_usable(level)) return false;
  scale(job, level);
  return true;
}

void gfx_nearest_columns(int src_width, int dst_width, int32_t *columns) {
  if (src_width <= 0 || dst_width <= 0) return;
  const int64_t step = step16(static_cast<float>(src_width) / static_cast<float>(dst_width));
  for (int k = 0; k < dst_width; ++k) columns[k] = column_of(k, step, src_width);
}

void gfx_nearest_rows(int src_height, int dst_height, int32_t *rows) {
  if (src_height <= 0 || dst_height <= 0) return;
  const float y_step = static_cast<float>(src_height) / static_cast<float>(dst_height);
  float accumulator = 0.0f;
  for (int i = 0; i < dst_height; ++i) {
    rows[i] = row_of(accumulator, src_height);
    accumulator += y_step;
  }
}

void gfx_scale_mask_rows(const qvScaleJob &job, float x_step, float y_step) {
  if (!has_mask(job) || empty(job)) return;
  nearest_rows(job, y_step, job.src_mask, job.src_mask_row_bytes, job.dst_mask, job.dst_mask_row_bytes,
               [&job, step = step16(x_step)](const uint8_t *in, uint8_t *out) {
                 for (int k = 0; k < job.dst_width; ++k) {
                   if (gfx_mask_bit(in, job.src_x + column_of(k, step, job.src_width)))
                     gfx_mask_set(out, k);
                   else
                     gfx_mask_clear(out, k);
                 }
               });
}

void gfx_scale_plane_rows(const qvScaleJob &job, float x_step, float y_step) {
  if (!has_plane(job) || empty(job)) return;
  nearest_rows(job, y_step, job.src_plane, job.src_plane_row_bytes, job.dst_plane, job.dst_plane_row_bytes,
               [&job, step = step16(x_step)](const uint8_t *in, uint8_t *out) {
                 for (int k = 0; k < job.dst_width; ++k) out[k] = in[column_of(k, step, job.src_width)];
               });
}

void gfx_unpack_pixel_rgba(const void *pixel, int format, uint8_t out[4]) {
  if (format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565_SWAPPED) {
    const uint32_t v = load16(pixel, format);
    int top, middle, low;
    if (format < PIXFMT_RGB565) {
      top = static_cast<int>((v & 0x7C00) >> 7), middle = static_cast<int>((v & 0x3E0) >> 2);
    } else {
      top = static_cast<int>((v >> 11) << 3), middle = static_cast<int>((v & 0x7E0) >> 3);
    }
    low = static_cast<int>((v << 3) & 0xFF);
    // Formats 1, 3, 5 and 7 hold blue in the top field.
    const bool bgr = format & 1;
    out[0] = static_cast<uint8_t>(bgr ? low : top);
    out[1] = static_cast<uint8_t>(middle);
    out[2] = static_cast<uint8_t>(bgr ? top : low);
    return;
  }
  if (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32) {
    uint32_t v;
    std::memcpy(&v, pixel, 4);
    const Layout32 &l = kLayouts32[format - PIXFMT_ARGB32];
    out[0] = static_cast<uint8_t>(v >> l.r);
    out[1] = static_cast<uint8_t>(v >> l.g);
    out[2] = static_cast<uint8_t>(v >> l.b);
    out[3] = static_cast<uint8_t>(v >> l.a);
  }
}

void gfx_pack_pixel_rgba(void *pixel, int format, const uint8_t in[4]) {
  if (format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565_SWAPPED) {
    const bool bgr = format & 1;
    const uint32_t top = (bgr ? in[2] : in[0]) >> 3, low = (bgr ? in[0] : in[2]) >> 3;
    const uint32_t v =
        format < PIXFMT_RGB565 ? (in[1] >> 3) << 5 | top << 10 | low : (in[1] >> 2) << 5 | top << 11 | low;
    store16(pixel, format, v);
    return;
  }
  if (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32) {
    const Layout32 &l = kLayouts32[format - PIXFMT_ARGB32];
    const uint32_t v = static_cast<uint32_t>(in[0]) << l.r | static_cast<uint32_t>(in[1]) << l.g |
                       static_cast<uint32_t>(in[2]) << l.b | static_cast<uint32_t>(in[3]) << l.a;
    std::memcpy(pixel, &v, 4);
  }
}
