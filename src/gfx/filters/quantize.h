// The front end of the palette builder: chooses palette pens for RGB
// pixels, palette pixels of another palette or one colour painted through
// coverage, building a palette or mapping onto a given one, and reduces
// whole images to palette pixels.
#pragma once

#include <cstdint>

#include "gfx/store/bitmap.h"

enum : uint32_t {
  QUANT_RESERVE_PEN = 0x1,
  QUANT_DITHER = 0x2,
  QUANT_REMAP = 0x4,           // onto the given palette instead of building one
  QUANT_BLEND = 0x8,           // partly transparent pixels mix with the destination
  QUANT_OPACITY = 0x10,        // the key word's top byte (or, without 0x40, the word) is an opacity
  QUANT_KEEP_PALETTE = 0x20,   // the caller's palette is not written
  QUANT_SINGLE_COLOUR = 0x40,  // the key's low 24 bits painted through the source as coverage
  QUANT_FILL_FLAGS = 0x6C,
};

struct qvQuantizeArgs {
  const void *src;  // RGB pixels, pens (src_palette given) or coverage (QUANT_SINGLE_COLOUR)
  int src_pitch;    // in pixels
  int src_format;   // 14 for pens and coverage
  int src_bytes_per_pixel;
  const uint32_t *src_palette;
  int src_pen = -1;  // transparent pen of the pens, -1 none
  const uint8_t *mask;
  int mask_row_bytes;
  const uint8_t *alpha;
  int alpha_row_bytes;
  int sx, sy, dx, dy, width, height;
  uint8_t *dst;
  int dst_row_bytes;
  const uint32_t *dst_palette;  // 256 0xRRGGBB: the palette to start from or map onto; NULL zeros
  uint32_t *palette_out;        // the resulting palette unless QUANT_KEEP_PALETTE; may be dst_palette's buffer
  int colours;                  // pens allowed
  int *colours_out;             // entries used, when given
  int wanted_pen = -1;          // where the transparent pen should go, -1 anywhere
  uint32_t flags;
  uint32_t key;               // transparent colour, opacity or colour by the flags
  int32_t *remap_out;         // receives the transparent pen used (-1 none), when given
  int alpha_threshold = 256;  // 256 and above mean 128
};

// 0 or an error code (ERR_MEM when the builder could not run).
int gfx_quantize_to_palette(const qvQuantizeArgs &args);

// Reduces an image (RGB bitmap, palette pixels, or an 8- or 32-bit array
// of width x height) to at most *colours colours: into new palette pixels
// and a palette copy (os_free it) when out_pixels is given, else in place in
// the RGB bitmap. 0, ERR_WRONGUSAGE (array bits other than 8 and 32),
// ERR_ALLOCCHUNKY, ERR_ALLOCALPHA, ERR_LOCKBMAP or ERR_MEM.
int gfx_quantize_image(qvBitmap *src, qvBitmap *src_pixels, const uint32_t *src_palette, int src_pen, const void *array,
                       int array_bits, int width, int height, int *colours, bool dither, uint32_t key,
                       const uint32_t *start_palette, int wanted_pen, qvBitmap *mask, qvBitmap *alpha,
                       bool keep_palette, bool reserve_pen, qvBitmap **out_pixels, uint32_t **out_palette, int *out_pen,
                       int alpha_threshold);
