// The palette builder: reduces a rectangle of pixels of any format to 8-bit
// pens with a palette of at most a given number of colours (an exact pass
// for images with few colours, else median cut over a 5-6-5 histogram), or
// maps pixels onto a palette the caller gives, optionally with
// Floyd-Steinberg dithering, blending onto the destination's current pens,
// and with a transparent pen found or freed. Its helpers, the pixel
// unpacker, the histogram and its boxes and the inverse colour map, are
// public for the tests and the front end.
#pragma once

#include <cstdint>

struct qvQuantizeJob {
  const void *src;              // first byte of the whole source
  const uint32_t *src_palette;  // 0x00RRGGBB colours of 8-bit sources
  int32_t src_pen = -1;         // transparent pen of an 8-bit source, -1 none
  int32_t src_format;           // 0-14; 14 pens through src_palette
  int32_t src_bpp;              // 1, 2, 3 or 4
  int32_t src_x, src_y;
  int32_t dst_x, dst_y;
  int32_t width, height;
  int32_t src_modulo;              // row length in pixels
  int32_t dst_modulo;              // row length in bytes
  uint8_t *dst;                    // first byte of the whole 8-bit destination
  uint32_t *palette;               // 256 entries: the result, or the palette to map onto
  int32_t *color_count;            // in: colours allowed (or the given palette's size); out: entries used
  int32_t transparent_color = -1;  // entry of the transparent pen and colour key; -1 none
  int32_t reserve_pen;
  int32_t dither;
  int32_t done;             // out
  int32_t result_pen = -1;  // out: the transparent pen, -1 none
  int32_t remap_only;
  const uint8_t *mask;   // read at the source position
  const uint8_t *alpha;  // read at the source position
  int32_t mask_modulo, alpha_modulo;
  int32_t blend;             // transparent pixels leave the destination, partial ones mix with it
  int32_t opacity = -1;      // 0-255, -1 full
  int32_t fixed_color = -1;  // drawn instead of the source colours; -1 none
  int32_t alpha_threshold = 128;
  int32_t keep_src_pen;
  int32_t error;  // out: 0, or ERR_MEM when the job could not be done
};

// Fills dst, palette, color_count and result_pen and sets done and error.
// Out of memory leaves the destination untouched, done 0 and error ERR_MEM.
void gfx_build_palette(qvQuantizeJob *job);

// One source pixel as 8-bit R, G, B (formats 0-14; 14 looks the pen up in
// the palette of 0xRRGGBB values).
void pal_unpack_pixel_rgb(const void *pixel, int format, const uint32_t *palette, uint8_t *r, uint8_t *g, uint8_t *b);

// The colour histogram: 32 red rows of 64 green by 32 blue 16-bit cells.
using qvHistRow = uint16_t[64][32];
void pal_clear_histogram(qvHistRow *rows);

// A median-cut box in cell units, both ends included.
struct qvHistBox {
  int r0, r1, g0, g1, b0, b1;
  int64_t volume;  // weighted: (16 dR)^2 + (12 dG)^2 + (8 dB)^2
  int64_t count;   // occupied cells
};
void pal_shrink_box(const qvHistRow *rows, qvHistBox *box);

// The colours an inverse-map block chooses from.
struct qvColourTable {
  int count;
  int r[257], g[257], b[257];
};
// Fills the 4 x 8 x 4-cell block around cell (r, g, b) of the inverse map
// with nearest pen + 1.
void pal_fill_inverse_cell(const qvColourTable &colours, qvHistRow *rows, int r, int g, int b);
