// Picture sources: reference-counted ARGB pixel arrays that loaders hand
// out and that pictures made before the first display keep until they are
// rendered into bitmaps. A source made by a loader plugin or by a render
// callback can be drawn again at another size.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"

struct qvImageSource;

// Callbacks of a source made by plugin_image_new_rendered. The render
// callback, when there is one, replaces the transform and get-image pair;
// the pixels it hands out are the caller's, who frees them with std::free.
using qvSourceGetImageFn = void *(*)(void *user, qvImageLoadInfo *info);
using qvSourceFreeFn = void (*)(void *user, qvImageSource *source);
using qvSourceTransformFn = intptr_t (*)(void *user, const double *transform, int32_t width, int32_t height);
using qvSourceRenderFn = int32_t (*)(void *user, const double *transform, int32_t width, int32_t height,
                                     uint32_t **out_pixels, int32_t *out_pitch, int32_t *out_alpha);

struct qvImageSource {
  qvPluginBase *loader;  // the loader plugin's record, or NULL
  void *handle;          // the loader's image handle, a built-in picture, or the callbacks' user data
  uint32_t *pixels;
  uint32_t *scaled;  // at the requested size, owned; NULL when not scaled
  void *packed;      // row-packed copy, owned
  int32_t references;
  int32_t owns_pixels;
  int32_t transformable;
  int32_t foreign;
  int32_t long_info;
  int32_t natural_width;
  int32_t natural_height;
  int32_t builtin;  // handle is a built-in reader's picture
  qvSourceGetImageFn get_image;
  qvSourceFreeFn free;
  qvSourceTransformFn transform;
  qvSourceRenderFn render;
};

// A source with its own array of width x height pixels (not cleared):
// references 1. NULL when memory runs out or the size does not fit.
qvImageSource *plugin_image_new(int32_t width, int32_t height);
// A source drawn by callbacks at any size: references 1, transformable.
qvImageSource *plugin_image_new_rendered(void *user, qvSourceGetImageFn get_image, qvSourceFreeFn free_fn,
                                         qvSourceTransformFn transform, qvSourceRenderFn render, int32_t natural_width,
                                         int32_t natural_height, bool foreign, bool long_info);
void plugin_image_retain(qvImageSource *source);
// At the last reference the handle goes back to whoever made it (the
// loader's FreeImage, the free callback or the built-in picture code),
// then the arrays and the source are freed.
void plugin_image_release(qvImageSource *source);
// The scaled array when there is one, else the pixels; the packed copy is
// freed first.
uint32_t *plugin_image_pixels(qvImageSource *source);
void plugin_image_size(const qvImageSource *source, int32_t *out_width, int32_t *out_height);
int32_t plugin_image_owns_pixels(const qvImageSource *source);
