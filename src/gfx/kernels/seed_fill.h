// Area fills on a locked buffer of 1, 2, 3 or 4 bytes per pixel: the
// replace fill (the 4-connected area of the seed's colour gets the new
// colour) and the boundary fill (everything connected to the seed up to a
// border colour). Each filled pixel may also write a byte into an 8-bit
// plane: that is how an alpha channel is filled along the colours of the
// pixels.
#pragma once

#include <cstdint>

// Three-byte pixels are stored R, G, B (0xRRGGBB, most significant first).
struct qvSeedFill {
  void *pixels;
  int32_t width;
  int32_t height;
  int32_t pitch;  // in pixels
  int32_t bytes_per_pixel;
  uint32_t border_color;  // in the pixel format; the boundary fill's stop
  uint32_t fill_color;    // in the pixel format
  // The boundary fill covers columns clip_left .. clip_left + width - 1 and
  // rows clip_top .. clip_top + height - 1.
  int32_t clip_left;
  int32_t clip_top;
  int32_t seed_fill;  // set: the replace fill
  uint8_t *plane;     // or NULL
  int32_t plane_row_bytes;
  uint8_t plane_value;
};

// The pixel at (x, y) (three bytes as 0xRRGGBB), 0 outside the target.
uint32_t gfx_fill_get_pixel(const qvSeedFill &fill, int x, int y);
// Writes the pixel and the plane byte; nothing outside the target.
void gfx_fill_set_pixel(const qvSeedFill &fill, int x, int y, uint32_t colour, uint8_t plane_value);

// The replace fill from (x, y); nothing outside the target, when the seed
// already has the new colour, or when the segment stack cannot be had.
void gfx_seed_fill(const qvSeedFill &fill, int x, int y);

// The fills by pixel size: the replace fill when `seed_fill` is set, else
// the boundary fill. The 32-bit member compares pixels ANDed with the
// colour mask (the alpha byte never matters); the 8-bit member writes no
// plane byte.
void gfx_flood_fill32(const qvSeedFill &fill, int x, int y, uint32_t colour_mask);
void gfx_flood_fill16(const qvSeedFill &fill, int x, int y);
void gfx_flood_fill8(const qvSeedFill &fill, int x, int y);
