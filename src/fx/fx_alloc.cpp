/*
 * Puts one shared counter in front of the allocators, so a chosen call can be made to fail. Each
 * allocating helper asks the counter first and, when refused, returns its failure result without
 * reaching the real allocator. Otherwise it passes on what the allocator gives, so real failures
 * surface the same way. Arming the seam and reading the count work on that same unsynchronised
 * state.
 */
#include "fx/fx_alloc.h"

#include <cstdlib>
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

namespace {

struct {
  int32_t fail_at;
  int32_t count;
} seam;

// Counts the allocation and answers whether the seam lets it through.
bool admitted() {
  ++seam.count;
  // Counting comes first and the match is exact: with fail_at 3, calls 1 and 2 pass, 3 fails, and
  // 4 onwards pass again.
  return seam.fail_at == 0 || seam.count != seam.fail_at;
}

}  // namespace

void fx_fail_allocation(int32_t k) {
  seam.fail_at = k;
  // Restarting the count makes k relative to this call, not to the start of the program.
  seam.count = 0;
}

int32_t fx_alloc_count(void) { return seam.count; }

// Uses up a number though nothing is allocated here; fx_draw_scaled calls it even when its scratch
// image is reused.
bool fx_alloc_admit(void) { return admitted(); }

void *fx_alloc(size_t size) { return admitted() ? std::calloc(1, size) : nullptr; }

qvBitmap *fx_alloc_rgb(int32_t width, int32_t height) {
  return admitted() ? bmp_alloc_rgb(width, height, 0, nullptr) : nullptr;
}

qvBitmap *fx_alloc_palette_pixels(int32_t width, int32_t height) {
  return admitted() ? bmp_alloc_palette(width, height, 1) : nullptr;
}

qvBitmap *fx_alloc_alpha(int32_t width, int32_t height) {
  return admitted() ? bmp_alloc_alpha(width, height, 1, nullptr, 0) : nullptr;
}

qvBitmap *fx_alloc_mask(qvBitmap *rgb, int32_t width, int32_t height) {
  return admitted() ? bmp_alloc_mask(rgb, width, height, 1, nullptr, 0) : nullptr;
}

qvBitmap *fx_alloc_rgb_view(int32_t width, int32_t height, uint32_t *pixels) {
  return admitted() ? bmp_alloc_rgb(width, height, BMP_ALLOC_EXTERNAL, pixels) : nullptr;
}

int32_t fx_alloc_rgb_or_palette(int32_t width, int32_t height, bool palette, qvBitmap **out) {
  *out = nullptr;
  if (!admitted()) return palette ? ERR_ALLOCCHUNKY : ERR_BITMAP;
  bool is_palette = false;
  return bmp_alloc_rgb_or_palette(width, height, palette, out, &is_palette);
}

uint32_t *fx_copy_palette(const uint32_t *palette) {
  if (!admitted()) return nullptr;
  auto *copy = static_cast<uint32_t *>(os_alloc(256 * sizeof(uint32_t), 1));
  // A null palette still yields a block, just with no entries copied in.
  if (copy != nullptr && palette != nullptr) std::memcpy(copy, palette, 256 * sizeof(uint32_t));
  return copy;
}

int32_t fx_copy_image(const qvImage &from, qvImage *out) {
  // Refusal overwrites *out without freeing it, so it must not hold the last pointer to pixels.
  if (!admitted()) {
    *out = qvImage{};
    return img_is_palette(from) ? ERR_ALLOCCHUNKY : ERR_BITMAP;
  }
  return img_copy(from, out);
}

int32_t fx_crop_image(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, qvImage *out) {
  if (!admitted()) {
    *out = qvImage{};
    return img_is_palette(from) ? ERR_ALLOCCHUNKY : ERR_BITMAP;
  }
  return img_crop(from, x, y, width, height, out);
}

int32_t fx_scale_image(const qvImage &from, int32_t new_width, int32_t new_height, bool smooth, qvImage *out) {
  // Not counted here, since fx_scale_rect counts it; asking twice would spend two numbers on one
  // scaling.
  return fx_scale_rect(from, 0, 0, from.width, from.height, new_width, new_height, smooth, out);
}

int32_t fx_scale_rect(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, int32_t new_width,
                      int32_t new_height, bool smooth, qvImage *out) {
  if (!admitted()) {
    *out = qvImage{};
    return ERR_BITMAP;
  }
  return img_scale(from, x, y, width, height, new_width, new_height, smooth, nullptr, out);
}
