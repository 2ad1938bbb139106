// Printing at the display's text cursor, and the readers of the layout
// options that the print commands and the layers library share.
#include "text/render/text_print.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/window/display.h"
#include "gfx/image/draw_tags.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/text/script_print.h"
#include "text/layout/text_state.h"
#include "text/render/text_render.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_services.h"

namespace {

// A wrong entry of a table field: raised with the field's name recorded,
// as the option readers report theirs.
// The raise returns only under a plugin's error callback, with its result.
int32_t raise_named(qvVmState *L, const char *field, int32_t code) {
  vm_services.set_error_name(field);
  return vm_raise_error(L, code);
}

// The numbers of table[field][0], [1], ... up to the first nil. 0, 1598
// for a field that is not a table, or 1189 naming the field. `*present`
// tells whether the field was there at all.
int32_t read_number_array(qvVmState *L, int idx, const char *field, size_t limit, std::vector<int32_t> *out,
                          bool *present) {
  *present = false;
  if (idx == 0 || vm_type_of(L, idx) != VM_TTABLE) return 0;
  vm_push_string(L, field);
  vm_get_table(L, idx);
  const int t = vm_get_top(L);
  if (vm_type_of(L, t) <= VM_TNIL) {
    vm_pop(L, 1);
    return 0;
  }
  *present = true;
  if (vm_type_of(L, t) != VM_TTABLE) {
    vm_pop(L, 1);
    return ERR_TABEXPECTED3;
  }
  int32_t code = 0;
  for (int i = 0;; i++) {
    vm_raw_get_index(L, t, i);
    const int type = vm_type_of(L, -1);
    if (type <= VM_TNIL) {
      vm_pop(L, 1);
      break;
    }
    if (type != VM_TNUMBER) {
      vm_pop(L, 1);
      code = raise_named(L, field, ERR_NUMTABLEARG);
      break;
    }
    if (out->size() >= limit) {
      vm_pop(L, 1);
      code = ERR_INTERNAL;
      break;
    }
    out->push_back(static_cast<int32_t>(vm_to_number(L, -1)));
    vm_pop(L, 1);
  }
  vm_pop(L, 1);
  return code;
}

}  // namespace

int32_t text_read_tabs(qvVmState *L, int idx, qvTextOptions *options, int *given) {
  std::vector<int32_t> stops;
  bool present = false;
  *given = 0;
  if (int32_t code = read_number_array(L, idx, "tabs", TEXT_MAX_TABS - 1, &stops, &present)) return code;
  if (!present) return 0;
  std::sort(stops.begin(), stops.end());
  std::copy(stops.begin(), stops.end(), options->tabs);
  options->tabcount = static_cast<int32_t>(stops.size());
  *given = 1;
  return 0;
}

int32_t text_read_list_options(qvVmState *L, int idx, qvTextOptions *options, bool apply_defaults, int *given) {
  struct Field {
    const char *name, *def_name;
    int32_t def;
    int32_t *levels;
    bool negative;
  };
  const Field fields[] = {
      {"listbullet", "deflistbullet", 1, options->listbullet, false},
      {"listindent", "deflistindent", 4, options->listindent, false},
      {"listoffset", "deflistoffset", 0, options->listoffset, false},
      {"listspacing", "deflistspacing", 0, options->listspacing, true},
  };
  *given = 0;
  for (const Field &f : fields) {
    int32_t value = f.def;
    int def_given = 0;
    if (idx != 0) rt_get_option_int(L, idx, f.def_name, &value, &def_given);
    if (value < 0) return ERR_WRONGUSAGE;
    if (def_given || apply_defaults) std::fill(f.levels, f.levels + TEXT_LIST_LEVELS, value);
    if (def_given) *given = 1;
    if (idx == 0 || vm_type_of(L, idx) != VM_TTABLE) continue;
    vm_push_string(L, f.name);
    vm_get_table(L, idx);
    const int t = vm_get_top(L);
    const int type = vm_type_of(L, t);
    if (type <= VM_TNIL) {
      vm_pop(L, 1);
      continue;
    }
    if (type != VM_TTABLE) {
      vm_pop(L, 1);
      return ERR_TABEXPECTED3;
    }
    *given = 1;
    for (int level = 0; level < TEXT_LIST_LEVELS; level++) {
      vm_raw_get_index(L, t, level);
      const int entry = vm_type_of(L, -1);
      if (entry > VM_TNIL && entry != VM_TNUMBER) {
        vm_pop(L, 2);
        return raise_named(L, f.name, ERR_NUMTABLEARG);
      }
      if (entry == VM_TNUMBER) {
        const int32_t v = static_cast<int32_t>(vm_to_number(L, -1));
        if (v < 0 && !f.negative) {
          vm_pop(L, 2);
          return ERR_WRONGUSAGE;
        }
        f.levels[level] = v;
      }
      vm_pop(L, 1);
    }
    vm_pop(L, 1);
  }
  return 0;
}

int32_t text_read_wrap_table(qvVmState *L, int idx, qvTextOptions *options) {
  std::vector<int32_t> entries;
  bool present = false;
  if (int32_t code = read_number_array(L, idx, "wraptable", SIZE_MAX, &entries, &present)) return code;
  if (!present) return 0;
  // One word more than given, zeroed: every wrap table holds wrapcount + 1
  // words, as the copy of a text layer's record reads them.
  auto *table = static_cast<int32_t *>(std::calloc(entries.size() + 1, sizeof(int32_t)));
  if (table == nullptr) return ERR_MEM;
  std::copy(entries.begin(), entries.end(), table);
  options->wraptable = table;
  options->wrapcount = entries.size();
  return 0;
}

qvDisplay *text_print_display(qvVmState *L) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) vm_raise_error(L, ERR_WRONGUSAGE);
  return display;
}

int32_t text_print_string(qvVmState *L, const char *text, int32_t no_direct) {
  qvDisplay *display = text_print_display(L);
  qvTextOptions o;
  text_init_options(&o);
  o.style = text_state()->s;
  o.head.x = -100000;
  o.align = TEXT_ALIGN_LEFT;
  o.boxx = display->text_x;
  o.boxy = display->text_y;
  o.taborigin = display->text_margin_left;
  o.wordwrap = display->text_margin_right;
  std::copy(display->tabs, display->tabs + TEXT_MAX_TABS, o.tabs);
  o.tabcount = display->tab_count;
  o.text = text;
  qvDisplayOptions options;
  qvDisplayStyle style;
  gfx_default_display_options(&options);
  gfx_default_display_style(&style);
  // The caller shows the new layer itself (line input inserting between
  // characters refreshes the characters it moves along with it).
  style.special = no_direct != 0 ? 1 : 0;
  return text_render(L, nullptr, &o, TEXT_MODE_PRINT, -1, &options, &style, 0, nullptr);
}
