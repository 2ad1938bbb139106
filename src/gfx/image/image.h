// One image: the planes an image object holds (RGB pixels or palette pixels,
// mask, alpha channel, palette) with its size, depth and transparent pen.
// Brushes, background pictures, layer contents, icon images, text objects,
// shape and path images, the pointer and save sources each hold one, and
// the draw, scale, copy and free paths take it whole instead of four loose
// bitmaps.
//
// A zero-filled qvImage is an empty image with no transparent pen, so it can
// live in records allocated cleared. The record is moved by plain
// assignment; who frees it is the holder's business (img_free once).
//
// Thread rules are the bitmaps': the planes are read by the compositor and
// the asynchronous drawing objects under the locks their owners already
// take; nothing here locks by itself.
#pragma once

#include <cstdint>

#include "gfx/store/bitmap.h"

struct qvDisplay;

struct qvImage {
  qvBitmap *rgb;      // RGB pixels; NULL in a palette image
  qvBitmap *pixels;   // palette pixels, one pen a byte; NULL in an RGB image
  qvBitmap *mask;     // 1-bit mask, or NULL
  qvBitmap *alpha;    // 8-bit alpha channel, or NULL
  uint32_t *palette;  // 256 ARGB entries of a palette image, or NULL
  int32_t width, height;
  int32_t depth;  // 1-8 palette, 24 RGB, 32 RGB with mask or alpha; 0 not said
  bool owns_palette;          // img_free frees the palette (os_free)
  bool has_transparent_pen;   // palette images: pen transparent_pen is see-through
  uint8_t transparent_pen;
};

// The plane that carries the colours: the RGB pixels, or the palette pixels.
inline qvBitmap *img_colour_plane(const qvImage &image) {
  return image.rgb != nullptr ? image.rgb : image.pixels;
}
inline bool img_is_palette(const qvImage &image) { return image.rgb == nullptr && image.pixels != nullptr; }
inline bool img_is_empty(const qvImage &image) { return image.rgb == nullptr && image.pixels == nullptr; }

// Frees every plane it holds (and the palette when it owns it) and clears
// the whole record.
void img_free(qvImage *image);

// Hands the planes over: `to` gets everything `from` held (after freeing
// what it held itself), `from` is left empty.
void img_move(qvImage *to, qvImage *from);

// A copy of the whole image: the RGB pixels are shared until either side
// writes them (bmp_share_rgb) where the store can share them, copied
// otherwise; the other planes and an owned palette are copied. 0 or the
// copy's error (ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA, ERR_ALLOCCHUNKY,
// ERR_MEM); on failure `out` is left empty.
int32_t img_copy(const qvImage &from, qvImage *out);

// A new image of the rectangle (x, y, width, height) of `from`, clipped by
// the caller. Errors as img_copy.
int32_t img_crop(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, qvImage *out);

// Locks the colour plane and the mask and alpha planes for a kernel, and
// unlocks them at the end of the scope. A plane the image does not have
// stays unlocked (its data NULL); `colour` is the RGB lock or, for a
// palette image, the palette pixels' plane lock.
struct qvImageLock {
  qvScopedLock colour;
  qvScopedPlane mask;
  qvScopedPlane alpha;
  qvImageLock(const qvImage &image, bool write)
      : colour(img_colour_plane(image), write ? 0 : BMP_LOCK_READ),
        mask(image.mask, write),
        alpha(image.alpha, write) {}
  explicit operator bool() const { return static_cast<bool>(colour); }
};

// ---- displayimg
// An image of planes a caller still holds loose (size, depth, palette and
// pen not said): for the call sites that wrap them at a door.
inline qvImage img_of_planes(qvBitmap *rgb, qvBitmap *pixels, qvBitmap *mask, qvBitmap *alpha) {
  qvImage image{};
  image.rgb = rgb;
  image.pixels = pixels;
  image.mask = mask;
  image.alpha = alpha;
  return image;
}
