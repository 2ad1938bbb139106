// Registration, the start of the font engine and the clean-up of the text
// library.
#include "libs/text/lib_text.h"

#include "display/window/display_object.h"
#include "libs/text/text_commands.h"
#include "libs/text/text_input.h"
#include "libs/text/text_object.h"
#include "libs/text/text_object_attributes.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "text/fonts/font.h"
#include "text/fonts/font_find.h"
#include "text/fonts/text_font_attributes.h"
#include "text/fonts/text_font_list.h"
#include "text/layout/text_state.h"
#include "text/render/text_layer.h"
#include "text/render/text_print.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order. The printing, text object and line input
// commands join them in their places.
constexpr qvCommandEntry lib_text_commands[] = {
    {"SetFont", text_cmd_set_font},
    {"SetFontColor", text_cmd_set_font_color},
    {"TextHeight", text_cmd_text_height},
    {"TextWidth", text_cmd_text_width},
    {"ResetTabs", text_cmd_reset_tabs},
    {"AddTab", text_cmd_add_tab},
    {"Locate", text_cmd_locate},
    {"SetMargins", text_cmd_set_margins},
    {"SetFontStyle", text_cmd_set_font_style},
    {"Print", text_cmd_print},
    {"NPrint", text_cmd_nprint},
    {"TextOut", text_cmd_text_out},
    {"CreateTextObject", text_cmd_create_text_object},
    {"DisplayTextObject", text_cmd_display_text_object},
    {"FreeTextObject", text_cmd_free_text_object},
    {"InKeyStr", text_cmd_in_key_str},
    {"TextExtent", text_cmd_text_extent},
    {"ScaleTextObject", text_cmd_scale_text_object},
    {"CopyTextObject", text_cmd_copy_text_object},
    {"RotateTextObject", text_cmd_rotate_text_object},
    {"OpenFont", text_cmd_open_font},
    {"CloseFont", text_cmd_close_font},
    {"UseFont", text_cmd_use_font},
    {"GetAvailableFonts", text_cmd_get_available_fonts},
    {"FreeGlyphCache", text_cmd_free_glyph_cache},
    {"SetDefaultEncoding", text_cmd_set_default_encoding},
    {"AddFontPath", text_cmd_add_font_path},
    {"GetKerningPair", text_cmd_get_kerning_pair},
    {"GetDefaultEncoding", text_cmd_get_default_encoding},
    {"GetFontColor", text_cmd_get_font_color},
    {"GetFontStyle", text_cmd_get_font_style},
    {"GetCharMaps", text_cmd_get_char_maps},
    {"SetBulletColor", text_cmd_set_bullet_color},
    {"GetBulletColor", text_cmd_get_bullet_color},
    {nullptr, nullptr},
};

// A row with a string in its second member is a text constant and has 0 as its number; the other
// rows carry only the number. The end is the null name, not a value of 0, since ALL and SHDWNORTH
// are 0 too. Values repeat between groups: 1 is NORMAL, ALPHANUMERICAL or SHDWNORTHEAST, depending
// on the argument it is passed to. The font style values are single bits that combine, so BOLD
// with ITALIC is 2 + 4 = 6; BORDER and EDGE are the same bit, 64.
constexpr qvConstantEntry lib_text_constants[] = {
    {"NORMAL", nullptr, 1},
    {"BOLD", nullptr, 2},
    {"ITALIC", nullptr, 4},
    {"UNDERLINED", nullptr, 8},
    {"ALL", nullptr, 0},
    {"ALPHANUMERICAL", nullptr, 1},
    {"NUMERICAL", nullptr, 3},
    {"ALPHABETICAL", nullptr, 2},
    {"HEXNUMERICAL", nullptr, 4},
    {"ANTIALIAS", nullptr, 16},
    {"SHADOW", nullptr, 32},
    {"BORDER", nullptr, 64},
    {"EDGE", nullptr, 64},
    {"SHDWNORTH", nullptr, 0},
    {"SHDWNORTHEAST", nullptr, 1},
    {"SHDWEAST", nullptr, 2},
    {"SHDWSOUTHEAST", nullptr, 3},
    {"SHDWSOUTH", nullptr, 4},
    {"SHDWSOUTHWEST", nullptr, 5},
    {"SHDWWEST", nullptr, 6},
    {"SHDWNORTHWEST", nullptr, 7},
    {"BITMAP_DEFAULT", ":::default_bitmap", 0},
    {"TRUETYPE_DEFAULT", ":::default_truetype", 0},
    {"SANS", ":::default_sans", 0},
    {"SERIF", ":::default_serif", 0},
    {"MONOSPACE", ":::default_mono", 0},
    {"FONTENGINE_NATIVE", nullptr, 0},
    {"FONTENGINE_INBUILT", nullptr, 4},
    {"FONTWEIGHT_THIN", nullptr, 0},
    {"FONTWEIGHT_EXTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_ULTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_LIGHT", nullptr, 50},
    {"FONTWEIGHT_BOOK", nullptr, 75},
    {"FONTWEIGHT_NORMAL", nullptr, 80},
    {"FONTWEIGHT_REGULAR", nullptr, 80},
    {"FONTWEIGHT_MEDIUM", nullptr, 100},
    {"FONTWEIGHT_SEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_DEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_BOLD", nullptr, 200},
    {"FONTWEIGHT_EXTRABOLD", nullptr, 205},
    {"FONTWEIGHT_ULTRABOLD", nullptr, 205},
    {"FONTWEIGHT_HEAVY", nullptr, 210},
    {"FONTWEIGHT_BLACK", nullptr, 210},
    {"FONTWEIGHT_EXTRABLACK", nullptr, 215},
    {"FONTWEIGHT_ULTRABLACK", nullptr, 215},
    {"FONTSLANT_ROMAN", nullptr, 0},
    {"FONTSLANT_ITALIC", nullptr, 100},
    {"FONTSLANT_OBLIQUE", nullptr, 110},
    {"ENCODING_ISO8859_1", nullptr, 0},
    {"ENCODING_RAW", nullptr, 0},
    {"ENCODING_UTF8", nullptr, 1},
    {"ENCODING_AMIGA", nullptr, 2},
    {"BULLET_NONE", nullptr, 0},
    {"BULLET_DASH", nullptr, 1},
    {"BULLET_CROSS", nullptr, 2},
    {"BULLET_CIRCLE", nullptr, 3},
    {"BULLET_BOX", nullptr, 4},
    {"BULLET_CHECKMARK", nullptr, 5},
    {"BULLET_ARROW", nullptr, 6},
    {"BULLET_DIAMOND", nullptr, 7},
    {"BULLET_NUMERIC", nullptr, 8},
    {"BULLET_NUMERICSINGLE", nullptr, 9},
    {"BULLET_NUMERICDOUBLE", nullptr, 10},
    {"BULLET_LALPHA", nullptr, 11},
    {"BULLET_LALPHASINGLE", nullptr, 12},
    {"BULLET_LALPHADOUBLE", nullptr, 13},
    {"BULLET_UALPHA", nullptr, 14},
    {"BULLET_UALPHASINGLE", nullptr, 15},
    {"BULLET_UALPHADOUBLE", nullptr, 16},
    {"BULLET_LROMAN", nullptr, 17},
    {"BULLET_LROMANSINGLE", nullptr, 18},
    {"BULLET_LROMANDOUBLE", nullptr, 19},
    {"BULLET_UROMAN", nullptr, 20},
    {"BULLET_UROMANSINGLE", nullptr, 21},
    {"BULLET_UROMANDOUBLE", nullptr, 22},
    {"BULLET_HOLLOWCIRCLE", nullptr, 23},
    {"FRAMEMODE_FULL", nullptr, 0},
    {"FRAMEMODE_SINGLE", nullptr, 1},
    {"FONTTYPE_BITMAP", nullptr, 0},
    {"FONTTYPE_COLOR", nullptr, 1},
    {"FONTTYPE_VECTOR", nullptr, 2},
    {"CHARMAP_DEFAULT", nullptr, 0},
    {"CHARMAP_MSSYMBOL", nullptr, 1},
    {"CHARMAP_UNICODE", nullptr, 2},
    {"CHARMAP_SJIS", nullptr, 3},
    {"CHARMAP_BIG5", nullptr, 4},
    {"CHARMAP_WANSUNG", nullptr, 5},
    {"CHARMAP_JOHAB", nullptr, 6},
    {"CHARMAP_ADOBESTANDARD", nullptr, 7},
    {"CHARMAP_ADOBEEXPERT", nullptr, 8},
    {"CHARMAP_ADOBECUSTOM", nullptr, 9},
    {"CHARMAP_ADOBELATIN1", nullptr, 10},
    {"CHARMAP_OLDLATIN2", nullptr, 11},
    {"CHARMAP_APPLEROMAN", nullptr, 12},
    {nullptr, nullptr, 0},
};

// Runs the set-up in sequence and stops at the first registration that fails. What was done up to
// then is not undone here; the parts installed with true are taken out with false in
// text_free_all, so a new installer needs its counterpart there.
int32_t text_register(qvVmState *L) {
  // Belongs before text_init_font_engine in the start-up order: it rewrites the text state, and
  // run afterwards it could overwrite the current font stored there.
  text_reset_state();
  // Both calls take their entries from the tables themselves, so a new row needs no change here; a
  // new constant does change the count given in lib_text.h.
  vm_register_library(L, nullptr, lib_text_commands, 0, VM_NAME_KEYS(lib_text_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_text_constants), VM_CONSTANT_VALUES(lib_text_constants));
  text_install_font_attributes(true);
  text_install_layers(true);
  text_install_object_attributes(true);
  text_object_install_seams(true);
  // The text object list is registered twice for two uses: here with the function for an object's
  // image and the error code that goes with it, below as a plain object list.
  if (int32_t rc =
          rt_register_object_image(DISPOBJ_TEXTOBJECT, text_object_image, ERR_FINDTEXTOBJECT, text_objects_head()))
    return rc;
  if (int32_t rc = rt_register_object_list(text_objects_head())) return rc;
  return rt_register_object_list(text_font_objects_head());
}

// Takes the default font only once the engine has started; on failure the current font and both
// encodings stay as they were and the engine's code goes back to the caller.
int32_t text_init_font_engine(void) {
  int32_t code = font_init_default();
  if (code != 0) return code;
  text_state()->s.font = font_default();
  // One mode value sets both encodings, so they start out equal. TextWidth, TextExtent and
  // GetKerningPair fall back on rt_text_encoding() when the script gives no encoding.
  const int mode = rt_text_mode();
  rt_set_text_encoding(mode);
  rt_set_string_encoding(mode);
  return 0;
}

// Works from the users of fonts down to the engine: text objects and font objects first, then the
// shared fonts, the paths and the engine itself. In the reverse order, objects could still refer
// to fonts that are already gone.
void text_free_all(qvVmState *L) {
  text_free_all_objects(L);
  // Switched off only after the text objects are freed, so that freeing them still runs with the
  // seams in place.
  text_object_install_seams(false);
  text_install_object_attributes(false);
  text_free_font_objects(L);
  text_close_shared_fonts();
  font_free_paths();
  font_shutdown();
  // The fonts are closed by now, so the pointer is cleared to keep the text state from holding a
  // dangling one.
  text_state()->s.font = nullptr;
  text_install_font_attributes(false);
  text_install_layers(false);
}
