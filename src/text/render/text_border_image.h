// The border image of a text layer: the content's shape grown by the
// border size, as an alpha channel (content with an alpha channel: the
// dilation the run drawing uses) or stamped into palette pixels (opaque
// borders) or into an alpha channel (translucent borders).
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

// What the layer receives: the image (the caller's, img_free) and the
// border size, for both axes.
struct qvTextBorderImage {
  qvImage image;
  int32_t size;
};

// (content, colour 0xRRGGBB, pen, opacity 0..255 (255 opaque), size, the
// layer's palette mode): the image of (w + 2s + 1) x (h + 2s + 1). The
// content is the layer's rendered image: any plane may be absent, and its
// shape is its mask, else its palette pixels other than its transparent
// pen (all of them without one), else its whole box. 0, ERR_ALLOCALPHA,
// ERR_ALLOCCHUNKY or ERR_MEM (nothing is left allocated).
int32_t text_layer_border_image(const qvImage &content, uint32_t colour, int32_t pen, int32_t opacity, int32_t size,
                                int32_t palette_mode, qvTextBorderImage *out);
