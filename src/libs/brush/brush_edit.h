// What the commands that change a brush in place share: the lookup for a
// change (refusing the drawing target), the image parts an effect works on,
// and storing a new image set in place of the old one.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvBrush;

// The lookup flags of the changing commands.
enum : int32_t {
  BRUSH_CHANGE = 0x9,         // for change, no vector brushes
  BRUSH_CHANGE_RGB = 0x29,    // also no palette brushes
  BRUSH_CHANGE_SCALE = 0x11,  // for change, hardware brushes allowed
};

// Refuses the brush the current display draws into (ERR_MODIFYABR), then
// looks it up with the flags: 0 or the lookup's error.
int32_t brush_for_change(qvObjectRef ref, int32_t flags, qvBrush **out);

// The colour image an effect receives: the RGB bitmap and alpha channel,
// or for a palette brush its first 2^depth palette entries as a one-row
// RGB image (the effect changes the palette, not the pens). A view into
// the brush: it owns nothing. 0 or ERR_BITMAP.
int32_t brush_colour_image(qvBrush *brush, qvImage *out);
// The geometry set, a view: bitmap, mask and alpha channel, or the pens
// alone.
qvImage brush_geometry_set(const qvBrush *brush);
// The plane the effects move with the pixels: the alpha channel, or the
// pens of a palette brush's geometry set.
inline qvBitmap *brush_effect_plane(const qvImage &image) {
  return image.alpha != nullptr ? image.alpha : image.pixels;
}

// Replaces the brush's bitmap, mask, alpha channel and pens by the planes
// of `made` (taken over, `made` left empty) at the size given; the palette
// stays. An RGB brush's depth and transparent colour follow its new mask
// or alpha channel.
void brush_store_set(qvBrush *brush, qvImage *made, int32_t width, int32_t height);
