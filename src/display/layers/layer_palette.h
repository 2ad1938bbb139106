// What the layer palette commands ask of the palette library: one
// operation on the colour table of a layer's content, through the layer
// services' palette_op; without the library every operation is refused
// (ERR_WRONGUSAGE).
#pragma once

#include <cstdint>

struct qvLayerPaletteRequest {
  int32_t op;        // the palette library's operation number
  int32_t position;  // of the layer in the output picture
  int options_idx;   // argument index of the options table (beyond the stack: none)
  int32_t pen;
  uint32_t colour;
  int32_t value;    // depth or transparent pen
  int palette_arg;  // SetLayerPalette: argument index of the palette
};
