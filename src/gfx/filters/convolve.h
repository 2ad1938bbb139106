// The convolution kernel (blur, sharpen, edge, emboss) and the oil-paint
// kernel on caller-locked buffers, with the edge-replicating padded copies
// and the kernel-width rules they share.
#pragma once

#include <cstdint>

enum : int {
  CONVOLVE_BLUR = 'b',
  CONVOLVE_SHARPEN = 's',
  CONVOLVE_EDGE = 'g',
  CONVOLVE_EMBOSS = 'e',
};

// pixels may be null (plane-only job, bytes per pixel 0); plane may be null.
struct qvConvolveJob {
  void *pixels;
  int width, height, pitch, format, bytes_per_pixel;
  uint8_t *plane;
  int plane_row_bytes;
  double radius, sigma;
  int kind;
};

// Changes the pixels and the plane in place. A kernel of even width, or
// wider or taller than the image, leaves the image unchanged. 0, or
// ERR_MEM (the image unchanged) when the memory of the passes cannot be
// allocated.
int32_t gfx_convolve_kernel(const qvConvolveJob &job);

// gfx_convolve_kernel with the sweep of the small blur built for `level`
// (2 AVX-512, 1 AVX2, 0 the plain instruction set), for the tests that
// compare each build with the plain passes; false, with nothing done,
// where this processor cannot run that build.
bool gfx_convolve_kernel_build(const qvConvolveJob &job, int level, int32_t *result);

// Odd kernel widths: 2 x ceil(radius) + 1 for a radius above 0, otherwise
// the Gaussian of sigma cut where its edge tap falls below 1/255 of the
// kernel's sum (the 1-D rule gives 1 for a sigma of about 0).
int gfx_kernel_width_1d(double radius, double sigma);
int gfx_kernel_width_2d(double radius, double sigma);

// The image in (height + border) rows of (width + border) elements, rows
// rounded up to 4 elements, edges repeated outwards: border / 2 on the top
// and left, the rest on the bottom and right. Fills the buffer, or
// allocates one with malloc (not zeroed, caller frees; null when memory runs
// out).
uint32_t *gfx_pad_copy32(const uint32_t *pixels, int width, int height, int pitch, int border, uint32_t *buffer,
                         int *out_row_length);
uint16_t *gfx_pad_copy16(const uint16_t *pixels, int width, int height, int pitch, int border, uint16_t *buffer,
                         int *out_row_length);
uint8_t *gfx_pad_copy8(const uint8_t *data, int width, int height, int row_bytes, int border, uint8_t *buffer,
                       int *out_row_length);

// Each pixel becomes the pixel of its window (width gfx_kernel_width_2d of
// radius and 0.5) whose intensity is the most frequent there.
void gfx_oil_paint32(uint32_t *pixels, int width, int height, int pitch, int format, double radius);
void gfx_oil_paint16(uint16_t *pixels, int width, int height, int pitch, int format, double radius);
