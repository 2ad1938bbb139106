// The driver's own pixel buffers, its pixel-format sizes and colour
// conversions, and the display format, depth and system attributes it
// answers the layers above.
#include "platform/x11/x11_bitmap.h"

#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include <cstdint>
#include <cstring>

namespace {

// Indexed by format 0-14; other formats have 0.
constexpr int kFormatBits[] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32, 8};
// Runs parallel to kFormatBits, so both tables need the same length and order: formats 0 to 3 use
// 15 bits but still fill 2 bytes.
constexpr int kFormatBytes[] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 1};
// Counted from kFormatBits alone, yet it bounds the lookups in both tables.
constexpr int kFormats = sizeof kFormatBits / sizeof kFormatBits[0];

// Guards the size arithmetic: no bitmap side beyond this.
constexpr int kMaxSide = 1 << 15;

// Swaps the two low bytes and drops anything above them: 0x1234 becomes 0x3412.
uint32_t swap16(uint32_t word) { return ((word & 0xFF) << 8) | ((word >> 8) & 0xFF); }

int current_format(void) {
  int format = x11_driver.display_pixel_format;
  return format == X11_FORMAT_NONE ? X11_FORMAT_ARGB32 : format;
}

int format_bits(int format) { return format >= 0 && format < kFormats ? kFormatBits[format] : 0; }

}  // namespace

int x11_format_bytes(int format) { return format >= 0 && format < kFormats ? kFormatBytes[format] : 0; }

// Ignores the top byte of argb and cuts each channel to the width the format keeps. In format 4,
// 0xFF8040 gives 31 << 11 | 32 << 5 | 8, which is 0xFC08.
uint32_t x11_default_argb_to_pixel(uint32_t argb, int format) {
  uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  switch (format) {
    case 0:
      return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case 1:
      return (b >> 3) << 10 | (g >> 3) << 5 | r >> 3;
    case 2:
      return swap16((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    case 3:
      return swap16((b >> 3) << 10 | (g >> 3) << 5 | r >> 3);
    case 4:
      return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case 5:
      return (b >> 3) << 11 | (g >> 2) << 5 | r >> 3;
    case 6:
      return swap16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    case 7:
      return swap16((b >> 3) << 11 | (g >> 2) << 5 | r >> 3);
    case 8:
      return r << 16 | g << 8 | b;
    case 9:
      return b << 16 | g << 8 | r;
    case 10:
      return r << 16 | g << 8 | b;
    // The low byte stays zero: 0x112233 becomes 0x33221100.
    case 11:
      return b << 24 | g << 16 | r << 8;
    case 12:
      return r << 24 | g << 16 | b << 8;
    case 13:
      return b << 16 | g << 8 | r;
    // Format 14 also ends here, although the size tables know it. Black gives 0 too, so the result
    // alone does not tell the two apart.
    default:
      return 0;
  }
}

uint32_t x11_pixel_to_argb(uint32_t pixel, int format) {
  switch (format) {
    case 4:
      // Each channel moves back to the top of its byte and the cut bits stay zero: 0xFC08 returns
      // as 0xF88040, and white as 0xF8FCF8.
      return ((pixel >> 11) & 0x1F) << 19 | ((pixel >> 5) & 0x3F) << 10 | (pixel & 0x1F) << 3;
    case 10:
      return pixel & 0xFFFFFF;
    case 11:
      return ((pixel >> 8) & 0xFF) << 16 | ((pixel >> 16) & 0xFF) << 8 | (pixel >> 24);
    case 12:
      return (pixel >> 24) << 16 | ((pixel >> 16) & 0xFF) << 8 | ((pixel >> 8) & 0xFF);
    case 13:
      return (pixel & 0xFF) << 16 | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
    default:
      return 0;
  }
}

qvX11Buffer *x11_alloc_buffer(int width, int height) {
  const int format = current_format();
  const int bytes = x11_format_bytes(format);
  // Rounds up to a multiple of 4 pixels: a width of 5 gives 8, which is 32 bytes per row at 4
  // bytes per pixel.
  const int row_length = (width + 3) & ~3;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || bytes == 0) return nullptr;
  auto *buffer = static_cast<qvX11Buffer *>(os_alloc(sizeof(qvX11Buffer), 1));
  if (buffer == nullptr) return nullptr;
  buffer->width = width;
  buffer->height = height;
  buffer->bytes_per_row = row_length * bytes;
  buffer->bytes_per_pixel = bytes;
  buffer->pixel_format = format;
  // At the side limit with 4 bytes per pixel this is 131072 * 32768, too large for an int, hence
  // the multiplication in size_t.
  buffer->pixels = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(buffer->bytes_per_row) * height, 0));
  if (buffer->pixels == nullptr) {
    os_free(buffer);
    return nullptr;
  }
  return buffer;
}

void x11_free_buffer(qvX11Buffer *buffer) {
  if (buffer == nullptr) return;
  // The pixels go first, since their pointer is read from the record.
  os_free(buffer->pixels);
  os_free(buffer);
}

int os_bitmap_pixel_format(void) { return current_format(); }

int x11_lock_buffer(qvX11Buffer *buffer, qvX11PixelLock *lock) {
  *lock = qvX11PixelLock{};
  if (buffer == nullptr) return 0;
  lock->pixels = buffer->pixels;
  lock->locked = 1;
  lock->pixel_format = buffer->pixel_format;
  lock->bytes_per_pixel = buffer->bytes_per_pixel;
  // Padding included, so this can exceed width. The division is sound because x11_alloc_buffer
  // refuses formats of 0 bytes.
  lock->row_length = buffer->bytes_per_row / buffer->bytes_per_pixel;
  lock->width = buffer->width;
  lock->height = buffer->height;
  return 1;
}

// A lock only copies the buffer's fields and pixel pointer, so there is nothing to release.
void x11_unlock_buffer(qvX11Buffer *) {}

intptr_t x11_get_bitmap_attr(void *object, int id) {
  switch (id) {
    case 1:
      return 32;
    case 2:
    case 3: {
      // Only ids 2 and 3 read object, which must then be a qvDisplay. Null or a display without an
      // open window answers 0.
      qvX11Window *window = object != nullptr ? x11_open_window_of(static_cast<qvDisplay *>(object)) : nullptr;
      if (window == nullptr) return 0;
      Window root, child;
      int root_x, root_y, x = 0, y = 0;
      unsigned int buttons;
      // Each call asks the server anew, so x and y fetched one after the other can belong to
      // different moments.
      xlib.XQueryPointer(window->display, window->window, &root, &child, &root_x, &root_y, &x, &y, &buttons);
      return id == 2 ? x : y;
    }
    case 4:
      return x11_driver.ctrl_c_quit;
    case 5:
      return x11_driver.left_mouse_quit;
    case 6:
      return x11_driver.escape_quit;
    case 7:
    case 8:
      return 16;
    default:
      return 0;
  }
}

intptr_t os_get_system_attr(void *object, int id) { return x11_get_bitmap_attr(object, id); }

int os_resolve_bitmap_flags(int flags) { return x11_graphics_core().resolve_adapter_bitmap_flags(flags); }

int os_get_display_depth(void) {
  int format = x11_driver.display_pixel_format;
  // Gives colour bits, not storage size: formats 0 to 3 answer 15.
  return format == X11_FORMAT_NONE ? 32 : format_bits(format);
}

int os_begin_double_buffer(void) { return 0; }
int os_end_double_buffer(void) { return 0; }
int os_flip(void) { return 0; }
