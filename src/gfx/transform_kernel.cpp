/*
 * Draws a picture, its mask and its one-byte plane through an affine matrix into a destination, or
 * turns them by a quarter. The matrix path works backwards: gfx_transform_kernel inverts the
 * matrix, bounds the result by its four mapped corners and narrows each row to the columns that
 * hit the source, then transform_span fetches the source sample for each of them, nearest or
 * blended. The quarter turn needs no matrix and moves samples by index alone. Both take everything
 * from the job and keep nothing between calls.
 */
#include "gfx/transform_kernel.h"

#include "gfx/gfx_formats.h"
#include "gfx/scale_kernel.h"
#include "vm/vm_number.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Slopes this close to zero count as flat in narrow, which keeps its divisions by k away from
// zero. The same amount draws both ends of a range inwards.
constexpr double kEdge = 1e-10;

int clamp_to(int value, int size) { return value < 0 ? 0 : value >= size ? size - 1 : value; }

// The pitch counts pixels, not bytes: with a pitch of 8 and 4 bytes a pixel, (3, 2) lies at (2 * 8
// + 3) * 4 = 76. Mask and plane rows are counted in bytes instead.
const uint8_t *pixel_at(const qvTransformJob &job, int x, int y) {
  return static_cast<const uint8_t *>(job.src) + (static_cast<ptrdiff_t>(y) * job.src_pitch + x) * job.bytes_per_pixel;
}

uint8_t *dst_pixel_at(const qvTransformJob &job, int x, int y) {
  return static_cast<uint8_t *>(job.dst) + (static_cast<ptrdiff_t>(y) * job.dst_pitch + x) * job.bytes_per_pixel;
}

// src_x shifts the mask column only; pixel_at and src_byte do not add it, so the job's pixel and
// plane pointers must already stand at the source's first column.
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
  // Source steps per destination column. cx and cy depend on the row alone, so a span computes
  // them once.
  double kx, ky;
  // The forward matrix: X = m[0] x + m[2] y + m[4], Y = m[1] x + m[3] y + m[5]. Scaling by 2 and 3
  // with m[4] = 10 gives det 6, kx 0.5 and cx -5, so X = 10 comes from source x 0.
  double m[6];
  double cx(double y) const { return (-m[2] * y + m[2] * m[5] - m[3] * m[4]) / det; }
  double cy(double y) const { return (m[0] * y + m[1] * m[4] - m[0] * m[5]) / det; }
};

// Narrows [lower, upper] to the columns whose source coordinate k X + c
// lies in [0, limit); false when no column of the row does.
bool narrow(double k, double c, double limit, double &lower, double &upper) {
  double lo, hi;
  if (k > kEdge) {
    // Columns are judged at their centres, hence the 0.5. With k = 0.5 and c = -1 the edge is at 2
    // and lo is 2: the centre 2.5 maps to 0.25, while 1.5 would map to -0.25.
    lo = std::ceil(-c / k + kEdge - 0.5), hi = std::ceil((limit - c) / k - kEdge - 0.5);
  } else if (k < -kEdge) {
    lo = std::ceil((limit - c) / k + kEdge - 0.5), hi = std::ceil(-c / k - kEdge - 0.5);
  } else {
    // The coordinate is the same along the whole row, so the row is in or out as one and the
    // bounds stay. Only this case can return false; a sloped one reports through the bounds.
    return c >= 0 && c < limit;
  }
  if (lo > lower) lower = lo;
  if (hi < upper) upper = hi;
  return true;
}

// The smooth sample of one destination pixel; false when none of its four
// source samples is inside the mask.
bool sample_smooth(const qvTransformJob &job, double sx, double sy, int xs, int ys, uint8_t *out_pixel,
                   uint8_t *out_alpha) {
  const int w = job.src_width, h = job.src_height;
  // Samples run left to right, then down. On the last column or row the neighbour is clamped onto
  // the edge pixel itself, so nothing is read beyond the source.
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
  for (int s = 0; s < 4; ++s) gfx_unpack_pixel_rgba(pixel_at(job, px[s], py[s]), job.format, c[s]);
  const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
  // Weights by the fractions: with fy = 0, fx = 0.25, c00 = 100 and c10 = 200 the sum is 125, and
  // 0.5 is added before the conversion.
  auto mix = [&](double c00, double c10, double c01, double c11) {
    return static_cast<uint8_t>(
        vm_double_to_int32(fy * (fx * c11 + (1 - fx) * c01) + (1 - fy) * (fx * c10 + (1 - fx) * c00) + 0.5));
  };
  // Only R, G and B are interpolated; the alpha byte is the first sample's.
  uint8_t result[4] = {0, 0, 0, c[0][3]};
  for (int b = 0; b < 3; ++b) result[b] = mix(c[0][b], c[1][b], c[2][b], c[3][b]);
  gfx_pack_pixel_rgba(out_pixel, job.format, result);
  if (job.src_plane != nullptr) {
    *out_alpha = mix(src_byte(job, px[0], py[0]), src_byte(job, px[1], py[1]), src_byte(job, px[2], py[2]),
                     src_byte(job, px[3], py[3]));
  }
  return true;
}

void transform_span(const qvTransformJob &job, const Inverse &inv, int y, int first, int last) {
  // Blending needs pixels of 2 or 4 bytes; other sizes, and jobs without source pixels, take the
  // nearest sample.
  const bool smooth = job.smooth && job.src != nullptr && (job.bytes_per_pixel == 2 || job.bytes_per_pixel == 4);
  const double cx = inv.cx(y), cy = inv.cy(y);
  for (int x = first; x <= last; ++x) {
    const double sx = inv.kx * x + cx, sy = inv.ky * x + cy;
    // The span was narrowed at pixel centres but is sampled at x and y themselves, so a coordinate
    // can fall outside the source; the clamp keeps the reads inside.
    const int xs = clamp_to(vm_double_to_int32(sx), job.src_width);
    const int ys = clamp_to(vm_double_to_int32(sy), job.src_height);
    uint8_t alpha = 0;
    if (smooth) {
      uint8_t pixel[4];
      // With all four samples masked out, only the mask bit is cleared; the destination's pixel
      // and plane byte keep their old values.
      if (!sample_smooth(job, sx, sy, xs, ys, pixel, &alpha)) {
        if (job.dst_mask != nullptr) put_bit(job, x, y, false);
        continue;
      }
      if (job.dst != nullptr) std::memcpy(dst_pixel_at(job, x, y), pixel, job.bytes_per_pixel);
    } else {
      if (job.src != nullptr && job.dst != nullptr)
        std::memcpy(dst_pixel_at(job, x, y), pixel_at(job, xs, ys), job.bytes_per_pixel);
      if (job.src_plane != nullptr) alpha = src_byte(job, xs, ys);
    }
    // Each destination part follows its source: the mask bit from the
    // source mask (set where there is none, so that the mask marks the
    // covered area), the plane byte from the source plane.
    if (job.dst_mask != nullptr) put_bit(job, x, y, job.src_mask == nullptr || src_bit(job, xs, ys));
    if (job.dst_plane != nullptr && job.src_plane != nullptr) dst_byte(job, x, y) = alpha;
  }
}

}  // namespace

void gfx_transform_kernel(const qvTransformJob &job) {
  const int w = job.src_width, h = job.src_height, dw = job.dst_width, dh = job.dst_height;
  if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || job.matrix == nullptr) return;
  // The smooth path's pixel buffer holds 4 bytes.
  if (job.src != nullptr && job.bytes_per_pixel > 4) return;
  Inverse inv{};
  std::memcpy(inv.m, job.matrix, sizeof inv.m);
  const double *m = inv.m;
  inv.det = m[0] * m[3] - m[2] * m[1];
  // A zero determinant has no inverse (1, 2, 2, 4 gives 4 - 4), and nothing is drawn. NaN passes
  // the first test and is caught by isfinite.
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
  // The first row whose centre is not above the box: ymin 2.3 gives ceil(1.8) = 2, centre 2.5.
  const int y0 = ymin < 0 ? 0 : vm_double_to_int32(std::ceil(ymin - 0.5));
  // Capped while still a double, so a huge ymax never reaches the integer conversion.
  int y1 = vm_double_to_int32(std::floor((ymax < dh - 1 ? ymax : dh - 1) + 0.5));
  if (y1 > dh - 1) y1 = dh - 1;
  for (int y = y0; y <= y1; ++y) {
    const double centre = y + 0.5;
    double lower = xmin, upper = xmax;
    if (!narrow(inv.kx, inv.cx(centre), w, lower, upper) || !narrow(inv.ky, inv.cy(centre), h, lower, upper)) continue;
    const int first = lower < 0 ? 0 : vm_double_to_int32(std::ceil(lower - 0.5));
    int last = vm_double_to_int32(std::floor((upper < dw - 1 ? upper : dw - 1) + 0.5));
    if (last > dw - 1) last = dw - 1;
    if (first <= last) transform_span(job, inv, y, first, last);
  }
}

// The destination must have room for h columns and w rows, as dst_width and dst_height are not
// consulted, and must not overlap the source, which is still being read. For a 3 x 2 source,
// direction 1 fills (0, 0) from (2, 0), a counterclockwise turn; other values fill it from (0, 1),
// clockwise.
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
      // Bits are only set here, so the caller must pass a cleared destination mask.
      if (job.src_mask != nullptr && job.dst_mask != nullptr && src_bit(job, sx, sy)) put_bit(job, x, y, true);
      if (job.src_plane != nullptr && job.dst_plane != nullptr) dst_byte(job, x, y) = src_byte(job, sx, sy);
    }
  }
}
