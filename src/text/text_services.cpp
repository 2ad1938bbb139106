// The text layer's services table and its defaults.
#include "text/text_services.h"

#include "quorvanta/error_codes.h"

namespace {

// Keeps the one table of function pointers through which the text layer calls upward. It starts as
// a copy of the constant defaults, and installing rewrites it slot by slot, putting the default in
// for a null. The getter returns the address of the live table, so a pointer taken earlier sees
// later installs.
int32_t no_pen_image(const qvDisplay *, const qvBGPic *, int32_t, int32_t, int32_t, const uint32_t *, int32_t,
                     qvImage *) {
  return ERR_UNSUPPORTEDFEAT;
}

// Clears the record before failing, so a caller never reads stale fields from it.
int32_t no_current_vector_font(qvVectorFontSource *out) {
  *out = {};
  return ERR_VFONTTYPE;
}
qvVectorFontNode **no_font_by_key(uint32_t) { return nullptr; }
void no_vector_fonts(void (*)(qvVectorFontNode *)) {}
int32_t no_vector_font_by_key(uint32_t, qvVectorFontSource *out) {
  *out = {};
  return ERR_VFONT;
}

constexpr qvTextServices kDefaults = {no_pen_image,
                                      {no_current_vector_font, no_font_by_key, no_vector_fonts, no_vector_font_by_key}};

qvTextServices services_in_force = kDefaults;

}  // namespace

void text_install_services(const qvTextServices *given) {
  // A null table means the defaults, which is how the reset works.
  if (given == nullptr) given = &kDefaults;
  services_in_force.make_pen_image =
      given->make_pen_image != nullptr ? given->make_pen_image : kDefaults.make_pen_image;
  // Font slots fall back one by one: a table with only font_by_key set gets three defaults. A slot
  // added to the struct needs its own assignment here.
  const qvTextFontList &list = given->font_list;
  const qvTextFontList &none = kDefaults.font_list;
  qvTextFontList &in_force = services_in_force.font_list;
  in_force.current_vector_font =
      list.current_vector_font != nullptr ? list.current_vector_font : none.current_vector_font;
  in_force.font_by_key = list.font_by_key != nullptr ? list.font_by_key : none.font_by_key;
  in_force.free_vector_fonts = list.free_vector_fonts != nullptr ? list.free_vector_fonts : none.free_vector_fonts;
  in_force.vector_font_by_key = list.vector_font_by_key != nullptr ? list.vector_font_by_key : none.vector_font_by_key;
}

const qvTextServices *text_services(void) { return &services_in_force; }

const qvTextServices *text_default_services(void) { return &kDefaults; }

void text_services_reset(void) { text_install_services(nullptr); }
