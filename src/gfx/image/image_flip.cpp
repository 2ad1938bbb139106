/*
 * Flips an image in place, left to right or top to bottom, and finds the smallest rectangle that
 * holds its visible pixels. gfx_flip_image locks the parts, describes them in a qvFlipJob and runs
 * gfx_flip_kernel, which turns pixels, mask and plane the same way so that they stay aligned.
 * gfx_find_opaque_bounds works on its own and only reads.
 */
#include "gfx/image/image_transform.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The pitch counts pixels because row is a P pointer. Just the first width pixels are reversed;
// padding behind them stays put.
template <typename P>
void mirror_rows(const qvFlipJob &job) {
  for (int y = 0; y < job.height; ++y) {
    P *row = static_cast<P *>(job.pixels) + static_cast<ptrdiff_t>(y) * job.pitch;
    std::reverse(row, row + job.width);
  }
}

// Stride and length are in bytes. Rows are exchanged from the outside in, so an odd middle row
// stays: with height 5, rows 0 and 4 and rows 1 and 3 change places.
void swap_rows(uint8_t *base, ptrdiff_t stride, int length, int height) {
  for (int k = 0; k < height / 2; ++k)
    std::swap_ranges(base + k * stride, base + k * stride + length, base + (height - 1 - k) * stride);
}

}  // namespace

void gfx_flip_kernel(const qvFlipJob &job) {
  if (job.width <= 0 || job.height <= 0) return;
  if (job.horizontal) {
    if (job.bytes_per_pixel == 4)
      mirror_rows<uint32_t>(job);
    else if (job.bytes_per_pixel == 2)
      mirror_rows<uint16_t>(job);
    if (job.mask != nullptr && job.row_buffer != nullptr) {
      for (int y = 0; y < job.height; ++y) {
        uint8_t *row = job.mask + static_cast<ptrdiff_t>(y) * job.mask_row_bytes;
        // The row is rewritten bit by bit while its old bits are still needed: with width 10, bit
        // 0 takes bit 9 and later bit 9 takes the old bit 0. Without the copy the right half would
        // read bits already replaced. Bits past the width keep their values.
        std::memcpy(job.row_buffer, row, job.mask_row_bytes);
        for (int k = 0; k < job.width; ++k) {
          if (gfx_mask_bit(job.row_buffer, job.width - 1 - k))
            gfx_mask_set(row, k);
          else
            gfx_mask_clear(row, k);
        }
      }
    }
    if (job.plane != nullptr) {
      for (int y = 0; y < job.height; ++y) {
        uint8_t *row = job.plane + static_cast<ptrdiff_t>(y) * job.plane_row_bytes;
        std::reverse(row, row + job.width);
      }
    }
    return;
  }
  // bytes_per_pixel stays 0 when the job has no bitmap, which skips the pixels and leaves mask and
  // plane to be flipped alone.
  if (job.bytes_per_pixel > 0) {
    swap_rows(static_cast<uint8_t *>(job.pixels), static_cast<ptrdiff_t>(job.pitch) * job.bytes_per_pixel,
              job.width * job.bytes_per_pixel, job.height);
  }
  // Mask rows move whole, unused end bits included, while the plane exchanges just its width
  // bytes.
  if (job.mask != nullptr) swap_rows(job.mask, job.mask_row_bytes, job.mask_row_bytes, job.height);
  if (job.plane != nullptr) swap_rows(job.plane, job.plane_row_bytes, job.width, job.height);
}

// Each of the three bitmaps may be null. All needed locks are taken before the first change, so a
// lock failure leaves the image as it was.
int gfx_flip_image(qvBitmap *bitmap, qvBitmap *mask, qvBitmap *plane, int width, int height, bool horizontal) {
  qvFlipJob job{};
  job.width = width;
  job.height = height;
  job.horizontal = horizontal ? 1 : 0;
  qvScopedPlane mask_lock(mask, true), plane_lock(plane, true);
  if ((mask != nullptr && !mask_lock) || (plane != nullptr && !plane_lock)) return ERR_LOCKBMAP;
  job.mask = mask_lock.data;
  job.mask_row_bytes = mask_lock.row_bytes;
  job.plane = plane_lock.data;
  job.plane_row_bytes = plane_lock.row_bytes;
  // Only mirroring a mask needs the scratch row; swapping rows works in place.
  if (mask != nullptr && horizontal) {
    job.row_buffer = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(mask_lock.row_bytes), 0));
    if (job.row_buffer == nullptr) return ERR_MEM;
  }
  qvScopedLock lock(bitmap, 0);
  int error = 0;
  if (bitmap != nullptr && !lock) {
    // Recorded instead of returned, so that the scratch row below is still freed.
    error = ERR_LOCKBMAP;
  } else {
    if (bitmap != nullptr) {
      job.pixels = lock.lock.pixels;
      job.pitch = lock.lock.pitch;
      job.bytes_per_pixel = lock.lock.bytes_per_pixel;
    }
    gfx_flip_kernel(job);
  }
  os_free(job.row_buffer);
  return error;
}

// The mask decides alone when both planes are given; with neither, the full rectangle is the
// answer. Returns false, with the outputs unwritten, when the plane cannot be locked or nothing is
// visible.
bool gfx_find_opaque_bounds(qvBitmap *mask, qvBitmap *alpha, int width, int height, int alpha_key, int *out_x,
                            int *out_y, int *out_width, int *out_height) {
  int min_x = 0, min_y = 0, max_x = width - 1, max_y = height - 1;
  if (mask != nullptr || alpha != nullptr) {
    qvScopedPlane plane(mask != nullptr ? mask : alpha, false);
    if (!plane) return false;
    // For alpha just this one value counts as invisible: 0 by default, or the key given.
    const uint8_t invisible = alpha_key == -1 ? 0 : static_cast<uint8_t>(alpha_key);
    // Start values that the first visible pixel replaces in both directions; a min_x still at
    // 100000 after the scan means there was none.
    min_x = min_y = 100000;
    max_x = max_y = -1;
    for (int y = 0; y < height; ++y) {
      const uint8_t *row = plane.data + static_cast<ptrdiff_t>(y) * plane.row_bytes;
      for (int x = 0; x < width; ++x) {
        if (mask != nullptr ? !gfx_mask_bit(row, x) : row[x] == invisible) continue;
        // The maxima are inclusive, so the size adds one: visible columns 3 to 7 give x 3 and
        // width 5.
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
    }
    if (min_x == 100000) return false;
  }
  *out_x = min_x;
  *out_y = min_y;
  *out_width = max_x - min_x + 1;
  *out_height = max_y - min_y + 1;
  return true;
}
