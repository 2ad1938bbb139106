// The palette library's tables, registration and shutdown.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "vm/vm.h"

extern const qvCommandEntry lib_palette_commands[];
extern const qvConstantEntry lib_palette_constants[];

int32_t palette_register(qvVmState *L);
void palette_free_all(qvVmState *L);
// Answers GetAttribute for palettes and reports the pens to the display rows.
void pal_install_attributes(void);
// The palette settings the draw-picture routine takes (the program's wiring
// puts them in the display services).
extern const qvDrawPaletteHooks palette_draw_hooks;
