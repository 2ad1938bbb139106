/*
 * Resamples an image through a perspective, arc, polar or barrel distortion. The first stage turns
 * the caller's arguments into coefficients that map output points back to source points, and
 * derives the output box. The second stage walks that box, maps each pixel centre into the source
 * and either copies the nearest pixel or averages the source under an ellipse shaped by the local
 * derivatives. Both stages share one qvDistortJob: coefficients and box must be computed without
 * error before pixels are rendered. The image-level entry point runs the first stage, allocates
 * output of the resulting size, locks the bitmaps and then renders.
 */
#include "gfx/filters/distort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gfx/image/image_scale.h"
#include "gfx/kernels/cpu_clones.h"
#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Radii, thicknesses, angles and divisors smaller than this count as zero.
constexpr double kTiny = 1e-6;
// Output sides beyond this are refused before any size arithmetic.
constexpr double kMaxSide = 1 << 20;

// ---- Coefficients ---------------------------------------------------------

// The normal equations of an 8 x 8 least-squares system.
struct qvNormalEquations {
  // The products of the terms summed over all equations; r holds the matching sums with the
  // right-hand sides and is where solve() leaves the answer.
  double m[8][8];
  double r[8];
};

// Adds one equation, terms · c = value, to the sums. Eight equations give an exact fit and more
// give the least-squares fit, with no change in the size of the system.
void add_equation(qvNormalEquations &n, const double (&terms)[8], double value) {
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) n.m[i][j] += terms[i] * terms[j];
    n.r[i] += terms[i] * value;
  }
}

// Gauss-Jordan elimination with full pivoting; the solution replaces r.
// False on a zero pivot.
bool solve(qvNormalEquations &n) {
  // Marks row and column k together: once a pivot has been moved to the diagonal, neither its row
  // nor its column may be chosen again.
  bool used[8] = {};
  for (int step = 0; step < 8; ++step) {
    double best = 0.0;
    int prow = -1, pcol = -1;
    for (int i = 0; i < 8; ++i) {
      if (used[i]) continue;
      for (int j = 0; j < 8; ++j)
        if (!used[j] && std::fabs(n.m[i][j]) > best) {
          best = std::fabs(n.m[i][j]);
          prow = i;
          pcol = j;
        }
    }
    // Also taken when the remaining entries are NaN, since no comparison with NaN succeeds and
    // prow stays at -1.
    if (prow < 0 || best == 0.0) return false;
    used[pcol] = true;
    // Moves the pivot onto the diagonal by a row swap. The right-hand side moves with it, so r[k]
    // ends up as unknown k and needs no reordering afterwards.
    if (prow != pcol) {
      for (int j = 0; j < 8; ++j) std::swap(n.m[prow][j], n.m[pcol][j]);
      std::swap(n.r[prow], n.r[pcol]);
    }
    const double inverse = 1.0 / n.m[pcol][pcol];
    // The pivot is replaced by 1 before the row is scaled, so its cell receives the inverse. The
    // factor column below is cleared in the same way before the subtraction. The factor has to be
    // saved first.
    n.m[pcol][pcol] = 1.0;
    for (int j = 0; j < 8; ++j) n.m[pcol][j] *= inverse;
    n.r[pcol] *= inverse;
    for (int i = 0; i < 8; ++i) {
      if (i == pcol) continue;
      const double factor = n.m[i][pcol];
      n.m[i][pcol] = 0.0;
      for (int j = 0; j < 8; ++j) n.m[i][j] -= n.m[pcol][j] * factor;
      n.r[i] -= n.r[pcol] * factor;
    }
  }
  return true;
}

// The output box from the extreme points of the mapped image.
void set_box(qvDistortJob *job, double min_x, double min_y, double max_x, double max_y) {
  // Leaves a margin of about a pixel on each side. Extremes of 0 and 100 give x = floor(-0.5) = -1
  // and w = ceil(100 + 1 + 0.5) = 102.
  const double x = std::floor(min_x - 0.5), y = std::floor(min_y - 0.5);
  const double w = std::ceil(max_x - x + 0.5), h = std::ceil(max_y - y + 0.5);
  // Written as a negated "all in range" test so that NaN and infinite extremes are refused too,
  // before the conversions to int32_t below, which would be undefined for them.
  if (!(std::fabs(x) < kMaxSide && std::fabs(y) < kMaxSide && w >= 1 && w < kMaxSide && h >= 1 && h < kMaxSide)) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  job->out_x = static_cast<int32_t>(x);
  job->out_y = static_cast<int32_t>(y);
  job->out_width = static_cast<int32_t>(w);
  job->out_height = static_cast<int32_t>(h);
}

// Bounding box of the points added. It starts inverted at infinity, so the first point sets all
// four sides, and fmin and fmax pass over a NaN coordinate.
struct qvBox {
  double min_x = HUGE_VAL, min_y = HUGE_VAL, max_x = -HUGE_VAL, max_y = -HUGE_VAL;
  void add(double x, double y) {
    min_x = std::fmin(min_x, x);
    min_y = std::fmin(min_y, y);
    max_x = std::fmax(max_x, x);
    max_y = std::fmax(max_y, y);
  }
};

// Arguments come in groups of four: a source point u, v and the output point x, y it should land
// on. Four pairs are the minimum, because eight unknowns need eight equations. Further pairs are
// fitted by least squares.
void perspective_coefficients(qvDistortJob *job) {
  const int n = job->arg_count;
  if (n < 16 || n % 4 != 0) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  qvNormalEquations eq{};
  for (int g = 0; g < n; g += 4) {
    const double u = job->args[g], v = job->args[g + 1], x = job->args[g + 2], y = job->args[g + 3];
    // u = (c0·x + c1·y + c2) / (c6·x + c7·y + 1), multiplied out to be linear in the coefficients.
    // The second equation does the same for v with c3, c4 and c5.
    add_equation(eq, {x, y, 1, 0, 0, 0, -x * u, -y * u}, u);
    add_equation(eq, {0, 0, 0, x, y, 1, -x * v, -y * v}, v);
  }
  if (!solve(eq)) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  double *c = job->coeffs;
  for (int i = 0; i < 8; ++i) c[i] = eq.r[i];
  // The sign of the denominator at the first control point. map_point() takes that side of the
  // horizon as the visible one.
  c[8] = c[6] * job->args[2] + c[7] * job->args[3] + 1 < 0 ? -1.0 : 1.0;
  // The forward mapping (source to output) is the inverse matrix; its
  // scale does not matter, the adjugate serves.
  const double i00 = c[4] - c[5] * c[7], i01 = c[2] * c[7] - c[1], i02 = c[1] * c[5] - c[2] * c[4];
  const double i10 = c[5] * c[6] - c[3], i11 = c[0] - c[2] * c[6], i12 = c[2] * c[3] - c[0] * c[5];
  const double i20 = c[3] * c[7] - c[4] * c[6], i21 = c[1] * c[6] - c[0] * c[7], i22 = c[0] * c[4] - c[1] * c[3];
  const double w = job->source.width, h = job->source.height;
  const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  qvBox box;
  for (const auto &p : corners) {
    double d = i20 * p[0] + i21 * p[1] + i22;
    // A corner that maps to infinity would divide by zero; its numerators are used undivided
    // instead.
    if (std::fabs(d) <= kTiny) d = 1.0;
    box.add((i00 * p[0] + i01 * p[1] + i02) / d, (i10 * p[0] + i11 * p[1] + i12) / d);
  }
  set_box(job, box.min_x, box.min_y, box.max_x, box.max_y);
}

// Optional arguments: the arc angle in degrees (90 by default), a rotation in degrees, the outer
// radius and the inner radius. The output is centred on the origin, so the box normally has a
// negative corner.
void arc_coefficients(qvDistortJob *job) {
  const int n = job->arg_count;
  const double *a = job->args;
  const double w = job->source.width, h = job->source.height;
  const double angle = n >= 1 ? a[0] : 90.0;
  if (n > 4 || angle < kTiny || (n >= 3 && a[2] < kTiny)) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  double *c = job->coeffs;
  c[1] = angle * kPi / 180.0;
  // Angle of the arc's middle. With y growing downwards, -90 degrees points up, so an unrotated
  // image bends over the top. The next line reduces the angle to within half a turn of zero.
  c[0] = (n >= 2 ? a[1] : 0.0) * kPi / 180.0 - kPi / 2;
  c[0] -= 2 * kPi * std::nearbyint(c[0] / (2 * kPi));
  c[3] = h - 1;
  // Outer radius at which the middle of the image keeps its length: a width of 300 over 90 degrees
  // gives 300 / 1.571 = 191, plus half the height.
  c[2] = w / c[1] + (h - 1) / 2;
  // With only an outer radius given, the thickness scales in the same ratio as the radius. This
  // needs the natural radius still in c[2], so it must come before c[2] is overwritten.
  if (n == 3) c[3] = (h - 1) * a[2] / c[2];
  if (n == 4) c[3] = a[2] - a[3];
  if (n >= 3) c[2] = a[2];
  c[4] = (w - 1) / 2;
  // A ring of no thickness still maps its one row.
  if (std::fabs(c[3]) < kTiny) c[3] = 1.0;
  // The extremes of a ring segment lie at its four corners or where the outer circle crosses an
  // axis direction inside the arc. From -135 to -45 degrees the second loop adds -90, the top of
  // the circle, which no corner reaches.
  const double from = c[0] - c[1] / 2, to = c[0] + c[1] / 2;
  qvBox box;
  for (const double t : {from, to})
    for (const double r : {c[2], c[2] - c[3]}) box.add(r * std::cos(t), r * std::sin(t));
  for (double q = std::ceil(from / (kPi / 2)) * (kPi / 2); q < to; q += kPi / 2)
    box.add(c[2] * std::cos(q), c[2] * std::sin(q));
  // From here c[1] is source columns per full turn and c[3] source rows per unit of radius, as
  // map_point() expects. The box above needs the old meanings, so the order matters. 300 columns
  // over 90 degrees become 1200 per turn.
  c[1] = 2 * kPi * w / c[1];
  c[3] = h / c[3];
  set_box(job, box.min_x, box.min_y, box.max_x, box.max_y);
}

// Optional arguments: outer radius, inner radius, centre x and y, start angle and end angle in
// degrees. Three are refused because a centre needs both coordinates.
void polar_coefficients(qvDistortJob *job) {
  const int n = job->arg_count;
  const double *a = job->args;
  const double w = job->source.width, h = job->source.height;
  if (n == 3 || n > 6 || n < 0) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  double *c = job->coeffs;
  c[0] = n >= 1 ? a[0] : 0.0;
  c[1] = n >= 2 ? a[1] : 0.0;
  c[2] = n >= 4 ? a[2] : w / 2;
  c[3] = n >= 4 ? a[3] : h / 2;
  c[4] = -kPi;
  c[5] = kPi;
  if (n >= 5) {
    c[4] = a[4] * kPi / 180.0;
    c[5] = n == 6 ? a[5] * kPi / 180.0 : c[4] + 2 * kPi;
    // Equal start and end angles mean a full turn; this also keeps the division for c[6] away from
    // zero.
    if (std::fabs(c[5] - c[4]) < kTiny) c[5] = c[4] + 2 * kPi;
  }
  // An outer radius of 0 selects the distance from the centre to the nearest edge, and -1 the
  // distance to the farthest corner.
  if (c[0] == 0.0) {
    c[0] = std::fmin(std::fmin(c[2], w - c[2]), std::fmin(c[3], h - c[3]));
  } else if (c[0] == -1.0) {
    double far = 0.0;
    for (const double x : {0.0, w})
      for (const double y : {0.0, h}) far = std::fmax(far, std::hypot(x - c[2], y - c[3]));
    c[0] = far;
  }
  if (c[0] < kTiny || c[1] < -kTiny || c[0] - c[1] < kTiny) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  // Source columns per radian and source rows per pixel of radius. A width of 628 over a full turn
  // gives about 100 columns per radian.
  c[6] = w / (c[5] - c[4]);
  c[7] = h / (c[0] - c[1]);
  // With no inner radius given, the output is centred on the origin. The centre may be cleared
  // only now, since the automatic radius above was measured from it.
  if (n < 2) c[2] = c[3] = 0.0;
  set_box(job, c[2] - c[0], c[3] - c[0], c[2] + c[0], c[3] + c[0]);
}

// Four arguments are one polynomial for both axes, and six add a centre. Eight are separate
// polynomials for x and y, and ten add a centre to those. The output box equals the source size.
void barrel_coefficients(qvDistortJob *job) {
  const int n = job->arg_count;
  const double *a = job->args;
  const int w = job->source.width, h = job->source.height;
  if (n != 4 && n != 6 && n != 8 && n != 10) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  // Makes the polynomial independent of image size: a distance of half the shorter side counts as
  // 1. For 400 x 200, s is 0.01 and the cubic term is scaled by 0.000001. With this folded in,
  // map_point() can use distances in pixels.
  const double s = 2.0 / (w < h ? w : h);
  double *c = job->coeffs;
  const double *y_set = n >= 8 ? a + 4 : a;
  for (int k = 0; k < 2; ++k) {
    const double *set = k == 0 ? a : y_set;
    c[4 * k] = set[0] * s * s * s;
    c[4 * k + 1] = set[1] * s * s;
    c[4 * k + 2] = set[2] * s;
    c[4 * k + 3] = set[3];
  }
  const double *centre = n == 6 ? a + 4 : n == 10 ? a + 8 : nullptr;
  c[8] = centre != nullptr ? centre[0] : (w - 1) / 2.0;
  c[9] = centre != nullptr ? centre[1] : (h - 1) / 2.0;
  job->out_x = job->out_y = 0;
  job->out_width = w;
  job->out_height = h;
}

// ---- Mapping --------------------------------------------------------------

struct qvDerivatives {
  double ux, uy, vx, vy;
};

// The source point of output point (x, y); false where nothing maps.
template <int Method>
bool map_point(const qvDistortJob &job, double x, double y, double *u, double *v) {
  const double *c = job.coeffs;
  if constexpr (Method == DISTORT_PERSPECTIVE) {
    const double f = c[6] * x + c[7] * y + 1;
    // Points on the far side of the horizon get 0 and are not mapped.
    double validity = f * c[8] >= 0 ? 1.0 : 0.0;
    // The largest change of f over one pixel step. Where f is less than half of that, validity
    // lies strictly between 0 and 1, so pixels this close to the horizon are mapped on both sides
    // unless f is exactly 0.
    const double horizon = std::fmax(std::fabs(c[6]), std::fabs(c[7]));
    if (2 * std::fabs(f) < horizon) validity = 0.5 - f * c[8] / horizon;
    // On the horizon itself nothing maps.
    if (validity <= 0 || f == 0.0) return false;
    *u = (c[0] * x + c[1] * y + c[2]) / f;
    *v = (c[3] * x + c[4] * y + c[5]) / f;
  } else if constexpr (Method == DISTORT_ARC) {
    double t = (std::atan2(y, x) - c[0]) / (2 * kPi);
    // Brings the angle, counted in turns, to within half a turn of the arc's middle. The seam
    // therefore lies opposite the image, whatever range atan2 returned.
    t -= std::nearbyint(t);
    *u = c[4] + t * c[1] + 0.5;
    *v = (c[2] - std::hypot(x, y)) * c[3];
  } else if constexpr (Method == DISTORT_POLAR) {
    // With x passed first, angle zero points down the y axis and grows towards positive x. The
    // angle is taken relative to the middle of the range, which lands on the middle column of the
    // source.
    double t = std::atan2(x - c[2], y - c[3]) - (c[4] + c[5]) / 2;
    t -= 2 * kPi * std::nearbyint(t / (2 * kPi));
    *u = job.source.width / 2.0 + t * c[6];
    *v = (std::hypot(x - c[2], y - c[3]) - c[1]) * c[7];
  } else {
    const double dx = x - c[8], dy = y - c[9];
    const double r = std::sqrt(dx * dx + dy * dy);
    // The offsets are practically zero here, so the centre maps to itself.
    if (r <= kTiny) {
      *u = c[8];
      *v = c[9];
      return true;
    }
    *u = c[8] + (((c[0] * r + c[1]) * r + c[2]) * r + c[3]) * dx;
    *v = c[9] + (((c[4] * r + c[5]) * r + c[6]) * r + c[7]) * dy;
  }
  return true;
}

// How far the source point moves for one output pixel, the measure ewa() uses for its ellipse. x,
// y, u and v must be the pair map_point() just produced.
template <int Method>
qvDerivatives derivatives(const qvDistortJob &job, double x, double y, double u, double v) {
  const double *c = job.coeffs;
  if constexpr (Method == DISTORT_PERSPECTIVE) {
    const double f = c[6] * x + c[7] * y + 1;
    // Quotient rule, with u and v standing in for numerator / f so that the numerators need not be
    // computed again.
    return {(c[0] - u * c[6]) / f, (c[1] - u * c[7]) / f, (c[3] - v * c[6]) / f, (c[4] - v * c[7]) / f};
  } else if constexpr (Method == DISTORT_BARREL) {
    const double dx = x - c[8], dy = y - c[9];
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r <= kTiny) return {c[3], 0, 0, c[7]};
    const double px = ((c[0] * r + c[1]) * r + c[2]) * r + c[3], dpx = (3 * c[0] * r + 2 * c[1]) * r + c[2];
    const double py = ((c[4] * r + c[5]) * r + c[6]) * r + c[7], dpy = (3 * c[4] * r + 2 * c[5]) * r + c[6];
    // Product rule on u = centre + px(r)·dx, where dr/dx = dx / r. The early return above covers r
    // = 0, where just the constant terms are left.
    return {px + dx * dpx * dx / r, dx * dpx * dy / r, dy * dpy * dx / r, py + dy * dpy * dy / r};
  } else {
    // For arc and polar these are derivatives along the circle and along the radius, not along x
    // and y. ewa() uses sums over both output directions, which do not change when those
    // directions are rotated, so the angle is not needed.
    const double r = Method == DISTORT_ARC ? std::hypot(x, y) : std::hypot(x - c[2], y - c[3]);
    const double across = r <= kTiny ? 2.0 * job.source.width : (Method == DISTORT_ARC ? c[1] : c[6]) / (2 * kPi * r);
    return {across, 0, 0, Method == DISTORT_ARC ? c[3] : c[7]};
  }
}

// ---- Sampling -------------------------------------------------------------

uint32_t read_raw(const uint8_t *p, int bytes) {
  switch (bytes) {
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 3:
      return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    default:
      return 0;
  }
}

void write_raw(uint8_t *p, int bytes, uint32_t v) {
  switch (bytes) {
    case 4:
      std::memcpy(p, &v, 4);
      break;
    case 2: {
      const auto h = static_cast<uint16_t>(v);
      std::memcpy(p, &h, 2);
      break;
    }
    case 3:
      p[0] = static_cast<uint8_t>(v >> 16);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v);
      break;
    default:
      break;
  }
}

// The leftmost pixel is the highest bit: x = 10 is bit 0x20 of byte 1. The setter below never
// clears a bit, so pixels that are not drawn keep what the mask held before.
bool mask_bit(const uint8_t *row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
void set_mask_bit(uint8_t *row, int x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }

// One source pixel as A, R, G, B; outside or masked out: transparent black.
struct qvSample {
  double a, r, g, b;
};

qvSample source_pixel(const qvDistortImage &s, int x, int y) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return {0, 0, 0, 0};
  if (s.mask != nullptr && !mask_bit(s.mask + static_cast<ptrdiff_t>(y) * s.mask_row_bytes, x)) return {0, 0, 0, 0};
  uint32_t argb = 0;
  if (s.pixels != nullptr) {
    const auto *row = static_cast<const uint8_t *>(s.pixels) + static_cast<ptrdiff_t>(y) * s.pitch * s.bytes_per_pixel;
    argb = gfx_pixel_to_argb(read_raw(row + x * s.bytes_per_pixel, s.bytes_per_pixel), s.format, false);
  }
  // Without an alpha plane, every pixel that the mask lets through is fully opaque.
  const double alpha = s.plane != nullptr ? s.plane[static_cast<ptrdiff_t>(y) * s.plane_row_bytes + x] : 255.0;
  return {alpha, static_cast<double>((argb >> 16) & 0xFF), static_cast<double>((argb >> 8) & 0xFF),
          static_cast<double>(argb & 0xFF)};
}

qvSample bilinear(const qvDistortImage &s, double u, double v) {
  // Pixel centres lie at half coordinates: u = 10.5 reads column 10 alone, while u = 11 mixes
  // columns 10 and 11 equally.
  const double fx = u - 0.5, fy = v - 0.5;
  // Passes a position if at least one of its four neighbours can lie on the source. The negated
  // form also stops NaN before the conversion to int. Neighbours off the source count as
  // transparent black, so borders fade out.
  if (!(fx > -1.0 && fy > -1.0 && fx < s.width && fy < s.height)) return {0, 0, 0, 0};
  const double x0 = std::floor(fx), y0 = std::floor(fy);
  const double tx = fx - x0, ty = fy - y0;
  const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  qvSample out{0, 0, 0, 0};
  const double weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
  for (int k = 0; k < 4; ++k) {
    const qvSample p = source_pixel(s, ix + (k & 1), iy + (k >> 1));
    out.a += p.a * weights[k];
    out.r += p.r * weights[k];
    out.g += p.g * weights[k];
    out.b += p.b * weights[k];
  }
  return out;
}

// exp(-q * 4 ln 2 / 1024) for q = 0 .. 1023.
const std::array<double, 1024> &weight_table(void) {
  // q is a squared distance with the ellipse boundary at 1024, so the weight falls to 1/2 at q =
  // 256, half way out, and towards 1/16 at the boundary. The table is built once, on first use.
  static const std::array<double, 1024> table = [] {
    std::array<double, 1024> t{};
    for (int q = 0; q < 1024; ++q) t[static_cast<size_t>(q)] = std::exp(-q * 4.0 * std::log(2.0) / 1024.0);
    return t;
  }();
  return table;
}

// The elliptical weighted average around (u, v), or bilinear interpolation
// where the ellipse is tiny, degenerate or too large.
qvSample ewa(const qvDistortImage &s, double u, double v, const qvDerivatives &d) {
  // The ellipse is a·du² + b·du·dv + c·dv² = f. The added 1s widen it so that it does not shrink
  // below a pixel.
  double a = d.vx * d.vx + d.vy * d.vy + 1, b = -2 * (d.ux * d.vx + d.uy * d.vy), c = d.ux * d.ux + d.uy * d.uy + 1;
  const double f = a * c - b * b / 4;
  // At unchanged scale a = c = 2, so f = 4 and interpolation is used; shrinking to half size gives
  // a = c = 5 and f = 25, which takes the weighted average. NaN fails the test and also goes to
  // bilinear().
  if (!(f > 4 && f <= 1000000)) return bilinear(s, u, v);
  // Half the ellipse's width along one row and half its total height, each with a pixel of slack.
  const double half_width = std::sqrt(f / a) + 1, half_height = std::sqrt(a) + 1;
  // Bounds the work for one output pixel: a bounding box of more than 20 source areas is not
  // summed.
  if (4 * half_width * half_height > 20.0 * s.width * s.height) return bilinear(s, u, v);
  const double slope = -b / (2 * a);
  // Scales the form so that the boundary falls at q = 1024, the size of the weight table, and q
  // can serve directly as the index.
  const double scale = 1024 / f;
  a *= scale;
  b *= scale;
  c *= scale;
  const auto &table = weight_table();
  qvSample sum{0, 0, 0, 0};
  double total = 0;
  int count = 0;
  const int row_from = static_cast<int>(std::ceil(v - half_height - 0.5));
  const int row_to = static_cast<int>(std::floor(v + half_height - 0.5));
  for (int j = row_from; j <= row_to; ++j) {
    const double dv = j + 0.5 - v;
    const double centre = u + slope * dv;
    const int from = static_cast<int>(std::ceil(centre - half_width - 0.5));
    const int to = static_cast<int>(std::floor(centre + half_width - 0.5));
    // q is quadratic along a row, so it is stepped by differences: dq is the change to the next
    // column and itself changes by 2a. The loop then needs additions only.
    double du = from + 0.5 - u;
    double q = a * du * du + b * du * dv + c * dv * dv;
    double dq = a * (2 * du + 1) + b * dv;
    const double ddq = 2 * a;
    for (int i = from; i <= to; ++i, q += dq, dq += ddq) {
      // Outside the ellipse, or just below zero through rounding; either would index outside the
      // table.
      if (q >= 1024 || q < 0) continue;
      const double w = table[static_cast<size_t>(q)];
      const qvSample p = source_pixel(s, i, j);
      sum.a += p.a * w;
      sum.r += p.r * w;
      sum.g += p.g * w;
      sum.b += p.b * w;
      total += w;
      ++count;
    }
  }
  // Too few hits or too little weight for a stable average, so dividing by a tiny total is avoided
  // as well.
  if (count < 4 || total < 1) return bilinear(s, u, v);
  return {std::fmax(sum.a / total, 0), std::fmax(sum.r / total, 0), std::fmax(sum.g / total, 0),
          std::fmax(sum.b / total, 0)};
}

// Rounds to the nearest integer and caps at 255. Values must not be negative: ewa() clamps its
// averages at 0, and bilinear() sums non-negative terms.
uint32_t channel(double value) { return value >= 255 ? 255u : static_cast<uint32_t>(value + 0.5); }

// Row pointers of the destination's parts for row j.
struct qvDestRow {
  uint8_t *pixels, *mask, *plane;
};

void write_sample(const qvDistortJob &job, const qvDestRow &row, int i, const qvSample &p) {
  const qvDistortImage &d = job.dest;
  if (row.pixels != nullptr) {
    const uint32_t argb = channel(p.r) << 16 | channel(p.g) << 8 | channel(p.b);
    write_raw(row.pixels + i * d.bytes_per_pixel, d.bytes_per_pixel, gfx_argb_to_pixel(argb, d.format, false));
  }
  const uint32_t alpha = channel(p.a);
  if (row.plane != nullptr) row.plane[i] = static_cast<uint8_t>(alpha);
  // The mask follows the rounded alpha, so a pixel becomes visible from an alpha of 0.5 upwards.
  if (row.mask != nullptr && alpha != 0) set_mask_bit(row.mask, i);
}

// The source pixel of a sample position (u - 0.5, v - 0.5), truncated;
// false off the source. Positions within rounding noise of a whole number
// count as that number: the solved coefficients are exact only to a few
// units of the last place, and a pixel edge must not move by that.
inline bool on_source(const qvDistortImage &s, double fx, double fy, int *x, int *y) {
  constexpr double kNoise = 1e-9;
  // Truncation goes towards zero, so positions between -1 and 0 still land on pixel 0. With the
  // noise added, 2.9999999999 gives 3 rather than 2.
  if (!(fx > -1.0 + kNoise && fy > -1.0 + kNoise && fx < s.width - kNoise && fy < s.height - kNoise)) return false;
  *x = static_cast<int>(fx + kNoise);
  *y = static_cast<int>(fy + kNoise);
  return true;
}

// Clears colour only; the mask and plane of an unmapped pixel stay as they were when rendering
// began, which is how a fill pen survives there.
void clear_pixel(const qvDistortJob &job, const qvDestRow &row, int i) {
  if (row.pixels != nullptr) write_raw(row.pixels + i * job.dest.bytes_per_pixel, job.dest.bytes_per_pixel, 0);
}

// The nearest source pixel, copied as it is; black where there is none.
void copy_nearest(const qvDistortJob &job, const qvDestRow &row, int i, double u, double v) {
  const qvDistortImage &s = job.source;
  const qvDistortImage &d = job.dest;
  int x = 0, y = 0;
  if (!on_source(s, u - 0.5, v - 0.5, &x, &y)) {
    clear_pixel(job, row, i);
    return;
  }
  if (s.pixels != nullptr && row.pixels != nullptr) {
    const auto *src =
        static_cast<const uint8_t *>(s.pixels) + (static_cast<ptrdiff_t>(y) * s.pitch + x) * s.bytes_per_pixel;
    uint32_t value = read_raw(src, s.bytes_per_pixel);
    // Equal formats are copied bit for bit; others go through ARGB.
    if (s.format != d.format) value = gfx_argb_to_pixel(gfx_pixel_to_argb(value, s.format, false), d.format, false);
    write_raw(row.pixels + i * d.bytes_per_pixel, d.bytes_per_pixel, value);
  }
  const bool visible = s.mask == nullptr || mask_bit(s.mask + static_cast<ptrdiff_t>(y) * s.mask_row_bytes, x);
  if (row.mask != nullptr && visible) set_mask_bit(row.mask, i);
  // Palette images travel through the plane as well, so this copies a pen number as it is and
  // never mixes two of them.
  if (row.plane != nullptr)
    row.plane[i] = s.plane != nullptr ? s.plane[static_cast<ptrdiff_t>(y) * s.plane_row_bytes + x] : 255;
}

qvDestRow dest_row(const qvDistortJob &job, int j) {
  const qvDistortImage &d = job.dest;
  qvDestRow row{};
  if (d.pixels != nullptr)
    row.pixels = static_cast<uint8_t *>(d.pixels) + static_cast<ptrdiff_t>(j) * d.pitch * d.bytes_per_pixel;
  if (d.mask != nullptr) row.mask = d.mask + static_cast<ptrdiff_t>(j) * d.mask_row_bytes;
  if (d.plane != nullptr) row.plane = d.plane + static_cast<ptrdiff_t>(j) * d.plane_row_bytes;
  return row;
}

// The common case of a perspective without smoothing on 32-bit pixels of
// one format, a row at a time in runs: first the source offset of every
// pixel of the run (-1 off the source), a loop of plain arithmetic the
// compiler turns into vector code, then the copies. Rows that come near
// the horizon take the general path.
constexpr int kRun = 256;

// Whether the pixels whose centres run from x0 to x1 lie clear of the
// horizon on the mapped side: f is linear along the row, its ends decide.
bool run_clear_of_horizon(const double *c, double fy0, double x0, double x1, double horizon) {
  const double f0 = c[6] * x0 + fy0, f1 = c[6] * x1 + fy0;
  // The distance test is the exact opposite of the near-horizon case in map_point(), so every
  // pixel of an accepted run is mapped and the division by f cannot hit zero.
  return f0 * c[8] >= 0 && f1 * c[8] >= 0 && 2 * std::fabs(f0) >= horizon && 2 * std::fabs(f1) >= horizon;
}

// The source column and row of every pixel of the run; the column is -1
// off the source. Built per instruction set: the loop is all vector
// arithmetic, and without contraction every build gives the same result.
QV_CPU_BODY void source_positions_body(const double *c, double x0, double uy, double vy, double fy0, int count,
                                       double width, double height, int32_t *xs, int32_t *ys) {
  // Must stay equal to the constant in on_source(), or runs and single pixels could choose
  // different source pixels at an edge.
  constexpr double kNoise = 1e-9;
  for (int k = 0; k < count; ++k) {
    const double x = x0 + k;
    const double inverse = 1.0 / (c[6] * x + fy0);
    const double fx = (c[0] * x + uy) * inverse - 0.5, fy = (c[3] * x + vy) * inverse - 0.5;
    // Bitwise, not short-circuit: the loop stays free of branches.
    const bool inside = (fx > -1.0 + kNoise) & (fy > -1.0 + kNoise) & (fx < width - kNoise) & (fy < height - kNoise);
    // Clamped first (NaN to 0), so that the conversion is defined for any
    // value.
    const double sx = fx + kNoise, sy = fy + kNoise;
    const double cx = sx > width - 1 ? width - 1 : (sx >= 0 ? sx : 0.0);
    const double cy = sy > height - 1 ? height - 1 : (sy >= 0 ? sy : 0.0);
    xs[k] = inside ? static_cast<int32_t>(cx) : -1;
    // Holds a clamped row even for pixels off the source, so callers must test xs before they use
    // ys.
    ys[k] = static_cast<int32_t>(cy);
  }
}
QV_CPU_DISPATCH(source_positions,
                (const double *c, double x0, double uy, double vy, double fy0, int count, double width, double height,
                 int32_t *xs, int32_t *ys),
                (c, x0, uy, vy, fy0, count, width, height, xs, ys))

void perspective_rows32(const qvDistortJob &job) {
  const double *c = job.coeffs;
  const qvDistortImage &s = job.source;
  const double horizon = std::fmax(std::fabs(c[6]), std::fabs(c[7]));
  const auto *pixels = static_cast<const uint8_t *>(s.pixels);
  const ptrdiff_t pitch = static_cast<ptrdiff_t>(s.pitch) * 4;
  int32_t xs[kRun], ys[kRun];
  for (int j = 0; j < job.out_height; ++j) {
    const qvDestRow row = dest_row(job, j);
    auto *out = reinterpret_cast<uint32_t *>(row.pixels);
    const double y = j + job.out_y + 0.5;
    // The parts of both numerators and of the denominator that stay constant along the row.
    const double uy = c[1] * y + c[2], vy = c[4] * y + c[5], fy0 = c[7] * y + 1;
    for (int i0 = 0; i0 < job.out_width; i0 += kRun) {
      const int count = std::min(kRun, job.out_width - i0);
      const double x0 = i0 + job.out_x + 0.5;
      // One pixel near the horizon or beyond it sends the whole run of up to 256 through
      // map_point().
      if (!run_clear_of_horizon(c, fy0, x0, x0 + count - 1, horizon)) {
        for (int i = i0; i < i0 + count; ++i) {
          double u = 0, v = 0;
          if (map_point<DISTORT_PERSPECTIVE>(job, i + job.out_x + 0.5, y, &u, &v))
            copy_nearest(job, row, i, u, v);
          else
            out[i] = 0;
        }
        continue;
      }
      source_positions(c, x0, uy, vy, fy0, count, s.width, s.height, xs, ys);
      for (int k = 0; k < count; ++k) {
        uint32_t value = 0;
        // Off the source the value stays 0, so colour is written for every pixel, whereas the mask
        // and plane loops below touch mapped pixels only.
        if (xs[k] >= 0) std::memcpy(&value, pixels + ys[k] * pitch + static_cast<ptrdiff_t>(xs[k]) * 4, 4);
        out[i0 + k] = value;
      }
      if (row.mask != nullptr) {
        for (int k = 0; k < count; ++k)
          if (xs[k] >= 0 &&
              (s.mask == nullptr || mask_bit(s.mask + static_cast<ptrdiff_t>(ys[k]) * s.mask_row_bytes, xs[k])))
            set_mask_bit(row.mask, i0 + k);
      }
      if (row.plane != nullptr) {
        for (int k = 0; k < count; ++k)
          if (xs[k] >= 0)
            row.plane[i0 + k] =
                s.plane != nullptr ? s.plane[static_cast<ptrdiff_t>(ys[k]) * s.plane_row_bytes + xs[k]] : 255;
      }
    }
  }
}

// The method is a template argument, so the mapping is chosen at compile time and the pixel loop
// carries no switch.
template <int Method>
void render(const qvDistortJob &job) {
  // Pen numbers are indexes, and an average of two indexes would be an unrelated colour.
  const bool smooth = job.smooth != 0 && job.source.pens == 0;
  if constexpr (Method == DISTORT_PERSPECTIVE) {
    const qvDistortImage &s = job.source, &d = job.dest;
    if (!smooth && s.pixels != nullptr && d.pixels != nullptr && s.bytes_per_pixel == 4 && d.bytes_per_pixel == 4 &&
        s.format == d.format) {
      perspective_rows32(job);
      return;
    }
  }
  for (int j = 0; j < job.out_height; ++j) {
    const qvDestRow row = dest_row(job, j);
    // Mapping works on pixel centres in the coordinates of the output box, hence the box origin
    // and the half pixel.
    const double y = j + job.out_y + 0.5;
    for (int i = 0; i < job.out_width; ++i) {
      const double x = i + job.out_x + 0.5;
      double u = 0, v = 0;
      if (!map_point<Method>(job, x, y, &u, &v))
        clear_pixel(job, row, i);
      else if (smooth)
        write_sample(job, row, i, ewa(job.source, u, v, derivatives<Method>(job, x, y, u, v)));
      else
        copy_nearest(job, row, i, u, v);
    }
  }
}

}  // namespace

// Fills coeffs and the output box from method, arguments and source size. On an error the box must
// not be used, and gfx_distort_pixels() must not be called.
void gfx_distort_coefficients(qvDistortJob *job) {
  job->error = 0;
  std::memset(job->coeffs, 0, sizeof job->coeffs);
  if (job->source.width < 1 || job->source.height < 1 || (job->arg_count > 0 && job->args == nullptr)) {
    job->error = ERR_WRONGUSAGE;
    return;
  }
  switch (job->method) {
    case DISTORT_PERSPECTIVE:
      perspective_coefficients(job);
      break;
    case DISTORT_ARC:
      arc_coefficients(job);
      break;
    case DISTORT_POLAR:
      polar_coefficients(job);
      break;
    case DISTORT_BARREL:
      barrel_coefficients(job);
      break;
    default:
      job->error = ERR_WRONGUSAGE;
      break;
  }
}

// Renders with the coefficients already in the job. It sets error only for an unknown method and
// otherwise leaves it alone, so the value from the coefficient stage remains.
void gfx_distort_pixels(qvDistortJob *job) {
  switch (job->method) {
    case DISTORT_PERSPECTIVE:
      render<DISTORT_PERSPECTIVE>(*job);
      break;
    case DISTORT_ARC:
      render<DISTORT_ARC>(*job);
      break;
    case DISTORT_POLAR:
      render<DISTORT_POLAR>(*job);
      break;
    case DISTORT_BARREL:
      render<DISTORT_BARREL>(*job);
      break;
    default:
      job->error = ERR_WRONGUSAGE;
      break;
  }
}

namespace {

// Runs both stages for one set of bitmaps. The out pointers and sizes are written only on success;
// on failure everything allocated here is freed first.
int distort_planes(qvBitmap *src, qvBitmap *src_mask, qvBitmap *src_alpha, qvBitmap *src_pixels, int width, int height,
                   int method, int arg_count, const double *args, bool smooth, int fill, qvBitmap **out_rgb,
                   qvBitmap **out_mask, qvBitmap **out_alpha, qvBitmap **out_pixels, int *out_width, int *out_height) {
  qvDistortJob job{};
  job.method = method;
  job.arg_count = arg_count;
  job.args = args;
  job.source.width = width;
  job.source.height = height;
  job.smooth = smooth && src_pixels == nullptr ? 1 : 0;
  gfx_distort_coefficients(&job);
  if (job.error != 0) return job.error;
  const int w = job.out_width, h = job.out_height;
  // The distorted size can be far larger than the source, so it is checked before anything is
  // allocated.
  if (!bmp_size_fits(w, h, 4)) return ERR_BITMAP;
  qvImage made{};
  if (src != nullptr && (made.rgb = bmp_alloc_rgb(w, h, 0, nullptr)) == nullptr) return ERR_BITMAP;
  if (src_pixels != nullptr) {
    made.pixels = bmp_alloc_palette(w, h, 1);
    if (made.pixels == nullptr) {
      img_free(&made);
      return ERR_ALLOCCHUNKY;
    }
    // Rendering writes the plane only where the source maps, so the fill pen remains around the
    // image. With -1 the plane keeps its contents from allocation.
    if (fill != -1) bmp_fill_plane_rect(made.pixels, 0, 0, w, h, static_cast<uint8_t>(fill));
  } else if (src_mask != nullptr || (src_alpha == nullptr && !smooth)) {
    made.mask = bmp_alloc_mask(made.rgb, w, h, 1, nullptr, 0);
    if (made.mask == nullptr) {
      img_free(&made);
      return ERR_ALLOCMASK;
    }
  } else {
    made.alpha = bmp_alloc_alpha(w, h, 1, nullptr, 0);
    if (made.alpha == nullptr) {
      img_free(&made);
      return ERR_ALLOCALPHA;
    }
  }
  int error = 0;
  {
    // The inner block ends the locks before the bitmaps are freed or handed out below.
    qvScopedLock in(src, BMP_LOCK_READ), out(made.rgb, 0);
    qvScopedPlane in_mask(src_mask, false), out_mask_plane(made.mask, true);
    qvBitmap *in_plane_bitmap = src_pixels != nullptr ? src_pixels : src_alpha;
    qvBitmap *out_plane_bitmap = made.pixels != nullptr ? made.pixels : made.alpha;
    qvScopedPlane in_plane(in_plane_bitmap, false), out_plane(out_plane_bitmap, true);
    // A lock counts as failed only if its bitmap exists; absent parts are passed as null and
    // skipped by the renderer.
    if ((src != nullptr && (!in || !out)) || (src_mask != nullptr && !in_mask) ||
        (made.mask != nullptr && !out_mask_plane) || (in_plane_bitmap != nullptr && !in_plane) ||
        (out_plane_bitmap != nullptr && !out_plane)) {
      error = ERR_LOCKBMAP;
    } else {
      if (src != nullptr) {
        job.source.pixels = in.lock.pixels;
        job.source.pitch = in.lock.pitch;
        job.source.format = in.lock.format;
        job.source.bytes_per_pixel = in.lock.bytes_per_pixel;
        job.dest.pixels = out.lock.pixels;
        job.dest.pitch = out.lock.pitch;
        job.dest.format = out.lock.format;
        job.dest.bytes_per_pixel = out.lock.bytes_per_pixel;
      }
      job.source.mask = in_mask.data;
      job.source.mask_row_bytes = in_mask.row_bytes;
      job.source.plane = in_plane.data;
      job.source.plane_row_bytes = in_plane.row_bytes;
      job.source.pens = src_pixels != nullptr ? 1 : 0;
      job.dest.width = w;
      job.dest.height = h;
      job.dest.mask = out_mask_plane.data;
      job.dest.mask_row_bytes = out_mask_plane.row_bytes;
      job.dest.plane = out_plane.data;
      job.dest.plane_row_bytes = out_plane.row_bytes;
      job.dest.pens = job.source.pens;
      gfx_distort_pixels(&job);
      error = job.error;
    }
  }
  if (error != 0) {
    img_free(&made);
    return error;
  }
  gfx_hand_out(made, out_rgb, out_mask, out_alpha, out_pixels);
  *out_width = w;
  *out_height = h;
  return 0;
}

}  // namespace

int gfx_distort_image(const qvImage &src, int method, int arg_count, const double *args, bool smooth, int fill,
                      qvImage *out) {
  // Results are collected in a local image first, so a failure leaves the caller's image
  // untouched.
  qvImage made{};
  if (int error =
          distort_planes(src.rgb, src.mask, src.alpha, src.pixels, src.width, src.height, method, arg_count, args,
                         smooth, fill, &made.rgb, &made.mask, &made.alpha, &made.pixels, &made.width, &made.height))
    return error;
  img_take_planes(out, made);
  return 0;
}
