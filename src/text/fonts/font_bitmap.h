// The bitmap font driver: fonts in the Amiga disk font format (a ".font"
// contents file naming one font file per size) and the built-in "topaz" 8.
// One-bit fonts draw from a glyph strip wrapped as a mask; colour fonts
// have their planes combined into one palette-pixel strip with its own
// palette. Text is 8-bit: UTF-8 is converted to ISO-8859-1 first.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/fonts/font.h"

struct qvBitmap;

// The driver record behind qvFont::driver.
struct qvBitmapFontData {
  int32_t ysize;
  int32_t style;  // 0x40: colour font
  int32_t flags;  // 0x20: proportional
  int32_t xsize;
  int32_t baseline;
  int32_t boldsmear;
  int32_t accessors;
  int32_t lochar, hichar;
  uint8_t *chardata;  // ysize rows of modulo bytes, most significant bit leftmost
  int32_t modulo;
  uint32_t *charloc;   // bit offset << 16 | width
  int16_t *charspace;  // or NULL
  int16_t *charkern;   // or NULL
  int32_t count;       // hichar - lochar + 2; the last entry is the fallback glyph
  qvBitmap *glyphmask;
};

// The built-in font (made once by the dispatch), or NULL when memory fails.
qvFont *font_bm_open_topaz(void);
// Opens the size of the ".font" contents file (or ":::chunk" name) `path`
// into `font`, with `name` as its display name. 1 when opened, else 0 with
// everything it made freed.
int font_bm_open(const char *path, int32_t size, qvFont *font, const char *name);
void font_bm_free(qvFont *font);
// Frees a driver record with its tables and glyph mask (NULL is accepted).
void font_bm_free_data(qvBitmapFontData *data);
void font_bm_free_builtin(qvFont *font);
int32_t font_bm_render(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                       int32_t encoding, const qvClipRect *clip, int32_t colour);
int32_t font_bm_extent(qvFont *font, const char *text, size_t count, int32_t encoding, qvTextExtent *out);
// The clip rectangle cut to the target (the whole target without one).
qvClipRect font_target_bounds(const qvBitmap *target, const qvClipRect *clip);
// Shrinks a glyph rectangle so that its destination lies inside the clip
// rectangle, moving the source with it. False when nothing is left.
bool font_bm_clip_glyph(int32_t &sx, int32_t &sy, int32_t &dx, int32_t &dy, int32_t &width, int32_t &height,
                        const qvClipRect &clip);
