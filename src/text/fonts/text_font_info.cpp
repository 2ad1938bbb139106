// Font attributes and colour font palettes for other libraries.
#include "text/fonts/text_font_info.h"

#include "quorvanta/error_codes.h"
#include "text/fonts/text_font_list.h"

// Copies a font's figures into plain records for other code; text_font_attributes takes the font
// directly, while text_font_palette first finds it through an object reference. Only the colour
// kind has a palette, which is handed out as a pointer to the font's own colours.
void text_font_attributes(const qvFont *font, qvFontAttributes *out) {
  *out = {};
  out->ascender = font->baseline;
  // With height 20 and baseline 15 the descender is 5, a positive count.
  out->descender = font->height - font->baseline;
  out->name = font->name;
  out->size = font->size;
  out->scalable = font->scalable;
  out->antialias = font->antialias_capable;
  out->engine = font->engine;
  out->charmap = font->charmap;
  if (font->kind == FONT_KIND_COLOR) {
    const qvImage &strip = font->color_image;
    out->depth = strip.depth;
    out->palette = strip.palette;
    out->transparent_pen = strip.has_transparent_pen ? strip.transparent_pen : -1;
    out->type = 1;
    return;
  }
  out->depth = font->antialias_capable ? 8 : 1;
  out->transparent_pen = -1;
  out->type = font->kind == FONT_KIND_TRUETYPE ? 2 : 0;
}

int32_t text_font_palette(qvObjectRef ref, const uint32_t **out_palette, int32_t *out_depth) {
  *out_palette = nullptr;
  *out_depth = 0;
  qvFontObject *object;
  int32_t code = text_get_font(ref, &object);
  if (code != 0) return code;
  // The outputs are still NULL and 0 on this return.
  if (object->font->kind != FONT_KIND_COLOR) return ERR_NEEDPALETTEIMAGE;
  *out_palette = object->font->color_image.palette;
  *out_depth = object->font->color_image.depth;
  return 0;
}
