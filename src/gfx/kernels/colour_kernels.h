// The per-pixel colour kernels behind the colour filters: solarize, gamma,
// contrast, modulate, sepia, normalize, the monochrome writer, grey,
// inversion and tint. Each works in place on a caller-locked buffer given by
// its pixels, width, height, pitch in pixels and format; 32-bit kernels take
// formats 10-13 and work in ARGB32, 16-bit kernels formats 0-7 in RGB565
// widened by shifting. Results have alpha 0 and channels cut back to 5/6/5
// bits in 16-bit formats.
#pragma once

#include <cstdint>

void gfx_solarize32(uint32_t *pixels, int width, int height, int pitch, int format, int threshold);
void gfx_solarize16(uint16_t *pixels, int width, int height, int pitch, int format, int threshold);

// Flags: bit 0 red, bit 1 green, bit 2 blue go through their table.
enum : int { GAMMA_RED = 0x1, GAMMA_GREEN = 0x2, GAMMA_BLUE = 0x4 };
void gfx_gamma32(uint32_t *pixels, int width, int height, int pitch, int format, const uint8_t *red,
                 const uint8_t *green, const uint8_t *blue, int flags);
void gfx_gamma16(uint16_t *pixels, int width, int height, int pitch, int format, const uint8_t *red,
                 const uint8_t *green, const uint8_t *blue, int flags);

// sign +1 more contrast, -1 less.
void gfx_contrast32(uint32_t *pixels, int width, int height, int pitch, int format, int sign);
void gfx_contrast16(uint16_t *pixels, int width, int height, int pitch, int format, int sign);
// One contrast step on 8-bit channels.
void gfx_contrast_pixel(int sign, int &r, int &g, int &b);

// Lightness, saturation and hue in integer percent (100 keeps them).
void gfx_modulate32(uint32_t *pixels, int width, int height, int pitch, int format, int lightness, int saturation,
                    int hue);
void gfx_modulate16(uint16_t *pixels, int width, int height, int pitch, int format, int lightness, int saturation,
                    int hue);

void gfx_sepia32(uint32_t *pixels, int width, int height, int pitch, int format, int threshold);
void gfx_sepia16(uint16_t *pixels, int width, int height, int pitch, int format, int threshold);

// Stretches the intensity range found by gfx_histogram_levels over 0..255;
// picks the loop by bytes per pixel (2 or 4, anything else: nothing).
void gfx_normalize_kernel(void *pixels, int width, int height, int pitch, int format, int bytes_per_pixel,
                          int black_count, int white_count);
// Black point: the first bin where the running count from bin 0 exceeds
// the black count (0 when none does); white point: 255 - j for the first j
// where the count from bin 255 down exceeds width x height - white count (j
// stops at 255).
void gfx_histogram_levels(const uint32_t *histogram, int black_count, int white_count, int width, int height,
                          int *out_black, int *out_white);

// A non-zero byte of the map (rows of width bytes) gives white, zero black.
void gfx_write_mono32(uint32_t *pixels, int width, int height, int pitch, int format, const uint8_t *map);
void gfx_write_mono16(uint16_t *pixels, int width, int height, int pitch, int format, const uint8_t *map);

// Grey (two-level: black up to 128, white above) and inversion of every bit.
void gfx_gray32(uint32_t *pixels, int width, int height, int pitch, int format, bool two_level);
void gfx_gray16(uint16_t *pixels, int width, int height, int pitch, int format, bool two_level);
void gfx_invert32(uint32_t *pixels, int width, int height, int pitch);
void gfx_invert16(uint16_t *pixels, int width, int height, int pitch);

// A rectangle moved towards a colour (0x00RRGGBB for 32-bit pixels, RGB565
// for 16-bit ones) by opacity / 256.
struct qvTintJob {
  void *pixels;
  int x, y, width, height;
  uint32_t colour;
  int opacity;
  int pitch;
  int format;
};
void gfx_tint_rect32(const qvTintJob &job);
void gfx_tint_rect16(const qvTintJob &job);
