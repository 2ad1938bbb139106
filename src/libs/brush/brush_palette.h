// The palette-pen commands of brushes go through the palette library's
// operation on an image object's palette. The palette library lies above
// the brushes, so the operation is the brush_palette_op slot of the
// libraries' services table (libs/system/library_services.h); without the
// palette library the commands answer ERR_UNSUPPORTEDFEAT.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvVmState;

constexpr int32_t BRUSH_PALOP_SET_PEN = 0;
constexpr int32_t BRUSH_PALOP_GET_PEN = 1;
constexpr int32_t BRUSH_PALOP_SET_PALETTE = 2;
constexpr int32_t BRUSH_PALOP_SET_TRANSPARENT_PEN = 5;
constexpr int32_t BRUSH_PALOP_SET_DEPTH = 6;

struct qvBrushPaletteRequest {
  int32_t op;  // BRUSH_PALOP_*
  qvObjectRef brush;
  int options_idx;  // argument position of an options table, 0 none
  int32_t pen;
  uint32_t colour;
  int32_t depth;
  qvObjectRef palette;  // BRUSH_PALOP_SET_PALETTE
};
