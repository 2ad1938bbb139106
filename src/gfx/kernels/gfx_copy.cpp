// Copy, fill, mask-colouring, ARGB-writing, palette and RGB-reading kernels.
#include "gfx/kernels/gfx_copy.h"

#include "gfx/kernels/cpu_clones.h"
#include "gfx/kernels/reversed_bits.h"
#include "gfx/kernels/row_copy.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(QV_NO_CPU_CLONES)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

template <typename P>
void copy_rect(const P *src, int sx, int sy, P *dst, int dx, int dy, int width, int height, int src_pitch,
               int dst_pitch) {
  if (width <= 0 || height <= 0) return;
  gfx_copy_rows(gfx_at(dst, dx, dy, dst_pitch), static_cast<ptrdiff_t>(dst_pitch) * static_cast<ptrdiff_t>(sizeof(P)),
                gfx_at(src, sx, sy, src_pitch), static_cast<ptrdiff_t>(src_pitch) * static_cast<ptrdiff_t>(sizeof(P)),
                sizeof(P) * static_cast<size_t>(width), height);
}

// Eight pixels under one whole mask byte: a full byte is one copy, an
// empty one nothing, and a mixed one a select without branches (a dissolve's
// mask is mixed at random, where a branch per pixel guesses wrong half the
// time).
template <typename P>
inline void copy_masked_byte(const P *in, P *out, uint8_t bits) {
  if (bits == 0xFF) {
    std::memcpy(out, in, 8 * sizeof(P));
    return;
  }
  if (bits == 0) return;
#if defined(__SSE2__)
  if constexpr (sizeof(P) == 4) {
    const __m128i b = _mm_set1_epi32(bits);
    const __m128i high = _mm_set_epi32(0x10, 0x20, 0x40, 0x80), low = _mm_set_epi32(1, 2, 4, 8);
    const __m128i m0 = _mm_cmpeq_epi32(_mm_and_si128(b, high), high);
    const __m128i m1 = _mm_cmpeq_epi32(_mm_and_si128(b, low), low);
    auto *o = reinterpret_cast<__m128i *>(out);
    const auto *i = reinterpret_cast<const __m128i *>(in);
    const __m128i o0 = _mm_loadu_si128(o), o1 = _mm_loadu_si128(o + 1);
    _mm_storeu_si128(o, _mm_or_si128(_mm_and_si128(m0, _mm_loadu_si128(i)), _mm_andnot_si128(m0, o0)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_and_si128(m1, _mm_loadu_si128(i + 1)), _mm_andnot_si128(m1, o1)));
    return;
  }
#endif
  for (int k = 0; k < 8; ++k) {
    if ((bits >> (7 - k)) & 1) out[k] = in[k];
  }
}

#if defined(__x86_64__) && !defined(QV_NO_CPU_CLONES)
// Sixteen 32-bit pixels under two whole mask bytes a turn, each mixed pair
// a load and a store through the lane mask: lanes whose bit is clear are
// neither read nor written, as the per-pixel rule leaves them. The columns done
// (a multiple of 16 up to `width`).
[[gnu::target("avx512f")]] int copy_masked_bytes_avx512(const uint32_t *in, uint32_t *out, const uint8_t *bits,
                                                        int width) {
  int column = 0;
  for (; column + 16 <= width; column += 16) {
    const auto lanes = static_cast<__mmask16>(kGfxReversedBits[bits[column >> 3]] |
                                              (static_cast<unsigned>(kGfxReversedBits[bits[(column >> 3) + 1]]) << 8));
    // Whole bytes go by plain stores: a store through a lane mask costs
    // more than one without (twice the time over a full-screen layer).
    if (lanes == 0xFFFF)
      _mm512_storeu_si512(out + column, _mm512_loadu_si512(in + column));
    else if (lanes != 0)
      _mm512_mask_storeu_epi32(out + column, lanes, _mm512_maskz_loadu_epi32(lanes, in + column));
  }
  return column;
}
#endif

// The whole mask bytes of a row from `column` (on a byte boundary) on:
// the columns done.
template <typename P>
int copy_masked_bytes(const P *in, P *out, const uint8_t *bits, int sx, int column, int width, int level) {
#if defined(__x86_64__) && !defined(QV_NO_CPU_CLONES)
  if constexpr (sizeof(P) == 4)
    if (level == 2)
      column += copy_masked_bytes_avx512(in + column, out + column, bits + ((sx + column) >> 3), width - column);
#else
  (void)level;
#endif
  for (; column + 8 <= width; column += 8) copy_masked_byte(in + column, out + column, bits[(sx + column) >> 3]);
  return column;
}

template <typename P>
void copy_masked(const P *src, int sx, int sy, P *dst, int dx, int dy, int width, int height, int src_pitch,
                 int dst_pitch, const uint8_t *mask, int mask_row_bytes, int level) {
  for (int row = 0; row < height; ++row) {
    const P *in = gfx_at(src, sx, sy + row, src_pitch);
    P *out = gfx_at(dst, dx, dy + row, dst_pitch);
    const uint8_t *bits = gfx_at(mask, 0, sy + row, mask_row_bytes);
    int column = 0;
    // Single pixels up to the mask's byte boundary, whole bytes, the rest.
    for (; column < width && ((sx + column) & 7) != 0; ++column) {
      if (gfx_mask_bit(bits, sx + column)) out[column] = in[column];
    }
    column = copy_masked_bytes(in, out, bits, sx, column, width, level);
    for (; column < width; ++column) {
      if (gfx_mask_bit(bits, sx + column)) out[column] = in[column];
    }
  }
}

// Eight pixels under one mask byte from the source or from below,
// without branches.
inline void copy_over_byte(const uint32_t *in, const uint32_t *under, uint32_t *out, uint8_t bits) {
#if defined(__SSE2__)
  const __m128i b = _mm_set1_epi32(bits);
  const __m128i high = _mm_set_epi32(0x10, 0x20, 0x40, 0x80), low = _mm_set_epi32(1, 2, 4, 8);
  const __m128i m0 = _mm_cmpeq_epi32(_mm_and_si128(b, high), high);
  const __m128i m1 = _mm_cmpeq_epi32(_mm_and_si128(b, low), low);
  const auto *i = reinterpret_cast<const __m128i *>(in);
  const auto *u = reinterpret_cast<const __m128i *>(under);
  auto *o = reinterpret_cast<__m128i *>(out);
  _mm_storeu_si128(o, _mm_or_si128(_mm_and_si128(m0, _mm_loadu_si128(i)), _mm_andnot_si128(m0, _mm_loadu_si128(u))));
  _mm_storeu_si128(
      o + 1, _mm_or_si128(_mm_and_si128(m1, _mm_loadu_si128(i + 1)), _mm_andnot_si128(m1, _mm_loadu_si128(u + 1))));
#else
  for (int k = 0; k < 8; ++k) out[k] = (bits >> (7 - k)) & 1 ? in[k] : under[k];
#endif
}

// Pixels from below alone: short runs (the edge a sprite moved from) by
// hand, where a call costs more than the copy.
inline void copy_run(const uint32_t *from, uint32_t *to, int n) {
  if (n >= 16) {
    std::memcpy(to, from, sizeof(uint32_t) * static_cast<size_t>(n));
    return;
  }
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

inline uint32_t pick(const uint32_t *in, const uint32_t *under, const uint8_t *bits, int column, int at) {
  return gfx_mask_bit(bits, at) ? in[column] : under[column];
}

#if defined(__x86_64__) && !defined(QV_NO_CPU_CLONES)
// The AVX-512 build works on 256-bit vectors with lane masks: 512-bit ones
// slow the processor's clock for a while after each use, and the scalar
// work around a sprite's short rows (finding it, locking its planes) pays
// for that more than the wider vectors give back.
#define QV_MASKED_256 [[gnu::target("avx512f,avx512vl")]]
// Its helpers are always inlined: a call that passes or returns a vector
// leaves the upper halves of the registers dirty in a build without
// optimisation.
#define QV_MASKED_256_PART [[gnu::target("avx512f,avx512vl"), gnu::always_inline]] inline

// Lane j of the vector tests the bit that column j of a mask byte has in a
// word of mask bytes (a byte's first column in its highest bit): testing
// the word broadcast to every lane gives the lane mask without reversing
// bits in scalar code.
QV_MASKED_256_PART __m256i column_bits(int byte) {
  alignas(32) uint32_t bit[8];
  for (int j = 0; j < 8; ++j) bit[j] = 1u << (byte * 8 + 7 - j);
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(bit));
}

QV_MASKED_256_PART __mmask8 lanes_of(__m256i word, __m256i column_bits) {
  return _mm256_test_epi32_mask(word, column_bits);
}

// Eight pixels picked by a lane mask: both read, all eight written, so that
// a sprite's scattered holes cost no branch.
QV_MASKED_256_PART void over8(const uint32_t *in, const uint32_t *under, uint32_t *out, __mmask8 lanes) {
  const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(under));
  const __m256i above = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_mask_blend_epi32(lanes, below, above));
}

// Fewer than eight: only the `keep` lanes are read or written.
QV_MASKED_256_PART void over_part(const uint32_t *in, const uint32_t *under, uint32_t *out, __mmask8 lanes,
                                  __mmask8 keep) {
  const __m256i below = _mm256_maskz_loadu_epi32(keep, under);
  _mm256_mask_storeu_epi32(out, keep, _mm256_mask_loadu_epi32(below, lanes & keep, in));
}

// The pixels beside the masked part, from below: the column or two a
// sprite moved from by single stores (a store through a lane mask that
// crosses a cache line costs more than the pixel), longer runs by vectors.
QV_MASKED_256_PART void copy_span(const uint32_t *from, uint32_t *to, int n) {
  if (n < 4) {
    for (int i = 0; i < n; ++i) to[i] = from[i];
    return;
  }
  int i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i)));
  if (i < n) {
    const auto keep = static_cast<__mmask8>((1u << (n - i)) - 1);
    _mm256_mask_storeu_epi32(to + i, keep, _mm256_maskz_loadu_epi32(keep, from + i));
  }
}

// The whole job in one call: a sprite's rows are short, and a call, the
// job's fields read again and the mask bits reversed by hand for every row
// cost more than its pixels. The columns before the mask's next byte
// boundary, then 32 a turn from four mask bytes, 8 from one, and the rest
// through a lane mask of their own; nothing past the rectangle is read or
// written. `kTurnsOnly`: the rows start on a mask byte and are whole turns
// of 32 (a sprite 32 or 64 pixels wide), with nothing to ask on each row.
template <bool kTurnsOnly>
QV_MASKED_256 void over_rows(const qvCopyOverJob &job) {
  const int sx = job.sx, width = job.width, left = job.left, right = job.right;
  const int lead = kTurnsOnly || (sx & 7) == 0 ? 0 : std::min(width, 8 - (sx & 7));
  const __m256i byte0 = column_bits(0), byte1 = column_bits(1), byte2 = column_bits(2), byte3 = column_bits(3);
  const uint32_t *in = gfx_at(job.src, sx, job.sy, job.src_pitch);
  const uint32_t *under = gfx_at(job.under, job.ux, job.uy, job.under_pitch);
  uint32_t *out = gfx_at(job.dst, job.dx, job.dy, job.dst_pitch);
  const uint8_t *bits = gfx_at(job.mask, 0, job.sy, job.mask_row_bytes) + (sx >> 3);
  for (int row = 0; row < job.height; ++row) {
    copy_span(under - left, out - left, left);
    const uint8_t *b = bits;
    int column = 0;
    if (lead > 0) {
      over_part(in, under, out, static_cast<__mmask8>(kGfxReversedBits[*b++] >> (sx & 7)),
                static_cast<__mmask8>((1u << lead) - 1));
      column = lead;
    }
    for (; column + 32 <= width; column += 32, b += 4) {
      uint32_t four = 0;
      std::memcpy(&four, b, sizeof four);
      const __m256i word = _mm256_set1_epi32(static_cast<int>(four));
      over8(in + column, under + column, out + column, lanes_of(word, byte0));
      over8(in + column + 8, under + column + 8, out + column + 8, lanes_of(word, byte1));
      over8(in + column + 16, under + column + 16, out + column + 16, lanes_of(word, byte2));
      over8(in + column + 24, under + column + 24, out + column + 24, lanes_of(word, byte3));
    }
    if (!kTurnsOnly) {
      for (; column + 8 <= width; column += 8, ++b)
        over8(in + column, under + column, out + column, lanes_of(_mm256_set1_epi32(*b), byte0));
      if (column < width)
        over_part(in + column, under + column, out + column, lanes_of(_mm256_set1_epi32(*b), byte0),
                  static_cast<__mmask8>((1u << (width - column)) - 1));
    }
    copy_span(under + width, out + width, right);
    in += job.src_pitch;
    under += job.under_pitch;
    out += job.dst_pitch;
    bits += job.mask_row_bytes;
  }
}

void copy_over_masked_avx512(const qvCopyOverJob &job) {
  if ((job.sx & 7) == 0 && job.width % 32 == 0)
    over_rows<true>(job);
  else
    over_rows<false>(job);
}
#undef QV_MASKED_256_PART
#undef QV_MASKED_256
#endif

void copy_over_masked(const qvCopyOverJob &job, int level) {
  if (job.width <= 0 || job.height <= 0) return;
#if defined(__x86_64__) && !defined(QV_NO_CPU_CLONES)
  // Every processor with the byte and word instructions has the 256-bit
  // forms too; asked all the same, as a virtual machine may hide them.
  static const bool short_vectors = CPU_FEATURE_ACTIVE(AVX512VL);
  if (level == 2 && short_vectors) {
    copy_over_masked_avx512(job);
    return;
  }
#else
  (void)level;
#endif
  const int sx = job.sx, width = job.width;
  for (int row = 0; row < job.height; ++row) {
    const uint32_t *in = gfx_at(job.src, sx, job.sy + row, job.src_pitch);
    const uint32_t *under = gfx_at(job.under, job.ux, job.uy + row, job.under_pitch);
    uint32_t *out = gfx_at(job.dst, job.dx, job.dy + row, job.dst_pitch);
    const uint8_t *bits = gfx_at(job.mask, 0, job.sy + row, job.mask_row_bytes);
    copy_run(under - job.left, out - job.left, job.left);
    int column = 0;
    // Single pixels up to the mask's byte boundary, whole bytes, the rest.
    for (; column < width && ((sx + column) & 7) != 0; ++column)
      out[column] = pick(in, under, bits, column, sx + column);
    for (; column + 8 <= width; column += 8)
      copy_over_byte(in + column, under + column, out + column, bits[(sx + column) >> 3]);
    for (; column < width; ++column) out[column] = pick(in, under, bits, column, sx + column);
    copy_run(under + width, out + width, job.right);
  }
}

template <typename P>
void fill_rect_plain(P *pixels, int pitch, int x, int y, int width, int height, P value) {
  if (width <= 0) return;
  for (int row = 0; row < height; ++row) std::fill_n(gfx_at(pixels, x, y + row, pitch), width, value);
}

// 64 bytes a turn in 16-byte stores: the compiler does not vectorise the
// plain fill at -O2, which leaves it well behind memset.
template <typename P>
void fill_row(P *out, int n, P value) {
  int i = 0;
#if defined(__x86_64__)
  // Long rows by the string store, as memset does: the processor writes
  // whole cache lines without reading them first.
  if (n >= 1024) {
    void *to = out;
    size_t count = static_cast<size_t>(n);
    if constexpr (sizeof(P) == 4) {
      asm volatile("rep stosl" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    } else {
      asm volatile("rep stosw" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    }
    return;
  }
#endif
#if defined(__SSE2__)
  const __m128i v =
      sizeof(P) == 4 ? _mm_set1_epi32(static_cast<int>(value)) : _mm_set1_epi16(static_cast<short>(value));
  constexpr int kStep = 16 / sizeof(P);
  for (; i + 4 * kStep <= n; i += 4 * kStep) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + kStep), v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 2 * kStep), v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 3 * kStep), v);
  }
  for (; i + kStep <= n; i += kStep) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
#endif
  for (; i < n; ++i) out[i] = value;
}

template <typename P>
void fill_rect(P *pixels, int pitch, int x, int y, int width, int height, P value) {
  if (width <= 0) return;
  for (int row = 0; row < height; ++row) fill_row(gfx_at(pixels, x, y + row, pitch), width, value);
}

template <typename P>
void draw_mask_color(const uint8_t *mask, P *dst, int mx, int my, int dx, int dy, int width, int height,
                     int mask_row_bytes, int dst_pitch, P colour) {
  for (int row = 0; row < height; ++row) {
    const uint8_t *bits = gfx_at(mask, 0, my + row, mask_row_bytes);
    P *out = gfx_at(dst, dx, dy + row, dst_pitch);
    for (int column = 0; column < width; ++column) {
      if (gfx_mask_bit(bits, mx + column)) out[column] = colour;
    }
  }
}

template <typename P, typename Convert>
void write_argb(const uint32_t *argb, P *dst, int ax, int ay, int dx, int dy, int width, int height, int argb_pitch,
                int dst_pitch, Convert convert) {
  for (int row = 0; row < height; ++row) {
    const uint32_t *in = gfx_at(argb, ax, ay + row, argb_pitch);
    P *out = gfx_at(dst, dx, dy + row, dst_pitch);
    for (int column = 0; column < width; ++column) out[column] = static_cast<P>(convert(in[column]));
  }
}

// Locals only, so that the stores cannot be taken to change the bounds.
template <typename P>
void lookup_row(const uint8_t *pens, P *out, int width, const P *entries) {
  for (int column = 0; column < width; ++column) out[column] = entries[pens[column]];
}

// Steps 2-4 of palette drawing over a palette already in the destination
// format.
template <typename P>
void palette_to_rgb(const qvPaletteJob &job, const P *entries) {
  const int clear = job.transparent_pen;  // -1 matches no pen
  for (int row = 0; row < job.height; ++row) {
    const uint8_t *pens = gfx_at(job.pens, 0, row, job.pen_row_bytes);
    P *out = gfx_at(static_cast<P *>(job.pixels), 0, row, job.pitch);
    if (job.clip_mask != nullptr) {
      const uint8_t *clip = gfx_at(job.clip_mask, 0, row, job.clip_row_bytes);
      for (int column = 0; column < job.width; ++column) {
        if (gfx_mask_bit(clip, job.clip_bit_offset + column) && pens[column] != clear)
          out[column] = entries[pens[column]];
      }
    } else if (job.mask_out != nullptr) {
      uint8_t *bits = gfx_at(job.mask_out, 0, row, job.mask_out_row_bytes);
      for (int column = 0; column < job.width; ++column) {
        out[column] = entries[pens[column]];
        if (pens[column] != clear) gfx_mask_set(bits, column);
      }
    } else if (job.alpha_out != nullptr) {
      uint8_t *alpha = gfx_at(job.alpha_out, 0, row, job.alpha_out_pitch);
      for (int column = 0; column < job.width; ++column) {
        out[column] = entries[pens[column]];
        if (pens[column] != clear) alpha[column] = 255;
      }
    } else if (clear < 0 || clear > 255) {
      // No pen is transparent: a plain lookup, without a test per pixel.
      lookup_row(pens, out, job.width, entries);
    } else {
      for (int column = 0; column < job.width; ++column) {
        if (pens[column] != clear) out[column] = entries[pens[column]];
      }
    }
  }
}

uint32_t rgb_word(uint32_t p, int format) {
  switch (format) {
    case PIXFMT_RGB565:
      return gfx_pixel_to_argb(p, PIXFMT_RGB565, false);
    case PIXFMT_BGRA32:
      return gfx_pixel_to_argb(p, PIXFMT_BGRA32, true);
    default:  // 10 copied whole, 12 and 13 lose their alpha
      return gfx_pixel_to_argb(p, format, format == PIXFMT_ARGB32);
  }
}

}  // namespace

void gfx_copy_rect32(const uint32_t *src, int sx, int sy, uint32_t *dst, int dx, int dy, int width, int height,
                     int src_pitch, int dst_pitch) {
  copy_rect(src, sx, sy, dst, dx, dy, width, height, src_pitch, dst_pitch);
}
void gfx_copy_rect16(const uint16_t *src, int sx, int sy, uint16_t *dst, int dx, int dy, int width, int height,
                     int src_pitch, int dst_pitch) {
  copy_rect(src, sx, sy, dst, dx, dy, width, height, src_pitch, dst_pitch);
}

void gfx_copy_masked32(const uint32_t *src, int sx, int sy, uint32_t *dst, int dx, int dy, int width, int height,
                       int src_pitch, int dst_pitch, const uint8_t *mask, int mask_row_bytes) {
  copy_masked(src, sx, sy, dst, dx, dy, width, height, src_pitch, dst_pitch, mask, mask_row_bytes, qv_vector_level());
}
void gfx_copy_masked32_build(const uint32_t *src, int sx, int sy, uint32_t *dst, int dx, int dy, int width, int height,
                             int src_pitch, int dst_pitch, const uint8_t *mask, int mask_row_bytes, int level) {
  copy_masked(src, sx, sy, dst, dx, dy, width, height, src_pitch, dst_pitch, mask, mask_row_bytes, level);
}
void gfx_copy_masked16(const uint16_t *src, int sx, int sy, uint16_t *dst, int dx, int dy, int width, int height,
                       int src_pitch, int dst_pitch, const uint8_t *mask, int mask_row_bytes) {
  copy_masked(src, sx, sy, dst, dx, dy, width, height, src_pitch, dst_pitch, mask, mask_row_bytes, 0);
}

void gfx_copy_over_masked32(const qvCopyOverJob &job) { copy_over_masked(job, qv_vector_level()); }
void gfx_copy_over_masked32_build(const qvCopyOverJob &job, int level) { copy_over_masked(job, level); }

void gfx_fill_rect32(uint32_t *pixels, int pitch, int x, int y, int width, int height, uint32_t value) {
  fill_rect(pixels, pitch, x, y, width, height, value);
}
void gfx_fill_rect16(uint16_t *pixels, int pitch, int x, int y, int width, int height, uint16_t value) {
  fill_rect(pixels, pitch, x, y, width, height, value);
}

void gfx_fill_rect32_plain(uint32_t *pixels, int pitch, int x, int y, int width, int height, uint32_t value) {
  fill_rect_plain(pixels, pitch, x, y, width, height, value);
}
void gfx_fill_rect16_plain(uint16_t *pixels, int pitch, int x, int y, int width, int height, uint16_t value) {
  fill_rect_plain(pixels, pitch, x, y, width, height, value);
}

void gfx_draw_mask_color32(const uint8_t *mask, uint32_t *dst, int mx, int my, int dx, int dy, int width, int height,
                           int mask_row_bytes, int dst_pitch, uint32_t colour) {
  draw_mask_color(mask, dst, mx, my, dx, dy, width, height, mask_row_bytes, dst_pitch, colour);
}
void gfx_draw_mask_color16(const uint8_t *mask, uint16_t *dst, int mx, int my, int dx, int dy, int width, int height,
                           int mask_row_bytes, int dst_pitch, uint16_t colour) {
  draw_mask_color(mask, dst, mx, my, dx, dy, width, height, mask_row_bytes, dst_pitch, colour);
}

// ARGB32 takes the values whole, alpha byte included: rows are copied. The
// other 32-bit layouts are one byte move a pixel, written out per format so
// that the loop is vectorised instead of calling the converter per pixel.
void gfx_write_argb32(const uint32_t *argb, uint32_t *dst, int ax, int ay, int dx, int dy, int width, int height,
                      int argb_pitch, int dst_pitch, int format) {
  auto write = [&](auto convert) {
    write_argb(argb, dst, ax, ay, dx, dy, width, height, argb_pitch, dst_pitch, convert);
  };
  switch (format) {
    case PIXFMT_BGRA32:
      write([](uint32_t v) { return __builtin_bswap32(v) & 0xFFFFFF00u; });
      break;
    case PIXFMT_RGBA32:
      write([](uint32_t v) { return v << 8; });
      break;
    case PIXFMT_ABGR32:
      write([](uint32_t v) { return __builtin_bswap32(v) >> 8; });
      break;
    default:
      copy_rect(argb, ax, ay, dst, dx, dy, width, height, argb_pitch, dst_pitch);
      break;
  }
}
void gfx_write_argb32_plain(const uint32_t *argb, uint32_t *dst, int ax, int ay, int dx, int dy, int width, int height,
                            int argb_pitch, int dst_pitch, int format) {
  write_argb(argb, dst, ax, ay, dx, dy, width, height, argb_pitch, dst_pitch,
             [format](uint32_t v) { return gfx_argb_from_internal32(format, v); });
}
void gfx_write_argb16(const uint32_t *argb, uint16_t *dst, int ax, int ay, int dx, int dy, int width, int height,
                      int argb_pitch, int dst_pitch, int format) {
  write_argb(argb, dst, ax, ay, dx, dy, width, height, argb_pitch, dst_pitch,
             [format](uint32_t v) { return gfx_argb_to_pixel(v, format, false); });
}

void gfx_palette_to_rgb32(const qvPaletteJob &job) {
  if (job.width <= 0 || job.height <= 0) return;
  uint32_t entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = gfx_argb_from_internal32(job.format, job.palette[i]);
  palette_to_rgb(job, entries);
}
void gfx_palette_to_rgb16(const qvPaletteJob &job) {
  if (job.width <= 0 || job.height <= 0) return;
  uint16_t entries[256];
  for (int i = 0; i < 256; ++i)
    entries[i] = static_cast<uint16_t>(gfx_argb_to_pixel(job.palette[i], job.format, false));
  palette_to_rgb(job, entries);
}

void gfx_read_rgb_rect_kernel(const void *pixels, uint32_t *out, const qvRect &rect, int pitch, int bytes_per_pixel,
                              int format) {
  bool known = (format == PIXFMT_RGB565 && bytes_per_pixel == 2) ||
               (format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32 && bytes_per_pixel == 4);
  if (!known || rect.width <= 0) return;
  for (int row = 0; row < rect.height; ++row) {
    if (bytes_per_pixel == 2) {
      const uint16_t *in = gfx_at(static_cast<const uint16_t *>(pixels), rect.x, rect.y + row, pitch);
      for (int column = 0; column < rect.width; ++column) *out++ = rgb_word(in[column], format);
    } else if (format == PIXFMT_ARGB32) {
      std::memcpy(out, gfx_at(static_cast<const uint32_t *>(pixels), rect.x, rect.y + row, pitch), 4 * rect.width);
      out += rect.width;
    } else {
      const uint32_t *in = gfx_at(static_cast<const uint32_t *>(pixels), rect.x, rect.y + row, pitch);
      for (int column = 0; column < rect.width; ++column) *out++ = rgb_word(in[column], format);
    }
  }
}

void gfx_copy_argb_alpha_bytes(const uint32_t *argb, int width, int height, int argb_pitch, uint8_t *alpha,
                               int alpha_pitch) {
  for (int row = 0; row < height; ++row) {
    const uint32_t *in = gfx_at(argb, 0, row, argb_pitch);
    uint8_t *out = gfx_at(alpha, 0, row, alpha_pitch);
    for (int column = 0; column < width; ++column) out[column] = static_cast<uint8_t>(in[column] >> 24);
  }
}
