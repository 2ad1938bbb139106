#include "gfx/kernels/transform_kernel.h"

#include "gfx/kernels/scale_kernel.h"
#include "gfx/store/gfx_formats.h"
#include "vm/vm_number.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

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

template <typename Px>
void transform_span(const qvTransformJob &shared, const Inverse &inv, int y, int first, int last) {
  // A private copy: the pixel stores cannot change it, so its fields stay
  // in registers.
  const qvTransformJob job = shared;
  const bool smooth = job.smooth && job.src != nullptr && (job.bytes_per_pixel == 2 || job.bytes_per_pixel == 4);
  const double cx = inv.cx(y), cy = inv.cy(y);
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
void transform_rows(const qvTransformJob &job) {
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
    if (first <= last) transform_span<Px>(job, inv, y, first, last);
  }
}

}  // namespace

void gfx_transform_kernel_plain(const qvTransformJob &job) { transform_rows<AnyFormat>(job); }

void gfx_transform_kernel(const qvTransformJob &job) {
  if (job.format == PIXFMT_ARGB32 && job.bytes_per_pixel == 4)
    transform_rows<Argb32>(job);
  else
    transform_rows<AnyFormat>(job);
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
