// Print, NPrint and TextOut, and the readers of the layout options that
// the layers library shares.
#include "text/text_print.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"
#include "gfx/draw_tags.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/text/script_print.h"
#include "text/text_commands.h"
#include "text/text_render.h"
#include "text/text_state.h"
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

qvDisplay *print_display(qvVmState *L) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) vm_raise_error(L, ERR_WRONGUSAGE);
  return display;
}

int32_t print_args(qvVmState *L, bool newline) {
  rt_check_args(L, 1, -1);
  std::string line;
  if (int32_t code = rt_join_arguments(L, &line)) return code;
  if (newline) line += '\n';
  return text_print_string(L, line.c_str(), 0, 0);
}

// Frees the wrap table that TextOut read.
struct WrapTableOwner {
  qvTextOptions *o;
  ~WrapTableOwner() { std::free(o->wraptable); }
};

int32_t read_text_out_table(qvVmState *L, int idx, qvTextOptions &o) {
  rt_get_option_int(L, idx, "align", &o.align);
  rt_get_option_int(L, idx, "wordwrap", &o.wordwrap);
  rt_get_option_int(L, idx, "encoding", &o.encoding);
  rt_get_option_uint(L, idx, "color", &o.style.color);
  rt_get_option_int(L, idx, "pen", &o.style.pen);
  rt_get_option_int(L, idx, "linespacing", &o.linespacing);
  rt_get_option_int(L, idx, "listmode", &o.listmode);
  rt_get_option_int(L, idx, "framemode", &o.framemode);
  rt_get_option_int(L, idx, "simplelist", &o.simplelist);
  int32_t frame = 0;
  if (rt_get_option_int(L, idx, "frame", &frame)) {
    if (frame <= 0) return ERR_ANIMFRAME;
    o.frame = frame - 1;
  }
  int given = 0;
  if (int32_t code = text_read_list_options(L, idx, &o, true, &given)) return code;
  if (int32_t code = text_read_tabs(L, idx, &o, &given)) return code;
  return text_read_wrap_table(L, idx, &o);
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

int32_t text_print_string(qvVmState *L, const char *text, int32_t reserved, int32_t no_direct) {
  qvDisplay *display = print_display(L);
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
  return text_render(L, 0, nullptr, &o, TEXT_MODE_PRINT, reserved, -1, &options, &style, 0, nullptr);
}

int32_t text_cmd_print(qvVmState *L) { return print_args(L, false); }

int32_t text_cmd_nprint(qvVmState *L) { return print_args(L, true); }

int32_t text_cmd_text_out(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const int argc = vm_get_top(L);
  print_display(L);
  const uint32_t style_bits = text_state()->s.style;
  qvDisplayOptions options;
  qvDisplayStyle style;
  if (int32_t code = gfx_read_display_options(L, 4, 0, 0, 0, 0, (style_bits & TEXT_STYLE_ANTIALIAS) != 0 ? 1 : 0,
                                              &options, &style, 21))
    return code;
  qvTextOptions o;
  text_init_options(&o);
  o.style = text_state()->s;
  o.align = TEXT_ALIGN_LEFT;
  WrapTableOwner wraps{&o};
  if (argc == 4 && vm_type_of(L, 4) == VM_TTABLE) {
    if (int32_t code = read_text_out_table(L, 4, o)) return code;
  } else {
    o.align = rt_opt_int(L, 4, TEXT_ALIGN_LEFT);
    o.wordwrap = rt_opt_int(L, 5, 0);
  }
  if (o.encoding != 0 && o.encoding != 1) return ERR_WRONGUSAGE;
  o.head.x = rt_arg_int(L, 1);
  o.head.y = rt_arg_int(L, 2);
  qvTextArg text = rt_arg_text(L, 3, 0);
  o.text = text.s;
  const int32_t code = text_render(L, 0, nullptr, &o, TEXT_MODE_TEXTOUT, 0, -1, &options, &style, 0, nullptr);
  return code;
}
