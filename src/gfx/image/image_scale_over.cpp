/*
 * Scales a masked 32-bit image by nearest neighbour and merges it with a background picture in one
 * pass. The fitness test checks the planes first and then locks both pictures to compare their
 * pixel formats. The scaling call repeats that test, takes its own locks, checks the sizes, builds
 * an index table for each axis and hands everything to the masked scale kernel.
 */
#include "gfx/image/image_scale_over.h"

#include <cstddef>
#include <vector>

#include "gfx/kernels/masked_scale.h"
#include "gfx/kernels/scale_kernel.h"
#include "quorvanta/error_codes.h"

namespace {

bool in_memory(const qvBitmap *rgb) { return rgb != nullptr && !bmp_get_attr(rgb, 13); }

bool word_pixels(const qvScopedLock &lock) { return lock && lock.lock.bytes_per_pixel == 4; }

// The pitch counts pixels, not bytes, so it is added to a uint32_t pointer as it is.
const uint32_t *pixel_at(const qvScopedLock &lock, int32_t x, int32_t y) {
  return static_cast<const uint32_t *>(lock.lock.pixels) + static_cast<ptrdiff_t>(y) * lock.lock.pitch + x;
}

}  // namespace

bool img_scale_over_fits(const qvImage &from, const qvImage &under) {
  if (from.width <= 0 || from.height <= 0 || !in_memory(from.rgb) || from.mask == nullptr || from.alpha != nullptr ||
      from.pixels != nullptr || img_pen(from) >= 0 || !in_memory(under.rgb) || under.pixels != nullptr)
    return false;
  qvScopedLock in(from.rgb, BMP_LOCK_READ), below(under.rgb, BMP_LOCK_READ);
  return word_pixels(in) && word_pixels(below) && in.lock.format == below.lock.format;
}

int32_t img_scale_over(const qvImage &from, const qvImage &under, int32_t ux, int32_t uy, const qvImage &to,
                       int32_t new_width, int32_t new_height) {
  if (new_width <= 0 || new_height <= 0) return 0;
  if (!img_scale_over_fits(from, under) || !in_memory(to.rgb)) return ERR_LOCKBMAP;
  // The writing lock first: `to` may be `under`.
  qvScopedLock out(to.rgb, 0);
  qvScopedLock in(from.rgb, BMP_LOCK_READ), below(under.rgb, BMP_LOCK_READ);
  qvScopedPlane mask(from.mask, false);
  // Room is tested by subtraction: under a picture 100 pixels wide with ux 30, new_width may be at
  // most 70. Nothing has been written yet when this fails.
  if (!word_pixels(out) || !word_pixels(in) || !word_pixels(below) || !mask || out.lock.format != in.lock.format ||
      out.lock.width < new_width || out.lock.height < new_height || in.lock.width < from.width ||
      in.lock.height < from.height || ux < 0 || uy < 0 || below.lock.width - ux < new_width ||
      below.lock.height - uy < new_height)
    return ERR_LOCKBMAP;
  // The job keeps bare pointers to these tables, so they must live until the kernel returns.
  std::vector<int32_t> columns(static_cast<size_t>(new_width)), rows(static_cast<size_t>(new_height));
  gfx_nearest_columns(from.width, new_width, columns.data());
  gfx_nearest_rows(from.height, new_height, rows.data());
  qvMaskedScaleJob job{};
  job.src = pixel_at(in, 0, 0);
  job.src_pitch = in.lock.pitch;
  job.src_width = from.width;
  job.src_mask = mask.data;
  job.src_mask_row_bytes = mask.row_bytes;
  job.under = pixel_at(below, ux, uy);
  job.under_pitch = below.lock.pitch;
  job.dst = static_cast<uint32_t *>(out.lock.pixels);
  job.dst_pitch = out.lock.pitch;
  job.columns = columns.data();
  job.rows = rows.data();
  job.width = new_width;
  job.height = new_height;
  gfx_masked_scale(job);
  return 0;
}
