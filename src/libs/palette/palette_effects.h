// Colour cycling and the palette effects on a palette's colour strip.
#pragma once

#include <cstdint>

#include "palette/palette.h"

// Rotates the colours between pens a and b `steps` times towards b.
// ERR_WRONGUSAGE for a == b, ERR_PENRANGE for a pen outside 2^depth.
int32_t pal_cycle(qvPalette *palette, uint32_t a, uint32_t b, int64_t steps);

enum class qvPaletteEffect { Tint, Invert, Gray, Solarize, Gamma, Contrast, Modulate, Gradient };

struct qvPaletteEffectArgs {
  uint32_t colour, end_colour;
  int32_t level;  // tint opacity, solarize threshold, contrast steps
  int32_t flag;   // contrast: more
  double a, b, c;
};

// Runs the effect over the 2^depth used entries and clears the top byte of
// each. 0, ERR_WRONGUSAGE for bad factors, or the filter's error.
int32_t pal_apply_effect(qvPalette *palette, qvPaletteEffect effect, const qvPaletteEffectArgs &args);

// Copies count colours from source pens first.. to destination pens dpen..
int32_t pal_copy_pens(qvPalette *source, qvPalette *destination, int64_t first, int64_t count, int64_t dpen);
