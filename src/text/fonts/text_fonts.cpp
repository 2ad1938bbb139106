// The seams of the text library's fonts: the font list of the text layer's
// services table, and the runtime's text encoding.
#include "text/fonts/text_fonts.h"

#include "runtime/text/charset.h"
#include "text/text_services.h"

int text_current_encoding(void) { return rt_text_encoding(); }

int32_t text_current_vector_font(qvVectorFontSource *out) {
  *out = {};
  return text_services()->font_list.current_vector_font(out);
}

qvVectorFontNode **text_font_by_key(uint32_t key) { return text_services()->font_list.font_by_key(key); }

int32_t text_vector_font_by_key(uint32_t key, qvVectorFontSource *out) {
  *out = {};
  return text_services()->font_list.vector_font_by_key(key, out);
}

void text_free_vector_fonts(void (*free_handle)(qvVectorFontNode *node)) {
  text_services()->font_list.free_vector_fonts(free_handle);
}
