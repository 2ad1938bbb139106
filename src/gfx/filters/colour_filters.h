// The colour filters on bitmaps: grey and two-level conversion, inversion,
// tinting, solarize, gamma, contrast, modulate, normalize, sepia, charcoal,
// masks from a key colour, colour replacement and palette pixels to RGB.
// Each locks the bitmap unless the caller hands in a lock it holds, runs the
// kernel of the lock's depth (16 or 32 bits; other depths: nothing, success)
// and returns 0 or an error code. Masks and alpha channels stay as they are.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"

void gfx_gamma_table(uint8_t *table, double gamma);

int gfx_to_gray(qvBitmap *bitmap, int width, int height, bool two_level, qvBitmapLock *lock);
int gfx_to_monochrome(qvBitmap *bitmap, int width, int height, int dither);
int gfx_invert_colors(qvBitmap *bitmap, int width, int height, qvBitmapLock *lock);
void gfx_invert_bytes(uint8_t *data, int rows, int row_bytes);
int gfx_fill_rect(qvBitmap *bitmap, int x, int y, int width, int height, uint32_t colour, int opacity);

int gfx_solarize(qvBitmap *bitmap, int width, int height, int threshold);
int gfx_gamma(qvBitmap *bitmap, int width, int height, double red, double green, double blue);
int gfx_contrast(qvBitmap *bitmap, int width, int height, bool sharpen, int repeat, qvBitmapLock *lock);
int gfx_modulate(qvBitmap *bitmap, int width, int height, double brightness, double saturation, double hue);
int gfx_normalize(qvBitmap *bitmap, int width, int height, int black_count, int white_count, qvBitmapLock *lock);
int gfx_normalize_auto(qvBitmap *bitmap, int width, int height, qvBitmapLock *lock);
int gfx_sepia_tone(qvBitmap *bitmap, int width, int height, int threshold);
int gfx_charcoal(qvBitmap *bitmap, qvBitmap *alpha, int width, int height, double radius, double sigma);

// A new mask of the bitmap's size, bits clear where the pixel is the key
// colour; null on failure.
qvBitmap *gfx_mask_from_key_color(qvBitmap *bitmap, int width, int height, uint32_t key);
void gfx_mask_from_key32(const uint32_t *pixels, uint8_t *mask, int width, int height, int mask_row_bytes, uint32_t key,
                         int pitch, uint32_t compare_mask);
void gfx_mask_from_key16(const uint16_t *pixels, uint8_t *mask, int width, int height, int mask_row_bytes, uint32_t key,
                         int pitch);

// Pairs {old, new} ended by an old value of 0xFFFFFFFF; replacements chain.
void gfx_replace_colors32(int width, int height, const uint32_t *pairs, uint32_t *pixels, int pitch,
                          uint32_t compare_mask);
void gfx_replace_colors16(int width, int height, const uint32_t *pairs, uint16_t *pixels, int pitch);

// A new RGB image of the rectangle of the source's palette pixels through
// its palette, with a new mask (mask wanted) or alpha channel marking the
// pens other than the transparent pen (-1: no plane). *out gets the planes
// and the size; its other fields are left as they were. 0, ERR_BITMAP,
// ERR_ALLOCMASK, ERR_ALLOCALPHA or ERR_LOCKBMAP; on failure *out is as it
// was.
int gfx_palette_to_rgb(const qvImage &src, int x, int y, int width, int height, int transparent_pen, bool mask_wanted,
                       qvImage *out);
