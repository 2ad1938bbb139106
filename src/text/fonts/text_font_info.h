// What other libraries ask of a font without linking the text library's
// commands: its attributes as the attribute query reports them (the FONT
// object row and a display's font attributes), and the colours of a colour
// font for palette extraction.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/commands.h"
#include "text/fonts/font.h"

struct qvFontAttributes {
  int32_t ascender;   // the baseline
  int32_t descender;  // height minus baseline
  const char *name;
  int32_t size;
  int32_t scalable;
  int32_t antialias;        // the font can be drawn anti-aliased
  int32_t depth;            // a colour font's depth, 8 anti-aliased, else 1
  const uint32_t *palette;  // colour fonts, else NULL
  int32_t transparent_pen;  // 0 for a colour font, else -1
  int32_t type;             // FONTTYPE_BITMAP 0, FONTTYPE_COLOR 1, FONTTYPE_VECTOR 2
  int32_t engine;
  int32_t charmap;
};

void text_font_attributes(const qvFont *font, qvFontAttributes *out);
// The palette of the font object's colour font with its depth (transparent
// pen 0). Lookup errors as text_get_font; ERR_NEEDPALETTEIMAGE for a font
// without colours.
int32_t text_font_palette(qvObjectRef ref, const uint32_t **out_palette, int32_t *out_depth);
