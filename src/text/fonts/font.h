// Fonts and the font dispatch: the open font record, the measures of a run,
// and the operations through which the rest of the system opens, closes,
// measures and draws fonts without knowing their kind.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/image/image.h"
#include "gfx/kernels/geometry.h"  // qvClipRect
#include "text/fonts/text_fonts.h"

struct qvBitmap;

enum : int32_t {
  FONT_KIND_BITMAP = 1,  // one bit per pixel
  FONT_KIND_COLOR = 2,   // palette pixels with their own palette
  FONT_KIND_NATIVE = 3,  // never produced on this platform
  FONT_KIND_TRUETYPE = 4,
};

enum : int32_t {
  FONTENGINE_NATIVE = 0,
  FONTENGINE_INBUILT = 4,
};

constexpr size_t FONT_NAME_SIZE = 1024;

// One open face at one size; zero-filled by font_open, freed by font_close.
struct qvFont {
  char name[FONT_NAME_SIZE];
  char open_name[FONT_NAME_SIZE];
  int32_t size;
  int32_t height;
  int32_t baseline;
  int32_t base_height;
  int32_t base_baseline;
  int32_t kind;
  int32_t scalable;
  int32_t antialias_capable;
  int32_t usepoints;
  int32_t native;
  int32_t engine;
  int32_t charmap;
  uint8_t charmaps[32];
  int32_t charmap_count;
  double scale_x, scale_y;
  qvVectorFontNode *vector_fonts;
  // A colour font's glyph strip: palette pixels with their palette (256
  // entries 0x00RRGGBB) and depth. Empty for every other kind.
  qvImage color_image;
  void *driver;  // qvBitmapFontData or the TrueType face record
};

// The measures of a run, the same for every kind.
struct qvTextExtent {
  int32_t width;  // advance
  int32_t height;
  int32_t min_x, min_y, max_x, max_y;  // ink box; y relative to the baseline
};

// 0 and a new font (or the built-in default font), or an error code (1064
// with the "Cannot open font %s with size %d!" text for a font not found).
int32_t font_open(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints, int32_t charmap,
                  int32_t linked, qvFont **out);
// Frees the driver data and the record; the built-in default font stays.
void font_close(qvFont *font);
// Draws a run with the top of its line at (x, y). `colour` -1 marks a plane
// (a one-bit mask, or the pen plane of a colour font); otherwise 0xRRGGBB
// into RGB pixels, or the pen into palette pixels. NULL font: the built-in
// default font. 0, ERR_MEM or ERR_LOCKBMAP.
int32_t font_render_text(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                         uint32_t style, int32_t encoding, const qvClipRect *clip, int32_t colour);
int32_t font_text_extent(qvFont *font, const char *text, size_t count, uint32_t style, int32_t encoding,
                         qvTextExtent *out);
// font_render_text and font_text_extent of the same run in one: TrueType
// faces draw and measure in one pass over the glyphs. *measured is filled
// whenever 0 is returned.
int32_t font_render_text_measured(qvFont *font, qvBitmap *target, int32_t x, int32_t y, const char *text, size_t count,
                                  uint32_t style, int32_t encoding, const qvClipRect *clip, int32_t colour,
                                  qvTextExtent *measured);
void font_set_scale(qvFont *font, double scale_x, double scale_y);
void font_flush_glyph_cache(qvFont *font);
int32_t font_get_kerning(qvFont *font, const char *pair, int32_t encoding);
// Whether the font draws the style bit itself: never, for every kind here.
int32_t font_has_native_style(const qvFont *font, uint32_t style_bit);
// Makes the built-in default font once; 0 or ERR_MEM. FreeType starts at
// the first TrueType font or vector drawing (font_tt_start).
int32_t font_init_default(void);
// The built-in default font (NULL before font_init_default).
qvFont *font_default(void);
// Frees the built-in default font, ends FreeType and drops the font file
// registry.
void font_shutdown(void);

// Decodes UTF-8 into 32-bit codes: into `buffer` when it holds count x 4
// bytes, else into a new array (*out_allocated set; free it with
// font_free_codes). 0, ERR_MEM, or ERR_WRONGUSAGE when `utf8` is 0 or the
// text does not decode (lead bytes of up to five bytes are taken).
int32_t font_utf8_to_codes(const char *text, size_t count, int32_t utf8, uint32_t *buffer, size_t buffer_bytes,
                           uint32_t **out_codes, size_t *out_count, int32_t *out_allocated);
void font_free_codes(uint32_t *codes);
