// A slot's picture in a bitmap's pixel format: rows converted from the
// slot's words, and a picture held at its source size scaled to the size it
// is shown at and converted in the same pass.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts `width` words of a slot (bytes 0, R, G, B in memory) into `to`
// in the pixel format: byte-swapped for the internal 32-bit format, shifted
// for ABGR, packed for RGB565, copied for any other.
void video_convert_row(const uint32_t *from, void *to, int32_t width, int32_t format);

// A picture of source_width x source_height words (pitch in words) as it
// looks scaled nearest-neighbour to shown_width x shown_height, with the
// pixels gfx_scale_pixels picks: the rectangle x, y, width, height of that
// scaled picture goes into `out` (rows `row_bytes` apart) in the pixel
// format, 2 or 4 bytes a pixel. Each source row the rectangle samples is
// converted once, and an output row that samples the same source row as
// the one above it is a copy of that row. `level`: the vector build the
// pixels are picked with (0 the plain loop, 1 AVX2 where the processor has
// it, -1 the widest it has). False without memory.
bool video_convert_scaled(const uint32_t *pixels, int32_t pitch, int32_t source_width, int32_t source_height,
                          int32_t shown_width, int32_t shown_height, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint8_t *out, size_t row_bytes, int32_t format, int32_t bytes_per_pixel,
                          int32_t level = -1);
