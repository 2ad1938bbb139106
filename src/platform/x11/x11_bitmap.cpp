// Software bitmaps, their attributes, pixel-format sizes and the colour
// conversions the driver needs for its windows.
#include "platform/x11/x11_bitmap.h"

#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

// Bitmaps of this size and more (a 256x256 RGB picture) get a mapping of
// their own. Its pages are made at the first lock, all in one call: such
// bitmaps are written whole soon after they are made (filled, copied,
// composed into), and a page fault for each page cost twice as much (a
// display's three 640x480 buffers: 13 ms against 6.6 ms in a virtual
// machine). Until then they cost nothing: a hidden display that nothing
// draws into, or a picture cleared to black, never makes its pages.
// Freeing gives the memory back at once. Builds with AddressSanitizer keep
// them on the heap, where overruns are caught.
constexpr size_t kMappedBitmapBytes = 256 * 1024;

// *zeroed tells whether the pixels start as zero bytes: a mapping of their
// own, or (under the sanitizer, so that the same paths run there) a
// cleared block of the heap.
uint8_t *alloc_pixels(size_t bytes, size_t *mapped_bytes, bool *zeroed) {
  *mapped_bytes = 0;
  *zeroed = false;
  if (bytes < kMappedBitmapBytes) return static_cast<uint8_t *>(os_alloc(bytes, 0));
#if !defined(__SANITIZE_ADDRESS__)
  void *pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pixels != MAP_FAILED) {
    *mapped_bytes = bytes;
    *zeroed = true;
    return static_cast<uint8_t *>(pixels);
  }
#endif
  auto *pixels_on_heap = static_cast<uint8_t *>(os_alloc(bytes, 1));
  *zeroed = pixels_on_heap != nullptr;
  return pixels_on_heap;
}

// The pages of an untouched mapping, made in one call before it is written
// (a kernel without the call makes them page by page as before).
void populate(qvPixelBuffer *bitmap) {
#if defined(MADV_POPULATE_WRITE)
  if (bitmap->mapped_bytes != 0) madvise(bitmap->pixels, bitmap->mapped_bytes, MADV_POPULATE_WRITE);
#endif
}

void fill_lock(const qvPixelBuffer *bitmap, qvPixelBufferLock *lock) {
  lock->pixels = bitmap->pixels;
  lock->locked = 1;
  lock->pixel_format = bitmap->pixel_format;
  lock->bytes_per_pixel = bitmap->bytes_per_pixel;
  lock->row_length = bitmap->bytes_per_row / bitmap->bytes_per_pixel;
  lock->width = bitmap->width;
  lock->height = bitmap->height;
}

// Indexed by format 0-14; other formats have 0.
constexpr int kFormatBits[] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32, 8};
constexpr int kFormatBytes[] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 1};
constexpr int kFormats = sizeof kFormatBits / sizeof kFormatBits[0];

// Guards the size arithmetic: no bitmap side beyond this.
constexpr int kMaxSide = 1 << 15;

uint32_t swap16(uint32_t word) { return ((word & 0xFF) << 8) | ((word >> 8) & 0xFF); }

int current_format(void) {
  int format = x11_driver.display_pixel_format;
  return format == X11_FORMAT_NONE ? X11_FORMAT_ARGB32 : format;
}

int format_bits(int format) { return format >= 0 && format < kFormats ? kFormatBits[format] : 0; }

// The record of a software bitmap in the current format, without pixels;
// NULL when a side is out of range or memory runs out.
qvPixelBuffer *new_record(int width, int height, int row_length) {
  int format = current_format();
  int bytes = x11_format_bytes(format);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || row_length < width ||
      row_length > kMaxSide || bytes == 0)
    return nullptr;
  auto *bitmap = static_cast<qvPixelBuffer *>(os_alloc(sizeof(qvPixelBuffer), 1));
  if (bitmap == nullptr) return nullptr;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bytes_per_row = row_length * bytes;
  bitmap->bytes_per_pixel = bytes;
  bitmap->pixel_format = format;
  return bitmap;
}

}  // namespace

int x11_format_bytes(int format) { return format >= 0 && format < kFormats ? kFormatBytes[format] : 0; }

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
    case 11:
      return b << 24 | g << 16 | r << 8;
    case 12:
      return r << 24 | g << 16 | b << 8;
    case 13:
      return b << 16 | g << 8 | r;
    default:
      return 0;
  }
}

uint32_t x11_pixel_to_argb(uint32_t pixel, int format) {
  switch (format) {
    case 4:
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

qvPixelBuffer *os_alloc_bitmap(int width, int height, int flags, int *out_mask_flag, int *out_video_flag, void *) {
  // A video bitmap is asked of the graphics core's default, which never
  // gives one here: the bitmap is a software one either way.
  if (out_mask_flag != nullptr) *out_mask_flag = flags & X11_BITMAP_WANT_MASK;
  if (out_video_flag != nullptr) *out_video_flag = 0;
  int row_length = (width + 3) & ~3;
  qvPixelBuffer *bitmap = new_record(width, height, row_length);
  if (bitmap == nullptr) return nullptr;
  bool zeroed = false;
  bitmap->pixels = alloc_pixels(static_cast<size_t>(bitmap->bytes_per_row) * static_cast<size_t>(height),
                                &bitmap->mapped_bytes, &zeroed);
  if (bitmap->pixels == nullptr) {
    os_free(bitmap);
    return nullptr;
  }
  bitmap->untouched = zeroed ? 1 : 0;
  return bitmap;
}

qvPixelBuffer *os_copy_bitmap(const qvPixelBuffer *from) {
  if (from == nullptr || from->video) return nullptr;
  auto *copy = static_cast<qvPixelBuffer *>(os_alloc(sizeof(qvPixelBuffer), 1));
  if (copy == nullptr) return nullptr;
  copy->width = from->width;
  copy->height = from->height;
  copy->bytes_per_row = from->bytes_per_row;
  copy->bytes_per_pixel = from->bytes_per_pixel;
  copy->pixel_format = from->pixel_format;
  const size_t bytes = static_cast<size_t>(from->bytes_per_row) * static_cast<size_t>(from->height);
  bool zeroed = false;
  copy->pixels = alloc_pixels(bytes, &copy->mapped_bytes, &zeroed);
  if (copy->pixels == nullptr) {
    os_free(copy);
    return nullptr;
  }
  // Fresh zero bytes already hold what untouched ones show.
  if (from->untouched != 0 && zeroed)
    copy->untouched = 1;
  else
    std::memcpy(copy->pixels, from->pixels, bytes);
  return copy;
}

void os_free_bitmap(qvPixelBuffer *bitmap) {
  if (bitmap == nullptr) return;
  if (bitmap->mapped_bytes != 0)
    munmap(bitmap->pixels, bitmap->mapped_bytes);
  else
    os_free(bitmap->pixels);
  os_free(bitmap);
}

qvPixelBuffer *os_wrap_bitmap(void *pixels, int width, int height, int row_length) {
  if (pixels == nullptr) return nullptr;
  qvPixelBuffer *bitmap = new_record(width, height, row_length);
  if (bitmap != nullptr) bitmap->pixels = static_cast<uint8_t *>(pixels);
  return bitmap;
}

void os_free_bitmap_record(qvPixelBuffer *bitmap) { os_free(bitmap); }

int os_bitmap_pixel_format(void) { return current_format(); }

int os_lock_bitmap(qvPixelBuffer *bitmap, qvPixelBufferLock *lock) {
  *lock = qvPixelBufferLock{};
  if (bitmap == nullptr || bitmap->video) return 0;
  if (bitmap->untouched != 0) {
    bitmap->untouched = 0;
    populate(bitmap);
  }
  fill_lock(bitmap, lock);
  return 1;
}

int os_lock_bitmap_read(qvPixelBuffer *bitmap, qvPixelBufferLock *lock) {
  *lock = qvPixelBufferLock{};
  if (bitmap == nullptr || bitmap->video) return 0;
  // A reader handed pixels could still write them: the zero bytes are no
  // longer promised, though no page is made for the reading.
  bitmap->untouched = 0;
  fill_lock(bitmap, lock);
  return 1;
}

void os_unlock_bitmap(qvPixelBuffer *) {}

intptr_t os_get_bitmap_attr(const qvPixelBuffer *bitmap, int id) {
  if (bitmap == nullptr) return 0;
  switch (id) {
    case 9:
      return bitmap->bytes_per_row / bitmap->bytes_per_pixel;
    case 16:
      return bitmap->pixel_format;
    case 18:
      return bitmap->video;
    default:
      return 0;
  }
}

intptr_t x11_get_bitmap_attr(void *object, int id) {
  switch (id) {
    case 1:
      return 32;
    case 2:
    case 3: {
      qvX11Window *window = object != nullptr ? x11_open_window_of(static_cast<qvDisplay *>(object)) : nullptr;
      if (window == nullptr) return 0;
      Window root, child;
      int root_x, root_y, x = 0, y = 0;
      unsigned int buttons;
      XQueryPointer(window->display, window->window, &root, &child, &root_x, &root_y, &x, &y, &buttons);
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
    case 12:
      return 0;
    default:
      return os_get_bitmap_attr(static_cast<const qvPixelBuffer *>(object), id);
  }
}

int os_resolve_bitmap_flags(int flags) { return x11_graphics_core().resolve_adapter_bitmap_flags(flags); }

int os_get_display_depth(void) {
  int format = x11_driver.display_pixel_format;
  return format == X11_FORMAT_NONE ? 32 : format_bits(format);
}

int os_begin_double_buffer(void) { return 0; }
int os_end_double_buffer(void) { return 0; }
int os_flip(void) { return 0; }
