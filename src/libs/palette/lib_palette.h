// The palette library's tables, registration and shutdown.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "vm/vm.h"

extern const qvCommandEntry lib_palette_commands[];
extern const qvConstantEntry lib_palette_constants[];

int32_t palette_register(qvVmState *L);
void palette_free_all(qvVmState *L);
// Answers GetAttribute for palettes.
void pal_install_attributes(void);
// The pens, palette and dither mode of the palette settings, for the
// display rows of GetAttribute (the drawing_pens slot of the libraries'
// services table).
struct qvDrawingPens;
void pal_drawing_pens(qvDrawingPens *out);

// The palette settings the draw-picture routine takes (the program's wiring
// puts them in the display services).
extern const qvDrawPaletteHooks palette_draw_hooks;
