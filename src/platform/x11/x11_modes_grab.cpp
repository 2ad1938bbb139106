// Screen grabbing (GrabScreenPixels): a rectangle of the root window into a
// new RGB bitmap in the display pixel format.
#include "platform/x11/x11_modes.h"

#include "platform/platform_services.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"

#include <cstring>

namespace {

// The server of the grab and what closes it again.
struct GrabSource {
  Display *display = nullptr;
  Window root = 0;
  int screen = 0;
  bool temporary = false;
  ~GrabSource() {
    if (temporary && display != nullptr) xlib.XCloseDisplay(display);
  }
};

uint32_t read_pixel(const uint8_t *row, int x, int bytes) {
  if (bytes == 2) {
    uint16_t value;
    std::memcpy(&value, row + static_cast<size_t>(x) * 2, 2);
    return value;
  }
  uint32_t value;
  std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
  return value;
}

void write_pixel(uint8_t *row, int x, int bytes, uint32_t pixel) {
  if (bytes == 2) {
    auto value = static_cast<uint16_t>(pixel);
    std::memcpy(row + static_cast<size_t>(x) * 2, &value, 2);
  } else {
    std::memcpy(row + static_cast<size_t>(x) * 4, &pixel, 4);
  }
}

// The image's rows into the locked bitmap: as they are when the layouts
// agree, else pixel by pixel through ARGB.
void copy_image(const XImage *image, int source_bytes, const qvX11PixelLock &lock) {
  int target_bytes = lock.bytes_per_pixel;
  size_t target_pitch = static_cast<size_t>(lock.row_length) * static_cast<size_t>(target_bytes);
  bool as_is = source_bytes == target_bytes && (source_bytes == 2 || lock.pixel_format == X11_FORMAT_ARGB32);
  for (int y = 0; y < lock.height && y < image->height; ++y) {
    const auto *source =
        reinterpret_cast<const uint8_t *>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
    uint8_t *target = lock.pixels + static_cast<size_t>(y) * target_pitch;
    int width = lock.width < image->width ? lock.width : image->width;
    if (as_is) {
      std::memcpy(target, source, static_cast<size_t>(width) * static_cast<size_t>(source_bytes));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = read_pixel(source, x, source_bytes);
      uint32_t argb = source_bytes == 2 ? x11_pixel_to_argb(pixel, X11_FORMAT_RGB565) : pixel & 0xFFFFFF;
      write_pixel(target, x, target_bytes, x11_graphics_core().argb_to_pixel(argb, lock.pixel_format));
    }
  }
}

}  // namespace

qvX11Buffer *x11_grab_screen(qvDisplay *display, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  GrabSource source;
  if (os_services()->adapter_active()) {
    source.display = x11_bind_xlib() == 0 ? xlib.XOpenDisplay(nullptr) : nullptr;
    if (source.display == nullptr) return nullptr;
    source.temporary = true;
    source.screen = DefaultScreen(source.display);
    source.root = RootWindow(source.display, source.screen);
  } else {
    qvX11Connection *connection = nullptr;
    if (x11_mode_connection(display, &connection) != 0 || connection == nullptr) return nullptr;
    source.display = connection->display;
    source.screen = connection->screen;
    source.root = connection->root;
  }
  int bytes = DefaultDepth(source.display, source.screen) == 16 ? 2 : 4;
  XImage *image = xlib.XGetImage(source.display, source.root, x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return nullptr;
  // A screen of another pixel size (8 bits, say) would be read past its end.
  if (image->bits_per_pixel != bytes * 8 || image->width < width || image->height < height) {
    XDestroyImage(image);
    return nullptr;
  }
  // The driver's own pixel buffer: locked directly, not through the
  // graphics core, whose lock takes the core's bitmap wrappers.
  qvX11Buffer *bitmap = x11_alloc_buffer(width, height);
  qvX11PixelLock lock{};
  if (bitmap == nullptr || !x11_lock_buffer(bitmap, &lock) || lock.pixels == nullptr ||
      (lock.bytes_per_pixel != 2 && lock.bytes_per_pixel != 4)) {
    if (bitmap != nullptr && lock.locked) x11_unlock_buffer(bitmap);
    x11_free_buffer(bitmap);
    XDestroyImage(image);
    return nullptr;
  }
  copy_image(image, bytes, lock);
  x11_unlock_buffer(bitmap);
  XDestroyImage(image);
  return bitmap;
}
