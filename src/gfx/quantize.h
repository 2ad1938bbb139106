// The quantiser that chooses palette pens for RGB pixels, palette pixels
// of another palette or a single colour. It belongs to the palette builder;
// this core only fills its job.
#pragma once

#include <cstdint>

enum : uint32_t {
  QUANT_DITHER = 0x2,
  QUANT_REMAP = 0x4,  // into the given palette
  QUANT_REORDER = 0x8,
  QUANT_LIMIT = 0x20,
  QUANT_SINGLE_COLOUR = 0x40,
  QUANT_FILL_FLAGS = 0x6C,
};

struct qvQuantizeJob {
  const void *src;  // RGB pixels, or pens when src_palette is given
  int src_pitch, src_format, src_bytes_per_pixel;
  const uint32_t *src_palette;
  int src_pen;  // transparent pen of the pens, -1 none
  const uint8_t *mask;
  int mask_row_bytes;
  const uint8_t *alpha;  // or the 8-bit plane a single colour is painted through
  int alpha_row_bytes;
  int sx, sy, dx, dy, width, height;
  uint8_t *dst;
  int dst_row_bytes;
  const uint32_t *dst_palette;
  int colours;  // 2^depth
  uint32_t flags;
  uint32_t colour;  // QUANT_SINGLE_COLOUR
  int32_t *remap_out;
};

// 0 or an error code; the palette builder is not part of this core, so
// this one answers ERR_WRONGUSAGE and writes nothing.
int gfx_quantize_to_palette(const qvQuantizeJob &job);
