// What the renderers that compose a frame off screen share (the stretch and
// zoom, flow and strange-push effects): work images in the shown picture's
// format, copies out of the old picture cut to both images, and drawing an
// image over a work image through its mask, alpha or pen.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"

struct qvTransition;

// Whether frames end up as palette pixels: the old picture's kind when the
// run captured one, else the shown picture's (or the explicit target's).
bool fx_palette_output(const qvTransition *t);
// A cleared work image of the size in the output's format, carrying the
// shown picture's palette and depth (borrowed). 0, ERR_BITMAP or
// ERR_ALLOCCHUNKY; `out` is left empty on failure.
int32_t fx_new_work_image(const qvTransition *t, int32_t width, int32_t height, qvImage *out);
// Copies the colours of the rectangle (sx, sy, width, height) of `from` to
// (dx, dy) of `to`, cut to both images; a negative source corner moves the
// destination instead. Images of different kinds copy nothing.
void fx_copy_clipped(const qvImage &from, int32_t sx, int32_t sy, const qvImage &to, int32_t dx, int32_t dy,
                     int32_t width, int32_t height);
// Whether the image lets what lies under it show anywhere.
inline bool fx_has_holes(const qvImage &image) {
  return image.mask != nullptr || image.alpha != nullptr || img_pen(image) >= 0;
}
// The colour planes of an image alone: drawn opaque.
inline qvImage fx_opaque(const qvImage &image) {
  qvImage colours = image;
  colours.mask = colours.alpha = nullptr;
  img_set_pen(&colours, -1);
  return colours;
}
