#include "gfx/image/image.h"

#include "gfx/image/image_scale.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

void img_free(qvImage *image) {
  if (image->rgb != nullptr) bmp_free_rgb(image->rgb);
  if (image->mask != nullptr) bmp_free_mask(image->mask);
  if (image->alpha != nullptr) bmp_free_alpha(image->alpha);
  if (image->pixels != nullptr) bmp_free_palette(image->pixels);
  if (image->owns_palette) os_free(image->palette);
  *image = qvImage{};
}

void img_move(qvImage *to, qvImage *from) {
  if (to == from) return;
  img_free(to);
  *to = *from;
  *from = qvImage{};
}

int32_t img_crop(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, qvImage *out) {
  *out = qvImage{};
  qvImage made{};
  uint32_t *palette = nullptr;
  int error = gfx_copy_image(from.rgb, from.mask, from.alpha, from.pixels, from.palette, x, y, width, height, false,
                             false, nullptr, nullptr, &made.rgb, &made.mask, &made.alpha, &made.pixels,
                             from.palette != nullptr ? &palette : nullptr);
  if (error != 0) return error;
  made.palette = palette;
  made.owns_palette = palette != nullptr;
  made.width = width;
  made.height = height;
  made.depth = from.depth;
  made.has_transparent_pen = from.has_transparent_pen;
  made.transparent_pen = from.transparent_pen;
  *out = made;
  return 0;
}

int32_t img_copy(const qvImage &from, qvImage *out) {
  *out = qvImage{};
  qvBitmap *shared = from.rgb != nullptr ? bmp_share_rgb(from.rgb) : nullptr;
  if (shared == nullptr) return img_crop(from, 0, 0, from.width, from.height, out);
  // The RGB pixels are shared; the planes beside them are copied.
  qvImage rest = from;
  rest.rgb = nullptr;
  int32_t error = img_crop(rest, 0, 0, from.width, from.height, out);
  if (error != 0) {
    bmp_free_rgb(shared);
    return error;
  }
  out->rgb = shared;
  return 0;
}
