#include "gfx/filters/displace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

// A per-pixel lambda that keeps state between calls is forced inline; GCC
// and clang want the attribute on opposite sides of `mutable`.
#if defined(__clang__)
#define QV_INLINE_MUTABLE __attribute__((always_inline)) mutable
#else
#define QV_INLINE_MUTABLE mutable __attribute__((always_inline))
#endif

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

// Renders every destination pixel from the position the map gives, in the
// mode the parts select: fade (a source plane), blend (a second image) or
// plain. f is the blend and fade factor.
template <typename P, typename Map>
int render(const Parts &p, int f, Map map) {
  const int w = p.width, h = p.height;
  if (w <= 0 || h <= 0) return 0;
  P *dst = static_cast<P *>(p.dst);
  std::unique_ptr<P[]> pixels_copy;
  std::unique_ptr<uint8_t[]> mask_copy, plane_copy;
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
  if (dst != nullptr && !fade && !pens && p.second == nullptr && p.dst_plane == nullptr && p.dst_mask == nullptr) {
    // Pixels only, the effects' one-frame case: a plain gather, in tiles,
    // so that the neighbouring pixels a turn or wave reads stay cached.
    constexpr int kTile = 32;
    for (int ty = 0; ty < h; ty += kTile)
      for (int tx = 0; tx < w; tx += kTile)
        for (int y = ty; y < std::min(ty + kTile, h); ++y) {
          P *out = gfx_at(dst, 0, y, p.dst_pitch);
          for (int x = tx; x < std::min(tx + kTile, w); ++x) {
            int xs, ys;
            map(x, y, &xs, &ys);
            out[x] = *gfx_at(src, xs, ys, src_pitch);
          }
        }
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    P *out = dst != nullptr ? gfx_at(dst, 0, y, p.dst_pitch) : nullptr;
    uint8_t *plane_out = p.dst_plane != nullptr ? gfx_at(p.dst_plane, 0, y, p.dst_plane_row_bytes) : nullptr;
    uint8_t *mask_out = p.dst_mask != nullptr ? gfx_at(p.dst_mask, 0, y, p.dst_mask_row_bytes) : nullptr;
    for (int x = 0; x < w; ++x) {
      int xs, ys;
      map(x, y, &xs, &ys);
      if (fade) {
        int v = *gfx_at(p.src_plane, xs, ys, p.src_plane_row_bytes);
        if (v != 0) {
          if (out != nullptr) out[x] = source_at(xs, ys);
          if (plane_out != nullptr) plane_out[x] = static_cast<uint8_t>(v * c / 255);
        } else if (plane_out != nullptr) {
          plane_out[x] = 0;
        }
      } else {
        if (out != nullptr) {
          P s = source_at(xs, ys);
          if (p.second != nullptr)
            s = pack_px<P>(p.format, gfx_mix_rgb(split_px(p.format, second_at(xs, ys)), split_px(p.format, s), f));
          out[x] = s;
        }
        if (plane_out != nullptr) plane_out[x] = *gfx_at(plane_copy.get(), xs, ys, p.dst_plane_row_bytes);
      }
      if (mask_out != nullptr) {
        if (gfx_mask_bit(gfx_at(mask, 0, ys, mask_row_bytes), xs))
          gfx_mask_set(mask_out, x);
        else
          gfx_mask_clear(mask_out, x);
      }
    }
  }
  return 0;
}

template <typename P>
int swirl_render(const qvSwirlJob &job, int degrees) {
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
  const double r2 = radius * radius;
  const int f = std::clamp(degrees, 0, 720) * 255 / 720;
  const double *sine = sines.data(), *cosine = cosines.data();
  // Dividing by a scale of exactly 1 is the identity, so that side skips it.
  const bool wide = sx == 1;
  // The distance's root changes little from one pixel to the next: it is
  // stepped from the last one to the exact floor(sqrt) instead of taken
  // afresh.
  int64_t r = 0;
  return render<P>(parts_of(job), f, [=](int x, int y, int *xs, int *ys) QV_INLINE_MUTABLE {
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
  });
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

template <typename P>
int ripple_render(qvRippleJob *job, int frame) {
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
  const int32_t *dist = job->distance;
  const double *factor = factors.data();
  const int cx = job->cx, cy = job->cy;
  return render<P>(
      parts_of(*job), f, [=](int x, int y, int *xs, int *ys) __attribute__((always_inline)) {
        const int d = dist[static_cast<size_t>(y) * w + x];
        const double k = d >= 0 && d <= dmax ? factor[d] : 0;
        *xs = std::clamp(vm_double_to_int32(x + (x - cx) * k), 0, w - 1);
        *ys = std::clamp(vm_double_to_int32(y + (y - cy) * k), 0, h - 1);
      });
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

int gfx_swirl_render32(const qvSwirlJob &job, int degrees) { return swirl_render<uint32_t>(job, degrees); }
int gfx_swirl_render16(const qvSwirlJob &job, int degrees) { return swirl_render<uint16_t>(job, degrees); }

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

int gfx_ripple_render32(qvRippleJob *job, int frame) { return ripple_render<uint32_t>(job, frame); }
int gfx_ripple_render16(qvRippleJob *job, int frame) { return ripple_render<uint16_t>(job, frame); }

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
