// Picture sources: reference-counted ARGB pixel arrays that loaders hand
// out and that pictures made before the first display keep until they are
// rendered into bitmaps.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvImageSource {
  void *loader;  // the loader plugin's record, or NULL
  void *handle;  // the loader's image handle, or NULL
  uint32_t *pixels;
  uint32_t *scaled;  // at the requested size, owned; NULL when not scaled
  uint32_t *packed;  // row-packed copy, owned
  int32_t references;
  int32_t owns_pixels;
  int32_t transformable;
  int32_t foreign;
  int32_t long_info;
  int32_t natural_width;
  int32_t natural_height;
};

// A source with its own array of width x height pixels (not cleared):
// references 1. NULL when memory runs out or the size does not fit.
qvImageSource *plugin_image_new(int32_t width, int32_t height);
void plugin_image_retain(qvImageSource *source);
// At the last reference the arrays and the source are freed.
void plugin_image_release(qvImageSource *source);
// The scaled array when there is one, else the pixels; the packed copy is
// freed first.
uint32_t *plugin_image_pixels(qvImageSource *source);
