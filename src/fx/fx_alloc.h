// Every allocation the transitions make (the record, the renderers' private
// blocks, work images and planes, and the graphics-core calls that allocate
// on a renderer's behalf) goes through these helpers, so that one test seam
// can make the k-th of them fail and every error path of the runner and the
// renderers is reachable without huge pictures.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"

// A zero-filled block (std::free it), or NULL.
void *fx_alloc(size_t size);
// An RGB bitmap, palette pixels, mask or alpha plane of the size, cleared,
// or NULL.
qvBitmap *fx_alloc_rgb(int32_t width, int32_t height);
qvBitmap *fx_alloc_palette_pixels(int32_t width, int32_t height);
qvBitmap *fx_alloc_alpha(int32_t width, int32_t height);
qvBitmap *fx_alloc_mask(qvBitmap *rgb, int32_t width, int32_t height);
// An RGB bitmap over the caller's 0x00RRGGBB pixels (img_free leaves them
// alone), or NULL.
qvBitmap *fx_alloc_rgb_view(int32_t width, int32_t height, uint32_t *pixels);
// RGB or palette pixels as the display needs: 0, ERR_BITMAP or
// ERR_ALLOCCHUNKY.
int32_t fx_alloc_rgb_or_palette(int32_t width, int32_t height, bool palette, qvBitmap **out);
// A 256-entry palette copy (os_free it), or NULL.
uint32_t *fx_copy_palette(const uint32_t *palette);
// The graphics core's copy and scale of an image: when the seam fails the
// call, the error the call gives when it cannot allocate, without calling
// it.
int32_t fx_copy_image(const qvImage &from, qvImage *out);
int32_t fx_crop_image(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, qvImage *out);
int32_t fx_scale_image(const qvImage &from, int32_t new_width, int32_t new_height, bool smooth, qvImage *out);
// The same for the rectangle (x, y, width, height) of `from`.
int32_t fx_scale_rect(const qvImage &from, int32_t x, int32_t y, int32_t width, int32_t height, int32_t new_width,
                      int32_t new_height, bool smooth, qvImage *out);

// An allocation made elsewhere on the transitions' behalf (the display
// core's drawing job): counted, and false when the seam fails it.
bool fx_alloc_admit(void);

// Test seam: the k-th allocation from now on (1 = the next) fails; 0 lets
// every one through. fx_alloc_count tells how many were asked for since the
// last set.
void fx_fail_allocation(int32_t k);
int32_t fx_alloc_count(void);
