#include "gfx/kernels/colour_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_plain.h"
#include "vm/vm_number.h"

namespace {

constexpr double kInv255 = 0.00392156862745098;  // 1/255 as the tables use it
constexpr double kPi = 3.14159265358979323846;

// Every colour kernel converts a pixel to 8-bit channels, maps them and
// stores the result back in the pixel's own format.
// The internal formats get their own loop, free of the per-pixel format
// test, so that the channel arithmetic can run several pixels at a time.
template <typename F>
void map32(uint32_t *pixels, int width, int height, int pitch, int format, F f) {
  for (int y = 0; y < height; ++y) {
    uint32_t *row = gfx_at(pixels, 0, y, pitch);
    if (format == PIXFMT_ARGB32)
      for (int x = 0; x < width; ++x) row[x] = gfx_argb_pack(f(gfx_argb_split(row[x])));
    else
      for (int x = 0; x < width; ++x) row[x] = gfx_pack32(format, f(gfx_split32(format, row[x])));
  }
}

template <typename F>
void map16(uint16_t *pixels, int width, int height, int pitch, int format, F f) {
  for (int y = 0; y < height; ++y) {
    uint16_t *row = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; ++x) row[x] = gfx_pack16(format, f(gfx_split16(format, row[x])));
  }
}

// Doubles come back to channels clamped to 0..255 and truncated; NaN is 0.
int channel(double v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : vm_double_to_int32(v);
}

double intensity(qvRgb8 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

auto solarize_fn(int threshold) {
  return [threshold](qvRgb8 c) {
    auto flip = [threshold](int v) { return v > threshold ? v ^ 255 : v; };
    return qvRgb8{flip(c.r), flip(c.g), flip(c.b)};
  };
}

auto gamma_fn(const uint8_t *red, const uint8_t *green, const uint8_t *blue, int flags) {
  return [=](qvRgb8 c) {
    if (flags & GAMMA_RED) c.r = red[c.r];
    if (flags & GAMMA_GREEN) c.g = green[c.g];
    if (flags & GAMMA_BLUE) c.b = blue[c.b];
    return c;
  };
}

auto contrast_fn(int sign) {
  return [sign](qvRgb8 c) {
    gfx_contrast_pixel(sign, c.r, c.g, c.b);
    return c;
  };
}

// The contrast step's new brightness (0..1) for a pixel whose largest
// channel is max.
double contrast_brightness(int sign, double max) {
  double v = max * kInv255;
  v = v + sign * 0.5 * ((std::sin((v - 0.5) * kPi) + 1) * 0.5 - v);
  return std::fmin(1.0, std::fmax(0.0, v));
}

// The contrast step for a pixel whose new brightness v its largest channel
// has given: hue and saturation are kept.
void contrast_step(double v, int &r, int &g, int &b) {
  double max = std::max(r, std::max(g, b)), min = std::min(r, std::min(g, b));
  double sat = max == 0 ? 0 : (max - min) / max;
  double h = 0;
  if (max != min) {
    double delta = max - min;
    if (r == max)
      h = (g - b) / delta;
    else if (g == max)
      h = (b - r) / delta + 2;
    else
      h = (r - g) / delta + 4;
    h /= 6;
    if (h < 0) h += 1;
  }
  if (sat == 0) {
    r = g = b = channel(v * 255);
    return;
  }
  double x = (h - std::floor(h)) * 6;
  double sector = std::floor(x), fr = x - sector;
  double p = v * (1 - sat) * 255, q = v * (1 - sat * fr) * 255, u = v * (1 - sat * (1 - fr)) * 255, V = v * 255;
  double rgb[6][3] = {{V, u, p}, {q, V, p}, {p, V, u}, {p, q, V}, {u, p, V}, {V, p, q}};
  const double *out = rgb[static_cast<int>(sector) % 6];
  r = channel(out[0]);
  g = channel(out[1]);
  b = channel(out[2]);
}

// The contrast step keeps hue and saturation, so each channel c of a pixel
// whose largest channel is M comes out as V x c / M, V being the new
// brightness x 255: a table of 256 x 256 entries per call replaces the
// sine and the divisions of every pixel. The step itself works through
// hue sectors, and its rounding differs from V x c / M by far less than
// 1e-9; only where V x c / M lies that close to a whole number could the
// truncation differ. Such entries carry kNearWhole, and a pixel that meets
// one takes the step itself.
constexpr uint16_t kNearWhole = 0x100;
struct ContrastTable {
  uint16_t entry[256][256];
};

void build_contrast_table(int sign, ContrastTable &table) {
  table.entry[0][0] = static_cast<uint16_t>(channel(contrast_brightness(sign, 0) * 255));
  for (int max = 1; max < 256; ++max) {
    double per_unit = contrast_brightness(sign, max) * 255 / max;
    uint16_t *row = table.entry[max];
    row[0] = 0;  // the smallest channel of 0 stays 0: its saturation is exactly 1
    for (int c = 1; c <= max; ++c) {
      double v = c * per_unit;
      int whole = channel(v);
      double frac = v - whole;
      row[c] = static_cast<uint16_t>(whole | (frac < 1e-6 || frac > 1 - 1e-6 ? kNearWhole : 0));
    }
  }
}

auto contrast_table_fn(int sign, const ContrastTable &table) {
  return [sign, &table](qvRgb8 c) {
    const uint16_t *row = table.entry[std::max(c.r, std::max(c.g, c.b))];
    uint16_t r = row[c.r], g = row[c.g], b = row[c.b];
    if ((r | g | b) & kNearWhole) {
      gfx_contrast_pixel(sign, c.r, c.g, c.b);
      return c;
    }
    return qvRgb8{r, g, b};
  };
}

// The contrast step on format 10 for processors with 512-bit vectors, 16
// pixels at a time. Each channel is c x V / M in single precision, V / M
// from a per-call table of the 256 largest-channel values. That product is
// within 3.1e-5 of the double c x V / M, which the 256 x 256 table above
// shows to truncate as the step does unless it lies within 1e-6 of a whole
// number; so a product more than kUnsure from any whole number truncates
// to the step's result.
// Each channel depends on the pixel's largest channel too, so a table per
// channel value cannot stand in for the step.
// The per-call table marks (negates) the largest-channel values for which
// some channel's product comes closer than that, and 255: a pixel whose
// largest channel is 255 has brightness 1 in either direction, which makes
// c x V / M a whole number for each of its channels; those colours'
// results come from a table of the step's results built once. Black has
// one result, set apart per call. A first sweep stores the pixels of
// unmarked values and lists the others; a second sweep over the list (two
// or three percent of random colours) takes them by their kind.
constexpr float kUnsure = 4e-5f;

bool unsure_product(int c, float per_unit) {
  float v = static_cast<float>(c) * per_unit;
  return static_cast<int>(v - kUnsure) != static_cast<int>(v + kUnsure);
}

// [which channel is 255][other][other], in static storage: a kernel does
// not allocate.
struct FullRow {
  uint32_t packed[3 << 16];
};

size_t full_row_index(int r, int g, int b) {
  if (r == 255) return static_cast<size_t>(g) << 8 | b;
  if (g == 255) return 0x10000 | static_cast<size_t>(r) << 8 | b;
  return 0x20000 | static_cast<size_t>(r) << 8 | g;
}

const FullRow &full_row() {
  static FullRow table;
  static const bool built = [] {
    double v = contrast_brightness(1, 255);
    for (int a = 0; a < 256; ++a) {
      for (int c = 0; c < 256; ++c) {
        for (qvRgb8 colour : {qvRgb8{255, a, c}, qvRgb8{a, 255, c}, qvRgb8{a, c, 255}}) {
          size_t i = full_row_index(colour.r, colour.g, colour.b);
          contrast_step(v, colour.r, colour.g, colour.b);
          table.packed[i] = gfx_argb_pack(colour);
        }
      }
    }
    return true;
  }();
  (void)built;
  return table;
}

struct ContrastVector {
  __m512i r, g, b, max;
  __m512 per_unit;
};

__attribute__((target("avx512f"), always_inline)) inline ContrastVector contrast_split(__m512i p,
                                                                                       const float *per_unit) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  ContrastVector v;
  v.r = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, p, 16), byte);
  v.g = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, p, 8), byte);
  v.b = _mm512_and_si512(p, byte);
  v.max = _mm512_maskz_max_epu32(0xFFFF, v.r, _mm512_maskz_max_epu32(0xFFFF, v.g, v.b));
  v.per_unit = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, v.max, per_unit, 4);
  return v;
}

__attribute__((target("avx512f"), always_inline)) inline __m512i contrast_cut(__m512i c, __m512 per_unit) {
  return _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, c), per_unit));
}

__attribute__((target("avx512f"), always_inline)) inline __m512i contrast_products(const ContrastVector &v,
                                                                                   __m512 per_unit) {
  return _mm512_or_si512(_mm512_or_si512(_mm512_maskz_slli_epi32(0xFFFF, contrast_cut(v.r, per_unit), 16),
                                         _mm512_maskz_slli_epi32(0xFFFF, contrast_cut(v.g, per_unit), 8)),
                         contrast_cut(v.b, per_unit));
}

__attribute__((target("avx512f"), always_inline)) inline __mmask16 contrast_unsure(__m512i c, __m512 per_unit) {
  __m512 v = _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, c), per_unit);
  __m512i low = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_sub_ps(v, _mm512_set1_ps(kUnsure)));
  __m512i high = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_add_ps(v, _mm512_set1_ps(kUnsure)));
  return _mm512_cmpneq_epi32_mask(low, high);
}

// The second sweep: the listed pixels of one row, 16 at a time.
__attribute__((target("avx512f"))) void contrast_listed(uint32_t *row, const int32_t *listed, int count, int sign,
                                                        const float *per_unit, const uint32_t *full) {
  const __m512i top = _mm512_set1_epi32(255), zero = _mm512_setzero_si512();
  auto step = contrast_fn(sign);
  for (int i = 0; i < count; i += 16) {
    __mmask16 lanes = count - i >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - i)) - 1);
    __m512i at = _mm512_maskz_loadu_epi32(lanes, listed + i);
    __m512i p = _mm512_mask_i32gather_epi32(zero, lanes, at, row, 4);
    ContrastVector v = contrast_split(p, per_unit);
    __m512 k = _mm512_abs_ps(v.per_unit);
    __m512i out = contrast_products(v, k);
    __mmask16 unsure = contrast_unsure(v.r, k) | contrast_unsure(v.g, k) | contrast_unsure(v.b, k);
    __mmask16 whole = _mm512_cmpeq_epi32_mask(v.max, top);
    unsure &= static_cast<__mmask16>(~whole);
    if (full != nullptr) {
      __m512i by_b = _mm512_or_si512(_mm512_set1_epi32(0x20000), _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, p, 8),
                                                                                  _mm512_set1_epi32(0xFFFF)));
      __m512i by_g = _mm512_or_si512(
          _mm512_set1_epi32(0x10000),
          _mm512_or_si512(_mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, p, 8), _mm512_set1_epi32(0xFF00)), v.b));
      __m512i by_r = _mm512_and_si512(p, _mm512_set1_epi32(0xFFFF));
      __m512i index = _mm512_mask_mov_epi32(by_b, _mm512_cmpeq_epi32_mask(v.g, top), by_g);
      index = _mm512_mask_mov_epi32(index, _mm512_cmpeq_epi32_mask(v.r, top), by_r);
      out = _mm512_mask_i32gather_epi32(out, whole & lanes, index, full, 4);
    } else {
      unsure |= whole;
    }
    unsure &= lanes;
    _mm512_mask_i32scatter_epi32(row, static_cast<__mmask16>(lanes & ~unsure), at, out, 4);
    if (unsure != 0) {
      alignas(64) int32_t where[16];
      _mm512_store_si512(where, at);
      for (int j = 0; j < 16; ++j)
        if (unsure >> j & 1) row[where[j]] = gfx_argb_pack(step(gfx_argb_split(row[where[j]])));
    }
  }
}

__attribute__((target("avx512f"))) void contrast_rows_avx512(uint32_t *pixels, int width, int height, int pitch,
                                                             int sign, const float *per_unit, const uint32_t *full) {
  int black_r = 0, black_g = 0, black_b = 0;
  gfx_contrast_pixel(sign, black_r, black_g, black_b);
  const __m512i black = _mm512_set1_epi32(static_cast<int>(gfx_argb_pack({black_r, black_g, black_b})));
  const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // The list of one stretch of a row; the spare 16 take the whole store
  // of a compressed register.
  constexpr int kStretch = 1024;
  alignas(64) int32_t listed[kStretch + 16];
  for (int y = 0; y < height; ++y) {
    uint32_t *row = gfx_at(pixels, 0, y, pitch);
    int count = 0;
    for (int x = 0; x < width; x += 16) {
      if (x % kStretch == 0 && count > 0) {
        contrast_listed(row, listed, count, sign, per_unit, full);
        count = 0;
      }
      __mmask16 lanes = width - x >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (width - x)) - 1);
      _mm_prefetch(reinterpret_cast<const char *>(row + x) + 2048, _MM_HINT_T0);
      __m512i p = lanes == 0xFFFF ? _mm512_loadu_si512(row + x) : _mm512_maskz_loadu_epi32(lanes, row + x);
      ContrastVector v = contrast_split(p, per_unit);
      __mmask16 marked = _mm512_mask_cmp_ps_mask(lanes, v.per_unit, _mm512_setzero_ps(), _CMP_LT_OQ);
      __m512i out = contrast_products(v, v.per_unit);
      out = _mm512_mask_mov_epi32(out, _mm512_cmpeq_epi32_mask(v.max, _mm512_setzero_si512()), black);
      // Listed lanes keep their pixel: a store under a mask known late
      // would hold up the next load from its cache line.
      out = _mm512_mask_mov_epi32(out, marked, p);
      if (lanes == 0xFFFF)
        _mm512_storeu_si512(row + x, out);
      else
        _mm512_mask_storeu_epi32(row + x, lanes, out);
      // Compressed in a register and stored whole: the compressing store
      // to memory is many times slower.
      _mm512_storeu_si512(listed + count,
                          _mm512_maskz_compress_epi32(marked, _mm512_add_epi32(lane, _mm512_set1_epi32(x))));
      count += __builtin_popcount(marked);
    }
    if (count > 0) contrast_listed(row, listed, count, sign, per_unit, full);
  }
}

bool contrast_argb_avx512(uint32_t *pixels, int width, int height, int pitch, int sign) {
  if (!gfx_tuned_wide_vectors()) return false;
  float per_unit[256];
  per_unit[0] = 0;  // black has one result, set apart
  for (int max = 1; max < 256; ++max) {
    float k = static_cast<float>(contrast_brightness(sign, max) * 255 / max);
    bool marked = max == 255;
    for (int c = 0; c <= max && !marked; ++c) marked = unsure_product(c, k);
    per_unit[max] = marked ? -k : k;
  }
  const uint32_t *full = nullptr;
  if (contrast_brightness(sign, 255) == contrast_brightness(1, 255)) full = full_row().packed;
  contrast_rows_avx512(pixels, width, height, pitch, sign, per_unit, full);
  return true;
}

// Gamma on format 10: one table per channel holding its result already in
// place, so a pixel is three loads and two ors, which processors with
// gathers do for a vector of pixels at a time.
QV_CPU_BODY void gamma_rows_body(uint32_t *pixels, int width, int height, int pitch, const uint32_t *r,
                                 const uint32_t *g, const uint32_t *b) {
  for (int y = 0; y < height; ++y) {
    uint32_t *row = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; ++x) {
      uint32_t p = row[x];
      row[x] = r[(p >> 16) & 0xFF] | g[(p >> 8) & 0xFF] | b[p & 0xFF];
    }
  }
}
QV_CPU_DISPATCH(gamma_rows,
                (uint32_t * pixels, int width, int height, int pitch, const uint32_t *r, const uint32_t *g,
                 const uint32_t *b),
                (pixels, width, height, pitch, r, g, b))

// A map of each channel through its own table on format 10, for processors
// with byte permutes (gamma, and solarize, whose channels depend on their
// own value only): a 256-byte table spans four registers, and two
// two-register permutes, chosen between by the index's top bit, look up 64
// bytes at once. Each channel's table is applied to the whole vector and
// kept in its own byte of every pixel; the alpha byte comes out 0, as the
// packed result has it.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void byte_tables_vbmi(uint32_t *pixels, int width, int height,
                                                                             int pitch, const uint8_t (*tables)[256]) {
  __m512i t[3][4];
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < 4; ++q) t[c][q] = _mm512_loadu_si512(tables[c] + 64 * q);
  // Byte masks of the blue, green and red bytes of 16 pixels.
  const __mmask64 place[3] = {0x1111111111111111ull, 0x2222222222222222ull, 0x4444444444444444ull};
  for (int y = 0; y < height; ++y) {
    uint32_t *row = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; x += 16) {
      __mmask16 lanes = width - x >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (width - x)) - 1);
      _mm_prefetch(reinterpret_cast<const char *>(row + x) + 2048, _MM_HINT_T0);
      __m512i p = _mm512_maskz_loadu_epi32(lanes, row + x);
      __mmask64 high = _mm512_movepi8_mask(p);
      __m512i out = _mm512_setzero_si512();
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        __m512i low_half = _mm512_permutex2var_epi8(t[c][0], p, t[c][1]);
        __m512i high_half = _mm512_permutex2var_epi8(t[c][2], p, t[c][3]);
        out = _mm512_mask_mov_epi8(out, place[c], _mm512_mask_blend_epi8(high, low_half, high_half));
      }
      _mm512_mask_storeu_epi32(row + x, lanes, out);
    }
  }
}

void gamma_argb(uint32_t *pixels, int width, int height, int pitch, const uint8_t *red, const uint8_t *green,
                const uint8_t *blue, int flags) {
  if (gfx_tuned_byte_permutes()) {
    uint8_t tables[3][256];  // blue, green, red: the byte order of a pixel
    for (int i = 0; i < 256; ++i) {
      tables[0][i] = flags & GAMMA_BLUE ? blue[i] : static_cast<uint8_t>(i);
      tables[1][i] = flags & GAMMA_GREEN ? green[i] : static_cast<uint8_t>(i);
      tables[2][i] = flags & GAMMA_RED ? red[i] : static_cast<uint8_t>(i);
    }
    byte_tables_vbmi(pixels, width, height, pitch, tables);
    return;
  }
  uint32_t r[256], g[256], b[256];
  for (uint32_t i = 0; i < 256; ++i) {
    r[i] = static_cast<uint32_t>(flags & GAMMA_RED ? red[i] : i) << 16;
    g[i] = static_cast<uint32_t>(flags & GAMMA_GREEN ? green[i] : i) << 8;
    b[i] = flags & GAMMA_BLUE ? blue[i] : i;
  }
  gamma_rows(pixels, width, height, pitch, r, g, b);
}

struct Hsl {
  double h, s, l;
};

Hsl rgb_to_hsl(qvRgb8 c) {
  double r = c.r * kInv255, g = c.g * kInv255, b = c.b * kInv255;
  double max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
  Hsl out{0, 0, (max + min) / 2};
  double delta = max - min;
  if (delta == 0) return out;
  out.s = out.l < 0.5 ? delta / (max + min) : delta / (2 - max - min);
  double dr = ((max - r) / 6 + delta / 2) / delta;
  double dg = ((max - g) / 6 + delta / 2) / delta;
  double db = ((max - b) / 6 + delta / 2) / delta;
  if (r == max)
    out.h = db - dg;
  else if (g == max)
    out.h = 1.0 / 3 + dr - db;
  else
    out.h = 2.0 / 3 + dg - dr;
  if (out.h < 0) out.h += 1;
  if (out.h > 1) out.h -= 1;
  return out;
}

double hue_channel(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * 6 * (2.0 / 3 - h);
  return m1;
}

qvRgb8 hsl_to_rgb(Hsl c) {
  if (c.s == 0) {
    int v = channel(c.l * 255);
    return {v, v, v};
  }
  double m2 = c.l <= 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
  double m1 = 2 * c.l - m2;
  return {channel(hue_channel(m1, m2, c.h + 1.0 / 3) * 255), channel(hue_channel(m1, m2, c.h) * 255),
          channel(hue_channel(m1, m2, c.h - 1.0 / 3) * 255)};
}

auto modulate_fn(int lightness, int saturation, int hue) {
  double shift = (hue * 0.01 - 1) * 0.5;
  // Whole turns change no colour; dropping them (exactly) keeps the folding
  // loop below short for any percent.
  if (std::fabs(shift) > 2) shift -= std::trunc(shift);
  return [=](qvRgb8 c) {
    Hsl hsl = rgb_to_hsl(c);
    hsl.h += shift;
    while (hsl.h < 0) hsl.h += 1;
    while (hsl.h > 1) hsl.h -= 1;
    hsl.s *= saturation * 0.01;
    hsl.l *= lightness * 0.01;
    return hsl_to_rgb(hsl);
  };
}

auto sepia_fn(int threshold) {
  double t = threshold;
  return [t](qvRgb8 c) {
    double i = intensity(c);
    int r = channel(i > t ? 255 : i + 255 - t);
    int g = channel(i > 7 * t / 6 ? 255 : i + 255 - 7 * t / 6);
    int b = channel(i < t / 6 ? 0 : i - t / 6);
    int floor = vm_double_to_int32(t / 7);
    if (g < t / 7) g = floor;
    if (b < t / 7) b = floor;
    return qvRgb8{r, g, b};
  };
}

auto gray_fn(bool two_level) {
  return [two_level](qvRgb8 c) {
    // This order of the products is the one the grey values were fixed in.
    int x = vm_double_to_int32(c.g * 0.587 + c.r * 0.299 + c.b * 0.114);
    if (two_level) x = x <= 128 ? 0 : 255;
    return qvRgb8{x, x, x};
  };
}

template <typename P, typename Split, typename Map>
void normalize(P *pixels, int width, int height, int pitch, int black_count, int white_count, Split split, Map map) {
  uint32_t histogram[256] = {};
  for (int y = 0; y < height; ++y) {
    const P *row = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; ++x) ++histogram[vm_double_to_int32(intensity(split(row[x])))];
  }
  int black = 0, white = 0;
  gfx_histogram_levels(histogram, black_count, white_count, width, height, &black, &white);
  if (black == white) return;
  uint8_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(i < black ? 0 : i > white ? 255 : (i - black) * 255 / (white - black));
  map([&table](qvRgb8 c) { return qvRgb8{table[c.r], table[c.g], table[c.b]}; });
}

std::atomic<bool> avoid_wide_vectors{false};

}  // namespace

bool gfx_tuned_wide_vectors() {
  static const bool wide = CPU_FEATURE_ACTIVE(AVX512F);
  return wide && !avoid_wide_vectors;
}
bool gfx_tuned_byte_permutes() {
  static const bool permutes = CPU_FEATURE_ACTIVE(AVX512_VBMI) && CPU_FEATURE_ACTIVE(AVX512BW);
  return permutes && gfx_tuned_wide_vectors();
}
void gfx_tuned_avoid_wide_vectors(bool avoid) { avoid_wide_vectors = avoid; }

void gfx_solarize32(uint32_t *pixels, int width, int height, int pitch, int format, int threshold) {
  if (format == PIXFMT_ARGB32 && gfx_tuned_byte_permutes()) {
    uint8_t tables[3][256];
    auto flip = solarize_fn(threshold);
    for (int i = 0; i < 256; ++i) tables[0][i] = tables[1][i] = tables[2][i] = static_cast<uint8_t>(flip({i, i, i}).r);
    byte_tables_vbmi(pixels, width, height, pitch, tables);
    return;
  }
  map32(pixels, width, height, pitch, format, solarize_fn(threshold));
}
void gfx_solarize32_plain(uint32_t *pixels, int width, int height, int pitch, int format, int threshold) {
  map32(pixels, width, height, pitch, format, solarize_fn(threshold));
}
void gfx_solarize16(uint16_t *pixels, int width, int height, int pitch, int format, int threshold) {
  map16(pixels, width, height, pitch, format, solarize_fn(threshold));
}

void gfx_gamma32(uint32_t *pixels, int width, int height, int pitch, int format, const uint8_t *red,
                 const uint8_t *green, const uint8_t *blue, int flags) {
  if (format == PIXFMT_ARGB32)
    gamma_argb(pixels, width, height, pitch, red, green, blue, flags);
  else
    map32(pixels, width, height, pitch, format, gamma_fn(red, green, blue, flags));
}
void gfx_gamma32_plain(uint32_t *pixels, int width, int height, int pitch, int format, const uint8_t *red,
                       const uint8_t *green, const uint8_t *blue, int flags) {
  map32(pixels, width, height, pitch, format, gamma_fn(red, green, blue, flags));
}
void gfx_gamma16(uint16_t *pixels, int width, int height, int pitch, int format, const uint8_t *red,
                 const uint8_t *green, const uint8_t *blue, int flags) {
  map16(pixels, width, height, pitch, format, gamma_fn(red, green, blue, flags));
}

void gfx_contrast32(uint32_t *pixels, int width, int height, int pitch, int format, int sign) {
  if (format == PIXFMT_ARGB32 && contrast_argb_avx512(pixels, width, height, pitch, sign)) return;
  ContrastTable table;
  build_contrast_table(sign, table);
  map32(pixels, width, height, pitch, format, contrast_table_fn(sign, table));
}
void gfx_contrast16(uint16_t *pixels, int width, int height, int pitch, int format, int sign) {
  ContrastTable table;
  build_contrast_table(sign, table);
  map16(pixels, width, height, pitch, format, contrast_table_fn(sign, table));
}
void gfx_contrast32_plain(uint32_t *pixels, int width, int height, int pitch, int format, int sign) {
  map32(pixels, width, height, pitch, format, contrast_fn(sign));
}
void gfx_contrast16_plain(uint16_t *pixels, int width, int height, int pitch, int format, int sign) {
  map16(pixels, width, height, pitch, format, contrast_fn(sign));
}

void gfx_contrast_pixel(int sign, int &r, int &g, int &b) {
  contrast_step(contrast_brightness(sign, std::max(r, std::max(g, b))), r, g, b);
}

void gfx_modulate32(uint32_t *pixels, int width, int height, int pitch, int format, int lightness, int saturation,
                    int hue) {
  map32(pixels, width, height, pitch, format, modulate_fn(lightness, saturation, hue));
}
void gfx_modulate16(uint16_t *pixels, int width, int height, int pitch, int format, int lightness, int saturation,
                    int hue) {
  map16(pixels, width, height, pitch, format, modulate_fn(lightness, saturation, hue));
}

void gfx_sepia32(uint32_t *pixels, int width, int height, int pitch, int format, int threshold) {
  map32(pixels, width, height, pitch, format, sepia_fn(threshold));
}
void gfx_sepia16(uint16_t *pixels, int width, int height, int pitch, int format, int threshold) {
  map16(pixels, width, height, pitch, format, sepia_fn(threshold));
}

// One intensity histogram and one table for all three channels; the filter
// driver's description of one histogram per channel is superseded by this
// kernel's own rule.
void gfx_normalize_kernel(void *pixels, int width, int height, int pitch, int format, int bytes_per_pixel,
                          int black_count, int white_count) {
  if (bytes_per_pixel == 4) {
    auto *p = static_cast<uint32_t *>(pixels);
    normalize(
        p, width, height, pitch, black_count, white_count, [format](uint32_t v) { return gfx_split32(format, v); },
        [&](auto f) { map32(p, width, height, pitch, format, f); });
  } else if (bytes_per_pixel == 2) {
    auto *p = static_cast<uint16_t *>(pixels);
    normalize(
        p, width, height, pitch, black_count, white_count, [format](uint16_t v) { return gfx_split16(format, v); },
        [&](auto f) { map16(p, width, height, pitch, format, f); });
  }
}

void gfx_histogram_levels(const uint32_t *histogram, int black_count, int white_count, int width, int height,
                          int *out_black, int *out_white) {
  int64_t sum = 0;
  *out_black = 0;
  for (int i = 0; i < 256; ++i) {
    sum += histogram[i];
    if (sum > black_count) {
      *out_black = i;
      break;
    }
  }
  int64_t limit = static_cast<int64_t>(width) * height - white_count;
  sum = 0;
  int j = 0;
  for (; j < 255; ++j) {
    sum += histogram[255 - j];
    if (sum > limit) break;
  }
  *out_white = 255 - j;
}

void gfx_write_mono32(uint32_t *pixels, int width, int height, int pitch, int format, const uint8_t *map) {
  uint32_t white = gfx_pack32(format, {255, 255, 255});
  for (int y = 0; y < height; ++y) {
    uint32_t *row = gfx_at(pixels, 0, y, pitch);
    const uint8_t *pens = map + static_cast<ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = pens[x] != 0 ? white : 0;
  }
}
void gfx_write_mono16(uint16_t *pixels, int width, int height, int pitch, int, const uint8_t *map) {
  for (int y = 0; y < height; ++y) {
    uint16_t *row = gfx_at(pixels, 0, y, pitch);
    const uint8_t *pens = map + static_cast<ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = pens[x] != 0 ? 0xFFFF : 0;
  }
}

void gfx_gray32(uint32_t *pixels, int width, int height, int pitch, int format, bool two_level) {
  map32(pixels, width, height, pitch, format, gray_fn(two_level));
}
void gfx_gray16(uint16_t *pixels, int width, int height, int pitch, int format, bool two_level) {
  map16(pixels, width, height, pitch, format, gray_fn(two_level));
}

void gfx_invert32(uint32_t *pixels, int width, int height, int pitch) {
  for (int y = 0; y < height; ++y) {
    uint32_t *row = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; ++x) row[x] = ~row[x];
  }
}
void gfx_invert16(uint16_t *pixels, int width, int height, int pitch) {
  for (int y = 0; y < height; ++y) {
    uint16_t *row = gfx_at(pixels, 0, y, pitch);
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint16_t>(~row[x]);
  }
}

void gfx_tint_rect32(const qvTintJob &job) {
  qvRgb8 to = gfx_argb_split(job.colour);
  auto *base = gfx_at(static_cast<uint32_t *>(job.pixels), job.x, job.y, job.pitch);
  map32(base, job.width, job.height, job.pitch, job.format,
        [&job, to](qvRgb8 c) { return gfx_mix_rgb(c, to, job.opacity); });
}

void gfx_tint_rect16(const qvTintJob &job) {
  // Red and blue blend in their 5-bit values, green as an 8-bit value with
  // its top six bits kept.
  int kr = (job.colour >> 11) & 0x1F, kg = ((job.colour >> 5) & 0x3F) * 4, kb = job.colour & 0x1F;
  for (int y = 0; y < job.height; ++y) {
    uint16_t *row = gfx_at(static_cast<uint16_t *>(job.pixels), job.x, job.y + y, job.pitch);
    for (int x = 0; x < job.width; ++x) {
      uint32_t p = job.format == PIXFMT_RGB565 ? row[x] : gfx_format16_to_rgb565(job.format, row[x]);
      int r = gfx_mix(static_cast<int>(p >> 11) & 0x1F, kr, job.opacity);
      int g = gfx_mix(static_cast<int>((p & 0x7E0) >> 3), kg, job.opacity);
      int b = gfx_mix(static_cast<int>(p & 0x1F), kb, job.opacity);
      uint32_t v = static_cast<uint32_t>((r & 0x1F) << 11 | ((g >> 2) & 0x3F) << 5 | (b & 0x1F));
      row[x] = static_cast<uint16_t>(job.format == PIXFMT_RGB565 ? v : gfx_rgb565_to_format16(job.format, v));
    }
  }
}
