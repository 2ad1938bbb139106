/*
 * Cuts clip rectangles and their masks to non-negative coordinates and builds transformed copies
 * of regions. The matrix, origin and scale are first folded into one affine map. An unmasked
 * region under a positive scale stays a rectangle, while other shapes are drawn into a fresh mask
 * by mapping pixel centres backwards. Both paths end in new_region, which crops the result and
 * takes over the mask, so a finished record owns its mask until gfx_free_transformed_region
 * releases both.
 */
#include "gfx/store/clip_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gfx/store/gfx_formats.h"
#include "gfx/store/masks.h"
#include "quorvanta/error_codes.h"
#include "vm/vm_number.h"

namespace {

// p' = A p + t.
struct qvAffine {
  double sx, rx, ry, sy;
  double tx, ty;
  double apply_x(double x, double y) const { return sx * x + ry * y + tx; }
  double apply_y(double x, double y) const { return rx * x + sy * y + ty; }
};

// Takes ownership of the mask at once: every failure path frees it, so a caller must not free it
// after a NULL result.
qvClipRegion *new_region(int32_t x, int32_t y, int32_t width, int32_t height, qvBitmap *mask) {
  if (int32_t rc = gfx_crop_region(&x, &y, &width, &height, &mask, false, true)) {
    (void)rc;
    if (mask != nullptr) bmp_free_mask(mask);
    return nullptr;
  }
  auto *r = static_cast<qvClipRegion *>(std::calloc(1, sizeof(qvClipRegion)));
  if (r == nullptr) {
    if (mask != nullptr) bmp_free_mask(mask);
    return nullptr;
  }
  r->header.type = CLIPREGION_TYPE;
  r->x = x;
  r->y = y;
  // Cropping can leave a negative size when the region lies wholly left of or above 0: x -10 with
  // width 4 becomes width -6, stored as 0.
  r->width = std::max(width, 0);
  r->height = std::max(height, 0);
  r->mask = mask;
  r->transformed = 1;
  return r;
}

// The shape as a mask: each new pixel's centre mapped back into the
// region, set where it lands inside (and on a set bit of the old mask).
qvBitmap *shape_mask(const qvClipRegion &region, const qvAffine &a, double det, int32_t nx, int32_t ny, int32_t nw,
                     int32_t nh) {
  qvBitmap *made = bmp_alloc_mask(nullptr, nw, nh, 1, nullptr, 0);
  if (made == nullptr) return nullptr;
  qvScopedPlane out(made, true);
  qvScopedPlane in(region.mask, false);
  if (!out || (region.mask != nullptr && !in)) {
    bmp_free_mask(made);
    return nullptr;
  }
  // Inverse of A.
  const double is = a.sy / det, irx = -a.rx / det, iry = -a.ry / det, isy = a.sx / det;
  // The loops only set bits and never clear one, so they rely on the new mask starting out clear.
  for (int32_t row = 0; row < nh; ++row) {
    uint8_t *line = out.data + static_cast<ptrdiff_t>(row) * out.row_bytes;
    const double py = ny + row + 0.5 - a.ty;
    for (int32_t col = 0; col < nw; ++col) {
      const double px = nx + col + 0.5 - a.tx;
      const double sx = is * px + iry * py - region.x;
      const double sy = irx * px + isy * py - region.y;
      // The negated test also skips NaN coordinates. What passes is not negative, so the casts
      // below truncate to the pixel that holds the point.
      if (!(sx >= 0 && sy >= 0 && sx < region.width && sy < region.height)) continue;
      if (region.mask != nullptr) {
        const auto c = static_cast<int>(sx), r = static_cast<int>(sy);
        if (!gfx_mask_bit(in.data + static_cast<ptrdiff_t>(r) * in.row_bytes, c)) continue;
      }
      line[col >> 3] = static_cast<uint8_t>(line[col >> 3] | (0x80 >> (col & 7)));
    }
  }
  return made;
}

}  // namespace

int32_t gfx_crop_region(int32_t *x, int32_t *y, int32_t *width, int32_t *height, qvBitmap **mask, bool copy,
                        bool free_old) {
  int32_t cut_x = 0, cut_y = 0;
  // The cut and the width must use the old x before it becomes 0: x -3 with width 10 gives cut_x
  // 3, width 7 and x 0.
  if (*x < 0) cut_x = -*x, *width += *x, *x = 0;
  if (*y < 0) cut_y = -*y, *height += *y, *y = 0;
  if (*mask == nullptr || (cut_x == 0 && cut_y == 0 && !copy)) return 0;
  if (*width <= 0 || *height <= 0) {
    // Nothing is left to see: no mask to cut.
    if (free_old) bmp_free_mask(*mask);
    *mask = nullptr;
    return 0;
  }
  qvBitmap *made = bmp_alloc_mask(nullptr, *width, *height, 1, nullptr, 0);
  // The old mask is still in place and not freed here, even with free_old, but the rectangle has
  // already been cut.
  if (made == nullptr) return ERR_ALLOCMASK;
  bmp_combine_mask(*mask, cut_x, cut_y, made, 0, 0, *width, *height, MASKVANILLACOPY, nullptr, 0);
  if (free_old) bmp_free_mask(*mask);
  *mask = made;
  return 0;
}

qvClipRegion *gfx_clip_region_transform(const qvClipRegion *region, const qvTransform &m, double origin_x,
                                        double origin_y, double scale_x, double scale_y) {
  if (region == nullptr) return nullptr;
  // S acts after M, so both factors of x' take scale_x and both factors of y' take scale_y.
  qvAffine a{scale_x * m.sx, scale_y * m.rx, scale_x * m.ry, scale_y * m.sy, 0, 0};
  // S (o - M o).
  a.tx = scale_x * origin_x - (a.sx * origin_x + a.ry * origin_y);
  a.ty = scale_y * origin_y - (a.rx * origin_x + a.sy * origin_y);
  const double det = a.sx * a.sy - a.rx * a.ry;
  // shape_mask divides by det, so a zero or non-finite one has to stop here.
  if (!std::isfinite(det) || det == 0) return new_region(0, 0, 0, 0, nullptr);
  if (region->mask == nullptr && a.rx == 0 && a.ry == 0 && a.sx > 0 && a.sy > 0) {
    const int32_t x = vm_double_to_int32(a.apply_x(region->x, 0));
    const int32_t y = vm_double_to_int32(a.apply_y(0, region->y));
    return new_region(x, y, vm_double_to_int32(a.sx * region->width), vm_double_to_int32(a.sy * region->height),
                      nullptr);
  }
  const double cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
  double min_x = HUGE_VAL, min_y = HUGE_VAL, max_x = -HUGE_VAL, max_y = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    const double px = region->x + cx[i] * region->width, py = region->y + cy[i] * region->height;
    min_x = std::min(min_x, a.apply_x(px, py));
    max_x = std::max(max_x, a.apply_x(px, py));
    min_y = std::min(min_y, a.apply_y(px, py));
    max_y = std::max(max_y, a.apply_y(px, py));
  }
  // Rounded outwards so that partly covered edge pixels stay in the box: 1.2 to 4.1 gives nx 1 and
  // nw 4.
  const int32_t nx = vm_double_to_int32(std::floor(min_x)), ny = vm_double_to_int32(std::floor(min_y));
  const int32_t nw = vm_double_to_int32(std::ceil(max_x)) - nx, nh = vm_double_to_int32(std::ceil(max_y)) - ny;
  // The product is taken in 64 bits because it can exceed int32_t; a box of more than 2^30 pixels
  // becomes an empty region.
  if (nw <= 0 || nh <= 0 || static_cast<int64_t>(nw) * nh > (int64_t{1} << 30)) return new_region(0, 0, 0, 0, nullptr);
  qvBitmap *mask = shape_mask(*region, a, det, nx, ny, nw, nh);
  if (mask == nullptr) return nullptr;
  return new_region(nx, ny, nw, nh, mask);
}

void gfx_free_transformed_region(qvClipRegion *region) {
  if (region == nullptr) return;
  if (region->mask != nullptr) bmp_free_mask(region->mask);
  std::free(region);
}
