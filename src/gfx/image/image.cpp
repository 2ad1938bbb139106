#include "gfx/image/image.h"

#include "gfx/image/image_scale.h"
#include "gfx/image/image_transform.h"
#include "gfx/kernels/blit.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"

#include <cstddef>
#include <cstring>

namespace {

// Gives a newly made image the source's depth, pen and a palette of its
// own; ERR_MEM (and the image freed) when the palette cannot be copied.
int32_t finish_made(const qvImage &from, int32_t width, int32_t height, qvImage *made) {
  made->width = width;
  made->height = height;
  made->depth = from.depth;
  made->has_transparent_pen = from.has_transparent_pen;
  made->transparent_pen = from.transparent_pen;
  if (from.palette != nullptr && !img_is_empty(*made)) {
    made->palette = static_cast<uint32_t *>(os_alloc(1024, 0));
    if (made->palette == nullptr) {
      img_free(made);
      return ERR_MEM;
    }
    std::memcpy(made->palette, from.palette, 1024);
    made->owns_palette = true;
  }
  return 0;
}

}  // namespace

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

void img_blit_colour(const qvImage &from, int32_t sx, int32_t sy, const qvImage &to, int32_t dx, int32_t dy,
                     int32_t width, int32_t height) {
  bmp_blit_any(from.rgb, from.pixels, sx, sy, to.rgb, to.pixels, dx, dy, width, height);
}

int32_t img_crop(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, qvImage *out) {
  *out = qvImage{};
  qvImage made{};
  int error = gfx_copy_image(from, x, y, width, height, false, false, nullptr, nullptr, &made);
  if (error != 0) return error;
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

int32_t img_scale(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, int32_t new_width,
                  int32_t new_height, bool smooth, qvDisplay *display, qvImage *out) {
  *out = qvImage{};
  qvImage made{};
  // The scaler carries one byte plane: pens, or else the alpha channel. An
  // image with both has its alpha scaled in a second pass.
  const bool both = from.pixels != nullptr && from.alpha != nullptr;
  const qvImage first = img_of_planes(from.rgb, from.pixels, from.mask, both ? nullptr : from.alpha);
  int32_t error = gfx_scale_image(first, x, y, nullptr, width, height, new_width, new_height, smooth, display, &made);
  if (error == 0 && both && !img_is_empty(made)) {
    qvImage alpha{};
    error = gfx_scale_image(img_of_planes(nullptr, nullptr, nullptr, from.alpha), x, y, nullptr, width, height,
                            new_width, new_height, false, display, &alpha);
    made.alpha = alpha.alpha;
  }
  if (error != 0) {
    img_free(&made);
    return error;
  }
  // A shape (mask or alpha channel alone) is an image too; only a scale
  // that made no plane at all gives none.
  if (made.rgb == nullptr && made.pixels == nullptr && made.mask == nullptr && made.alpha == nullptr) return 0;
  if ((error = finish_made(from, new_width, new_height, &made)) != 0) return error;
  *out = made;
  return 0;
}

int32_t img_scale_into(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, const qvImage &to,
                       int32_t new_width, int32_t new_height, bool smooth, qvDisplay *display) {
  return gfx_scale_image(from, x, y, &to, width, height, new_width, new_height, smooth, display, nullptr);
}

int32_t img_transform(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height,
                      const qvTransform &matrix, bool smooth, int32_t fill, qvDisplay *display, qvImage *out) {
  *out = qvImage{};
  qvImage made{};
  int new_width = 0, new_height = 0;
  // As in img_scale: the kernel would take the alpha channel in place of the
  // pens, so an image with both turns its alpha in a second pass.
  const bool both = from.pixels != nullptr && from.alpha != nullptr;
  const qvImage first = img_of_planes(from.rgb, from.pixels, from.mask, both ? nullptr : from.alpha);
  int32_t error = gfx_transform_image(first, x, y, width, height, matrix, smooth, fill, display, &made);
  new_width = made.width;
  new_height = made.height;
  if (error == 0 && both) {
    qvImage alpha{};
    error = gfx_transform_image(img_of_planes(nullptr, nullptr, nullptr, from.alpha), x, y, width, height, matrix,
                                false, fill, display, &alpha);
    made.alpha = alpha.alpha;
  }
  if (error != 0) {
    img_free(&made);
    return error;
  }
  if ((error = finish_made(from, new_width, new_height, &made)) != 0) return error;
  *out = made;
  return 0;
}

int32_t img_flip(qvImage *image, bool horizontal) {
  // The kernel mirrors one byte plane beside the pixels and mask; an image
  // with both pens and an alpha channel has its alpha mirrored on its own.
  qvBitmap *plane = image->pixels != nullptr ? image->pixels : image->alpha;
  int32_t error = gfx_flip_image(image->rgb, image->mask, plane, image->width, image->height, horizontal);
  if (error == 0 && image->pixels != nullptr && image->alpha != nullptr)
    error = gfx_flip_image(nullptr, nullptr, image->alpha, image->width, image->height, horizontal);
  return error;
}

int32_t img_read_argb(const qvImage &image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t *out_flags,
                      uint32_t **out_values) {
  *out_values = nullptr;
  if (out_flags != nullptr) *out_flags = 0;
  if (img_is_empty(image) || x < 0 || y < 0 || width <= 0 || height <= 0 || width > image.width - x ||
      height > image.height - y)
    return ERR_BITMAP;
  if (image.rgb != nullptr) return bmp_read_argb_pixels(image.rgb, x, y, width, height, out_flags, out_values);
  if (!bmp_size_fits(width, height, 4)) return ERR_MEM;
  qvScopedPlane pens(image.pixels, false);
  if (!pens) return ERR_LOCKBMAP;
  auto *values = static_cast<uint32_t *>(os_alloc(static_cast<size_t>(width) * height * 4, 0));
  if (values == nullptr) return ERR_MEM;
  uint32_t *at = values;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t *in = pens.data + static_cast<ptrdiff_t>(y + row) * pens.row_bytes + x;
    for (int32_t column = 0; column < width; ++column) *at++ = image.palette != nullptr ? image.palette[in[column]] : 0;
  }
  *out_values = values;
  return 0;
}
