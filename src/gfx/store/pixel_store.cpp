#include "gfx/store/pixel_store.h"

#include "gfx/store/gfx_formats.h"
#include "platform/display_query.h"
#include "platform/os/os_thread.h"

#include <sys/mman.h>

#include <cstring>

namespace {

// Buffers of this size and more (a 256x256 RGB picture) get a mapping of
// their own. Its pages are made at the first write lock, all in one call:
// such buffers are written whole soon after they are made (filled, copied,
// composed into), and a page fault for each page cost twice as much (a
// display's three 640x480 buffers: 13 ms against 6.6 ms in a virtual
// machine). Until then they cost nothing: a hidden display that nothing
// draws into, or a picture cleared to black, never makes its pages.
// Freeing gives the memory back at once. Builds with AddressSanitizer keep
// them on the heap, where overruns are caught.
constexpr size_t kMappedBitmapBytes = 256 * 1024;

// Guards the size arithmetic: no buffer side beyond this.
constexpr int kMaxSide = 1 << 15;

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

// The record of a buffer in the current format, without pixels; NULL when
// a side is out of range or memory runs out.
qvPixelBuffer *new_record(int width, int height, int row_length) {
  const int format = pix_format();
  const int bytes = gfx_format_bytes(format);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || row_length < width ||
      row_length > kMaxSide || bytes == 0)
    return nullptr;
  auto *buffer = static_cast<qvPixelBuffer *>(os_alloc(sizeof(qvPixelBuffer), 1));
  if (buffer == nullptr) return nullptr;
  buffer->width = width;
  buffer->height = height;
  buffer->bytes_per_row = row_length * bytes;
  buffer->bytes_per_pixel = bytes;
  buffer->pixel_format = format;
  return buffer;
}

}  // namespace

void pix_touch(qvPixelBuffer *buffer, bool write) {
  if (buffer->untouched == 0) return;
  buffer->untouched = 0;
#if defined(MADV_POPULATE_WRITE)
  if (write && buffer->mapped_bytes != 0) madvise(buffer->pixels, buffer->mapped_bytes, MADV_POPULATE_WRITE);
#else
  (void)write;
#endif
}

int pix_format(void) {
  const int format = os_bitmap_pixel_format();
  return format < 0 ? PIXFMT_ARGB32 : format;
}

qvPixelBuffer *pix_alloc(int width, int height) {
  const int row_length = (width + 3) & ~3;
  qvPixelBuffer *buffer = new_record(width, height, row_length);
  if (buffer == nullptr) return nullptr;
  bool zeroed = false;
  buffer->pixels = alloc_pixels(static_cast<size_t>(buffer->bytes_per_row) * static_cast<size_t>(height),
                                &buffer->mapped_bytes, &zeroed);
  if (buffer->pixels == nullptr) {
    os_free(buffer);
    return nullptr;
  }
  buffer->untouched = zeroed ? 1 : 0;
  return buffer;
}

qvPixelBuffer *pix_copy(const qvPixelBuffer *from) {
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

void pix_free(qvPixelBuffer *buffer) {
  if (buffer == nullptr) return;
  if (buffer->mapped_bytes != 0)
    munmap(buffer->pixels, buffer->mapped_bytes);
  else
    os_free(buffer->pixels);
  os_free(buffer);
}

qvPixelBuffer *pix_wrap(void *pixels, int width, int height, int row_length) {
  if (pixels == nullptr) return nullptr;
  qvPixelBuffer *buffer = new_record(width, height, row_length);
  if (buffer != nullptr) buffer->pixels = static_cast<uint8_t *>(pixels);
  return buffer;
}

void pix_free_record(qvPixelBuffer *buffer) { os_free(buffer); }

void pix_release(qvPixelBuffer *buffer) {
  if (buffer == nullptr) return;
  if (buffer->sharers > 0)
    --buffer->sharers;
  else
    pix_free(buffer);
}

qvPixelBuffer *pix_unshare(qvPixelBuffer *shared) {
  qvPixelBuffer *own = pix_copy(shared);
  if (own == nullptr) return nullptr;
  --shared->sharers;
  return own;
}

intptr_t pix_get_attr(const qvPixelBuffer *buffer, int id) {
  if (buffer == nullptr) return 0;
  switch (id) {
    case 9:
      return buffer->bytes_per_row / buffer->bytes_per_pixel;
    case 16:
      return buffer->pixel_format;
    case 18:
      return buffer->video;
    default:
      return 0;
  }
}
