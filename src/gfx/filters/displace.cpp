#include "gfx/filters/displace.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

constexpr double kTwoPi = 6.28318530717959;
constexpr double kStep = 0.001;

inline qvRgb8 split_px(int format, uint32_t p) { return gfx_split32(format, p); }
inline qvRgb8 split_px(int format, uint16_t p) { return gfx_split16(format, p); }
template <typename P>
P pack_px(int format, qvRgb8 c);
template <>
uint32_t pack_px<uint32_t>(int format, qvRgb8 c) {
  return gfx_pack32(format, c);
}
template <>
uint16_t pack_px<uint16_t>(int format, qvRgb8 c) {
  return gfx_pack16(format, c);
}

int trig_index(double angle) { return std::clamp(vm_double_to_int32(angle / kStep), 0, kGfxTrigEntries - 1); }

// The parts both displacement kernels share, with the private copies of
// what the caller left out.
struct Parts {
  const void *src, *second;
  void *dst;
  int src_pitch, second_pitch, second_kind, dst_pitch, format, width, height, fade_dir;
  const uint8_t *src_plane;
  int src_plane_row_bytes;
  uint8_t *dst_plane;
  int dst_plane_row_bytes;
  const uint8_t *src_mask;
  int src_mask_row_bytes;
  uint8_t *dst_mask;
  int dst_mask_row_bytes;
  const uint32_t *src_palette, *second_palette;
};

// Both jobs name their shared fields alike.
template <typename Job>
Parts parts_of(const Job &j) {
  return {j.src,
          j.second,
          j.dst,
          j.src_pitch,
          j.second_pitch,
          j.second_kind,
          j.dst_pitch,
          j.format,
          j.width,
          j.height,
          j.fade_dir,
          j.src_plane,
          j.src_plane_row_bytes,
          j.dst_plane,
          j.dst_plane_row_bytes,
          j.src_mask,
          j.src_mask_row_bytes,
          j.dst_mask,
          j.dst_mask_row_bytes,
          j.src_palette,
          j.second_palette};
}

template <typename T>
std::unique_ptr<T[]> copy_of(const T *data, size_t count) {
  std::unique_ptr<T[]> copy(new (std::nothrow) T[count]);
  if (copy) std::memcpy(copy.get(), data, count * sizeof(T));
  return copy;
}

// The rows a vector path maps before it gathers, and the width of the
// columns it gathers them in.
constexpr int kBand = 8, kTile = 128;

// Blended pixels of the internal 32-bit format, eight at a time (count is
// a multiple of 8): the second image's pixels at (xs, ys) mixed towards
// the source's by f, alpha 0, as gfx_mix_rgb does channel by channel.
__attribute__((target("avx2"))) void blend_avx2(const uint32_t *src, int src_pitch, const uint32_t *second,
                                                int second_pitch, const int *xs, const int *ys, int f, int w,
                                                uint32_t *out) {
  const __m256i sp = _mm256_set1_epi32(src_pitch), tp = _mm256_set1_epi32(second_pitch);
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(2 * f)), zero = _mm256_setzero_si256(),
                rgb = _mm256_set1_epi32(0xFFFFFF);
  for (int x = 0; x + 8 <= w; x += 8) {
    const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(xs + x));
    const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ys + x));
    const __m256i s =
        _mm256_i32gather_epi32(reinterpret_cast<const int *>(src), _mm256_add_epi32(_mm256_mullo_epi32(vy, sp), vx), 4);
    const __m256i d = _mm256_i32gather_epi32(reinterpret_cast<const int *>(second),
                                             _mm256_add_epi32(_mm256_mullo_epi32(vy, tp), vx), 4);
    // Each channel widened to 16 bits: (s - d) x f >> 8 is the high half
    // of (s - d) x 128 times 2f, both within 16 bits and floored alike.
    const __m256i s_lo = _mm256_unpacklo_epi8(s, zero), s_hi = _mm256_unpackhi_epi8(s, zero);
    const __m256i d_lo = _mm256_unpacklo_epi8(d, zero), d_hi = _mm256_unpackhi_epi8(d, zero);
    const __m256i lo =
        _mm256_add_epi16(d_lo, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s_lo, d_lo), 7), a));
    const __m256i hi =
        _mm256_add_epi16(d_hi, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s_hi, d_hi), 7), a));
    const __m256i result = _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), result);
  }
}

// The same gather without a second image.
__attribute__((target("avx2"))) void gather_avx2(const uint32_t *src, int src_pitch, const int *xs, const int *ys,
                                                 int w, uint32_t *out) {
  const __m256i sp = _mm256_set1_epi32(src_pitch);
  for (int x = 0; x + 8 <= w; x += 8) {
    const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(xs + x));
    const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ys + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                        _mm256_i32gather_epi32(reinterpret_cast<const int *>(src),
                                               _mm256_add_epi32(_mm256_mullo_epi32(vy, sp), vx), 4));
  }
}

// Whether every pixel of a picture of this pitch and height has a 32-bit
// element index, as the vector gathers take them.
bool indexable(int pitch, int h) { return pitch >= 0 && static_cast<int64_t>(pitch) * h < INT32_MAX; }

// Renders every destination pixel from the position the map gives, in the
// mode the parts select: fade (a source plane), blend (a second image) or
// plain. f is the blend and fade factor. The map fills one row's source
// columns and rows at a time; with `tuned` the internal 32-bit format's
// blend and copy gather eight pixels at once.
template <typename P, typename MapRow>
int render(const Parts &p, int f, MapRow map_row, bool tuned) {
  const int w = p.width, h = p.height;
  if (w <= 0 || h <= 0) return 0;
  P *dst = static_cast<P *>(p.dst);
  std::unique_ptr<P[]> pixels_copy;
  std::unique_ptr<uint8_t[]> mask_copy, plane_copy;
  // Two bands of source columns and rows.
  std::unique_ptr<int[]> columns(new (std::nothrow) int[static_cast<size_t>(w) * 4 * kBand]);
  if (!columns) return ERR_MEM;
  int *xs = columns.get();
  const P *src = static_cast<const P *>(p.src);
  int src_pitch = p.src_pitch;
  const bool pens = p.src_palette != nullptr && p.src != nullptr;
  if (dst != nullptr && p.src == nullptr) {
    pixels_copy.reset(new (std::nothrow) P[static_cast<size_t>(w) * h]);
    if (!pixels_copy) return ERR_MEM;
    for (int y = 0; y < h; ++y)
      std::memcpy(&pixels_copy[static_cast<size_t>(y) * w], gfx_at(dst, 0, y, p.dst_pitch), w * sizeof(P));
    src = pixels_copy.get();
    src_pitch = w;
  }
  const uint8_t *mask = p.src_mask;
  int mask_row_bytes = p.src_mask_row_bytes;
  if (p.dst_mask != nullptr && mask == nullptr) {
    mask_copy = copy_of(p.dst_mask, static_cast<size_t>(p.dst_mask_row_bytes) * h);
    if (!mask_copy) return ERR_MEM;
    mask = mask_copy.get();
    mask_row_bytes = p.dst_mask_row_bytes;
  }
  const bool fade = p.src_plane != nullptr;
  if (p.dst_plane != nullptr && !fade) {
    plane_copy = copy_of(p.dst_plane, static_cast<size_t>(p.dst_plane_row_bytes) * h);
    if (!plane_copy) return ERR_MEM;
  }
  P src_pens[256], second_pens[256];
  if (pens)
    for (int i = 0; i < 256; ++i) src_pens[i] = static_cast<P>(gfx_argb_to_pixel(p.src_palette[i], p.format, false));
  const bool second_is_pens = p.second_kind == 1 && p.second_palette != nullptr;
  if (second_is_pens)
    for (int i = 0; i < 256; ++i)
      second_pens[i] = static_cast<P>(gfx_argb_to_pixel(p.second_palette[i], p.format, false));
  auto source_at = [&](int x, int y) -> P {
    if (pens) return src_pens[*gfx_at(static_cast<const uint8_t *>(p.src), x, y, src_pitch)];
    return *gfx_at(src, x, y, src_pitch);
  };
  auto second_at = [&](int x, int y) -> P {
    if (second_is_pens) return second_pens[*gfx_at(static_cast<const uint8_t *>(p.second), x, y, p.second_pitch)];
    return *gfx_at(static_cast<const P *>(p.second), x, y, p.second_pitch);
  };
  const int c = p.fade_dir ? 255 - f : f;
  // The transitions' frames: the pixels alone, plain or blended, in the
  // internal format, gathered a vector at a time.
  bool gather = false, blend = false;
  if constexpr (sizeof(P) == 4) {
    gather = tuned && qv_vector_level_usable(1) && dst != nullptr && !fade && !pens && p.dst_plane == nullptr &&
             p.dst_mask == nullptr && indexable(src_pitch, h);
    blend =
        gather && p.second != nullptr && !second_is_pens && p.format == PIXFMT_ARGB32 && indexable(p.second_pitch, h);
    if (p.second != nullptr && !blend) gather = false;
  }
  // The vector paths draw a band of rows in columns of tiles, so that the
  // neighbouring source pixels a turn or wave reads stay cached.
  const int band = gather ? kBand : 1, vector_end = gather ? w & ~7 : 0;
  auto draw_band = [&](int y0, const int *xs, const int *ys) {
    const int rows = std::min(band, h - y0);
    if constexpr (sizeof(P) == 4) {
      for (int tx = 0; tx < vector_end; tx += kTile)
        for (int r = 0; r < rows; ++r) {
          const size_t at = static_cast<size_t>(r) * w + tx;
          const int count = std::min(kTile, vector_end - tx);
          P *out = gfx_at(dst, tx, y0 + r, p.dst_pitch);
          if (blend)
            blend_avx2(src, src_pitch, static_cast<const P *>(p.second), p.second_pitch, xs + at, ys + at, f, count,
                       out);
          else
            gather_avx2(src, src_pitch, xs + at, ys + at, count, out);
        }
    }
    for (int r = 0; r < rows; ++r) {
      const int y = y0 + r;
      const int *row_xs = xs + static_cast<size_t>(r) * w, *row_ys = ys + static_cast<size_t>(r) * w;
      P *out = dst != nullptr ? gfx_at(dst, 0, y, p.dst_pitch) : nullptr;
      uint8_t *plane_out = p.dst_plane != nullptr ? gfx_at(p.dst_plane, 0, y, p.dst_plane_row_bytes) : nullptr;
      uint8_t *mask_out = p.dst_mask != nullptr ? gfx_at(p.dst_mask, 0, y, p.dst_mask_row_bytes) : nullptr;
      for (int x = vector_end; x < w; ++x) {
        const int xs_ = row_xs[x], ys_ = row_ys[x];
        if (fade) {
          int v = *gfx_at(p.src_plane, xs_, ys_, p.src_plane_row_bytes);
          if (v != 0) {
            if (out != nullptr) out[x] = source_at(xs_, ys_);
            if (plane_out != nullptr) plane_out[x] = static_cast<uint8_t>(v * c / 255);
          } else if (plane_out != nullptr) {
            plane_out[x] = 0;
          }
        } else {
          if (out != nullptr) {
            P s = source_at(xs_, ys_);
            if (p.second != nullptr)
              s = pack_px<P>(p.format, gfx_mix_rgb(split_px(p.format, second_at(xs_, ys_)), split_px(p.format, s), f));
            out[x] = s;
          }
          if (plane_out != nullptr) plane_out[x] = *gfx_at(plane_copy.get(), xs_, ys_, p.dst_plane_row_bytes);
        }
        if (mask_out != nullptr) {
          if (gfx_mask_bit(gfx_at(mask, 0, ys_, mask_row_bytes), xs_))
            gfx_mask_set(mask_out, x);
          else
            gfx_mask_clear(mask_out, x);
        }
      }
    }
  };
  // A band is mapped, and the source pixels it reads are asked for, while
  // the band before it is drawn: the gathers then find them in the cache.
  const size_t band_size = static_cast<size_t>(w) * kBand;
  for (int y0 = 0, k = 0; y0 < h; y0 += band, k ^= 1) {
    int *bxs = xs + 2 * band_size * k, *bys = bxs + band_size;
    const int rows = std::min(band, h - y0);
    for (int r = 0; r < rows; ++r) map_row(y0 + r, bxs + static_cast<size_t>(r) * w, bys + static_cast<size_t>(r) * w);
    if (gather)
      for (size_t i = 0; i < static_cast<size_t>(rows) * w; i += 4) {
        __builtin_prefetch(gfx_at(src, bxs[i], bys[i], src_pitch));
        if (blend) __builtin_prefetch(gfx_at(static_cast<const P *>(p.second), bxs[i], bys[i], p.second_pitch));
      }
    if (y0 > 0) draw_band(y0 - band, xs + 2 * band_size * (k ^ 1), xs + 2 * band_size * (k ^ 1) + band_size);
    if (y0 + band >= h) draw_band(y0, bxs, bys);
  }
  return 0;
}

// One swirl frame's geometry: the turn of each integer distance and the
// stretch that keeps the swirl round.
struct SwirlMap {
  int w, h, rmax;
  double cx, cy, sx, sy, r2;
  bool wide;  // sx is 1: dividing by it is the identity, so that side skips it
  const double *sine, *cosine;

  // The plain per-pixel mapping, the reference of the vector one. The
  // distance's root changes little from one pixel to the next: it is
  // stepped from the last one (r) to the exact floor(sqrt) instead of taken
  // afresh.
  [[gnu::always_inline]] void pixel(int x, int y, int64_t &r, int *xs, int *ys) const {
    double dx = (x - cx) * sx, dy = (y - cy) * sy;
    double dd = dx * dx + dy * dy;
    if (!(dd < r2)) {
      *xs = x, *ys = y;
      return;
    }
    const int64_t d = vm_double_to_int32(dd);
    while (r * r > d) --r;
    while ((r + 1) * (r + 1) <= d) ++r;
    const int i = static_cast<int>(std::min<int64_t>(r, rmax));
    const double s = sine[i], c = cosine[i];
    const double u = c * dx - s * dy, v = c * dy + s * dx;
    *xs = std::clamp(vm_double_to_int32((wide ? u : u / sx) + cx), 0, w - 1);
    *ys = std::clamp(vm_double_to_int32((wide ? v / sy : v) + cy), 0, h - 1);
  }
  void row_plain(int y, int from, int *xs, int *ys) const {
    int64_t r = 0;
    for (int x = from; x < w; ++x) pixel(x, y, r, xs + x, ys + x);
  }
};

// A double clamped to 0..top and truncated, as vm_double_to_int32 and the
// clamp after it give: the order does not matter inside the range, and
// outside it (NaN included) both give the nearer end.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i clamp_truncate(__m256d v, __m256d top) {
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), top));
}

// Four pixels at a time with the plain mapping's own operations, each
// rounded alike (no fused multiply-add: AVX2 alone does not have it).
__attribute__((target("avx2"))) void swirl_row_avx2(const SwirlMap &m, int y, int *xs, int *ys) {
  const double dy = (y - m.cy) * m.sy, dy2 = dy * dy;
  const __m256d vdy = _mm256_set1_pd(dy), vdy2 = _mm256_set1_pd(dy2), cx = _mm256_set1_pd(m.cx),
                cy = _mm256_set1_pd(m.cy), sx = _mm256_set1_pd(m.sx), sy = _mm256_set1_pd(m.sy),
                r2 = _mm256_set1_pd(m.r2), rmax = _mm256_set1_pd(m.rmax), right = _mm256_set1_pd(m.w - 1),
                bottom = _mm256_set1_pd(m.h - 1), step = _mm256_set1_pd(4), one = _mm256_set1_pd(1);
  const __m128i vy = _mm_set1_epi32(y), four = _mm_set1_epi32(4);
  __m128i vx = _mm_setr_epi32(0, 1, 2, 3);
  __m256d fx = _mm256_setr_pd(0, 1, 2, 3);
  int x = 0;
  for (; x + 4 <= m.w; x += 4) {
    const __m256d dx = _mm256_mul_pd(_mm256_sub_pd(fx, cx), sx);
    const __m256d dd = _mm256_add_pd(_mm256_mul_pd(dx, dx), vdy2);
    const __m256d inside = _mm256_cmp_pd(dd, r2, _CMP_LT_OQ);
    if (_mm256_movemask_pd(inside) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(xs + x), vx);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(ys + x), vy);
    } else {
      // The root in single precision is within one of the floor below
      // 2^31, and the two checks in double precision make it exact.
      const __m256d whole = _mm256_round_pd(dd, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      __m256d root = _mm256_round_pd(_mm256_cvtps_pd(_mm_sqrt_ps(_mm256_cvtpd_ps(_mm256_and_pd(whole, inside)))),
                                     _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      root = _mm256_sub_pd(root, _mm256_and_pd(_mm256_cmp_pd(_mm256_mul_pd(root, root), whole, _CMP_GT_OQ), one));
      const __m256d next = _mm256_add_pd(root, one);
      root = _mm256_add_pd(root, _mm256_and_pd(_mm256_cmp_pd(_mm256_mul_pd(next, next), whole, _CMP_LE_OQ), one));
      // Outside the circle the index is 0: any entry will do, as the lane
      // keeps its own position.
      const __m128i i = _mm256_cvttpd_epi32(_mm256_and_pd(_mm256_min_pd(root, rmax), inside));
      const __m256d zero = _mm256_setzero_pd();
      const __m256d s = _mm256_mask_i32gather_pd(zero, m.sine, i, inside, 8);
      const __m256d c = _mm256_mask_i32gather_pd(zero, m.cosine, i, inside, 8);
      const __m256d u = _mm256_sub_pd(_mm256_mul_pd(c, dx), _mm256_mul_pd(s, vdy));
      const __m256d v = _mm256_add_pd(_mm256_mul_pd(c, vdy), _mm256_mul_pd(s, dx));
      const __m128i nx = clamp_truncate(_mm256_add_pd(m.wide ? u : _mm256_div_pd(u, sx), cx), right);
      const __m128i ny = clamp_truncate(_mm256_add_pd(m.wide ? _mm256_div_pd(v, sy) : v, cy), bottom);
      const __m128i keep = _mm256_castsi256_si128(
          _mm256_permutevar8x32_epi32(_mm256_castpd_si256(inside), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(xs + x), _mm_blendv_epi8(vx, nx, keep));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(ys + x), _mm_blendv_epi8(vy, ny, keep));
    }
    vx = _mm_add_epi32(vx, four);
    fx = _mm256_add_pd(fx, step);
  }
  // The tail's plain code may be built for SSE.
  _mm256_zeroupper();
  m.row_plain(y, x, xs, ys);
}

template <typename P>
int swirl_render(const qvSwirlJob &job, int degrees, bool tuned) {
  const int w = job.width, h = job.height;
  if (w <= 0 || h <= 0) return 0;
  const double cx = w * 0.5, cy = h * 0.5, radius = std::max(cx, cy);
  // The wider side is stretched so that the swirl stays round. Only the
  // 2:1 and 1:1 shapes centre exactly; others move some pixels by one even
  // at 0 degrees, as the truncations of the mapping fall.
  double sx = 1, sy = 1;
  if (h < w)
    sy = static_cast<double>(w) / h;
  else
    sx = static_cast<double>(h) / w;
  const int d = degrees > 359 ? 720 - degrees : degrees;
  const double angle = d * 0.017453292519943295;
  // The turn depends only on the integer distance: one entry per distance.
  const int rmax = vm_double_to_int32(radius) + 1;
  std::vector<double> sines(static_cast<size_t>(rmax) + 1), cosines(static_cast<size_t>(rmax) + 1);
  for (int r = 0; r <= rmax; ++r) {
    double t = 1 - r / radius;
    double theta = angle * (t * t);
    if (theta >= 0) {
      int i = trig_index(theta);
      sines[static_cast<size_t>(r)] = job.sine[i];
      cosines[static_cast<size_t>(r)] = job.cosine[i];
    } else {
      sines[static_cast<size_t>(r)] = std::sin(theta);
      cosines[static_cast<size_t>(r)] = std::cos(theta);
    }
  }
  const int f = std::clamp(degrees, 0, 720) * 255 / 720;
  const SwirlMap m{w, h, rmax, cx, cy, sx, sy, radius * radius, sx == 1, sines.data(), cosines.data()};
  // The plain mapping's distance saturates at 2^31 - 1; the vector one
  // takes the root of the distance unsaturated, so it serves only the
  // circles whose distances stay below that.
  const bool vector = tuned && qv_vector_level_usable(1) && radius * radius <= 2147483647.0;
  return render<P>(
      parts_of(job), f,
      [&](int y, int *xs, int *ys) {
        if (vector)
          swirl_row_avx2(m, y, xs, ys);
        else
          m.row_plain(y, 0, xs, ys);
      },
      tuned);
}

// The ripple's displacement factor at distance d.
double ripple_factor(const qvRippleJob &job, double phase, double amplitude, int d) {
  const double wavelength = job.wavelength > 0 ? job.wavelength : 1;
  double phi = d / wavelength * kTwoPi - phase;
  // Far-off phases are brought near first: subtracting 2 pi a step at a
  // time would take as long as the number is large.
  if (!(std::fabs(phi) < 1e6)) phi = std::isfinite(phi) ? std::fmod(phi, kTwoPi) : 0;
  while (phi < 0) phi += kTwoPi;
  while (phi >= kTwoPi) phi -= kTwoPi;
  const double s = job.sine[trig_index(phi)];
  // A decay radius of 0 (a centre in the corner) would divide by zero: no
  // wave then.
  const double w = job.decay > 0 ? (job.decay - d) / job.decay * (amplitude * s) : 0;
  return d == 0 ? w : w * wavelength / d;
}

void displace_by(const qvRippleJob &job, double k, int x, int y, int *xs, int *ys) {
  *xs = std::clamp(vm_double_to_int32(x + (x - job.cx) * k), 0, job.width - 1);
  *ys = std::clamp(vm_double_to_int32(y + (y - job.cy) * k), 0, job.height - 1);
}

// One ripple frame's geometry: the displacement factor of each integer
// distance, and the distances of the pixels.
struct RippleMap {
  int w, h, cx, cy, dmax;
  const int32_t *dist;
  const double *factor;

  // The plain per-pixel mapping, the reference of the vector one.
  [[gnu::always_inline]] void pixel(int x, int y, int *xs, int *ys) const {
    const int d = dist[static_cast<size_t>(y) * w + x];
    const double k = d >= 0 && d <= dmax ? factor[d] : 0;
    *xs = std::clamp(vm_double_to_int32(x + (x - cx) * k), 0, w - 1);
    *ys = std::clamp(vm_double_to_int32(y + (y - cy) * k), 0, h - 1);
  }
  void row_plain(int y, int from, int *xs, int *ys) const {
    for (int x = from; x < w; ++x) pixel(x, y, xs + x, ys + x);
  }
};

// Four pixels at a time with the plain mapping's own operations.
__attribute__((target("avx2"))) void ripple_row_avx2(const RippleMap &m, int y, int *xs, int *ys) {
  const int32_t *dist = m.dist + static_cast<size_t>(y) * m.w;
  const __m256d right = _mm256_set1_pd(m.w - 1), bottom = _mm256_set1_pd(m.h - 1), fy = _mm256_set1_pd(y),
                dy = _mm256_set1_pd(y - m.cy), step = _mm256_set1_pd(4);
  const __m128i low = _mm_set1_epi32(-1), high = _mm_set1_epi32(m.dmax + 1);
  __m256d fx = _mm256_setr_pd(0, 1, 2, 3), dx = _mm256_setr_pd(-m.cx, 1 - m.cx, 2 - m.cx, 3 - m.cx);
  int x = 0;
  for (; x + 4 <= m.w; x += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dist + x));
    const __m128i valid = _mm_and_si128(_mm_cmpgt_epi32(d, low), _mm_cmplt_epi32(d, high));
    const __m256d k = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), m.factor, _mm_and_si128(d, valid),
                                               _mm256_castsi256_pd(_mm256_cvtepi32_epi64(valid)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(xs + x),
                     clamp_truncate(_mm256_add_pd(fx, _mm256_mul_pd(dx, k)), right));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ys + x),
                     clamp_truncate(_mm256_add_pd(fy, _mm256_mul_pd(dy, k)), bottom));
    fx = _mm256_add_pd(fx, step);
    dx = _mm256_add_pd(dx, step);
  }
  // The tail's plain code may be built for SSE.
  _mm256_zeroupper();
  m.row_plain(y, x, xs, ys);
}

template <typename P>
int ripple_render(qvRippleJob *job, int frame, bool tuned) {
  const int w = job->width, h = job->height;
  if (w <= 0 || h <= 0) return 0;
  double phase = job->phase, amplitude = job->amplitude;
  int f = 0;
  if (frame >= 0) {
    const int count = job->half_period;
    phase = frame;
    amplitude = (frame < count ? frame : 2 * count - frame) * job->amplitude_step;
    f = count > 0 ? std::clamp(static_cast<int>(static_cast<int64_t>(frame) * 255 / (2 * count)), 0, 255) : 0;
  }
  // The displacement depends only on the integer distance: one factor per
  // distance, the same arithmetic gfx_ripple_displace does per pixel.
  // The table holds the distances to the centre, largest at a corner.
  int dmax = 0;
  for (int corner_x : {0, w - 1})
    for (int corner_y : {0, h - 1}) {
      int64_t dx = corner_x - job->cx, dy = corner_y - job->cy;
      dmax = std::max(dmax, gfx_isqrt(static_cast<int32_t>(std::min<int64_t>(dx * dx + dy * dy, INT32_MAX))));
    }
  std::vector<double> factors(static_cast<size_t>(dmax) + 1);
  for (int d = 0; d <= dmax; ++d) factors[static_cast<size_t>(d)] = ripple_factor(*job, phase, amplitude, d);
  // Locals, not the job's fields: the pixel stores could alias those.
  const RippleMap m{w, h, job->cx, job->cy, dmax, job->distance, factors.data()};
  // The vector mapping takes the centre's offsets in 32 bits.
  const bool vector = tuned && qv_vector_level_usable(1) && std::abs(static_cast<int64_t>(job->cx)) < (1 << 30) &&
                      std::abs(static_cast<int64_t>(job->cy)) < (1 << 30);
  return render<P>(
      parts_of(*job), f,
      [&](int y, int *xs, int *ys) {
        if (vector)
          ripple_row_avx2(m, y, xs, ys);
        else
          m.row_plain(y, 0, xs, ys);
      },
      tuned);
}

void fill_trig(double *sine, double *cosine) {
  double a = 0;
  for (int k = 0; k < kGfxTrigEntries; ++k) {
    if (sine != nullptr) sine[k] = std::sin(a);
    if (cosine != nullptr) cosine[k] = std::cos(a);
    a += kStep;
  }
}

// The bitmap, mask and plane locked for one effect; the kernel of the
// bitmap's depth (or the 32-bit one on the planes alone).
struct EffectLocks {
  qvScopedLock pixels;
  qvScopedPlane mask, plane;
  EffectLocks(qvBitmap *bitmap, qvBitmap *m, qvBitmap *p) : pixels(bitmap, 0), mask(m, true), plane(p, true) {}
  int check(qvBitmap *bitmap, qvBitmap *m, qvBitmap *p) const {
    if ((bitmap != nullptr && !pixels) || (m != nullptr && !mask) || (p != nullptr && !plane)) return ERR_LOCKBMAP;
    return 0;
  }
  int bytes(void) const { return pixels ? pixels.lock.bytes_per_pixel : 4; }
  // The caller's size, kept inside every part.
  void fit(int &width, int &height, qvBitmap *m, qvBitmap *p) const {
    if (pixels) width = std::min(width, pixels.lock.width), height = std::min(height, pixels.lock.height);
    for (qvBitmap *part : {m, p})
      if (part != nullptr) width = std::min(width, part->width), height = std::min(height, part->height);
  }
};

}  // namespace

void gfx_swirl_setup(qvSwirlJob *job) { fill_trig(job->sine, job->cosine); }

int gfx_swirl_render32(const qvSwirlJob &job, int degrees) { return swirl_render<uint32_t>(job, degrees, true); }
int gfx_swirl_render16(const qvSwirlJob &job, int degrees) { return swirl_render<uint16_t>(job, degrees, true); }
int gfx_swirl_render_plain(const qvSwirlJob &job, int degrees, int bytes) {
  return bytes == 2 ? swirl_render<uint16_t>(job, degrees, false) : swirl_render<uint32_t>(job, degrees, false);
}

int gfx_swirl(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, int height, int degrees) {
  std::unique_ptr<double[]> sine(new (std::nothrow) double[kGfxTrigEntries]);
  std::unique_ptr<double[]> cosine(new (std::nothrow) double[kGfxTrigEntries]);
  if (!sine || !cosine) return ERR_MEM;
  qvSwirlJob job{};
  job.sine = sine.get();
  job.cosine = cosine.get();
  gfx_swirl_setup(&job);
  EffectLocks locks(bitmap, mask, plane);
  if (int rc = locks.check(bitmap, mask, plane); rc != 0) return rc;
  locks.fit(width, height, mask, plane);
  if (locks.pixels) {
    job.dst = locks.pixels.lock.pixels;
    job.dst_pitch = locks.pixels.lock.pitch;
    job.format = locks.pixels.lock.format;
  }
  job.width = width, job.height = height;
  job.dst_mask = locks.mask.data, job.dst_mask_row_bytes = locks.mask.row_bytes;
  job.dst_plane = locks.plane.data, job.dst_plane_row_bytes = locks.plane.row_bytes;
  degrees = std::clamp(degrees, -359, 359);
  if (locks.bytes() == 4) return gfx_swirl_render32(job, degrees);
  if (locks.bytes() == 2) return gfx_swirl_render16(job, degrees);
  return 0;
}

void gfx_ripple_setup(qvRippleJob *job) {
  fill_trig(job->sine, nullptr);
  for (int y = 0; y < job->height; ++y)
    for (int x = 0; x < job->width; ++x) {
      int64_t dx = x - job->cx, dy = y - job->cy;
      job->distance[static_cast<size_t>(y) * job->width + x] =
          gfx_isqrt(static_cast<int32_t>(std::min<int64_t>(dx * dx + dy * dy, INT32_MAX)));
    }
  job->distance_cursor = 0;
}

void gfx_ripple_displace(double phase, int x, int y, qvRippleJob *job) {
  int d = job->distance[job->distance_cursor++];
  displace_by(*job, ripple_factor(*job, phase, job->amplitude, d), x, y, &job->out_x, &job->out_y);
}

int gfx_ripple_render32(qvRippleJob *job, int frame) { return ripple_render<uint32_t>(job, frame, true); }
int gfx_ripple_render16(qvRippleJob *job, int frame) { return ripple_render<uint16_t>(job, frame, true); }
int gfx_ripple_render_plain(qvRippleJob *job, int frame, int bytes) {
  return bytes == 2 ? ripple_render<uint16_t>(job, frame, false) : ripple_render<uint32_t>(job, frame, false);
}

int gfx_water_ripple(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, double fx, double fy, int height,
                     int wavelength, int amplitude, int phase) {
  EffectLocks locks(bitmap, mask, plane);
  if (int rc = locks.check(bitmap, mask, plane); rc != 0) return rc;
  locks.fit(width, height, mask, plane);
  if (width <= 0 || height <= 0) return 0;
  std::unique_ptr<double[]> sine(new (std::nothrow) double[kGfxTrigEntries]);
  std::unique_ptr<int32_t[]> distance(new (std::nothrow) int32_t[static_cast<size_t>(width) * height]);
  if (!sine || !distance) return ERR_MEM;
  qvRippleJob job{};
  job.sine = sine.get();
  job.distance = distance.get();
  job.width = width, job.height = height;
  job.cx = vm_double_to_int32(width * std::clamp(std::isnan(fx) ? 0.0 : fx, 0.0, 1.0));
  job.cy = vm_double_to_int32(height * std::clamp(std::isnan(fy) ? 0.0 : fy, 0.0, 1.0));
  job.decay = std::max(job.cx, job.cy);
  job.wavelength = std::max(wavelength, 1);
  job.amplitude = amplitude;
  job.phase = phase;
  job.half_period = 1;
  gfx_ripple_setup(&job);
  if (locks.pixels) {
    job.dst = locks.pixels.lock.pixels;
    job.dst_pitch = locks.pixels.lock.pitch;
    job.format = locks.pixels.lock.format;
  }
  job.dst_mask = locks.mask.data, job.dst_mask_row_bytes = locks.mask.row_bytes;
  job.dst_plane = locks.plane.data, job.dst_plane_row_bytes = locks.plane.row_bytes;
  job.src_plane_row_bytes = job.dst_plane_row_bytes;
  job.src_mask_row_bytes = job.dst_mask_row_bytes;
  if (locks.bytes() == 4) return gfx_ripple_render32(&job, -1);
  if (locks.bytes() == 2) return gfx_ripple_render16(&job, -1);
  return 0;
}
