// GetAttribute: the command, the handlers of the types the graphics library
// can see (displays, pictures, clip regions, asynchronous drawing objects),
// and the result forms that every type's handler shares.
#pragma once

#include <cstdint>

#include "runtime/registry/object_attributes.h"

struct qvVmState;
struct qvPaletteCycle;
struct qvObjectHeader;

// Installs the handlers of the types named above that the graphics
// library owns.
void graphics_install_attribute_handlers(void);
void graphics_install_display_attributes(void);
void graphics_install_layer_attributes(void);

// The shared result forms. A palette: a new table of 2^depth colours from
// key 0 (empty without colours or for a depth outside 1..8).
int32_t graphics_push_palette_table(qvVmState *L, const uint32_t *colors, int32_t depth);
// A colour-cycle table from key 0 of {active, reverse, rate, low, high}.
int32_t graphics_push_cycle_table(qvVmState *L, const qvPaletteCycle *cycles, int32_t count);
// An object's reference: its handle when it has one, else its number.
int32_t graphics_push_object(qvVmState *L, const qvObjectHeader *object);
// The per-attribute parameter `n` (1 or 2) of the query, or `def`.
int32_t graphics_attribute_param(qvVmState *L, const qvAttributeQuery &q, int n, int32_t def);

// The drawing settings the palette library keeps, for the DISPLAY rows:
// pens, palette and dither mode, from the drawing_pens slot of the
// libraries' services table.
struct qvDrawingPens {
  int32_t pen, palette_mode, dither_mode, shadow_pen, border_pen, bullet_pen;
};
// The settings, or their start values without the palette library.
void graphics_drawing_pens(qvDrawingPens *out);
