// The calls the palette core makes to the layers above it: the text
// library's pens, which the palette library's pen commands set although
// neither library links the other.
//
// The palette core reaches the layers above it only through this table, so
// it builds and runs without them. Every slot always holds a function: its
// default, named beside it, is what happens when that library is absent.
// The program's wiring installs the table once at start-up; tests install a
// copy of pal_services() with their slots changed and call
// pal_services_reset() between cases. Main thread only.
#pragma once

#include "palette/palette_settings.h"

struct qvPaletteServices {
  // Receives the text pens on installation and after every change.
  // Default: nothing; the pens are only kept in the palette settings.
  qvTextPenSetter set_text_pens;
};

// Installs a whole table: take a copy of pal_services(), change your slots
// and install it, so that installing one slot never resets another. A NULL
// slot takes its default. The text pens in force go to set_text_pens at
// once.
void pal_install_services(const qvPaletteServices *services);
// The table in force; every slot holds a function.
const qvPaletteServices *pal_services(void);
// Puts the default of every slot back (tests call it between cases).
void pal_services_reset(void);
