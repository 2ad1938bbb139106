// Picture sources made by the runtime itself and their reference counts.
#include "plugins/image_source.h"

#include <cstdint>
#include <cstdlib>

qvImageSource *plugin_image_new(int32_t width, int32_t height) {
  // The same bound as bitmaps: the byte size fits a 32-bit signed count.
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > INT32_MAX / 4)
    return nullptr;
  auto *source = static_cast<qvImageSource *>(std::calloc(1, sizeof(qvImageSource)));
  if (source == nullptr) return nullptr;
  source->pixels = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(width) * height * sizeof(uint32_t)));
  if (source->pixels == nullptr) {
    std::free(source);
    return nullptr;
  }
  source->owns_pixels = 1;
  source->references = 1;
  source->natural_width = width;
  source->natural_height = height;
  return source;
}

void plugin_image_retain(qvImageSource *source) { ++source->references; }

void plugin_image_release(qvImageSource *source) {
  if (source == nullptr || --source->references > 0) return;
  // Sources of loader plugins free their handle through the loader, which
  // comes with picture loading; the runtime's own have none.
  if (source->owns_pixels != 0) std::free(source->pixels);
  std::free(source->scaled);
  std::free(source->packed);
  std::free(source);
}

uint32_t *plugin_image_pixels(qvImageSource *source) {
  std::free(source->packed);
  source->packed = nullptr;
  return source->scaled != nullptr ? source->scaled : source->pixels;
}
