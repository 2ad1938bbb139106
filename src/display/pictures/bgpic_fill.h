// Background pictures made from a fill style: a gradient or a texture
// brush repeated over the picture. Such a picture is a vector picture: a
// new size renders it again from its fill.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/pictures/bgpic.h"

// A picture of the size filled with the gradient, under an id (freed
// first; Nil: an automatic handle). A style the renderer does not know is
// kept and leaves the picture black. 0, ERR_BITMAP or the free's error.
int32_t bgpic_create_gradient(qvVmState *L, int32_t id, bool nil, int32_t width, int32_t height,
                              const qvGradient &gradient, qvBGPic **out);
// A palette picture of the size filled with the pen, with the 256 colours,
// depth and transparent pen, entered under the id. 0, ERR_ALLOCCHUNKY,
// ERR_MEM or the list's error.
int32_t bgpic_create_pens(qvVmState *L, int32_t id, bool nil, int32_t width, int32_t height, int32_t pen,
                          const uint32_t *colors, int32_t depth, int32_t transparent_pen, qvBGPic **out);
// A picture of the size filled with a colour or gradient fill (no
// texture), entered under the id (Nil: an automatic handle): it is drawn
// again from its fill at every new size. 0, ERR_BITMAP or the list's error.
int32_t bgpic_create_filled(qvVmState *L, int32_t id, bool nil, int32_t width, int32_t height, const qvFillStyle &fill,
                            qvBGPic **out);
// A picture of the size with the brush repeated from (x, y): palette
// pixels and the brush's palette for a palette brush, else RGB. The fill
// keeps copies of the brush's images, not the brush. 0, the brush lookup's
// error, ERR_BITMAP, ERR_ALLOCCHUNKY, ERR_MEM or the free's error.
int32_t bgpic_create_textured(qvVmState *L, int32_t id, bool nil, qvObjectRef brush, int32_t width, int32_t height,
                              int32_t x, int32_t y, qvBGPic **out);
// The vector builder of pictures made here: renders the picture's fill
// anew at width x height into the set (a fill needs no smoothing). 0 or
// the renderer's error.
int32_t bgpic_build_from_fill(const qvBGPic *pic, int32_t width, int32_t height, bool smooth, qvImage *out);
