// What the layer palette commands ask of the palette library: one
// operation on the colour table of a layer's content. The palette library
// installs the handler; without it every operation is refused
// (ERR_WRONGUSAGE).
#pragma once

#include <cstdint>

struct qvVmState;

struct qvLayerPaletteRequest {
  int32_t op;        // the palette library's operation number
  int32_t position;  // of the layer in the output picture
  int options_idx;   // argument index of the options table (beyond the stack: none)
  int32_t pen;
  uint32_t colour;
  int32_t value;    // depth or transparent pen
  int palette_arg;  // SetLayerPalette: argument index of the palette
};
using qvLayerPaletteFn = int32_t (*)(qvVmState *L, const qvLayerPaletteRequest &request, int32_t *out);
void layer_set_palette_handler(qvLayerPaletteFn handler);
int32_t layer_palette_op(qvVmState *L, const qvLayerPaletteRequest &request, int32_t *out);
