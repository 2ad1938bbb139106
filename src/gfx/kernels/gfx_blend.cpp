// Alpha and coverage blending kernels.
#include "gfx/kernels/gfx_blend.h"

#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

// The working form of one pixel width: split to 8-bit channels and pack back.
template <typename P>
struct Work;
template <>
struct Work<uint16_t> {
  static qvRgb8 split(int format, uint16_t p) { return gfx_split16(format, p); }
  static uint16_t pack(int format, qvRgb8 c) { return gfx_pack16(format, c); }
  // Kind 2 limits: the largest 8-bit values that survive truncation.
  static constexpr int kMaxRB = 248, kMaxG = 252;
};
template <>
struct Work<uint32_t> {
  static qvRgb8 split(int format, uint32_t p) { return gfx_split32(format, p); }
  static uint32_t pack(int format, qvRgb8 c) { return gfx_pack32(format, c); }
  static constexpr int kMaxRB = 255, kMaxG = 255;
};

template <typename P>
P blend_pixel(int format, P d, P s, int a) {
  return Work<P>::pack(format, gfx_mix_rgb(Work<P>::split(format, d), Work<P>::split(format, s), a));
}

template <typename P>
void blend_row(int format, const P *in, P *out, const uint8_t *alpha, int from, int to) {
  for (int column = from; column < to; ++column) {
    const int a = alpha[column];
    if (a == 0) continue;
    out[column] = a == 255 ? in[column] : blend_pixel(format, out[column], in[column], a);
  }
}

// Hands each row of the job to fn(source row or null, destination row,
// alpha row, row number).
template <typename P, typename Fn>
void walk_rows(const qvBlendJob &job, Fn fn) {
  for (int row = 0; row < job.height; ++row) {
    const P *in =
        job.src != nullptr ? gfx_at(static_cast<const P *>(job.src), job.sx, job.sy + row, job.src_pitch) : nullptr;
    fn(in, gfx_at(static_cast<P *>(job.dst), job.dx, job.dy + row, job.dst_pitch),
       gfx_at(job.alpha, job.sx, job.sy + row, job.alpha_pitch), row);
  }
}

// The row function takes (format, source, destination, alpha, width).
template <typename P, typename Row>
void blend_alpha(const qvBlendJob &job, Row row_kernel) {
  walk_rows<P>(
      job, [&](const P *in, P *out, const uint8_t *alpha, int) { row_kernel(job.format, in, out, alpha, job.width); });
}

template <typename P>
void blend_row_plain(int format, const P *in, P *out, const uint8_t *alpha, int width) {
  blend_row(format, in, out, alpha, 0, width);
}

#if defined(__x86_64__)
bool wide_blend() {
  static const bool byte_words = CPU_FEATURE_ACTIVE(AVX512BW);
  return byte_words && gfx_tuned_wide_vectors();
}

// (d x (256 - w) + s x w) >> 8 as (d x 256 + (s - d) x w) >> 8 in 16-bit
// words that wrap: the true sum lies in 0..65280, so the words carry it
// exactly whatever wraps on the way, at one multiply in place of two. d8
// holds d x 256 (d in the high byte of each word).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i mix512(__m512i d, __m512i d8, __m512i s,
                                                                                 __m512i w) {
  return _mm512_srli_epi16(_mm512_add_epi16(d8, _mm512_mullo_epi16(_mm512_sub_epi16(s, d), w)), 8);
}

// How far ahead of the step the source pixels and weights are asked for,
// in pixels. A layer composed over a picture reads both from memory, and
// what the step computes leaves too few reads in flight for the memory's
// latency: ten 1080p layers took 8.1 ms a pass without, 6.5 ms with (in a
// virtual machine). A request past the end of a buffer is dropped.
constexpr int kBlendPrefetchPixels = 1024;

// An address `bytes` past p, which may lie past the end of p's buffer: it
// is only ever prefetched.
const char *ahead(const void *p, uintptr_t bytes) {
  return reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) + bytes);
}

// The four-pixel step below, sixteen pixels at a time: the 16-bit lanes of
// each 128-bit quarter hold the channels of two pixels, so each pixel's
// weight is spread over its four channel words. Returns the first column
// left to the narrower steps. It starts on a cache line, so that where the
// linker puts it does not move its loop across the instruction fetch's
// boundaries (a 5-8% swing in the layer compositing from one build to the
// next).
__attribute__((target("avx512f,avx512bw"), aligned(64))) int blend_row_argb32_avx512(const uint32_t *in, uint32_t *out,
                                                                                     const uint8_t *alpha, int width) {
  const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi32(255);
  const __m512i rgb = _mm512_set1_epi32(0x00FFFFFF);
  int column = 0;
  for (; column + 16 <= width; column += 16) {
    _mm_prefetch(ahead(in + column, kBlendPrefetchPixels * 4), _MM_HINT_T0);
    _mm_prefetch(ahead(alpha + column, kBlendPrefetchPixels), _MM_HINT_T0);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(alpha + column));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF) continue;
    // The zero-masking forms: the plain ones start from an undefined
    // register, which the compiler reports as read uninitialised.
    const __m512i lanes = _mm512_maskz_cvtepu8_epi32(0xFFFF, bytes);  // one weight per pixel
    const __m512i words = _mm512_or_si512(lanes, _mm512_maskz_slli_epi32(0xFFFF, lanes, 16));
    const __m512i w0 = _mm512_maskz_unpacklo_epi32(0xFFFF, words, words);
    const __m512i w1 = _mm512_maskz_unpackhi_epi32(0xFFFF, words, words);
    const __m512i d = _mm512_loadu_si512(out + column), s = _mm512_loadu_si512(in + column);
    const __m512i lo =
        mix512(_mm512_unpacklo_epi8(d, zero), _mm512_unpacklo_epi8(zero, d), _mm512_unpacklo_epi8(s, zero), w0);
    const __m512i hi =
        mix512(_mm512_unpackhi_epi8(d, zero), _mm512_unpackhi_epi8(zero, d), _mm512_unpackhi_epi8(s, zero), w1);
    __m512i result = _mm512_and_si512(_mm512_packus_epi16(lo, hi), rgb);
    result = _mm512_mask_mov_epi32(result, _mm512_cmpeq_epi32_mask(lanes, zero), d);
    result = _mm512_mask_mov_epi32(result, _mm512_cmpeq_epi32_mask(lanes, full), s);
    _mm512_storeu_si512(out + column, result);
  }
  return column;
}
#endif

// ARGB32 rows four pixels at a time. With a from 1 to 254,
// d + ((s - d) x a >> 8) under the flooring shift equals
// (d x (256 - a) + s x a) >> 8, whose terms are never negative and whose sum
// fits 16 bits: that is what the 16-bit lanes compute. Weights 0 and 255
// select the destination and the source whole, as the plain loop does.
void blend_row_argb32(int format, const uint32_t *in, uint32_t *out, const uint8_t *alpha, int width) {
  int column = 0;
#if defined(__x86_64__)
  if (wide_blend()) column = blend_row_argb32_avx512(in, out, alpha, width);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256), full = _mm_set1_epi32(255);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  for (; column + 4 <= width; column += 4) {
    uint32_t four;
    std::memcpy(&four, alpha + column, 4);
    if (four == 0) continue;
    const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
    const __m128i lanes = _mm_unpacklo_epi16(a16, zero);  // one weight per pixel
    const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
    const __m128i w0 = _mm_unpacklo_epi32(pairs, pairs), w1 = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + column));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + column));
    auto mix = [&](__m128i dw, __m128i sw, __m128i w) {
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dw, _mm_sub_epi16(k256, w)), _mm_mullo_epi16(sw, w)), 8);
    };
    const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), w0);
    const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), w1);
    const __m128i blended = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
    const __m128i keep = _mm_cmpeq_epi32(lanes, zero), take = _mm_cmpeq_epi32(lanes, full);
    const __m128i mixed = _mm_andnot_si128(_mm_or_si128(keep, take), blended);
    const __m128i result = _mm_or_si128(mixed, _mm_or_si128(_mm_and_si128(keep, d), _mm_and_si128(take, s)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + column), result);
  }
#endif
  blend_row(format, in, out, alpha, column, width);
}

template <typename P>
void copy_where_alpha(const qvBlendJob &job) {
  const P colour = static_cast<P>(job.colour);
  walk_rows<P>(job, [&](const P *in, P *out, const uint8_t *alpha, int) {
    for (int column = 0; column < job.width; ++column) {
      if (alpha[column] != 0) out[column] = in != nullptr ? in[column] : colour;
    }
  });
}

template <typename P>
P composite_pixel(int format, P dst, P src, int a, int d) {
  const int wd = (d * (255 - a) + 127) / 255;
  const int ao = std::min(255, (d * (255 - a) + a * 255 + 127) / 255);
  const qvRgb8 dc = Work<P>::split(format, dst), sc = Work<P>::split(format, src);
  auto channel = [&](int dv, int sv, int limit) { return std::min(limit, (wd * dv + a * sv + 127) / ao); };
  return Work<P>::pack(format, {channel(dc.r, sc.r, Work<P>::kMaxRB), channel(dc.g, sc.g, Work<P>::kMaxG),
                                channel(dc.b, sc.b, Work<P>::kMaxRB)});
}

template <typename P>
void composite_alpha(const qvBlendJob &job) {
  const P colour = static_cast<P>(job.colour);
  walk_rows<P>(job, [&](const P *in, P *out, const uint8_t *alpha, int row) {
    const uint8_t *dst_alpha = gfx_at(job.dst_alpha, job.dx, job.dy + row, job.dst_alpha_pitch);
    for (int column = 0; column < job.width; ++column) {
      const int a = alpha[column];
      if (a == 0) continue;
      const P s = in != nullptr ? in[column] : colour;
      out[column] = a == 255 ? s : composite_pixel(job.format, out[column], s, a, dst_alpha[column]);
    }
  });
}

template <typename P>
void coverage_color(const qvCoverageJob &job) {
  const int format = job.format;
  const int mode = job.mode;
  const int intensity = job.intensity;
  for (int row = 0; row < job.height; ++row) {
    const uint8_t *cover = gfx_at(job.coverage, job.sx, job.sy + row, job.coverage_pitch);
    const uint16_t *words =
        mode == COVERAGE_ARRAY16 ? gfx_at(job.words, job.sx, job.sy + row, job.words_pitch) : nullptr;
    const P *second = job.second != nullptr
                          ? gfx_at(static_cast<const P *>(job.second), job.sx, job.sy + row, job.second_pitch)
                          : nullptr;
    P *out = gfx_at(static_cast<P *>(job.dst), job.dx, job.dy + row, job.dst_pitch);
    uint8_t *dst_alpha = mode == COVERAGE_DEST_ALPHA || mode == COVERAGE_ARRAY16
                             ? gfx_at(job.dst_alpha, job.dx, job.dy + row, job.dst_alpha_pitch)
                             : nullptr;
    for (int column = 0; column < job.width; ++column) {
      const int whole = words != nullptr ? words[column] : cover[column];
      if (whole == 0) continue;
      const P colour = second != nullptr ? second[column] : static_cast<P>(job.colour);
      int c = whole & 0xFF;
      switch (mode) {
        case COVERAGE_HARD:
          out[column] = colour;
          break;
        case COVERAGE_6BIT:
          if (c == 64) {
            out[column] = colour;
            break;
          }
          c = (c * 4) & 0xFF;
          if (c != 0) out[column] = blend_pixel(format, out[column], colour, c);
          break;
        case COVERAGE_DEST_ALPHA:
        case COVERAGE_ARRAY16: {
          uint8_t &d = dst_alpha[column];
          if (d == 0) {
            out[column] = colour;
            // The whole word enters here; a word above 255 saturates the byte.
            d = static_cast<uint8_t>(std::min(255, intensity * whole / 255));
          } else {
            if (c == 255) {
              out[column] = colour;
            } else if (c != 0) {
              out[column] = blend_pixel(format, out[column], colour, c);
            }
            d = static_cast<uint8_t>(intensity * (d + (((c - d) * c) >> 8)) / 255);
          }
          break;
        }
        default:  // COVERAGE_8BIT
          out[column] = c == 255 ? colour : blend_pixel(format, out[column], colour, c);
          break;
      }
    }
  }
}

// ARGB32 without splitting: red and blue share one word, green has its
// own, and each channel sum d x (256 - a) + s x a stays below 65536, so
// the lanes never carry into each other. The result is gfx_mix's for every
// weight, with alpha byte 0.
inline uint32_t mix_argb32(uint32_t d, uint32_t s, uint32_t a) {
  const uint32_t keep = 256 - a;
  const uint32_t rb = (((d & 0xFF00FFu) * keep + (s & 0xFF00FFu) * a) >> 8) & 0xFF00FFu;
  const uint32_t g = (((d & 0xFF00u) * keep + (s & 0xFF00u) * a) >> 8) & 0xFF00u;
  return rb | g;
}

#if defined(__x86_64__)
// Byte and word masks on 128-bit vectors besides the 512-bit steps: a row
// goes sixteen pixels at a time with its tail under a mask, and only the
// pixels with a weight are stored.
bool masked_rows() {
  static const bool masks = CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL);
  return masks && gfx_tuned_wide_vectors();
}

__attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline __mmask16 first_of_sixteen(int count) {
  return count >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << count) - 1);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void coverage_row_argb32_avx512(const uint8_t *cover,
                                                                                     uint32_t *out, int width,
                                                                                     uint32_t colour) {
  const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi32(255);
  const __m512i rgb = _mm512_set1_epi32(0x00FFFFFF), pair = _mm512_set1_epi32(0x00010001);
  const __m512i solid = _mm512_set1_epi32(static_cast<int>(colour));
  const __m512i s = _mm512_unpacklo_epi8(solid, zero);  // every pixel alike: one half serves both
  for (int column = 0; column < width; column += 16) {
    const __mmask16 in = first_of_sixteen(width - column);
    const __m128i bytes = _mm_maskz_loadu_epi8(in, cover + column);
    const __mmask16 weighed = _mm_test_epi8_mask(bytes, bytes);
    if (weighed == 0) continue;
    const __m512i lanes = _mm512_maskz_cvtepu8_epi32(0xFFFF, bytes);
    const __m512i words = _mm512_mullo_epi32(lanes, pair);
    const __m512i w0 = _mm512_maskz_unpacklo_epi32(0xFFFF, words, words);
    const __m512i w1 = _mm512_maskz_unpackhi_epi32(0xFFFF, words, words);
    const __m512i d = _mm512_maskz_loadu_epi32(in, out + column);
    const __m512i lo = mix512(_mm512_unpacklo_epi8(d, zero), _mm512_unpacklo_epi8(zero, d), s, w0);
    const __m512i hi = mix512(_mm512_unpackhi_epi8(d, zero), _mm512_unpackhi_epi8(zero, d), s, w1);
    __m512i result = _mm512_and_si512(_mm512_packus_epi16(lo, hi), rgb);
    result = _mm512_mask_mov_epi32(result, _mm512_cmpeq_epi32_mask(lanes, full), solid);
    _mm512_mask_storeu_epi32(out + column, weighed, result);
  }
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void coverage_row_hard_argb32_avx512(const uint8_t *cover,
                                                                                          uint32_t *out, int width,
                                                                                          uint32_t colour) {
  const __m512i solid = _mm512_set1_epi32(static_cast<int>(colour));
  for (int column = 0; column < width; column += 16) {
    const __m128i bytes = _mm_maskz_loadu_epi8(first_of_sixteen(width - column), cover + column);
    _mm512_mask_storeu_epi32(out + column, _mm_test_epi8_mask(bytes, bytes), solid);
  }
}
#endif

#if defined(__SSE2__)
// The last pixels of a row, fewer than four, in a vector's low lanes (and
// weights 0 for the lanes above), so that a glyph's row takes no
// pixel-by-pixel tail. Loaded and stored in place: a copy through memory
// would make the vector wait for the narrower stores before it.
uint32_t tail_weights(const uint8_t *cover, int count) {
  uint32_t four = cover[0];
  if (count > 1) four |= uint32_t{cover[1]} << 8;
  if (count > 2) four |= uint32_t{cover[2]} << 16;
  return four;
}
__m128i load_tail(const uint32_t *p, int count) {
  if (count == 1) return _mm_cvtsi32_si128(static_cast<int>(p[0]));
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
  return count == 2 ? two : _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(static_cast<int>(p[2])));
}
void store_tail(uint32_t *p, __m128i v, int count) {
  if (count == 1) {
    p[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
  if (count == 3) p[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// Runs group(weights, pixels) -> pixels over a row four at a time, the
// tail included; groups of four 0s are left alone.
template <typename Group>
void row_of_fours(const uint8_t *cover, uint32_t *out, int width, Group group) {
  int column = 0;
  for (; column + 4 <= width; column += 4) {
    uint32_t four;
    std::memcpy(&four, cover + column, 4);
    if (four == 0) continue;
    auto *p = reinterpret_cast<__m128i *>(out + column);
    _mm_storeu_si128(p, group(four, _mm_loadu_si128(p)));
  }
  const int rest = width - column;
  if (rest <= 0) return;
  const uint32_t four = tail_weights(cover + column, rest);
  if (four != 0) store_tail(out + column, group(four, load_tail(out + column, rest)), rest);
}
#endif

// Mode 1 with one colour, four pixels at a time where the weights are
// partial; groups of four 255s are stored whole.
void coverage_row_argb32(const uint8_t *cover, uint32_t *out, int width, uint32_t colour, [[maybe_unused]] bool wide) {
#if defined(__x86_64__)
  if (wide) return coverage_row_argb32_avx512(cover, out, width, colour);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256), full = _mm_set1_epi32(255);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i solid = _mm_set1_epi32(static_cast<int>(colour));
  const __m128i s = _mm_unpacklo_epi8(solid, zero);
  row_of_fours(cover, out, width, [&](uint32_t four, __m128i d) {
    if (four == 0xFFFFFFFFu) return solid;
    const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
    const __m128i lanes = _mm_unpacklo_epi16(a16, zero);
    const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
    const __m128i w0 = _mm_unpacklo_epi32(pairs, pairs), w1 = _mm_unpackhi_epi32(pairs, pairs);
    auto mix = [&](__m128i dw, __m128i w) {
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dw, _mm_sub_epi16(k256, w)), _mm_mullo_epi16(s, w)), 8);
    };
    const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), w0);
    const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), w1);
    const __m128i blended = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
    const __m128i keep = _mm_cmpeq_epi32(lanes, zero), take = _mm_cmpeq_epi32(lanes, full);
    const __m128i mixed = _mm_andnot_si128(_mm_or_si128(keep, take), blended);
    return _mm_or_si128(mixed, _mm_or_si128(_mm_and_si128(keep, d), _mm_and_si128(take, solid)));
  });
#else
  for (int column = 0; column < width; ++column) {
    const uint32_t c = cover[column];
    if (c == 0) continue;
    out[column] = c == 255 ? colour : mix_argb32(out[column], colour, c);
  }
#endif
}

// Mode 0 with one colour: the colour wherever the coverage is not 0.
void coverage_row_hard_argb32(const uint8_t *cover, uint32_t *out, int width, uint32_t colour,
                              [[maybe_unused]] bool wide) {
#if defined(__x86_64__)
  if (wide) return coverage_row_hard_argb32_avx512(cover, out, width, colour);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), solid = _mm_set1_epi32(static_cast<int>(colour));
  row_of_fours(cover, out, width, [&](uint32_t four, __m128i d) {
    const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
    const __m128i keep = _mm_cmpeq_epi32(lanes, zero);
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, solid));
  });
#else
  for (int column = 0; column < width; ++column)
    if (cover[column] != 0) out[column] = colour;
#endif
}

// The general loop above for ARGB32 with the mode and the colour source
// fixed for the whole job, so that nothing but the weights is tested per
// pixel.
// Whether the rows take the masked steps, asked once per job.
bool wide_rows() {
#if defined(__x86_64__)
  return masked_rows();
#else
  return false;
#endif
}

template <int Mode, bool Second>
void coverage_argb32(const qvCoverageJob &job) {
  const int intensity = job.intensity;
  const bool wide = wide_rows();
  for (int row = 0; row < job.height; ++row) {
    const uint8_t *cover = gfx_at(job.coverage, job.sx, job.sy + row, job.coverage_pitch);
    uint32_t *out = gfx_at(static_cast<uint32_t *>(job.dst), job.dx, job.dy + row, job.dst_pitch);
    if constexpr (Mode == COVERAGE_8BIT && !Second) {
      coverage_row_argb32(cover, out, job.width, job.colour, wide);
      continue;
    }
    if constexpr (Mode == COVERAGE_HARD && !Second) {
      coverage_row_hard_argb32(cover, out, job.width, job.colour, wide);
      continue;
    }
    const uint16_t *words = nullptr;
    if constexpr (Mode == COVERAGE_ARRAY16) words = gfx_at(job.words, job.sx, job.sy + row, job.words_pitch);
    const uint32_t *second = nullptr;
    if constexpr (Second)
      second = gfx_at(static_cast<const uint32_t *>(job.second), job.sx, job.sy + row, job.second_pitch);
    uint8_t *dst_alpha = nullptr;
    if constexpr (Mode == COVERAGE_DEST_ALPHA || Mode == COVERAGE_ARRAY16)
      dst_alpha = gfx_at(job.dst_alpha, job.dx, job.dy + row, job.dst_alpha_pitch);
    for (int column = 0; column < job.width; ++column) {
      int whole;
      if constexpr (Mode == COVERAGE_ARRAY16)
        whole = words[column];
      else
        whole = cover[column];
      if (whole == 0) continue;
      uint32_t colour;
      if constexpr (Second)
        colour = second[column];
      else
        colour = job.colour;
      const int c = whole & 0xFF;
      if constexpr (Mode == COVERAGE_HARD) {
        out[column] = colour;
      } else if constexpr (Mode == COVERAGE_6BIT) {
        if (c == 64) {
          out[column] = colour;
        } else {
          const int weight = (c * 4) & 0xFF;
          if (weight != 0) out[column] = mix_argb32(out[column], colour, static_cast<uint32_t>(weight));
        }
      } else if constexpr (Mode == COVERAGE_DEST_ALPHA || Mode == COVERAGE_ARRAY16) {
        uint8_t &d = dst_alpha[column];
        if (d == 0) {
          out[column] = colour;
          d = static_cast<uint8_t>(std::min(255, intensity * whole / 255));
        } else {
          if (c == 255) {
            out[column] = colour;
          } else if (c != 0) {
            out[column] = mix_argb32(out[column], colour, static_cast<uint32_t>(c));
          }
          d = static_cast<uint8_t>(intensity * (d + (((c - d) * c) >> 8)) / 255);
        }
      } else {
        out[column] = c == 255 ? colour : mix_argb32(out[column], colour, static_cast<uint32_t>(c));
      }
    }
  }
}

template <bool Second>
void coverage_argb32_by_mode(const qvCoverageJob &job) {
  switch (job.mode) {
    case COVERAGE_HARD:
      return coverage_argb32<COVERAGE_HARD, Second>(job);
    case COVERAGE_6BIT:
      return coverage_argb32<COVERAGE_6BIT, Second>(job);
    case COVERAGE_DEST_ALPHA:
      return coverage_argb32<COVERAGE_DEST_ALPHA, Second>(job);
    case COVERAGE_ARRAY16:
      return coverage_argb32<COVERAGE_ARRAY16, Second>(job);
    default:
      return coverage_argb32<COVERAGE_8BIT, Second>(job);
  }
}

}  // namespace

void gfx_blend_alpha16(const qvBlendJob &job) { blend_alpha<uint16_t>(job, blend_row_plain<uint16_t>); }
void gfx_blend_alpha32(const qvBlendJob &job) {
  // The other 32-bit formats convert every partial pixel; only ARGB32 is tuned.
  if (job.format == PIXFMT_ARGB32) {
    blend_alpha<uint32_t>(job, blend_row_argb32);
  } else {
    blend_alpha<uint32_t>(job, blend_row_plain<uint32_t>);
  }
}
void gfx_blend_alpha32_plain(const qvBlendJob &job) { blend_alpha<uint32_t>(job, blend_row_plain<uint32_t>); }
void gfx_copy_where_alpha16(const qvBlendJob &job) { copy_where_alpha<uint16_t>(job); }
void gfx_copy_where_alpha32(const qvBlendJob &job) { copy_where_alpha<uint32_t>(job); }
void gfx_composite_alpha16(const qvBlendJob &job) { composite_alpha<uint16_t>(job); }
void gfx_composite_alpha32(const qvBlendJob &job) { composite_alpha<uint32_t>(job); }

const qvBlendKernel gfx_blend_kernels16[3] = {gfx_blend_alpha16, gfx_copy_where_alpha16, gfx_composite_alpha16};
const qvBlendKernel gfx_blend_kernels32[3] = {gfx_blend_alpha32, gfx_copy_where_alpha32, gfx_composite_alpha32};

void gfx_coverage_color16(const qvCoverageJob &job) { coverage_color<uint16_t>(job); }
void gfx_coverage_color32(const qvCoverageJob &job) {
  // The other 32-bit formats convert every pixel they blend; only ARGB32 is tuned.
  if (job.format != PIXFMT_ARGB32) {
    coverage_color<uint32_t>(job);
  } else if (job.second != nullptr) {
    coverage_argb32_by_mode<true>(job);
  } else {
    coverage_argb32_by_mode<false>(job);
  }
}
void gfx_coverage_color32_plain(const qvCoverageJob &job) { coverage_color<uint32_t>(job); }
void gfx_coverage_rows_argb32(const uint8_t *coverage, int coverage_pitch, uint32_t *dst, int dst_pitch, int width,
                              int height, uint32_t colour) {
  const bool wide = wide_rows();
  for (int row = 0; row < height; ++row)
    coverage_row_argb32(coverage + static_cast<ptrdiff_t>(row) * coverage_pitch,
                        dst + static_cast<ptrdiff_t>(row) * dst_pitch, width, colour, wide);
}
