// The built-in bitmap hooks: software RGB bitmaps in the display's pixel
// format, their locks and attributes, and the driver's attribute query.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvDisplay;

// A software bitmap: eight words and the size of its mapping.
struct qvPixelBuffer {
  int32_t reserved;  // 0
  int32_t width;
  int32_t height;
  uint8_t *pixels;
  int32_t bytes_per_row;
  int32_t bytes_per_pixel;
  int32_t pixel_format;
  int32_t video;  // 1 when the pixels are a video bitmap
  // The pixels' own mapping (os_alloc_bitmap's large bitmaps), 0 when they
  // came from the heap or are the caller's.
  size_t mapped_bytes;
  // How many more bitmaps show these pixels (bmp_share_rgb); main thread.
  int32_t sharers;
  // 1 while the pixels are the zero bytes of a fresh mapping that no lock
  // has handed out yet: the pages are not made until something writes, and
  // a fill whose pixel is all zero bytes has nothing to do.
  int32_t untouched;
};

// What a lock hands out.
struct qvPixelBufferLock {
  uint8_t *pixels;
  int32_t locked;
  int32_t pixel_format;
  int32_t bytes_per_pixel;
  int32_t row_length;  // in pixels
  int32_t width;
  int32_t height;
};

// A locked mask (1 bit per pixel, most significant bit first, a set bit is
// inside) or 8-bit plane (alpha channel or palette pixels).
struct qvX11Plane {
  const uint8_t *data;
  int32_t width;
  int32_t height;
  int32_t row_bytes;
};

enum {
  X11_BITMAP_WANT_MASK = 0x1,
  X11_BITMAP_WANT_VIDEO = 0x8,
};

// AllocBitMap: rows rounded up to a multiple of 4 pixels, pixels not
// cleared, in the display pixel format (ARGB32 while unset). The out flags
// (either may be NULL) receive flags & 1 and the video flag (never set here).
// NULL when memory runs out.
qvPixelBuffer *os_alloc_bitmap(int width, int height, int flags, int *out_mask_flag, int *out_video_flag, void *extra);
// A bitmap of its own with a copy of another's pixels, in that one's format
// and layout (whatever format new bitmaps get now); NULL for a video bitmap
// or when memory runs out.
qvPixelBuffer *os_copy_bitmap(const qvPixelBuffer *from);
void os_free_bitmap(qvPixelBuffer *bitmap);
// A software bitmap record around pixels that stay the caller's: rows of
// row_length pixels in the pixel format new bitmaps get (the caller checks
// that its pixels are in that format). Freed with os_free_bitmap_record,
// which leaves the pixels alone. NULL when the sizes do not fit or memory
// runs out.
qvPixelBuffer *os_wrap_bitmap(void *pixels, int width, int height, int row_length);
void os_free_bitmap_record(qvPixelBuffer *bitmap);
// 1 with the lock filled, 0 for none or a video bitmap (locked 0). The
// pixels are the caller's to write from then on: an untouched mapping gets
// all its pages in one call first, as it is soon written whole.
int os_lock_bitmap(qvPixelBuffer *bitmap, qvPixelBufferLock *lock);
// The same for a caller that only reads: an untouched mapping keeps its
// pages unmade (they read as zero bytes), though it counts as touched.
int os_lock_bitmap_read(qvPixelBuffer *bitmap, qvPixelBufferLock *lock);
void os_unlock_bitmap(qvPixelBuffer *bitmap);
// 9 row length in pixels, 16 pixel format, 18 video flag, else 0.
intptr_t os_get_bitmap_attr(const qvPixelBuffer *bitmap, int id);
// The GetBitMapAttr of the driver: 1 depth 32; 2 and 3 the pointer position in
// the window of the display given as object; 4, 5, 6 the quit switches; 7 and
// 8 16; 12 0; other ids os_get_bitmap_attr of the bitmap given as object (0
// without one).
intptr_t x11_get_bitmap_attr(void *object, int id);
// With a display adapter that offers video bitmaps, the flags as the
// adapter's bitmap glue resolves them; otherwise 0.
int os_resolve_bitmap_flags(int flags);
// 32 while the display pixel format is unset, else its bits.
int os_get_display_depth(void);
// The pixel format new software bitmaps get now.
int os_bitmap_pixel_format(void);
int os_begin_double_buffer(void);
int os_end_double_buffer(void);
int os_flip(void);

// Bytes per pixel and bits of the formats the driver uses; 0 for others.
int x11_format_bytes(int format);
// The pixel of an 0xRRGGBB colour in a format (4, 10, 11, 12), and back.
uint32_t x11_default_argb_to_pixel(uint32_t argb, int format);
uint32_t x11_pixel_to_argb(uint32_t pixel, int format);
