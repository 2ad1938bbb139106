// The plain loops behind the kernels that are tuned for speed. Each tuned
// kernel must match its plain loop bit for bit; the tests compare them.
#pragma once

#include "gfx/filters/convolve.h"
#include "gfx/kernels/gfx_blend.h"
#include "gfx/kernels/gradient.h"

#include <cstdint>

void gfx_fill_rect32_plain(uint32_t *pixels, int pitch, int x, int y, int width, int height, uint32_t value);
void gfx_fill_rect16_plain(uint16_t *pixels, int pitch, int x, int y, int width, int height, uint16_t value);
void gfx_blend_alpha32_plain(const qvBlendJob &job);
void gfx_coverage_color32_plain(const qvCoverageJob &job);
void gfx_write_argb32_plain(const uint32_t *argb, uint32_t *dst, int ax, int ay, int dx, int dy, int width, int height,
                            int argb_pitch, int dst_pitch, int format);
int32_t gfx_convolve_kernel_plain(const qvConvolveJob &job);
void gfx_solarize32_plain(uint32_t *pixels, int width, int height, int pitch, int format, int threshold);
void gfx_gamma32_plain(uint32_t *pixels, int width, int height, int pitch, int format, const uint8_t *red,
                       const uint8_t *green, const uint8_t *blue, int flags);
void gfx_contrast32_plain(uint32_t *pixels, int width, int height, int pitch, int format, int sign);
void gfx_contrast16_plain(uint16_t *pixels, int width, int height, int pitch, int format, int sign);
void gfx_render_gradient_plain(void *pixels, int bytes_per_pixel, int format, int x, int y, int width, int height,
                               int pitch, const qvGradient &gradient);

// Whether the tuned kernels take their paths for 512-bit vectors and byte
// permutes: the processor has them and they are not avoided. Tests avoid
// them to check the other paths against the plain loops on any machine.
bool gfx_tuned_wide_vectors();
bool gfx_tuned_byte_permutes();
void gfx_tuned_avoid_wide_vectors(bool avoid);
