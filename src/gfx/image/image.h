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
// Threads: an image belongs to the thread that holds it, and today every
// holder but one is on the main thread: the objects' images, the draw,
// scale, copy and free paths, the registry's image slots and the
// draw-picture routine are called there only. The compositor and the
// asynchronous drawing objects read planes under the locks their owners
// already take; nothing here locks by itself. A frame made on another
// thread (a video's refresh thread) is a qvImage of that thread until it
// is handed over: the thread draws it into a node of the video's frame
// mailbox and posts the node with one atomic store, no lock taken
// (display/window/display_mailbox.h); from then the main thread's pump
// owns the node and its frame, presents it, and gives the node back to the
// thread at a later post to be drawn into again. The display's pending
// updates (disp_queue_update) are the other road: a node queued under the
// display's mutex belongs to the main thread from the moment it is queued.
#pragma once

#include <cstdint>

#include "gfx/store/bitmap.h"

struct qvDisplay;
struct qvTransform;

struct qvImage {
  qvBitmap *rgb;      // RGB pixels; NULL in a palette image
  qvBitmap *pixels;   // palette pixels, one pen a byte; NULL in an RGB image
  qvBitmap *mask;     // 1-bit mask, or NULL
  qvBitmap *alpha;    // 8-bit alpha channel, or NULL
  uint32_t *palette;  // 256 ARGB entries of a palette image, or NULL
  int32_t width, height;
  int32_t depth;             // 1-8 palette, 24 RGB, 32 RGB with mask or alpha; 0 not said
  bool owns_palette;         // img_free frees the palette (os_free)
  bool has_transparent_pen;  // palette images: pen transparent_pen is see-through
  uint8_t transparent_pen;
};

// The plane that carries the colours: the RGB pixels, or the palette pixels.
inline qvBitmap *img_colour_plane(const qvImage &image) { return image.rgb != nullptr ? image.rgb : image.pixels; }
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

// Copies the colour plane (RGB pixels, or palette pixels pen for pen) of a
// rectangle of `from` into `to` at (dx, dy); both are of one kind and the
// rectangle is clipped by the caller. Mask and alpha are left alone.
void img_blit_colour(const qvImage &from, int32_t sx, int32_t sy, const qvImage &to, int32_t dx, int32_t dy,
                     int32_t width, int32_t height);

// A new image of the rectangle (x, y, width, height) of `from`, clipped by
// the caller. Errors as img_copy.
int32_t img_crop(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, qvImage *out);

// The whole-image forms of the scale, transform, flip and read-back
// operations. A new image takes the source's depth and transparent pen and
// a copy of its palette (owned); the source is never changed except by
// img_flip. A palette image is never smoothed (pens are not blended).

// A new image of the rectangle (x, y, width, height) of `from` scaled to
// new_width x new_height; the display is handed to the adapter for a video
// bitmap (NULL: none). A new size of 0 or less gives an empty image and 0.
// 0 or an error code (ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA,
// ERR_ALLOCCHUNKY, ERR_MEM, ERR_LOCKBMAP); on failure `out` is left empty.
int32_t img_scale(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, int32_t new_width,
                  int32_t new_height, bool smooth, qvDisplay *display, qvImage *out);

// The same scaled into the colour plane of an existing image of at least
// new_width x new_height (its RGB pixels, or its palette pixels): only the
// colours or pens are written and the source's mask is left out; an alpha
// channel with no palette pixels to take it, or planes whose pixel sizes
// differ, give ERR_LOCKBMAP. 0 or an error code.
int32_t img_scale_into(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, const qvImage &to,
                       int32_t new_width, int32_t new_height, bool smooth, qvDisplay *display);

// A new image holding the rectangle (x, y, width, height) of `from` under
// the matrix, sized to the transformed bounding box (each side at least 1;
// out->width and out->height give it). A new alpha channel or palette
// pixels start at `fill` (0 for 0 and -1); without either a new mask marks
// the covered area. Errors as img_scale.
int32_t img_transform(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height,
                      const qvTransform &matrix, bool smooth, int32_t fill, qvDisplay *display, qvImage *out);

// Mirrors every plane of the image in place, left-right or top-bottom. 0,
// ERR_LOCKBMAP or ERR_MEM.
int32_t img_flip(qvImage *image, bool horizontal);

// A rectangle of the image as a new array of width x height ARGB values
// (os_free it): the RGB pixels as they are, or a palette image's pens
// through its palette (0 without one); mask and alpha are not applied. The
// RGB bitmap's flag word into out_flags when given (0 for a palette image).
// 0, ERR_MEM, ERR_LOCKBMAP, ERR_READVIDEOPIXELS, or ERR_BITMAP for an empty
// image or a rectangle outside it.
int32_t img_read_argb(const qvImage &image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t *out_flags,
                      uint32_t **out_values);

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

// The image's transparent pen, -1 for none.
inline int32_t img_pen(const qvImage &image) { return image.has_transparent_pen ? image.transparent_pen : -1; }
// Sets it from a pen, -1 (or any value outside the pens) for none.
inline void img_set_pen(qvImage *image, int32_t pen) {
  image->has_transparent_pen = pen >= 0 && pen <= 255;
  image->transparent_pen = static_cast<uint8_t>(image->has_transparent_pen ? pen : 0);
}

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

// Gives `out` the planes and size `made` holds (handed over), keeping the
// palette, depth and pen `out` already has: for the makers that fill a
// caller's image.
inline void img_take_planes(qvImage *out, const qvImage &made) {
  out->rgb = made.rgb;
  out->mask = made.mask;
  out->alpha = made.alpha;
  out->pixels = made.pixels;
  out->width = made.width;
  out->height = made.height;
}
