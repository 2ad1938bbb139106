// GetAttribute of fonts: the font objects' rows, and the current font's for
// a display's font rows.
#include "text/fonts/text_font_attributes.h"

#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"
#include "text/fonts/text_font_info.h"
#include "text/fonts/text_font_list.h"
#include "text/layout/text_state.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Answers attribute queries about fonts with values pushed on the VM stack. Once
// text_install_font_attributes has registered it, font_attribute chooses the font, the current one
// for a display query or else the one behind the object reference, and leaves the answer to
// text_push_font_attribute. That reads the font's figures into a qvFontAttributes and pushes the
// one asked for. Number and name rows return 1 for the value pushed; an unknown attribute or a
// missing font gives an error code.
int32_t number(qvVmState *L, double value) {
  vm_push_number(L, value);
  return 1;
}

}  // namespace

int32_t text_push_font_attribute(qvVmState *L, const qvFont *font, int32_t attribute) {
  if (font == nullptr) return ERR_UNKNOWNATTR;
  qvFontAttributes a;
  text_font_attributes(font, &a);
  switch (attribute) {
    case ATTR_FONTASCENDER:
      return number(L, a.ascender);
    case ATTR_FONTDESCENDER:
      return number(L, a.descender);
    case ATTR_FONTNAME:
      vm_push_string(L, a.name != nullptr ? a.name : "");
      return 1;
    case ATTR_FONTSIZE:
      return number(L, a.size);
    case ATTR_FONTSCALABLE:
      return number(L, a.scalable);
    case ATTR_FONTAA:
      return number(L, a.antialias);
    case ATTR_FONTDEPTH:
      return number(L, a.depth);
    case ATTR_FONTPALETTE:
      // Fonts without colours come here with a NULL palette, and the helper's result is passed on
      // as it is.
      return rt_push_palette_table(L, a.palette, a.depth);
    case ATTR_FONTTRANSPARENTPEN:
      return number(L, a.transparent_pen);
    case ATTR_FONTTYPE:
      return number(L, a.type);
    case ATTR_FONTENGINE:
      return number(L, a.engine);
    case ATTR_FONTCHARMAP:
      return number(L, a.charmap);
    default:
      return ERR_UNKNOWNATTR;
  }
}

namespace {

int32_t font_attribute(qvVmState *L, const qvAttributeQuery &q) {
  if (q.type == ATTR_TYPE_DISPLAY) {
    const qvFont *current = text_current_font();
    return current != nullptr ? text_push_font_attribute(L, current, q.attribute) : ERR_UNKNOWNATTR;
  }
  qvFontObject *object = nullptr;
  // A failed lookup returns its own code, so object is read only after a successful one.
  if (int32_t rc = text_get_font(rt_arg_object_ref(L, q.ref_index), &object)) return rc;
  return text_push_font_attribute(L, object->font, q.attribute);
}

}  // namespace

void text_install_font_attributes(bool on) { rt_set_attribute_handler(ATTR_TYPE_FONT, on ? font_attribute : nullptr); }
