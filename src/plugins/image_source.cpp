// Picture sources made by the runtime itself and their reference counts.
#include "plugins/image_source.h"

#include <cstdint>
#include <cstdlib>

#include "plugins/plugin_services.h"
#include "plugins/plugins.h"

// Both factors are widened to 64 bits before they are multiplied, so the test sees the true
// product: 65536 x 65536 is 4294967296, over the limit of 536870911, where a 32-bit product would
// wrap to 0 and pass.
qvImageSource *plugin_image_new(int32_t width, int32_t height) {
  // The same bound as bitmaps: the byte size fits a 32-bit signed count.
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > INT32_MAX / 4)
    return nullptr;
  // The zeroed record is what plugin_image_release relies on: with handle, scaled and packed null,
  // only the pixel array and the record itself are left to free.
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

qvImageSource *plugin_image_new_rendered(void *user, qvSourceGetImageFn get_image, qvSourceFreeFn free_fn,
                                         qvSourceTransformFn transform, qvSourceRenderFn render, int32_t natural_width,
                                         int32_t natural_height, bool foreign, bool long_info) {
  auto *source = static_cast<qvImageSource *>(std::calloc(1, sizeof(qvImageSource)));
  if (source == nullptr) return nullptr;
  source->handle = user;
  source->get_image = get_image;
  source->free = free_fn;
  source->transform = transform;
  source->render = render;
  source->natural_width = natural_width;
  source->natural_height = natural_height;
  source->foreign = foreign ? 1 : 0;
  source->long_info = long_info ? 1 : 0;
  source->references = 1;
  // A rendered source starts with neither pixels nor owns_pixels, so release frees no pixel array
  // for it unless one is set later. This flag also keeps it out of the built-in branch of release.
  source->transformable = 1;
  return source;
}

void plugin_image_retain(qvImageSource *source) { ++source->references; }

// Accepts null, unlike plugin_image_retain. The handle goes back before the arrays are freed,
// because the free callback is passed the source and may still read it.
void plugin_image_release(qvImageSource *source) {
  if (source == nullptr || --source->references > 0) return;
  if (source->handle != nullptr) {
    if (source->builtin != 0 && source->loader == nullptr && source->transformable == 0) {
      plugin_services()->free_builtin_picture(source->handle);
    } else if (source->loader != nullptr) {
      // FreeImage is skipped for a source that has a render callback and for a foreign plugin,
      // whose entry must not be called directly from here.
      auto free_image = reinterpret_cast<qvFreeImageFn>(source->loader->w[QVPW_FreeImage]);
      if (source->render == nullptr && free_image != nullptr && !plugin_is_foreign(source->loader))
        free_image(source->handle);
    } else if (source->free != nullptr) {
      // A rendered source's callbacks own their data too.
      source->free(source->handle, source);
    }
  }
  if (source->owns_pixels != 0) std::free(source->pixels);
  std::free(source->scaled);
  std::free(source->packed);
  std::free(source);
}

// The array stays the property of the source, so the caller must not free it. Clearing packed
// after the free keeps release from freeing the same block twice.
uint32_t *plugin_image_pixels(qvImageSource *source) {
  std::free(source->packed);
  source->packed = nullptr;
  return source->scaled != nullptr ? source->scaled : source->pixels;
}

void plugin_image_size(const qvImageSource *source, int32_t *out_width, int32_t *out_height) {
  if (out_width != nullptr) *out_width = source->natural_width;
  if (out_height != nullptr) *out_height = source->natural_height;
}

int32_t plugin_image_owns_pixels(const qvImageSource *source) { return source->owns_pixels; }
