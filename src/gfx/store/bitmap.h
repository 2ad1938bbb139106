// Bitmap objects: the wrapper that every image object holds its RGB pixels,
// mask, alpha channel and palette pixels in, the software planes behind
// masks, alpha channels and palette pixels, their allocation and release
// (with or without a display adapter that owns bitmaps itself), the
// attribute query, and the lock that turns any bitmap into a pixel pointer,
// a format and a pitch for the kernels.
#pragma once

#include <cstdint>

#include "gfx/store/pixel_store.h"

enum : int32_t {
  BMP_KIND_RGB = 0,
  BMP_KIND_ALPHA = 1,
  BMP_KIND_MASK = 2,
  BMP_KIND_PALETTE = 3,
};

// Owned by the object that holds it; zero-filled at allocation.
struct qvBitmap {
  int32_t kind;
  void *handle;  // qvPixelBuffer, qvPlane, adapter or video bitmap, or caller ARGB32 pixels
  int32_t width, height;
  int32_t video;     // the handle is a video bitmap
  int32_t prepared;  // the video bitmap has been prepared for drawing
  int32_t external;  // the pixels belong to the caller
  // Pixels lent by an owner (bmp_lend_rgb): freeing the bitmap hands them
  // back through give_back(owner) instead of freeing them.
  void (*give_back)(void *owner);
  void *owner;
};

// A software mask, alpha channel or palette pixels. The kind word comes
// first, as in qvPixelBuffer (whose kind is 0), so a raw handle tells which
// it is.
struct qvPlane {
  int32_t kind;  // 1, 2 or 3
  int32_t width, height;
  uint8_t *data;
  int32_t reserved1;
  int32_t row_bytes;
  int32_t reserved2[2];
  int32_t external;
};

struct qvBitmapLock {
  void *pixels;
  intptr_t handle;  // non-zero while locked
  void *reserved;   // the locked pixel buffer, for its unlock
  int32_t format;
  int32_t bytes_per_pixel;
  int32_t pitch;  // in pixels (planes: bytes)
  int32_t width, height;
  int32_t plane;  // a software plane: format, size are not filled through a wrapper
  int32_t external;
};

enum : int {
  BMP_LOCK_READ = 0x1,
  BMP_LOCK_RAW = 0x2,  // the bitmap is a raw handle, not a wrapper
};

enum : int {
  BMP_ALLOC_MASK = 0x1,
  BMP_ALLOC_VIDEO = 0x8,
  BMP_ALLOC_EXTERNAL = 0x20,
};

// Allocation: a new wrapper, or NULL when memory, the size or the adapter
// fails (the caller reports the error).
qvBitmap *bmp_alloc_rgb(int width, int height, int flags, void *extra);
qvBitmap *bmp_alloc_alpha(int width, int height, int clear, uint8_t *data, int row_bytes);
qvBitmap *bmp_alloc_mask(qvBitmap *rgb, int width, int height, int clear, uint8_t *data, int row_bytes);
qvBitmap *bmp_alloc_palette(int width, int height, int clear);
// 0, ERR_ALLOCCHUNKY (palette) or ERR_BITMAP.
int bmp_alloc_rgb_or_palette(int width, int height, bool palette, qvBitmap **out, bool *out_is_palette);

// A software RGB bitmap whose pixels are the owner's ARGB32 array, rows of
// pitch pixels, used in place of a copy: the owner gets them back through
// give_back when the bitmap is freed, and the bitmap may write into them
// until then. Only where the array is laid out as bmp_alloc_rgb would lay
// out the bitmap (no adapter owning bitmaps, software bitmaps in ARGB32,
// pitch the rounded-up row length), so that nothing can tell it from a
// copy; NULL otherwise, and then nothing is taken over.
qvBitmap *bmp_lend_rgb(uint32_t *pixels, int width, int height, int pitch, void (*give_back)(void *owner), void *owner);
// A second software RGB bitmap showing the same pixels, made without a
// copy: the first write lock on either (bmp_lock without BMP_LOCK_READ)
// gives that one its own copy first, so neither ever sees the other's
// writes, and the pixels go when the last of them is freed. A raw write
// lock on shared pixels fails. NULL where the pixels cannot be shared
// (adapter, video, external or lent bitmaps, pixels in another format than
// new bitmaps get, or no memory): the caller makes a copy then.
qvBitmap *bmp_share_rgb(qvBitmap *bitmap);
void bmp_free_rgb(qvBitmap *bitmap);
void bmp_free_alpha(qvBitmap *bitmap);
void bmp_free_mask(qvBitmap *bitmap);
void bmp_free_palette(qvBitmap *bitmap);

// Whether an RGB bitmap's pixels are still the zero bytes it was made
// with, no lock having handed them out (with their format): a fill whose
// pixel is all zero bytes can leave them so, and their pages unmade.
bool bmp_untouched(const qvBitmap *bitmap, int *out_format);

void *bmp_get_handle(const qvBitmap *bitmap);
bool bmp_is_palette_buffer(const qvBitmap *bitmap);
intptr_t bmp_get_attr(const qvBitmap *bitmap, int id);
intptr_t bmp_get_handle_attr(void *handle, int which);
int bmp_prepare_video(qvBitmap *bitmap);

// The lock handle, 0 when the bitmap cannot be locked.
intptr_t bmp_lock(void *bitmap, int flags, qvBitmapLock *lock);
void bmp_unlock(qvBitmapLock *lock);
intptr_t bmp_lock_plane(qvBitmap *bitmap, uint8_t **out_data, int *out_row_bytes, bool write);
int bmp_lock_first_plane(qvBitmap *a, qvBitmap *b, uint8_t **data_a, int *row_a, uint8_t **data_b, int *row_b,
                         bool write, intptr_t *out_handle);
void bmp_unlock_plane(intptr_t handle);

// Row bytes of a software plane: one byte per pixel rounded up to 4, or mask
// bits for rows of `pitch` pixels in whole 16-bit words.
int bmp_plane_row_bytes(int kind, int width, int pitch);
// Whether width x height x bytes fits a bitmap (computed in 64 bits).
bool bmp_size_fits(int width, int height, int bytes_per_pixel);

// Clipping: a negative `from` moves to 0, `with` moves by the same amount
// and the size shrinks by it.
inline void bmp_shift_inside(int &from, int &with, int &size) {
  if (from < 0) {
    with -= from;
    size += from;
    from = 0;
  }
}

// Locks a bitmap for a kernel and unlocks it at the end of the scope.
struct qvScopedLock {
  qvBitmapLock lock;  // bmp_lock fills every field
  qvScopedLock(void *bitmap, int flags) { bmp_lock(bitmap, flags, &lock); }
  ~qvScopedLock() { bmp_unlock(&lock); }
  qvScopedLock(const qvScopedLock &) = delete;
  qvScopedLock &operator=(const qvScopedLock &) = delete;
  explicit operator bool() const { return lock.handle != 0 && lock.pixels != nullptr; }
};

// The same for the plane of a mask, alpha channel or palette pixels.
struct qvScopedPlane {
  uint8_t *data = nullptr;
  int row_bytes = 0;
  intptr_t handle = 0;
  qvScopedPlane(qvBitmap *bitmap, bool write) {
    if (bitmap != nullptr) handle = bmp_lock_plane(bitmap, &data, &row_bytes, write);
  }
  ~qvScopedPlane() {
    if (handle != 0) bmp_unlock_plane(handle);
  }
  qvScopedPlane(const qvScopedPlane &) = delete;
  qvScopedPlane &operator=(const qvScopedPlane &) = delete;
  explicit operator bool() const { return handle != 0 && data != nullptr; }
};
