// What the commands that change a brush in place share: the lookup for a
// change (refusing the drawing target), the image parts an effect works on,
// and storing a new image set in place of the old one.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvBitmap;
struct qvBrush;
struct qvImageParts;

// The lookup flags of the changing commands.
enum : int32_t {
  BRUSH_CHANGE = 0x9,         // for change, no vector brushes
  BRUSH_CHANGE_RGB = 0x29,    // also no palette brushes
  BRUSH_CHANGE_SCALE = 0x11,  // for change, hardware brushes allowed
};

// Refuses the brush the current display draws into (ERR_MODIFYABR), then
// looks it up with the flags: 0 or the lookup's error.
int32_t brush_for_change(qvObjectRef ref, int32_t flags, qvBrush **out);

// The parts an effect receives.
struct qvBrushImage {
  qvBitmap *bitmap;  // RGB bitmap, or the palette's colours as one row
  qvBitmap *mask;
  qvBitmap *plane;  // alpha channel, or the pens of a palette brush
  int32_t width, height;
};
// The colour image: the RGB bitmap, or for a palette brush its first
// 2^depth palette entries as a one-row image (the effect changes the
// palette, not the pens). 0 or ERR_BITMAP.
int32_t brush_colour_image(qvBrush *brush, qvBrushImage *out);
// The geometry set: bitmap, mask and alpha channel, or the pens alone.
qvBrushImage brush_geometry_set(const qvBrush *brush);

// Replaces the brush's bitmap, mask, alpha channel and pens by the new
// parts (taken over) and its size; the palette stays. An RGB brush's depth
// and transparent colour follow its new mask or alpha channel.
void brush_store_set(qvBrush *brush, qvImageParts *made, int32_t width, int32_t height);
