// The draw library's current draw style and the run-wide state the shapes
// share: the style every shape command copies, the angle tables of the
// outline builders, and the palette settings that drawing reads.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/pictures/fill_style.h"
#include "runtime/registry/registry.h"

// Form-style bits (script constants of the text library).
enum : uint32_t {
  FORM_NORMAL = 1,
  FORM_ANTIALIAS = 16,
  FORM_SHADOW = 32,
  FORM_BORDER = 64,
};

// Shadow directions, clockwise from north.
enum : uint32_t {
  SHDWNORTH = 0,
  SHDWNORTHEAST = 1,
  SHDWEAST = 2,
  SHDWSOUTHEAST = 3,
  SHDWSOUTH = 4,
  SHDWSOUTHWEST = 5,
  SHDWWEST = 6,
  SHDWNORTHWEST = 7,
};

// Colours are 0xRRGGBB with a transparency level in the top byte (0
// opaque, 255 invisible).
struct qvDrawStyle {
  int32_t fill_style;   // FILLNONE .. FILLTEXTURE
  uint32_t form_style;  // FORM_ bits
  uint32_t draw_pen;
  int32_t reserved;
  qvGradient gradient;
  qvObjectRef texture;
  int32_t border_size;  // 1..64
  uint32_t border_color;
  uint32_t border_pen;
  int32_t shadow_size;  // 1..64
  uint32_t shadow_dir;  // 0..7
  uint32_t shadow_color;
  uint32_t shadow_pen;
  int32_t line_width;  // >= 1
  int32_t texture_x;
  int32_t texture_y;
};

// The palette library's settings that drawing reads. The palette library
// installs its own record; until then the built-in one holds its start
// values (remap mode, no dither).
struct qvDrawPaletteSettings {
  int32_t palette_mode;  // PALETTEMODE_PEN 0 or PALETTEMODE_REMAP 1
  int32_t dither_mode;
};

constexpr int DRAW_ANGLES = 361;

// Entry k: cos k and -sin k (the cosine and sine of 360 - k degrees), so
// that builder angles grow counter-clockwise on a screen whose y axis
// points down.
struct qvDrawAngles {
  double cos_table[DRAW_ANGLES];
  double sin_table[DRAW_ANGLES];
};
// Built at the first arc, not at start: a run that draws no arc never
// computes it.
const qvDrawAngles &draw_angles();

struct qvDrawState {
  qvDrawStyle style;
  qvDrawPaletteSettings palette;                // the built-in settings
  const qvDrawPaletteSettings *palette_source;  // installed, or &palette
};

qvDrawState &draw_state();
// The style zeroed and given its start values, the
// built-in palette settings in force (library start; tests between cases).
void draw_reset();

// The live record (not a copy); shape layers start from it.
qvDrawStyle *draw_style_defaults();
// Applies the style's invariants in place: line width >= 1, border and
// shadow size 1..64, shadow direction 0..7 (else 3), fill style 0..3 (else
// FILLNONE).
qvDrawStyle *draw_clamp_style(qvDrawStyle *style);

// The palette settings in force; NULL given restores the built-in record.
const qvDrawPaletteSettings &draw_palette_settings();
void draw_set_palette_settings(const qvDrawPaletteSettings *settings);

// The pens the palette library's pen commands write.
void draw_set_pens(uint32_t draw_pen, uint32_t shadow_pen, uint32_t border_pen);

// ---------------------------------------------------------------- style changes

// What SetFormStyle was given besides the style: each flag says that its
// value is to be stored.
struct qvFormStyleArgs {
  bool shadow_color_given, shadow_size_given, shadow_dir_given;
  bool border_color_given, border_size_given;
  uint32_t shadow_color, border_color;
  int32_t shadow_size, shadow_dir, border_size;
};
// NORMAL makes the form style exactly 1 and reads nothing; otherwise the
// given values are stored, the bits ORed in and the style clamped.
void draw_set_form_style(uint32_t style, const qvFormStyleArgs &args);
