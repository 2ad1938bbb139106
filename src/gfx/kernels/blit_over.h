// A plain copy and a masked copy over it, done as one pass: what a
// compositor does for a picture with one masked image on top.
#pragma once

#include "gfx/store/bitmap.h"

// Where the masked source lands, inside the rectangle copied from below:
// the source's (sx, sy) goes to (x, y) of the destination.
struct qvMaskedPiece {
  qvBitmap *src;
  qvBitmap *mask;  // the source's geometry
  int sx, sy;
  int x, y, width, height;
};

// Copies (x, y, width, height) of `under` to the same place of `dst`, then
// the piece through its mask over it, with the pixels the two blits give
// in turn. False, with nothing written, where those blits would do more
// than the one pass can: an adapter's bitmaps or operations, other than
// 32-bit pixels, a rectangle either blit would cut, or a piece outside the
// rectangle.
bool bmp_blit_under_masked(qvBitmap *under, qvBitmap *dst, int x, int y, int width, int height,
                           const qvMaskedPiece &piece);
