// The seams of the text library's fonts: an empty font list until the text
// library installs its own, and the runtime's text encoding.
#include "text/fonts/text_fonts.h"

#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"

namespace {
const qvTextFontList *font_list = nullptr;
}  // namespace

int text_current_encoding(void) { return rt_text_encoding(); }

int32_t text_current_vector_font(qvVectorFontSource *out) {
  *out = {};
  if (font_list != nullptr && font_list->current_vector_font != nullptr) return font_list->current_vector_font(out);
  // No text library: no font of the built-in engine's kind.
  return ERR_VFONTTYPE;
}

qvVectorFontNode **text_font_by_key(uint32_t key) {
  if (font_list != nullptr && font_list->font_by_key != nullptr) return font_list->font_by_key(key);
  return nullptr;
}

int32_t text_vector_font_by_key(uint32_t key, qvVectorFontSource *out) {
  *out = {};
  if (font_list != nullptr && font_list->vector_font_by_key != nullptr) return font_list->vector_font_by_key(key, out);
  return ERR_VFONT;
}

void text_free_vector_fonts(void (*free_handle)(qvVectorFontNode *node)) {
  if (font_list != nullptr && font_list->free_vector_fonts != nullptr) font_list->free_vector_fonts(free_handle);
}

void text_set_font_list(const qvTextFontList *list) { font_list = list; }
