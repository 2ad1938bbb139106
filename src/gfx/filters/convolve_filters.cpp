/*
 * Locks bitmaps and planes, trims the size to a locked bitmap and hands raw buffers to the
 * kernels. A shadow mask takes a longer path: a shape is drawn into a new plane, which then goes
 * through the convolution entry without a bitmap. The locks are scoped objects, so a kernel has to
 * run while its lock object is alive.
 */
#include "gfx/filters/convolve_filters.h"

#include <algorithm>
#include <cstddef>

#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

int gfx_convolve(int kind, qvBitmap *bitmap, qvBitmap *plane, int width, double radius, double sigma, int height,
                 qvBitmapLock *lock) {
  qvConvolveJob job{};
  job.width = width;
  job.height = height;
  job.kind = kind;
  job.radius = std::max(radius, 0.0);
  job.sigma = job.radius == 0 ? 1.0 : sigma;
  qvScopedLock own(lock == nullptr ? bitmap : nullptr, 0);
  if (bitmap != nullptr) {
    if (lock == nullptr && !own) return ERR_LOCKBMAP;
    const qvBitmapLock &l = lock != nullptr ? *lock : own.lock;
    job.pixels = l.pixels;
    job.width = std::min(width, l.width);
    job.height = std::min(height, l.height);
    job.pitch = l.pitch;
    job.format = l.format;
    job.bytes_per_pixel = l.bytes_per_pixel;
  }
  if (plane != nullptr) {
    qvScopedPlane data(plane, true);
    if (!data) return ERR_LOCKBMAP;
    job.plane = data.data;
    job.plane_row_bytes = data.row_bytes;
    // Called inside this block, since the plane's lock ends with it.
    return gfx_convolve_kernel(job);
  }
  return gfx_convolve_kernel(job);
}

int gfx_oil_paint(qvBitmap *bitmap, int width, int height, double radius) {
  qvScopedLock own(bitmap, 0);
  if (!own) return ERR_LOCKBMAP;
  const qvBitmapLock &l = own.lock;
  width = std::min(width, l.width);
  height = std::min(height, l.height);
  radius = std::max(radius, 0.0);
  if (width <= 0 || height <= 0) return 0;
  // Other depths leave the pixels as they are and still return 0.
  if (l.bytes_per_pixel == 4)
    gfx_oil_paint32(static_cast<uint32_t *>(l.pixels), width, height, l.pitch, l.format, radius);
  else if (l.bytes_per_pixel == 2)
    gfx_oil_paint16(static_cast<uint16_t *>(l.pixels), width, height, l.pitch, l.format, radius);
  return 0;
}

qvBitmap *gfx_make_shadow_mask(qvBitmap *alpha, qvBitmap *mask, qvBitmap *pens, int transparent_pen, double radius,
                               double sigma, int x, int y, int width, int height, uint8_t value, bool harden,
                               bool second_blur) {
  // A negative radius draws no frame rather than a negative one.
  int r = std::max(vm_double_to_int32(radius), 0);
  int full_width = width + 2 * r, full_height = height + 2 * r;
  qvBitmap *out = bmp_alloc_alpha(full_width, full_height, 1, nullptr, 0);
  if (out == nullptr) return nullptr;
  // Pens count only without a mask, and alpha goes before mask. The packed word holds the pen in
  // its low byte and the constant above it: pen 3 gives 0xFF03, so this shape is 255 whatever the
  // value.
  if (pens != nullptr && mask == nullptr)
    bmp_blit_plane(pens, x, y, out, r, r, width, height, PLANE_KEYED_CONST,
                   static_cast<uint32_t>(transparent_pen & 0xFF) | 0xFF00u);
  else if (alpha != nullptr)
    bmp_blit_plane(alpha, x, y, out, r, r, width, height, PLANE_CONST_SET, value);
  else if (mask != nullptr)
    bmp_mask_to_plane(mask, x, y, out, r, r, width, height, value);
  else
    bmp_fill_plane_rect(out, r, r, width, height, value);
  if (gfx_convolve(CONVOLVE_BLUR, nullptr, out, full_width, radius, sigma, full_height, nullptr) != 0) {
    bmp_free_alpha(out);
    return nullptr;
  }
  if (!harden) return out;
  {
    // Scoped so that this lock ends before the second blur takes its own. Even the faintest
    // blurred byte becomes 255, which widens the shape by the blur's fringe.
    qvScopedPlane plane(out, true);
    if (!plane) {
      bmp_free_alpha(out);
      return nullptr;
    }
    for (int row = 0; row < full_height; ++row) {
      uint8_t *bytes = plane.data + static_cast<ptrdiff_t>(row) * plane.row_bytes;
      for (int column = 0; column < full_width; ++column)
        if (bytes[column] != 0) bytes[column] = 255;
    }
  }
  // Reached only after hardening, whose hard edge it softens: radius 6 blurs again with radius 3
  // and sigma 1.
  if (alpha != nullptr && second_blur &&
      gfx_convolve(CONVOLVE_BLUR, nullptr, out, full_width, radius * 0.5, radius * 0.5 / 3, full_height, nullptr) !=
          0) {
    bmp_free_alpha(out);
    return nullptr;
  }
  return out;
}

qvBitmap *gfx_plane_from_pen(qvBitmap *pens, int pen, int width, int height, uint8_t value) {
  qvBitmap *plane = bmp_alloc_palette(width, height, 0);
  if (plane == nullptr) return nullptr;
  // Handled before the masking below, which would turn -1 into pen 255.
  if (pen == -1) {
    bmp_fill_plane_rect(plane, 0, 0, width, height, value);
    return plane;
  }
  // The filler must differ from the value and be laid first, as the keyed blit leaves it standing
  // where the pen matches.
  bmp_fill_plane_rect(plane, 0, 0, width, height, value == 0 ? 1 : 0);
  bmp_blit_plane(pens, 0, 0, plane, 0, 0, width, height, PLANE_KEYED_CONST,
                 static_cast<uint32_t>(pen & 0xFF) | static_cast<uint32_t>(value) << 8);
  return plane;
}
