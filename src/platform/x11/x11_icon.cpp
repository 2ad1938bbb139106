// The application icon: five ARGB images (16 to 256 pixels square) in the
// layout of the "_NET_WM_ICON" property, drawn by the program itself, which
// the applet's own icon pictures replace size by size.
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kSizes[X11_ICON_SIZES] = {16, 24, 32, 48, 256};

// The built-in picture: a violet disc with a light ring, edges smoothed
// over one pixel.
uint32_t built_in_pixel(int size, int x, int y) {
  double centre = size / 2.0;
  double dx = x + 0.5 - centre;
  double dy = y + 0.5 - centre;
  double distance = std::sqrt(dx * dx + dy * dy);
  double outer = centre - 0.5;
  double coverage = std::fmin(1.0, std::fmax(0.0, outer - distance + 0.5));
  if (coverage <= 0.0) return 0;
  double ring = std::fabs(distance - outer * 0.6);
  bool on_ring = ring < outer * 0.12;
  double shade = 1.0 - (y + 0.5) / size * 0.5;
  uint32_t red = on_ring ? 0xF0 : static_cast<uint32_t>(0x70 * shade);
  uint32_t green = on_ring ? 0xE8 : static_cast<uint32_t>(0x40 * shade);
  uint32_t blue = on_ring ? 0xFF : static_cast<uint32_t>(0xD0 * shade);
  uint32_t alpha = static_cast<uint32_t>(coverage * 255.0 + 0.5);
  return alpha << 24 | red << 16 | green << 8 | blue;
}

// Offset of an image's pixels in the property value.
size_t pixels_offset(int index) {
  size_t offset = 0;
  for (int i = 0; i < index; ++i) offset += 2 + static_cast<size_t>(kSizes[i]) * kSizes[i];
  return offset + 2;
}

std::vector<long> &icon_property(void) {
  static std::vector<long> value = [] {
    std::vector<long> words;
    words.reserve(X11_ICON_WORDS);
    for (int size : kSizes) {
      words.push_back(size);
      words.push_back(size);
      // Each row is symmetric (x and size - 1 - x lie at the same distance
      // from the centre, exactly): half of it is computed, on the way to the
      // first window.
      for (int y = 0; y < size; ++y) {
        const size_t row = words.size();
        words.resize(row + static_cast<size_t>(size));
        for (int x = 0; x < (size + 1) / 2; ++x) {
          const long pixel = static_cast<long>(built_in_pixel(size, x, y));
          words[row + static_cast<size_t>(x)] = pixel;
          words[row + static_cast<size_t>(size - 1 - x)] = pixel;
        }
      }
    }
    return words;
  }();
  return value;
}

}  // namespace

static_assert(X11_ICON_WORDS == 5 * 2 + 16 * 16 + 24 * 24 + 32 * 32 + 48 * 48 + 256 * 256, "icon layout");

const long *x11_window_icon_property(void) { return icon_property().data(); }

bool x11_applet_has_icons(void) {
  for (int size : kSizes) {
    if (x11_neighbours().applet_icon(size, size) != nullptr) return true;
  }
  return false;
}

qvIconImage *x11_build_icon_images(void) {
  std::vector<long> &property = icon_property();
  qvIconImage *head = nullptr;
  qvIconImage **tail = &head;
  for (int index = 0; index < X11_ICON_SIZES; ++index) {
    int size = kSizes[index];
    size_t count = static_cast<size_t>(size) * size;
    long *words = property.data() + pixels_offset(index);
    if (const uint32_t *own = x11_neighbours().applet_icon(size, size)) {
      for (size_t i = 0; i < count; ++i) words[i] = static_cast<long>(own[i]);
    }
    auto *image = static_cast<qvIconImage *>(os_alloc(sizeof(qvIconImage), 1));
    auto *pixels = static_cast<uint32_t *>(os_alloc(count * sizeof(uint32_t), 0));
    if (image == nullptr || pixels == nullptr) {
      os_free(image);
      os_free(pixels);
      x11_free_icon_images(head);
      return nullptr;
    }
    for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint32_t>(words[i]);
    image->pixels = pixels;
    image->width = size;
    image->height = size;
    image->flags = 0;
    image->transparentpen = -1;
    image->depth = 32;
    *tail = image;
    tail = &image->next;
  }
  return head;
}

void x11_free_icon_images(qvIconImage *images) {
  while (images != nullptr) {
    qvIconImage *next = images->next;
    if ((images->flags & QV_ICONIMAGE_OWNS_PALETTE) != 0) os_free(images->palette);
    os_free(images->pixels);
    os_free(images);
    images = next;
  }
}
