// The pixel formats every bitmap and kernel shares, the conversion of a
// colour to and from a pixel of any format, and the per-pixel converters the
// 16- and 32-bit kernels use to work in the internal layouts (RGB565 and
// ARGB32) whatever the real one is.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
  PIXFMT_RGB555 = 0,
  PIXFMT_BGR555 = 1,
  PIXFMT_RGB555_SWAPPED = 2,
  PIXFMT_BGR555_SWAPPED = 3,
  PIXFMT_RGB565 = 4,  // the internal 16-bit format
  PIXFMT_BGR565 = 5,
  PIXFMT_RGB565_SWAPPED = 6,
  PIXFMT_BGR565_SWAPPED = 7,
  PIXFMT_RGB24 = 8,
  PIXFMT_BGR24 = 9,
  PIXFMT_ARGB32 = 10,  // the internal 32-bit format
  PIXFMT_BGRA32 = 11,
  PIXFMT_RGBA32 = 12,
  PIXFMT_ABGR32 = 13,
  PIXFMT_PLANE8 = 14,  // alpha channels and palette pixels
  PIXFMT_MASK1 = 15,   // reported only by plane locks of masks
};

// Bits and bytes per pixel of formats 0-14; 0 for any other format.
int gfx_format_bits(int format);
int gfx_format_bytes(int format);

// A 0xAARRGGBB colour as a pixel of the format: channels cut to their top
// bits; 24-bit formats give 0x00RRGGBB (8) or 0x00BBGGRR (9); 32-bit formats
// carry the top byte as alpha only with keep_alpha; formats 14 and above 0.
uint32_t gfx_argb_to_pixel(uint32_t colour, int format, bool keep_alpha);
// A pixel as 0xAARRGGBB: 15- and 16-bit channels widened by shifting (low
// bits 0), 32-bit formats reordered (alpha only with keep_alpha); formats 8,
// 9 and 14 and above give 0.
uint32_t gfx_pixel_to_argb(uint32_t pixel, int format, bool keep_alpha);

// Internal ARGB32 to format 11, 12 or 13 (alpha becomes 0) and back (alpha
// 0); other formats pass unchanged.
uint32_t gfx_argb_from_internal32(int format, uint32_t value);
uint32_t gfx_argb_to_internal32(int format, uint32_t value);
// RGB565 to format 0-3 or 5-7 (555 forms drop green's low bit) and back
// (555 green gets a 0 low bit); other formats pass unchanged.
uint32_t gfx_rgb565_to_format16(int format, uint32_t value);
uint32_t gfx_format16_to_rgb565(int format, uint32_t value);

// ---------------------------------------------------------------- 8-bit channel arithmetic

// The one blend of every kernel: d + ((s - d) x a >> 8). The shift of a
// negative product is arithmetic (C++20), which floors: 255 over 0 and 0
// over 255 at 128 both give 127.
inline int gfx_mix(int d, int s, int a) { return d + (((s - d) * a) >> 8); }

struct qvRgb8 {
  int r, g, b;
};

// RGB565 widened by shifting only, and packed back by truncation.
inline qvRgb8 gfx_rgb565_split(uint32_t p) {
  return {static_cast<int>((p >> 11) & 0x1F) << 3, static_cast<int>((p >> 5) & 0x3F) << 2,
          static_cast<int>(p & 0x1F) << 3};
}
inline uint32_t gfx_rgb565_pack(qvRgb8 c) {
  return static_cast<uint32_t>((c.r & 0xF8) << 8 | (c.g & 0xFC) << 3 | (c.b & 0xF8) >> 3);
}
// ARGB32 channels; a packed result has alpha 0.
inline qvRgb8 gfx_argb_split(uint32_t p) {
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}
inline uint32_t gfx_argb_pack(qvRgb8 c) { return static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b); }
inline qvRgb8 gfx_mix_rgb(qvRgb8 d, qvRgb8 s, int a) {
  return {gfx_mix(d.r, s.r, a), gfx_mix(d.g, s.g, a), gfx_mix(d.b, s.b, a)};
}

// One pixel of either width in the working form and back; the internal
// formats skip the conversion.
inline qvRgb8 gfx_split16(int format, uint16_t p) {
  return gfx_rgb565_split(format == PIXFMT_RGB565 ? p : gfx_format16_to_rgb565(format, p));
}
inline uint16_t gfx_pack16(int format, qvRgb8 c) {
  uint32_t v = gfx_rgb565_pack(c);
  return static_cast<uint16_t>(format == PIXFMT_RGB565 ? v : gfx_rgb565_to_format16(format, v));
}
inline qvRgb8 gfx_split32(int format, uint32_t p) {
  return gfx_argb_split(format == PIXFMT_ARGB32 ? p : gfx_argb_to_internal32(format, p));
}
inline uint32_t gfx_pack32(int format, qvRgb8 c) {
  uint32_t v = gfx_argb_pack(c);
  return format == PIXFMT_ARGB32 ? v : gfx_argb_from_internal32(format, v);
}

// ---------------------------------------------------------------- buffers

// Element (x, y) of a buffer given by its base and its pitch in elements
// (pixels, or bytes for planes and masks).
template <typename P>
P *gfx_at(P *base, int x, int y, int pitch) {
  return base + static_cast<ptrdiff_t>(y) * pitch + x;
}

// ---------------------------------------------------------------- mask bits

// Column c of a mask row is bit 7 - (c & 7) of byte c >> 3.
inline bool gfx_mask_bit(const uint8_t *row, int column) { return (row[column >> 3] >> (7 - (column & 7))) & 1; }
inline void gfx_mask_set(uint8_t *row, int column) { row[column >> 3] |= static_cast<uint8_t>(0x80 >> (column & 7)); }
inline void gfx_mask_clear(uint8_t *row, int column) {
  row[column >> 3] &= static_cast<uint8_t>(~(0x80 >> (column & 7)));
}
inline void gfx_mask_toggle(uint8_t *row, int column) {
  row[column >> 3] ^= static_cast<uint8_t>(0x80 >> (column & 7));
}
