// The font commands: opening fonts by name, font objects, user font paths
// and measuring text in the current font.
#include <algorithm>
#include <cstring>

#include "libs/text/text_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/vfs/vfs_linked.h"
#include "runtime/vfs/vfs_names.h"
#include "text/fonts/font_files.h"
#include "text/fonts/font_find.h"
#include "text/fonts/text_font_list.h"
#include "text/layout/text_measure.h"
#include "text/layout/text_state.h"

namespace {

// Opens fonts for scripts, makes one of them current and measures text with it. SetFont and
// OpenFont share one reader for name, size and options; SetFont puts the font straight into the
// text state, while OpenFont wraps it in a font object that UseFont can select later. The
// measuring commands share their argument reading and work with the current settings. The font
// registry is dropped whenever its contents may no longer fit, so that a later search scans again.
constexpr int kOpeningFontMessage = 410;

// Reads name, size and options from argument `first` on and opens the font;
// a progress line is left open for the caller to end.
int32_t text_read_font_args(qvVmState *L, int first, qvFont **out) {
  int is_font = 0;
  const char *name = vfs_resolve_linked_arg(L, first, 1, &is_font);
  const int32_t size = rt_arg_int(L, first + 1);
  int32_t engine = FONTENGINE_NATIVE, cache = 1, usepoints = 0, charmap = 0;
  // The options table follows name and size: argument 3 for SetFont, where first is 1, and
  // argument 4 for OpenFont, where it is 2.
  if (vm_get_top(L) == first + 2) {
    if (vm_type_of(L, first + 2) != VM_TTABLE) {
      rt_set_error_arg(first + 2);
      vm_raise_error(L, ERR_TABEXPECTED);
    }
    rt_get_option_int(L, first + 2, "engine", &engine);
    rt_get_option_int(L, first + 2, "cache", &cache);
    rt_get_option_int(L, first + 2, "usepoints", &usepoints);
    rt_get_option_int(L, first + 2, "charmap", &charmap);
  }
  // Printed only after the arguments are read, so an argument error does not land in an open
  // progress line.
  rt_print_progress(rt_get_message(kOpeningFontMessage), vfs_display_name(name), 1);
  int32_t code = text_open_font(name, size, engine, cache, usepoints, charmap, is_font, out);
  // The error report must not run on in the open progress line.
  if (code != 0) rt_print_failed();
  return code;
}

// The encoding argument of the measuring commands.
int32_t arg_encoding(qvVmState *L, int idx, int32_t *out) {
  // Read as 64 bits so that the range check sees the whole number: 4294967297 is refused here, but
  // cut to 32 bits it would pass as 1.
  const int64_t e = rt_opt_int64(L, idx, rt_text_encoding());
  if (e != 0 && e != 1) return ERR_WRONGUSAGE;
  *out = static_cast<int32_t>(e);
  return 0;
}

// The text and encoding of TextWidth and TextExtent, measured in the
// current settings; 0 or an error code.
int32_t measure_arg(qvVmState *L, qvTextArg *text, qvTextMetrics *m) {
  *text = rt_arg_text(L, 1, RT_MODE_BYTES);
  int32_t encoding;
  int32_t code = arg_encoding(L, 2, &encoding);
  *m = {};
  // A wrong encoding is reported even for an empty text. With a valid one, empty text succeeds
  // with all metrics zero and is not measured.
  if (code != 0 || text->bytes == 0) return code;
  return text_measure_run(text->s, text->bytes, encoding, m, text_state()->s);
}

// Raises the lookup error instead of returning it, because the return value is the font object
// itself.
qvFontObject *arg_font(qvVmState *L, int idx) {
  qvFontObject *object;
  int32_t code = text_get_font(rt_arg_object_ref(L, idx), &object);
  if (code != 0) vm_raise_error(L, code);
  return object;
}

}  // namespace

int32_t text_cmd_set_font(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvFont *font;
  int32_t code = text_read_font_args(L, 1, &font);
  if (code != 0) return code;
  rt_print_done();
  text_state()->s.font = font;
  text_state()->s.style = TEXT_STYLE_NORMAL;
  return 0;
}

int32_t text_cmd_open_font(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  // An id chosen by the script may already be in use, so its font is closed first. The result is
  // ignored, since having no font under that id is no error here.
  if (id.nil == 0) text_close_font_by_ref(L, {id.id, nullptr});
  qvFont *font;
  int32_t code = text_read_font_args(L, 2, &font);
  if (code != 0) return code;
  qvFontObject *object;
  code = text_add_font_object(L, id.id, id.nil != 0, font, &object);
  if (code != 0) {
    // The reader succeeded and left its progress line open, so this failure has to end the line
    // itself.
    rt_print_failed();
    return code;
  }
  rt_print_done();
  // With a nil id the script needs the new object's reference back; an id it chose itself is
  // already known to it.
  if (id.nil == 0) return 0;
  return rt_push_object_ref(L, {object->header.id, object->header.handle});
}

int32_t text_cmd_close_font(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return text_close_font_by_ref(L, rt_arg_object_ref(L, 1));
}

int32_t text_cmd_use_font(qvVmState *L) {
  rt_check_args(L, 1, 1);
  text_state()->s.font = arg_font(L, 1)->font;
  text_state()->s.style = TEXT_STYLE_NORMAL;
  return 0;
}

int32_t text_cmd_free_glyph_cache(qvVmState *L) {
  rt_check_args(L, 1, 2);
  // 0 flushes the caches of all fonts and needs no second argument; with another value the font
  // becomes mandatory, hence the second argument check.
  if (rt_arg_int(L, 1) == 0) {
    text_flush_all_glyph_caches();
    return 0;
  }
  rt_check_args(L, 2, 2);
  font_flush_glyph_cache(arg_font(L, 2)->font);
  return 0;
}

int32_t text_cmd_add_font_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvTextArg path = rt_arg_text(L, 1, RT_MODE_BYTES);
  int32_t code = font_add_path(path.s);
  // The next search of font files sees the new path.
  if (code == 0) font_tt_free_registry();
  return code;
}

int32_t text_cmd_text_width(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvTextArg text;
  qvTextMetrics m;
  int32_t code = measure_arg(L, &text, &m);
  if (code != 0) return code;
  vm_push_number(L, m.advance);
  return 1;
}

int32_t text_cmd_text_extent(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvTextArg text;
  qvTextMetrics m;
  int32_t code = measure_arg(L, &text, &m);
  if (code != 0) return code;
  const bool empty = text.bytes == 0;
  vm_new_table(L);
  // The box is the ink extent shifted by the margins: inkminx 3 with marginleft -1 gives minx 2.
  // The width is the advance and need not equal maxx - minx.
  rt_set_field_int(L, "minx", empty ? 0 : m.marginleft + m.inkminx);
  rt_set_field_int(L, "maxx", empty ? 0 : m.marginright + m.inkmaxx);
  rt_set_field_int(L, "miny", empty ? 0 : m.margintop + m.inkminy);
  rt_set_field_int(L, "maxy", empty ? 0 : m.marginbottom + m.inkmaxy);
  rt_set_field_int(L, "width", empty ? 0 : m.advance);
  rt_set_field_int(L, "height", empty ? 0 : m.height);
  return 1;
}

int32_t text_cmd_text_height(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFont *font = text_current_font() != nullptr ? text_current_font() : font_default();
  // The height is 0 when there is neither a current nor a default font.
  vm_push_number(L, font != nullptr ? font->height : 0);
  return 1;
}

int32_t text_cmd_get_kerning_pair(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvTextArg first = rt_arg_text(L, 1, RT_MODE_BYTES);
  const qvTextArg second = rt_arg_text(L, 2, RT_MODE_BYTES);
  int32_t encoding;
  int32_t code = arg_encoding(L, 3, &encoding);
  if (code != 0) return code;
  if (first.bytes == 0 || second.bytes == 0) {
    vm_push_number(L, 0);
    return 1;
  }
  // At most 255 bytes: a longer pair is cut.
  char pair[256];
  // The first text has priority and the second gets the room left: 200 and 100 bytes become 200
  // and 55, and a first text of 300 leaves none. The 256th byte is kept for the terminator.
  const size_t a = std::min<size_t>(first.bytes, 255);
  const size_t b = std::min<size_t>(second.bytes, 255 - a);
  std::memcpy(pair, first.s, a);
  std::memcpy(pair + a, second.s, b);
  pair[a + b] = '\0';
  vm_push_number(L, font_get_kerning(text_current_font(), pair, encoding));
  return 1;
}

int32_t text_cmd_get_char_maps(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_new_table(L);
  qvFont *font = text_current_font();
  if (font == nullptr || font->kind != FONT_KIND_TRUETYPE) return 1;
  // Keys start at 0, and at most 32 entries are listed even if charmap_count is higher.
  for (int32_t i = 0; i < font->charmap_count && i < 32; i++) {
    vm_push_number(L, i);
    vm_push_number(L, font->charmaps[i]);
    vm_raw_set(L, -3);
  }
  return 1;
}

int32_t text_cmd_get_available_fonts(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // Scanned anew with the listing flag, so that every face is listed once.
  font_tt_free_registry();
  font_tt_scan_all(1);
  vm_new_table(L);
  int32_t key = 0;
  for (const qvFontFileEntry *e = font_tt_registry(); e != nullptr; e = e->next) {
    vm_push_number(L, key++);
    vm_new_table(L);
    rt_set_field_string(L, "name", e->fullname);
    rt_set_field_string(L, "family", e->family);
    rt_set_field_int(L, "bitmap", e->bitmap);
    rt_set_field_int(L, "weight", e->weight);
    rt_set_field_int(L, "slant", e->slant);
    vm_push_string(L, "sizes");
    vm_new_table(L);
    for (int32_t i = 0; i < e->datalength; i++) {
      vm_push_number(L, i);
      vm_push_number(L, e->data[i]);
      vm_raw_set(L, -3);
    }
    // The first call stores the sizes table in the font's entry, the second stores that entry
    // under its number in the result.
    vm_raw_set(L, -3);
    vm_raw_set(L, -3);
  }
  // Freed only after the loop, which walks the registry's own entries; the listing scan is not
  // kept for later font searches.
  font_tt_free_registry();
  return 1;
}
