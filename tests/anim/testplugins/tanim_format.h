/* The anim test plugin's "TANM" files and frames, shared by the plugin and
 * the tests that check what comes through the reader handle.
 *
 * A file: "TANM", then six little-endian words {width, height, frames,
 * vector, flags, delay}; the plugin reports them as they stand (so a file
 * can claim 0 or 2^31 frames); the header may also end a file of another
 * format. Frame f's delay is delay x (f + 1) ms. */
#ifndef TANIM_FORMAT_H
#define TANIM_FORMAT_H

#include <stdint.h>

#define TANIM_HEADER 28
#define TANIM_RENDER_FAILS 0x1 /* flags: TransformFrame answers 0 */
#define TANIM_NO_PALETTE 0x2   /* flags: palette frames come without one */
#define TANIM_PEN 3            /* the transparent pen with load transparency */

/* Counters the plugin keeps, read through TAnimCounters(). */
enum {
  TANIM_OPENS,     /* OpenAnim calls */
  TANIM_CLOSES,    /* CloseAnim calls */
  TANIM_FREES,     /* FreeFrame calls with a frame of this plugin */
  TANIM_BAD_FREES, /* FreeFrame calls with anything else */
  TANIM_VECTOR_FREES,
  TANIM_UNCLEARED, /* records that came with a field set that the host should have cleared */
  TANIM_LIVE,      /* raster and vector frames handed out and not given back */
  TANIM_COUNTERS
};

/* Raster frames: ARGB words, or pens over a grey palette. */
static inline uint32_t tanim_argb(int32_t x, int32_t y, int32_t frame) {
  const uint32_t alpha = (x + y) % 5 == 0 ? 0x00u : 0xFFu;
  return alpha << 24 | (uint32_t)((x * 9 + frame * 17) & 0xFF) << 16 | (uint32_t)((y * 13) & 0xFF) << 8 |
         (uint32_t)(frame & 0xFF);
}
static inline uint8_t tanim_pen(int32_t x, int32_t y, int32_t frame) { return (uint8_t)((x + 2 * y + frame) & 0xFF); }
static inline uint32_t tanim_colour(int32_t pen) { return (uint32_t)pen * 0x010101u; }

/* Vector frames at any size: the pixel says which size it was drawn at. */
static inline uint32_t tanim_vector_argb(int32_t x, int32_t y, int32_t width, int32_t height, int32_t frame) {
  return 0xFF000000u | (uint32_t)(width & 0xFF) << 16 | (uint32_t)(height & 0xFF) << 8 |
         (uint32_t)((x + y + frame) & 0xFF);
}

#endif
