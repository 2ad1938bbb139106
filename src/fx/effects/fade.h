// The private block FADE and BLEND share, which their tests and
// benchmarks look into, and the fade's layer-mode preparation and work
// image.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvTransition;

struct qvFadeState {
  qvBitmap *composite_rgb;  // each frame composed over the old picture
  qvBitmap *work_rgb;       // the tinted current picture
  qvBitmap *composite_palette_pixels;
  qvBitmap *work_palette_pixels;
  qvBitmap *colour_plane;  // all pen 0: drawn through palette_area it is the colour
  qvBitmap *opacity;       // layer mode, RGB placement
  qvBitmap *pen_mask;      // the image's transparent pen as a mask
  qvBitmap *current_rgb;   // the picture being tinted (lent)
  qvBitmap *current_palette_pixels;
  qvBitmap *palette_view;  // 256 x 1 RGB over the placement's palette entries
  const uint32_t *current_palette;
  int32_t current_depth;
  int32_t level;  // 0..511
  int32_t switched;
  int32_t filled;  // layer mode: the placement holds the colour or the silhouette
  int32_t silhouette_pen;
  uint32_t palette_area[256];      // the placement's palette saved, or the colour in entry 0
  const uint32_t *palette_viewed;  // the palette array palette_view wraps
};

// The layer-mode preparation: the palette placement's palette kept as it
// was before any frame tinted it, or the RGB placement's opacity plane
// made; with `fill` the work set filled with the colour (or the image's
// silhouette in its pen). 0, ERR_MEM or ERR_BITMAP.
int32_t fx_fade_prepare_layer(qvTransition *t, int32_t fill);
// The fade's work image made anew at the image's size: palette pixels for
// a first FADE over a palette picture, else RGB. 0, ERR_BITMAP or
// ERR_ALLOCCHUNKY.
int32_t fx_fade_alloc_work(qvTransition *t, int32_t first);
