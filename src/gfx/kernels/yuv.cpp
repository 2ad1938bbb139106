/*
 * Converts a frame row by row, sharing one chroma sample between two columns and two rows, and
 * writes pixels in a format chosen at run time. by_format and the switch in
 * gfx_yuv420_to_rgb_build turn the format number into a template argument. An unscaled frame in a
 * 32-bit format can take a vector path, where rows_avx512 or rows_avx2 does whole steps and
 * convert finishes the columns left over. That path must give the same quotients as
 * gfx_yuv_to_rgb, so its constants, the chroma terms and the magic multipliers change together.
 * Scaled frames stay on the scalar path.
 */
#include "gfx/kernels/yuv.h"

#include <cstddef>
#include <cstring>

#include <immintrin.h>
#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"
#include "vm/vm_number.h"

namespace {

int limit(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Exchanges the two low bytes and drops anything above them: 0x7C1F becomes 0x1F7C.
uint16_t swap16(uint32_t v) { return static_cast<uint16_t>((v & 0xFF) << 8 | (v >> 8 & 0xFF)); }

// Stores pixel x of a destination row in the format. The format is a
// template argument: each frame picks its instance once, and the switch
// folds away inside the row loops.
template <int format>
void store(uint8_t *row, int x, int r, int g, int b) {
  // The channels must already be 0..255, which limit sees to in gfx_yuv_to_rgb. A negative or
  // larger value would spill into the neighbouring fields.
  uint32_t R = static_cast<uint32_t>(r), G = static_cast<uint32_t>(g), B = static_cast<uint32_t>(b);
  auto put16 = [row, x](uint32_t v) { reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(v); };
  auto put32 = [row, x](uint32_t v) { reinterpret_cast<uint32_t *>(row)[x] = v; };
  // Masking first lets one shift put the kept bits in their field. Red 200 is 0xC8, and 0xC8 << 7
  // is 0x6400, the same as (200 >> 3) << 10.
  uint32_t rgb555 = (R & 0xF8) << 7 | (G & 0xF8) << 2 | B >> 3, bgr555 = (B & 0xF8) << 7 | (G & 0xF8) << 2 | R >> 3;
  uint32_t rgb565 = (R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3, bgr565 = (B & 0xF8) << 8 | (G & 0xFC) << 3 | R >> 3;
  switch (format) {
    case PIXFMT_RGB555:
      return put16(rgb555);
    case PIXFMT_BGR555:
      return put16(bgr555);
    case PIXFMT_RGB555_SWAPPED:
      return put16(swap16(rgb555));
    case PIXFMT_BGR555_SWAPPED:
      return put16(swap16(bgr555));
    case PIXFMT_RGB565:
      return put16(rgb565);
    case PIXFMT_BGR565:
      return put16(bgr565);
    case PIXFMT_RGB565_SWAPPED:
      return put16(swap16(rgb565));
    case PIXFMT_BGR565_SWAPPED:
      return put16(swap16(bgr565));
    case PIXFMT_RGB24:
    case PIXFMT_BGR24: {
      // No integer type is three bytes wide, so these formats are written a byte at a time, in
      // memory order.
      uint8_t *p = row + static_cast<ptrdiff_t>(x) * 3;
      p[0] = static_cast<uint8_t>(format == PIXFMT_RGB24 ? R : B);
      p[1] = static_cast<uint8_t>(G);
      p[2] = static_cast<uint8_t>(format == PIXFMT_RGB24 ? B : R);
      return;
    }
    case PIXFMT_ARGB32:
      // The byte that no channel fills stays 0 in the 32-bit formats; the vector path leaves it 0
      // as well.
      return put32(R << 16 | G << 8 | B);
    case PIXFMT_BGRA32:
      return put32(B << 24 | G << 16 | R << 8);
    case PIXFMT_RGBA32:
      return put32(R << 24 | G << 16 | B << 8);
    case PIXFMT_ABGR32:
      return put32(B << 16 | G << 8 | R);
    default:
      return;
  }
}

template <int format>
void convert(uint8_t *row, int x, int y, int u, int v) {
  int r, g, b;
  gfx_yuv_to_rgb(y, u, v, &r, &g, &b);
  store<format>(row, x, r, g, b);
}

template <int format>
void unscaled_frame(const qvYuvPlanes &planes, void *dst, int dst_pitch, int bytes_per_pixel, int width, int height) {
  for (int y = 0; y < height; ++y) {
    // Strides are in bytes. The chroma row is y / 2, so rows 4 and 5 both read chroma row 2, and a
    // frame of odd height needs a chroma row for its last single row.
    const uint8_t *ly = planes.y + static_cast<ptrdiff_t>(y) * planes.y_stride;
    const uint8_t *lu = planes.u + static_cast<ptrdiff_t>(y / 2) * planes.u_stride;
    const uint8_t *lv = planes.v + static_cast<ptrdiff_t>(y / 2) * planes.v_stride;
    // dst_pitch counts pixels, unlike the source strides, hence the factor bytes_per_pixel.
    uint8_t *row = static_cast<uint8_t *>(dst) + static_cast<ptrdiff_t>(y) * dst_pitch * bytes_per_pixel;
    for (int x = 0; x < width; ++x) convert<format>(row, x, ly[x], lu[x / 2], lv[x / 2]);
  }
}

// One scaled row: destination column k reads source column (k x step) >> 16.
template <int format>
void scaled_row(const uint8_t *ly, const uint8_t *lu, const uint8_t *lv, uint8_t *row, int64_t step, int src_width,
                int dst_width) {
  for (int k = 0; k < dst_width; ++k) {
    // The product is 64-bit, so a wide row cannot overflow it. Going from 320 to 640 columns the
    // step is 32768, and k = 3 gives 98304 >> 16 = column 1.
    int column = static_cast<int>(k * step >> 16);
    // A step rounded upward could carry the last columns past the source, so they repeat its final
    // column.
    if (column > src_width - 1) column = src_width - 1;
    convert<format>(row, k, ly[column], lu[column / 2], lv[column / 2]);
  }
}

// Use is a class template because a function template cannot be passed as a template argument;
// Unscaled and ScaledRow exist to wrap the two row functions for this. The arguments reach the
// chosen run unchanged.
template <template <int> class Use, typename... A>
void by_format(int format, A &&...args) {
  switch (format) {
    case 0:
      return Use<0>::run(args...);
    case 1:
      return Use<1>::run(args...);
    case 2:
      return Use<2>::run(args...);
    case 3:
      return Use<3>::run(args...);
    case 4:
      return Use<4>::run(args...);
    case 5:
      return Use<5>::run(args...);
    case 6:
      return Use<6>::run(args...);
    case 7:
      return Use<7>::run(args...);
    case 8:
      return Use<8>::run(args...);
    case 9:
      return Use<9>::run(args...);
    case 10:
      return Use<10>::run(args...);
    case 11:
      return Use<11>::run(args...);
    case 12:
      return Use<12>::run(args...);
    case 13:
      return Use<13>::run(args...);
    // A format outside 0-13 writes nothing and reports nothing.
    default:
      return;
  }
}

template <int format>
struct Unscaled {
  static void run(const qvYuvPlanes &planes, void *dst, int dst_pitch, int bytes_per_pixel, int width, int height) {
    unscaled_frame<format>(planes, dst, dst_pitch, bytes_per_pixel, width, height);
  }
};
template <int format>
struct ScaledRow {
  static void run(const uint8_t *ly, const uint8_t *lu, const uint8_t *lv, uint8_t *row, int64_t step, int src_width,
                  int dst_width) {
    scaled_row<format>(ly, lu, lv, row, step, src_width, dst_width);
  }
};

// ---------------------------------------------------------------- vector rows

// gfx_yuv_to_rgb on 16 (AVX-512) or 8 (AVX2) pixels at a time in 32-bit
// lanes, giving its quotients exactly. Red's and blue's divisors are 2^7 and
// 2^6 times 12775 and their luma factors the same powers times 14875, so
// each sum shifted right by its power (a floor division, as a shift of a
// negative number is) is 14875 y plus a chroma term. Green's sum is taken
// whole and shifted by 5 (its divisor is 32 x 102725). A sum below 0 gives
// 0 and one of 256 divisors or more gives 255 whether it is divided with
// truncation or floored, so each is clamped to [0, 256 divisors) and
// floored: (m x M) >> S with M = ceil(2^S / d) is the floor of m / d for
// every m below that bound, as (bound - 1) x (M d - 2^S) < 2^S.
constexpr int32_t kRbDivisor = 12775, kGDivisor = 102725;
// Each is 2^S / d rounded up. For red and blue 12775 x 336201 is 2^32 + 479, so m = 12775 gives
// exactly 1 in the high word, while m = 12774 still gives 0.
constexpr uint32_t kRbMagic = 336201, kGMagic = 21406895;  // S = 32 and 41
// The excess of 479 must stay under 2^32 / 3270400, which is 1313. Changing the divisor or the
// magic without the other stops the build here instead of shifting some pixels by one.
static_assert(uint64_t{kRbMagic} * kRbDivisor - (uint64_t{1} << 32) < (uint64_t{1} << 32) / (256 * kRbDivisor));
// Here the excess is 33323 and the limit 83620.
static_assert(uint64_t{kGMagic} * kGDivisor - (uint64_t{1} << 41) < (uint64_t{1} << 41) / (256 * kGDivisor));

// The shifts of R, G and B in the words of formats 10-13.
struct Shifts32 {
  int r, g, b;
};
// Indexed by format - PIXFMT_ARGB32, so the entries follow the order of the format numbers and
// must agree with the shifts in store; otherwise the leftover columns would differ in colour from
// the vector ones.
constexpr Shifts32 kShifts32[] = {{16, 8, 0}, {8, 16, 24}, {24, 16, 8}, {0, 8, 16}};

// The target attribute permits these instructions in the marked functions alone, leaving the rest
// of the file runnable on processors without them. Forced inlining merges the helpers into
// rows_avx512 and rows_avx2, which carry the same targets.
#define QV_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline
#define QV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Divides sixteen red or blue sums by 12775. The masks 0xFFFF and 0xFF have all their bits set, so
// no lane is zeroed by them.
QV_AVX512 __m512i quotient_rb(__m512i m) {
  // Clamping comes before the multiplication because that is unsigned: a negative sum would be
  // taken as a huge number. The upper bound, 256 divisors less one, yields 255.
  m = _mm512_maskz_min_epi32(0xFFFF, _mm512_maskz_max_epi32(0xFFFF, m, _mm512_setzero_si512()),
                             _mm512_set1_epi32(256 * kRbDivisor - 1));
  const __m512i magic = _mm512_set1_epi64(kRbMagic);
  // The multiply takes just the even 32-bit lanes and gives 64-bit products, so the odd lanes are
  // moved down and multiplied separately.
  const __m512i even = _mm512_maskz_mul_epu32(0xFF, m, magic),
                odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, m, 32), magic);
  // S = 32: each product's high word is the quotient.
  return _mm512_mask_blend_epi32(0xAAAA, _mm512_maskz_srli_epi64(0xFF, even, 32), odd);
}
// Same scheme as quotient_rb with the divisor 102725. Both factors are below 2^25, so the products
// stay well inside 64 bits.
QV_AVX512 __m512i quotient_g(__m512i m) {
  m = _mm512_maskz_min_epi32(0xFFFF, _mm512_maskz_max_epi32(0xFFFF, m, _mm512_setzero_si512()),
                             _mm512_set1_epi32(256 * kGDivisor - 1));
  const __m512i magic = _mm512_set1_epi64(kGMagic);
  const __m512i even = _mm512_maskz_mul_epu32(0xFF, m, magic),
                odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, m, 32), magic);
  // With S = 41 the even products shift all the way down. The odd ones shift by 9, which brings
  // bit 41 to bit 32, the bottom of the odd lane; the blend discards what remains in their low
  // words.
  return _mm512_mask_blend_epi32(0xAAAA, _mm512_maskz_srli_epi64(0xFF, even, 41),
                                 _mm512_maskz_srli_epi64(0xFF, odd, 9));
}
QV_AVX2 __m256i quotient_rb(__m256i m) {
  m = _mm256_min_epi32(_mm256_max_epi32(m, _mm256_setzero_si256()), _mm256_set1_epi32(256 * kRbDivisor - 1));
  const __m256i magic = _mm256_set1_epi64x(kRbMagic);
  const __m256i even = _mm256_mul_epu32(m, magic), odd = _mm256_mul_epu32(_mm256_srli_epi64(m, 32), magic);
  // Bit i of 0xAA picks lane i from odd, where the high words already hold the quotients; the even
  // quotients have been shifted down into their own lanes.
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}
QV_AVX2 __m256i quotient_g(__m256i m) {
  m = _mm256_min_epi32(_mm256_max_epi32(m, _mm256_setzero_si256()), _mm256_set1_epi32(256 * kGDivisor - 1));
  const __m256i magic = _mm256_set1_epi64x(kGMagic);
  const __m256i even = _mm256_mul_epu32(m, magic), odd = _mm256_mul_epu32(_mm256_srli_epi64(m, 32), magic);
  // Shifting by 41 and by 9 places the quotients in the even and odd lanes, as in the 512-bit
  // form.
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 41), _mm256_srli_epi64(odd, 9), 0xAA);
}

// The chroma terms of one step, each sample's in the lanes of its two
// pixels.
struct Chroma512 {
  __m512i r, g, b;
};
struct Chroma256 {
  __m256i r, g, b;
};

// Eight (AVX-512) or four (AVX2) chroma samples, each in two lanes.
QV_AVX512 __m512i twice_avx512(const uint8_t *p) {
  // Loads exactly eight bytes, the chroma of sixteen pixels, so a step never reads beyond the
  // samples it needs. Interleaving the bytes with themselves turns a, b into a, a, b, b.
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
  return _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_unpacklo_epi8(bytes, bytes));
}
QV_AVX2 __m256i twice_avx2(const uint8_t *p) {
  int32_t four;
  // memcpy takes four bytes at any alignment; an eight-byte load could run past the end of a
  // chroma row on the last step.
  std::memcpy(&four, p, 4);
  const __m128i bytes = _mm_cvtsi32_si128(four);
  return _mm256_cvtepu8_epi32(_mm_unpacklo_epi8(bytes, bytes));
}

// Computes the part of each sum that depends on chroma alone, so that two rows can share it. Red
// is shifted by 7 and blue by 6 here, since their luma factors are multiples of 128 and 64. With v
// = 128, red is (334057344 - 363703744) >> 7 = -231613.
QV_AVX512 Chroma512 chroma_avx512(const uint8_t *u, const uint8_t *v) {
  const __m512i us = twice_avx512(u), vs = twice_avx512(v);
  return {_mm512_maskz_srai_epi32(
              0xFFFF,
              _mm512_add_epi32(_mm512_mullo_epi32(vs, _mm512_set1_epi32(2609823)), _mm512_set1_epi32(-363703744)), 7),
          _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(us, _mm512_set1_epi32(-1287801)),
                                            _mm512_mullo_epi32(vs, _mm512_set1_epi32(-2672387))),
                           _mm512_set1_epi32(447306710)),
          _mm512_maskz_srai_epi32(
              0xFFFF,
              _mm512_add_epi32(_mm512_mullo_epi32(us, _mm512_set1_epi32(1649289)), _mm512_set1_epi32(-225932192)), 6)};
}
// The constants are those of chroma_avx512 and must remain equal to them and to the ones in
// gfx_yuv_to_rgb.
QV_AVX2 Chroma256 chroma_avx2(const uint8_t *u, const uint8_t *v) {
  const __m256i us = twice_avx2(u), vs = twice_avx2(v);
  return {_mm256_srai_epi32(
              _mm256_add_epi32(_mm256_mullo_epi32(vs, _mm256_set1_epi32(2609823)), _mm256_set1_epi32(-363703744)), 7),
          _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(us, _mm256_set1_epi32(-1287801)),
                                            _mm256_mullo_epi32(vs, _mm256_set1_epi32(-2672387))),
                           _mm256_set1_epi32(447306710)),
          _mm256_srai_epi32(
              _mm256_add_epi32(_mm256_mullo_epi32(us, _mm256_set1_epi32(1649289)), _mm256_set1_epi32(-225932192)), 6)};
}

// Adds the luma of sixteen pixels to ready chroma terms, divides, and packs the words. For y = 235
// and v = 128 red is 3495625 - 231613 = 3264012, and divided by 12775 that is 255, as the scalar
// formula gives.
QV_AVX512 void pixels_avx512(const uint8_t *y, const Chroma512 &c, const Shifts32 &s, uint32_t *out) {
  const __m512i ys = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i *>(y)));
  // 14875 y in one pmaddwd: the lanes' high words are 0.
  const __m512i y14875 = _mm512_madd_epi16(ys, _mm512_set1_epi32(14875));
  const __m512i r = quotient_rb(_mm512_add_epi32(y14875, c.r));
  const __m512i b = quotient_rb(_mm512_add_epi32(y14875, c.b));
  const __m512i g = quotient_g(
      _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(_mm512_mullo_epi32(ys, _mm512_set1_epi32(3827562)), c.g), 5));
  // The quotients are 0..255, so the three shifted bytes cannot overlap. The shifts are run-time
  // values, which is why the variants taking their count from a register are used.
  const __m512i word = _mm512_or_si512(_mm512_or_si512(_mm512_maskz_sll_epi32(0xFFFF, r, _mm_cvtsi32_si128(s.r)),
                                                       _mm512_maskz_sll_epi32(0xFFFF, g, _mm_cvtsi32_si128(s.g))),
                                       _mm512_maskz_sll_epi32(0xFFFF, b, _mm_cvtsi32_si128(s.b)));
  _mm512_storeu_si512(out, word);
}
// The eight-pixel form of pixels_avx512; it loads just eight luma bytes.
QV_AVX2 void pixels_avx2(const uint8_t *y, const Chroma256 &c, const Shifts32 &s, uint32_t *out) {
  const __m256i ys = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y)));
  const __m256i y14875 = _mm256_madd_epi16(ys, _mm256_set1_epi32(14875));
  const __m256i r = quotient_rb(_mm256_add_epi32(y14875, c.r));
  const __m256i b = quotient_rb(_mm256_add_epi32(y14875, c.b));
  const __m256i g =
      quotient_g(_mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ys, _mm256_set1_epi32(3827562)), c.g), 5));
  const __m256i word = _mm256_or_si256(
      _mm256_or_si256(_mm256_sll_epi32(r, _mm_cvtsi32_si128(s.r)), _mm256_sll_epi32(g, _mm_cvtsi32_si128(s.g))),
      _mm256_sll_epi32(b, _mm_cvtsi32_si128(s.b)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), word);
}

// The rows y and y + 1 (when `pair`) of a 32-bit frame over whole steps of
// pixels; returns the first column left.
__attribute__((target("avx512f,avx512bw"))) int rows_avx512(const qvYuvPlanes &p, int y, bool pair, uint32_t *out0,
                                                            uint32_t *out1, int width, const Shifts32 &s) {
  // y must be even, as vector_frame ensures, or the two rows would not belong to the same chroma
  // row. The second row's pointers are dereferenced only when pair is set.
  const uint8_t *l0 = p.y + static_cast<ptrdiff_t>(y) * p.y_stride, *l1 = l0 + p.y_stride;
  const uint8_t *u = p.u + static_cast<ptrdiff_t>(y / 2) * p.u_stride;
  const uint8_t *v = p.v + static_cast<ptrdiff_t>(y / 2) * p.v_stride;
  int x = 0;
  // Only full steps are done, so nothing is read or written past width: with width 37 the loop
  // stops at 32 and the caller converts columns 32 to 36. x stays even, so x / 2 is the first
  // chroma sample of the step.
  for (; x + 16 <= width; x += 16) {
    const Chroma512 c = chroma_avx512(u + x / 2, v + x / 2);
    pixels_avx512(l0 + x, c, s, out0 + x);
    if (pair) pixels_avx512(l1 + x, c, s, out1 + x);
  }
  // Clears the upper register halves so that SSE code run afterwards does not pay a transition
  // penalty.
  _mm256_zeroupper();
  return x;
}
__attribute__((target("avx2"))) int rows_avx2(const qvYuvPlanes &p, int y, bool pair, uint32_t *out0, uint32_t *out1,
                                              int width, const Shifts32 &s) {
  const uint8_t *l0 = p.y + static_cast<ptrdiff_t>(y) * p.y_stride, *l1 = l0 + p.y_stride;
  const uint8_t *u = p.u + static_cast<ptrdiff_t>(y / 2) * p.u_stride;
  const uint8_t *v = p.v + static_cast<ptrdiff_t>(y / 2) * p.v_stride;
  int x = 0;
  // Steps of eight need four chroma samples; with width 21 the loop returns 16.
  for (; x + 8 <= width; x += 8) {
    const Chroma256 c = chroma_avx2(u + x / 2, v + x / 2);
    pixels_avx2(l0 + x, c, s, out0 + x);
    if (pair) pixels_avx2(l1 + x, c, s, out1 + x);
  }
  _mm256_zeroupper();
  return x;
}

#undef QV_AVX512
#undef QV_AVX2

// A 32-bit frame two rows at a time (they share their chroma row), the
// vector build's steps first and the plain conversion for the columns after.
template <int format>
void vector_frame(const qvYuvPlanes &planes, void *dst, int dst_pitch, int width, int height, int level) {
  // Holds for formats 10-13 alone; gfx_yuv420_to_rgb_build instantiates no others.
  const Shifts32 &shifts = kShifts32[format - PIXFMT_ARGB32];
  for (int y = 0; y < height; y += 2) {
    // A frame of odd height ends in a single row, for which the second output row must not be
    // touched.
    const bool pair = y + 1 < height;
    auto *out0 = static_cast<uint32_t *>(dst) + static_cast<ptrdiff_t>(y) * dst_pitch;
    uint32_t *out1 = out0 + dst_pitch;
    // Level 2 selects AVX-512 and any other level AVX2; level 0 never comes here.
    const int done = level == 2 ? rows_avx512(planes, y, pair, out0, out1, width, shifts)
                                : rows_avx2(planes, y, pair, out0, out1, width, shifts);
    // Both rows stopped at the same column, so one value of done serves the two tails. When the
    // width is a multiple of the step the inner loop does nothing.
    for (int row = y; row < y + (pair ? 2 : 1); ++row) {
      const uint8_t *ly = planes.y + static_cast<ptrdiff_t>(row) * planes.y_stride;
      const uint8_t *lu = planes.u + static_cast<ptrdiff_t>(row / 2) * planes.u_stride;
      const uint8_t *lv = planes.v + static_cast<ptrdiff_t>(row / 2) * planes.v_stride;
      auto *out = reinterpret_cast<uint8_t *>(row == y ? out0 : out1);
      for (int x = done; x < width; ++x) convert<format>(out, x, ly[x], lu[x / 2], lv[x / 2]);
    }
  }
}

}  // namespace

// Each constant term includes half the divisor, so the division rounds to nearest. For y = 235 and
// v = 128 red is 417793600 / 1635200 = 255.5, giving 255, and for y = 16 it is 0.5, giving 0. Byte
// inputs keep the sums inside 32 bits.
void gfx_yuv_to_rgb(int y, int u, int v, int *r, int *g, int *b) {
  *r = limit((1904000 * y + 2609823 * v - 363703744) / 1635200);
  *g = limit((3827562 * y - 1287801 * u - 2672387 * v + 447306710) / 3287200);
  *b = limit((952000 * y + 1649289 * u - 225932192) / 817600);
}

void gfx_yuv420_to_rgb(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int bytes_per_pixel, int width,
                       int height) {
  gfx_yuv420_to_rgb_build(planes, dst, dst_pitch, format, bytes_per_pixel, width, height, qv_vector_level());
}

bool gfx_yuv420_to_rgb_build(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int bytes_per_pixel,
                             int width, int height, int level) {
  // Tested before anything is written, so a false result leaves dst as it was.
  if (!qv_vector_level_usable(level)) return false;
  // The vector code writes whole 32-bit words, so other pixel sizes take the plain loop whatever
  // the level.
  if (level == 0 || bytes_per_pixel != 4) {
    by_format<Unscaled>(format, planes, dst, dst_pitch, bytes_per_pixel, width, height);
    return true;
  }
  switch (format) {
    case PIXFMT_ARGB32:
      vector_frame<PIXFMT_ARGB32>(planes, dst, dst_pitch, width, height, level);
      break;
    case PIXFMT_BGRA32:
      vector_frame<PIXFMT_BGRA32>(planes, dst, dst_pitch, width, height, level);
      break;
    case PIXFMT_RGBA32:
      vector_frame<PIXFMT_RGBA32>(planes, dst, dst_pitch, width, height, level);
      break;
    case PIXFMT_ABGR32:
      vector_frame<PIXFMT_ABGR32>(planes, dst, dst_pitch, width, height, level);
      break;
    // Four bytes per pixel with a format outside 10-13 falls back to the plain loop; the result is
    // true even when by_format does not know the format.
    default:
      by_format<Unscaled>(format, planes, dst, dst_pitch, bytes_per_pixel, width, height);
      break;
  }
  return true;
}

void gfx_yuv420_to_rgb_scaled(const qvYuvPlanes &planes, void *dst, int dst_pitch, int format, int src_width,
                              int src_height, int dst_width, int dst_height) {
  // Rejecting empty sizes first keeps the divisions below from dividing by zero.
  if (src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0) return;
  int bytes = gfx_format_bytes(format);
  // The column step and the row accumulator are single precision: the
  // source rows and columns chosen follow from exactly these steps.
  int64_t step = vm_double_to_int32(static_cast<float>(src_width) / static_cast<float>(dst_width) * 65536.0f);
  // Rows advance by repeated addition, not by multiplying i, so the rounding of each sum affects
  // the row picked. From 480 rows to 240 the step is 2 and rows 0, 2, 4 are read.
  float row_step = static_cast<float>(src_height) / static_cast<float>(dst_height);
  float accumulator = 0;
  for (int i = 0; i < dst_height; ++i, accumulator += row_step) {
    int r = vm_double_to_int32(accumulator);
    if (r > src_height - 1) r = src_height - 1;  // float rounding never reads past the frame
    const uint8_t *ly = planes.y + static_cast<ptrdiff_t>(r) * planes.y_stride;
    const uint8_t *lu = planes.u + static_cast<ptrdiff_t>(r / 2) * planes.u_stride;
    const uint8_t *lv = planes.v + static_cast<ptrdiff_t>(r / 2) * planes.v_stride;
    uint8_t *row = static_cast<uint8_t *>(dst) + static_cast<ptrdiff_t>(i) * dst_pitch * bytes;
    // The format is dispatched once per row, which leaves the column loop free of the switch.
    by_format<ScaledRow>(format, ly, lu, lv, row, step, src_width, dst_width);
  }
}
