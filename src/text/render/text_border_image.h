// The border image of a text layer: the content's shape grown by the
// border size, as an alpha channel (content with an alpha channel: the
// dilation the run drawing uses) or stamped into palette pixels (opaque
// borders) or into an alpha channel (translucent borders).
#pragma once

#include <cstdint>

struct qvBitmap;

// The rendered content of the layer: its planes (any may be absent), the
// palette and transparent pen of its palette pixels, and its size.
struct qvTextBorderSource {
  qvBitmap *alpha, *mask, *pixels;
  const uint32_t *palette;
  int32_t transparent_pen;
  int32_t width, height;
};

// What the layer receives; the caller frees the planes and the palette.
struct qvTextBorderImage {
  qvBitmap *alpha;
  qvBitmap *pixels;
  uint32_t *palette;  // 256 entries, or none
  int32_t transparent_pen;
  int32_t size;  // the border size, for both axes
  int32_t width, height;
};

// (content, colour 0xRRGGBB, pen, opacity 0..255 (255 opaque), size, the
// layer's palette mode): the image of (w + 2s + 1) x (h + 2s + 1). 0,
// ERR_ALLOCALPHA, ERR_ALLOCCHUNKY or ERR_MEM (nothing is left allocated).
int32_t text_layer_border_image(const qvTextBorderSource &content, uint32_t colour, int32_t pen, int32_t opacity,
                                int32_t size, int32_t palette_mode, qvTextBorderImage *out);
void text_free_border_image(qvTextBorderImage *image);
