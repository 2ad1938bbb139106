// The driver's own pixel buffers (a transparent window's composed pixels, a
// screen grab), the pixel formats it puts on the server, and the display's
// format, depth and system attributes it answers the layers above.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display_query.h"

struct qvDisplay;

// A buffer of the driver's own in the display's pixel format: a
// transparent window's composed pixels and a screen grab. The graphics
// core's bitmaps keep their pixels in its own store and reach the driver
// through the graphics core's lock.
struct qvX11Buffer {
  int32_t width;
  int32_t height;
  uint8_t *pixels;
  int32_t bytes_per_row;
  int32_t bytes_per_pixel;
  int32_t pixel_format;
};

// What a lock hands the driver.
struct qvX11PixelLock {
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

// A buffer with rows rounded up to a multiple of 4 pixels, pixels not
// cleared, in the display pixel format (ARGB32 while unset); NULL when a
// side is out of range or memory runs out.
qvX11Buffer *x11_alloc_buffer(int width, int height);
void x11_free_buffer(qvX11Buffer *buffer);
// 1 with the lock filled, 0 without a buffer.
int x11_lock_buffer(qvX11Buffer *buffer, qvX11PixelLock *lock);
void x11_unlock_buffer(qvX11Buffer *buffer);
// The GetBitMapAttr of the driver (os_get_system_attr).
intptr_t x11_get_bitmap_attr(void *object, int id);
// With a display adapter that offers video bitmaps, the flags as the
// adapter's bitmap glue resolves them; otherwise 0.
int os_resolve_bitmap_flags(int flags);
int os_begin_double_buffer(void);
int os_end_double_buffer(void);
int os_flip(void);

// Bytes per pixel and bits of the formats the driver uses; 0 for others.
int x11_format_bytes(int format);
// The pixel of an 0xRRGGBB colour in a format (4, 10, 11, 12), and back.
uint32_t x11_default_argb_to_pixel(uint32_t argb, int format);
uint32_t x11_pixel_to_argb(uint32_t pixel, int format);
