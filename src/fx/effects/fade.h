// FADE (116) and BLEND (117): the picture passes through a solid colour.
// FADE tints the old picture to the colour and lets the new image emerge
// from it; BLEND shows the new image at once and runs the same tint over
// it, up to the colour and back. `parameter` is the colour (0xRRGGBB);
// RANDOMPARAMETER draws one with rand() and keeps it in the record, so a
// jump keeps the colour.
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

int32_t fx_render_fade(qvTransition *t, int32_t *done);
void fx_free_fade(qvTransition *t, int32_t completed);
