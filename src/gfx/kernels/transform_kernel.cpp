#include "gfx/kernels/transform_kernel.h"

#include "gfx/kernels/cpu_clones.h"
#include "gfx/kernels/scale_kernel.h"
#include "gfx/store/gfx_formats.h"
#include "vm/vm_number.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

namespace {

constexpr double kEdge = 1e-10;

// std::floor without the library call that x86-64 needs for it before
// SSE4.1 (it ran twice for every smoothed pixel); doubles of 2^52 and more
// (and NaN) are whole already.
double floor_of(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;
  const double t = static_cast<double>(static_cast<int64_t>(v));
  return t > v ? t - 1 : t;
}

int clamp_to(int value, int size) { return value < 0 ? 0 : value >= size ? size - 1 : value; }

const uint8_t *pixel_at(const qvTransformJob &job, int x, int y) {
  return static_cast<const uint8_t *>(job.src) + (static_cast<ptrdiff_t>(y) * job.src_pitch + x) * job.bytes_per_pixel;
}

uint8_t *dst_pixel_at(const qvTransformJob &job, int x, int y) {
  return static_cast<uint8_t *>(job.dst) + (static_cast<ptrdiff_t>(y) * job.dst_pitch + x) * job.bytes_per_pixel;
}

bool src_bit(const qvTransformJob &job, int x, int y) {
  return gfx_mask_bit(job.src_mask + static_cast<ptrdiff_t>(y) * job.src_mask_row_bytes, job.src_x + x);
}

void put_bit(const qvTransformJob &job, int x, int y, bool set) {
  uint8_t *row = job.dst_mask + static_cast<ptrdiff_t>(y) * job.dst_mask_row_bytes;
  if (set)
    gfx_mask_set(row, x);
  else
    gfx_mask_clear(row, x);
}

uint8_t src_byte(const qvTransformJob &job, int x, int y) {
  return job.src_plane[static_cast<ptrdiff_t>(y) * job.src_plane_row_bytes + x];
}

uint8_t &dst_byte(const qvTransformJob &job, int x, int y) {
  return job.dst_plane[static_cast<ptrdiff_t>(y) * job.dst_plane_row_bytes + x];
}

// The inverse mapping: a destination point (X, Y) comes from the source
// point (kx X + cx(Y), ky X + cy(Y)).
struct Inverse {
  double det;
  double kx, ky;
  double m[6];
  double cx(double y) const { return (-m[2] * y + m[2] * m[5] - m[3] * m[4]) / det; }
  double cy(double y) const { return (m[0] * y + m[1] * m[4] - m[0] * m[5]) / det; }
};

// Narrows [lower, upper] to the columns whose source coordinate k X + c
// lies in [0, limit); false when no column of the row does.
bool narrow(double k, double c, double limit, double &lower, double &upper) {
  double lo, hi;
  if (k > kEdge) {
    lo = std::ceil(-c / k + kEdge - 0.5), hi = std::ceil((limit - c) / k - kEdge - 0.5);
  } else if (k < -kEdge) {
    lo = std::ceil((limit - c) / k + kEdge - 0.5), hi = std::ceil(-c / k - kEdge - 0.5);
  } else {
    return c >= 0 && c < limit;
  }
  if (lo > lower) lower = lo;
  if (hi < upper) upper = hi;
  return true;
}

// One byte of the smooth sample from its four neighbours.
uint8_t mix_one(double fx, double fy, double c00, double c10, double c01, double c11) {
  return static_cast<uint8_t>(
      vm_double_to_int32(fy * (fx * c11 + (1 - fx) * c01) + (1 - fy) * (fx * c10 + (1 - fx) * c00) + 0.5));
}

// How the spans read and write pixels: any format through the unpacker and
// packer, or ARGB32 inline (the tuned path; both give the same bytes).
struct AnyFormat {
  static void unpack(const qvTransformJob &job, const uint8_t *at, uint8_t out[4]) {
    gfx_unpack_pixel_rgba(at, job.format, out);
  }
  static void pack(const qvTransformJob &job, uint8_t *at, const uint8_t in[4]) {
    gfx_pack_pixel_rgba(at, job.format, in);
  }
  static void copy(const qvTransformJob &job, uint8_t *to, const uint8_t *from) {
    std::memcpy(to, from, job.bytes_per_pixel);
  }
  static void mix3(const uint8_t c[4][4], double fx, double fy, uint8_t out[3]) {
    for (int b = 0; b < 3; ++b) out[b] = mix_one(fx, fy, c[0][b], c[1][b], c[2][b], c[3][b]);
  }
};
struct Argb32 {
  static void unpack(const qvTransformJob &, const uint8_t *at, uint8_t out[4]) {
    // B, G, R, A in memory.
    out[0] = at[2], out[1] = at[1], out[2] = at[0], out[3] = at[3];
  }
  static void pack(const qvTransformJob &, uint8_t *at, const uint8_t in[4]) {
    at[0] = in[2], at[1] = in[1], at[2] = in[0], at[3] = in[3];
  }
  static void copy(const qvTransformJob &, uint8_t *to, const uint8_t *from) { std::memcpy(to, from, 4); }
  // mix_one on two bytes at a time: the same operations in the same order
  // in each lane. A NaN converts to 0x80000000 here and to 0 there: the
  // same low byte.
  static void mix3(const uint8_t c[4][4], double fx, double fy, uint8_t out[3]) {
    const __m128d wx = _mm_set1_pd(fx), vx = _mm_set1_pd(1 - fx), wy = _mm_set1_pd(fy), vy = _mm_set1_pd(1 - fy);
    const __m128d half = _mm_set1_pd(0.5);
    for (int b = 0; b < 3; b += 2) {
      auto sample = [&](int s) { return _mm_set_pd(b + 1 < 3 ? c[s][b + 1] : 0, c[s][b]); };
      const __m128d top = _mm_add_pd(_mm_mul_pd(wx, sample(1)), _mm_mul_pd(vx, sample(0)));
      const __m128d bottom = _mm_add_pd(_mm_mul_pd(wx, sample(3)), _mm_mul_pd(vx, sample(2)));
      const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(wy, bottom), _mm_mul_pd(vy, top)), half);
      const __m128i ints = _mm_cvttpd_epi32(sum);
      out[b] = static_cast<uint8_t>(_mm_cvtsi128_si32(ints));
      if (b + 1 < 3) out[b + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(ints, 4)));
    }
  }
};

// The smooth sample of one destination pixel; false when none of its four
// source samples is inside the mask.
template <typename Px>
bool sample_smooth(const qvTransformJob &job, double sx, double sy, int xs, int ys, uint8_t *out_pixel,
                   uint8_t *out_alpha) {
  const int w = job.src_width, h = job.src_height;
  int px[4] = {xs, clamp_to(xs + 1, w), xs, clamp_to(xs + 1, w)};
  int py[4] = {ys, ys, clamp_to(ys + 1, h), clamp_to(ys + 1, h)};
  if (job.src_mask != nullptr) {
    // A masked-out sample takes the first visible one, so hidden colours
    // never bleed into visible pixels.
    int first = -1;
    bool inside[4];
    for (int s = 0; s < 4; ++s) {
      inside[s] = src_bit(job, px[s], py[s]);
      if (inside[s] && first < 0) first = s;
    }
    if (first < 0) return false;
    for (int s = 0; s < 4; ++s) {
      if (!inside[s]) px[s] = px[first], py[s] = py[first];
    }
  }
  uint8_t c[4][4] = {};
  for (int s = 0; s < 4; ++s) Px::unpack(job, pixel_at(job, px[s], py[s]), c[s]);
  const double fx = sx - floor_of(sx), fy = sy - floor_of(sy);
  // Only R, G and B are interpolated; the alpha byte is the first sample's.
  uint8_t result[4] = {0, 0, 0, c[0][3]};
  Px::mix3(c, fx, fy, result);
  Px::pack(job, out_pixel, result);
  if (job.src_plane != nullptr) {
    *out_alpha = mix_one(fx, fy, src_byte(job, px[0], py[0]), src_byte(job, px[1], py[1]), src_byte(job, px[2], py[2]),
                         src_byte(job, px[3], py[3]));
  }
  return true;
}

// The smooth ARGB32 span without a source mask, eight or four pixels at a
// time in double lanes: the operations of sample_smooth and mix_one in the
// same order, so the same bytes. Positions are clamped in doubles before
// they are truncated, which gives clamp_to's columns for every value that
// vm_double_to_int32 saturates, and for NaN. The plane's bytes, when there
// is one, are mixed by mix_one from the positions the lanes found.
struct SpanRow {
  const qvTransformJob *job;
  const Inverse *inv;
  double cx, cy;
  int y;
};

// The four samples' columns and rows and the weights of the pixels of one
// step, for the plane and the mask.
struct Samples {
  int32_t x0[8], x1[8], y0[8], y1[8];
  double fx[8], fy[8];
};

void finish_pixels(const SpanRow &r, int x, int count, const Samples &s) {
  const qvTransformJob &job = *r.job;
  for (int i = 0; i < count; ++i) {
    if (job.dst_mask != nullptr) put_bit(job, x + i, r.y, true);
    if (job.dst_plane != nullptr && job.src_plane != nullptr) {
      dst_byte(job, x + i, r.y) =
          mix_one(s.fx[i], s.fy[i], src_byte(job, s.x0[i], s.y0[i]), src_byte(job, s.x1[i], s.y0[i]),
                  src_byte(job, s.x0[i], s.y1[i]), src_byte(job, s.x1[i], s.y1[i]));
    }
  }
}

#define QV_AVX512 __attribute__((target("avx512f"), always_inline)) inline
#define QV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The source column (or row) of positions v in a source of `size`.
QV_AVX512 __m256i clamp_lanes(__m512d v, double size) {
  const __m512d kept =
      _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, v, _mm512_set1_pd(-1)), _mm512_set1_pd(size));
  const __m256i t = _mm512_maskz_cvttpd_epi32(0xFF, kept);
  return _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), _mm256_set1_epi32(static_cast<int>(size) - 1));
}
QV_AVX2 __m128i clamp_lanes(__m256d v, double size) {
  const __m256d kept = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-1)), _mm256_set1_pd(size));
  const __m128i t = _mm256_cvttpd_epi32(kept);
  return _mm_min_epi32(_mm_max_epi32(t, _mm_setzero_si128()), _mm_set1_epi32(static_cast<int>(size) - 1));
}

// One byte of every sample, as doubles.
QV_AVX512 __m512d channel_lanes(__m256i p, int shift) {
  return _mm512_maskz_cvtepi32_pd(
      0xFF, _mm256_and_si256(_mm256_srl_epi32(p, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(0xFF)));
}
QV_AVX2 __m256d channel_lanes(__m128i p, int shift) {
  return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF)));
}

__attribute__((target("avx512f"))) int smooth_span_avx512(const SpanRow &r, int first, int last) {
  const qvTransformJob &job = *r.job;
  const __m512d kx = _mm512_set1_pd(r.inv->kx), ky = _mm512_set1_pd(r.inv->ky);
  const __m512d cx = _mm512_set1_pd(r.cx), cy = _mm512_set1_pd(r.cy), one = _mm512_set1_pd(1);
  const __m256i ones = _mm256_set1_epi32(1);
  const __m256i last_x = _mm256_set1_epi32(job.src_width - 1), last_y = _mm256_set1_epi32(job.src_height - 1);
  const __m512i pitch = _mm512_set1_epi64(job.src_pitch);
  const auto *base = static_cast<const int *>(job.src);
  auto *out = reinterpret_cast<uint32_t *>(dst_pixel_at(job, 0, r.y));
  const bool extras = job.dst_mask != nullptr || (job.dst_plane != nullptr && job.src_plane != nullptr);
  constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  int x = first;
  for (; x + 8 <= last + 1; x += 8) {
    const __m512d xd = _mm512_add_pd(_mm512_set1_pd(x), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512d sx = _mm512_add_pd(_mm512_mul_pd(kx, xd), cx), sy = _mm512_add_pd(_mm512_mul_pd(ky, xd), cy);
    const __m256i x0 = clamp_lanes(sx, job.src_width), y0 = clamp_lanes(sy, job.src_height);
    const __m256i x1 = _mm256_min_epi32(_mm256_add_epi32(x0, ones), last_x);
    const __m256i y1 = _mm256_min_epi32(_mm256_add_epi32(y0, ones), last_y);
    const __m512d fx = _mm512_sub_pd(sx, _mm512_maskz_roundscale_pd(0xFF, sx, kFloor));
    const __m512d fy = _mm512_sub_pd(sy, _mm512_maskz_roundscale_pd(0xFF, sy, kFloor));
    const __m512d vx = _mm512_sub_pd(one, fx), vy = _mm512_sub_pd(one, fy);
    const __m512i row0 = _mm512_maskz_mul_epi32(0xFF, _mm512_maskz_cvtepi32_epi64(0xFF, y0), pitch);
    const __m512i row1 = _mm512_maskz_mul_epi32(0xFF, _mm512_maskz_cvtepi32_epi64(0xFF, y1), pitch);
    const __m512i c0 = _mm512_maskz_cvtepi32_epi64(0xFF, x0), c1 = _mm512_maskz_cvtepi32_epi64(0xFF, x1);
    const __m256i none = _mm256_setzero_si256();
    const __m256i p00 = _mm512_mask_i64gather_epi32(none, 0xFF, _mm512_add_epi64(row0, c0), base, 4);
    const __m256i p10 = _mm512_mask_i64gather_epi32(none, 0xFF, _mm512_add_epi64(row0, c1), base, 4);
    const __m256i p01 = _mm512_mask_i64gather_epi32(none, 0xFF, _mm512_add_epi64(row1, c0), base, 4);
    const __m256i p11 = _mm512_mask_i64gather_epi32(none, 0xFF, _mm512_add_epi64(row1, c1), base, 4);
    // Only R, G and B are mixed; the alpha byte is the first sample's.
    __m256i pixel = _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), p00);
    for (int shift = 0; shift < 24; shift += 8) {
      const __m512d top =
          _mm512_add_pd(_mm512_mul_pd(fx, channel_lanes(p10, shift)), _mm512_mul_pd(vx, channel_lanes(p00, shift)));
      const __m512d bottom =
          _mm512_add_pd(_mm512_mul_pd(fx, channel_lanes(p11, shift)), _mm512_mul_pd(vx, channel_lanes(p01, shift)));
      const __m512d sum =
          _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(fy, bottom), _mm512_mul_pd(vy, top)), _mm512_set1_pd(0.5));
      const __m256i value = _mm256_and_si256(_mm512_maskz_cvttpd_epi32(0xFF, sum), _mm256_set1_epi32(0xFF));
      pixel = _mm256_or_si256(pixel, _mm256_sll_epi32(value, _mm_cvtsi32_si128(shift)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), pixel);
    if (extras) {
      Samples s;
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.x0), x0);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.x1), x1);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.y0), y0);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.y1), y1);
      _mm512_storeu_pd(s.fx, fx);
      _mm512_storeu_pd(s.fy, fy);
      // finish_pixels is SSE code: see the scaler's horizontal_avx2.
      _mm256_zeroupper();
      finish_pixels(r, x, 8, s);
    }
  }
  _mm256_zeroupper();
  return x;
}

__attribute__((target("avx2"))) int smooth_span_avx2(const SpanRow &r, int first, int last) {
  const qvTransformJob &job = *r.job;
  const __m256d kx = _mm256_set1_pd(r.inv->kx), ky = _mm256_set1_pd(r.inv->ky);
  const __m256d cx = _mm256_set1_pd(r.cx), cy = _mm256_set1_pd(r.cy), one = _mm256_set1_pd(1);
  const __m128i ones = _mm_set1_epi32(1);
  const __m128i last_x = _mm_set1_epi32(job.src_width - 1), last_y = _mm_set1_epi32(job.src_height - 1);
  const __m256i pitch = _mm256_set1_epi64x(job.src_pitch);
  const auto *base = static_cast<const int *>(job.src);
  auto *out = reinterpret_cast<uint32_t *>(dst_pixel_at(job, 0, r.y));
  const bool extras = job.dst_mask != nullptr || (job.dst_plane != nullptr && job.src_plane != nullptr);
  constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  int x = first;
  for (; x + 4 <= last + 1; x += 4) {
    const __m256d xd = _mm256_add_pd(_mm256_set1_pd(x), _mm256_setr_pd(0, 1, 2, 3));
    const __m256d sx = _mm256_add_pd(_mm256_mul_pd(kx, xd), cx), sy = _mm256_add_pd(_mm256_mul_pd(ky, xd), cy);
    const __m128i x0 = clamp_lanes(sx, job.src_width), y0 = clamp_lanes(sy, job.src_height);
    const __m128i x1 = _mm_min_epi32(_mm_add_epi32(x0, ones), last_x);
    const __m128i y1 = _mm_min_epi32(_mm_add_epi32(y0, ones), last_y);
    const __m256d fx = _mm256_sub_pd(sx, _mm256_round_pd(sx, kFloor));
    const __m256d fy = _mm256_sub_pd(sy, _mm256_round_pd(sy, kFloor));
    const __m256d vx = _mm256_sub_pd(one, fx), vy = _mm256_sub_pd(one, fy);
    const __m256i row0 = _mm256_mul_epi32(_mm256_cvtepi32_epi64(y0), pitch);
    const __m256i row1 = _mm256_mul_epi32(_mm256_cvtepi32_epi64(y1), pitch);
    const __m256i c0 = _mm256_cvtepi32_epi64(x0), c1 = _mm256_cvtepi32_epi64(x1);
    const __m128i p00 = _mm256_i64gather_epi32(base, _mm256_add_epi64(row0, c0), 4);
    const __m128i p10 = _mm256_i64gather_epi32(base, _mm256_add_epi64(row0, c1), 4);
    const __m128i p01 = _mm256_i64gather_epi32(base, _mm256_add_epi64(row1, c0), 4);
    const __m128i p11 = _mm256_i64gather_epi32(base, _mm256_add_epi64(row1, c1), 4);
    __m128i pixel = _mm_andnot_si128(_mm_set1_epi32(0x00FFFFFF), p00);
    for (int shift = 0; shift < 24; shift += 8) {
      const __m256d top =
          _mm256_add_pd(_mm256_mul_pd(fx, channel_lanes(p10, shift)), _mm256_mul_pd(vx, channel_lanes(p00, shift)));
      const __m256d bottom =
          _mm256_add_pd(_mm256_mul_pd(fx, channel_lanes(p11, shift)), _mm256_mul_pd(vx, channel_lanes(p01, shift)));
      const __m256d sum =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(fy, bottom), _mm256_mul_pd(vy, top)), _mm256_set1_pd(0.5));
      const __m128i value = _mm_and_si128(_mm256_cvttpd_epi32(sum), _mm_set1_epi32(0xFF));
      pixel = _mm_or_si128(pixel, _mm_sll_epi32(value, _mm_cvtsi32_si128(shift)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), pixel);
    if (extras) {
      Samples s;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(s.x0), x0);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(s.x1), x1);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(s.y0), y0);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(s.y1), y1);
      _mm256_storeu_pd(s.fx, fx);
      _mm256_storeu_pd(s.fy, fy);
      _mm256_zeroupper();
      finish_pixels(r, x, 4, s);
    }
  }
  _mm256_zeroupper();
  return x;
}

#undef QV_AVX512
#undef QV_AVX2

template <typename Px>
void transform_span(const qvTransformJob &shared, const Inverse &inv, int y, int first, int last, int level) {
  // A private copy: the pixel stores cannot change it, so its fields stay
  // in registers.
  const qvTransformJob job = shared;
  const bool smooth = job.smooth && job.src != nullptr && (job.bytes_per_pixel == 2 || job.bytes_per_pixel == 4);
  const double cx = inv.cx(y), cy = inv.cy(y);
  if (smooth && level > 0 && job.bytes_per_pixel == 4 && job.format == PIXFMT_ARGB32 && job.src_mask == nullptr &&
      job.dst != nullptr) {
    const SpanRow row{&job, &inv, cx, cy, y};
    first = level == 2 ? smooth_span_avx512(row, first, last) : smooth_span_avx2(row, first, last);
  }
  for (int x = first; x <= last; ++x) {
    const double sx = inv.kx * x + cx, sy = inv.ky * x + cy;
    const int xs = clamp_to(vm_double_to_int32(sx), job.src_width);
    const int ys = clamp_to(vm_double_to_int32(sy), job.src_height);
    uint8_t alpha = 0;
    if (smooth) {
      uint8_t pixel[4];
      if (!sample_smooth<Px>(job, sx, sy, xs, ys, pixel, &alpha)) {
        if (job.dst_mask != nullptr) put_bit(job, x, y, false);
        continue;
      }
      if (job.dst != nullptr) Px::copy(job, dst_pixel_at(job, x, y), pixel);
    } else {
      if (job.src != nullptr && job.dst != nullptr) Px::copy(job, dst_pixel_at(job, x, y), pixel_at(job, xs, ys));
      if (job.src_plane != nullptr) alpha = src_byte(job, xs, ys);
    }
    // Each destination part follows its source: the mask bit from the
    // source mask (set where there is none, so that the mask marks the
    // covered area), the plane byte from the source plane.
    if (job.dst_mask != nullptr) put_bit(job, x, y, job.src_mask == nullptr || src_bit(job, xs, ys));
    if (job.dst_plane != nullptr && job.src_plane != nullptr) dst_byte(job, x, y) = alpha;
  }
}

template <typename Px>
void transform_rows(const qvTransformJob &job, int level) {
  const int w = job.src_width, h = job.src_height, dw = job.dst_width, dh = job.dst_height;
  if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || job.matrix == nullptr) return;
  if (job.src != nullptr && job.bytes_per_pixel > 4) return;
  Inverse inv{};
  std::memcpy(inv.m, job.matrix, sizeof inv.m);
  const double *m = inv.m;
  inv.det = m[0] * m[3] - m[2] * m[1];
  if (!(inv.det != 0) || !std::isfinite(inv.det)) return;
  inv.kx = m[3] / inv.det;
  inv.ky = -m[1] / inv.det;

  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  const double corners[4][2] = {{0, 0}, {double(w), 0}, {double(w), double(h)}, {0, double(h)}};
  for (int i = 0; i < 4; ++i) {
    const double x = m[0] * corners[i][0] + m[2] * corners[i][1] + m[4];
    const double y = m[1] * corners[i][0] + m[3] * corners[i][1] + m[5];
    if (i == 0 || x < xmin) xmin = x;
    if (i == 0 || x > xmax) xmax = x;
    if (i == 0 || y < ymin) ymin = y;
    if (i == 0 || y > ymax) ymax = y;
  }
  const int y0 = ymin < 0 ? 0 : vm_double_to_int32(std::ceil(ymin - 0.5));
  int y1 = vm_double_to_int32(std::floor((ymax < dh - 1 ? ymax : dh - 1) + 0.5));
  if (y1 > dh - 1) y1 = dh - 1;
  for (int y = y0; y <= y1; ++y) {
    const double centre = y + 0.5;
    double lower = xmin, upper = xmax;
    if (!narrow(inv.kx, inv.cx(centre), w, lower, upper) || !narrow(inv.ky, inv.cy(centre), h, lower, upper)) continue;
    const int first = lower < 0 ? 0 : vm_double_to_int32(std::ceil(lower - 0.5));
    int last = vm_double_to_int32(std::floor((upper < dw - 1 ? upper : dw - 1) + 0.5));
    if (last > dw - 1) last = dw - 1;
    if (first <= last) transform_span<Px>(job, inv, y, first, last, level);
  }
}

}  // namespace

void gfx_transform_kernel_plain(const qvTransformJob &job) { transform_rows<AnyFormat>(job, 0); }

void gfx_transform_kernel(const qvTransformJob &job) { gfx_transform_kernel_build(job, qv_vector_level()); }

bool gfx_transform_kernel_build(const qvTransformJob &job, int level) {
  if (!qv_vector_level_usable(level)) return false;
  if (job.format == PIXFMT_ARGB32 && job.bytes_per_pixel == 4)
    transform_rows<Argb32>(job, level);
  else
    transform_rows<AnyFormat>(job, level);
  return true;
}

void gfx_rotate_quarter(const qvTransformJob &job, int direction) {
  const int w = job.src_width, h = job.src_height;
  if (w <= 0 || h <= 0) return;
  // Destination (X, Y) of the h x w result, from its source pixel.
  auto source_of = [&](int x, int y, int &sx, int &sy) {
    if (direction == 1)
      sx = w - 1 - y, sy = x;
    else
      sx = y, sy = h - 1 - x;
  };
  const bool pixels = job.src != nullptr && job.dst != nullptr && job.bytes_per_pixel >= 1 && job.bytes_per_pixel <= 4;
  for (int y = 0; y < w; ++y) {
    for (int x = 0; x < h; ++x) {
      int sx, sy;
      source_of(x, y, sx, sy);
      if (pixels) std::memcpy(dst_pixel_at(job, x, y), pixel_at(job, sx, sy), job.bytes_per_pixel);
      if (job.src_mask != nullptr && job.dst_mask != nullptr && src_bit(job, sx, sy)) put_bit(job, x, y, true);
      if (job.src_plane != nullptr && job.dst_plane != nullptr) dst_byte(job, x, y) = src_byte(job, sx, sy);
    }
  }
}
