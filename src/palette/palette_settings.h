// The palette library's global settings: how drawing treats palette
// pictures, the selected palette target of the pen commands, and the pens
// the draw and text libraries draw with.
#pragma once

#include <cstdint>

#include "runtime/commands.h"

constexpr int32_t PALETTE_TARGET_DISPLAY = 21, PALETTE_TARGET_LAYER = 22;

// The text library's pens (pen, shadow, border, bullet), handed over
// through the set_text_pens slot of the palette services table.
struct qvTextPens {
  uint32_t pen, shadowpen, borderpen, bulletpen;
};
using qvTextPenSetter = void (*)(const qvTextPens &pens);

struct qvPaletteSettings {
  int32_t palettemode;           // PALETTEMODE_REMAP 1 or PALETTEMODE_PEN 0
  int32_t dithermode;            // DITHERMODE_NONE 0 or DITHERMODE_FLOYDSTEINBERG 1
  int32_t transparentthreshold;  // 0..255, stored for the conversions that ask
  int32_t targettype;            // stored as given, checked by the pen commands
  qvObjectRef targetref;         // {0, none}: the current display or picture
  // The text pens while no text library keeps them.
  qvTextPens textpens;
};

qvPaletteSettings &pal_settings(void);
// The start values, pushed to the draw library (library start; tests).
void pal_settings_reset(void);
// Hands the mode and dither settings (after every change) and the text
// pens to the draw and text libraries.
void pal_settings_install(void);
