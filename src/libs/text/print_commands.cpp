// Print, NPrint and TextOut: the printing commands over the text core's
// print path and its layout option readers.
#include <cstdlib>
#include <string>

#include "display/layers/draw_tag_reader.h"
#include "display/window/display.h"
#include "gfx/image/draw_tags.h"
#include "libs/text/text_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/text/script_print.h"
#include "text/layout/text_state.h"
#include "text/render/text_print.h"
#include "text/render/text_render.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Prints the joined arguments of a command as one string, or draws a text at a given position.
// Print and NPrint share one routine and differ only in the newline added at the end. TextOut
// collects display options and text options, the latter on top of the current text style, and
// passes both to text_render.
int32_t print_args(qvVmState *L, bool newline) {
  rt_check_args(L, 1, -1);
  std::string line;
  if (int32_t code = rt_join_arguments(L, &line)) return code;
  if (newline) line += '\n';
  return text_print_string(L, line.c_str(), 0);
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
    // Scripts count frames from 1, the renderer's options from 0: frame 1 is stored as 0, while 0
    // and negative numbers are refused.
    if (frame <= 0) return ERR_ANIMFRAME;
    o.frame = frame - 1;
  }
  int given = 0;
  if (int32_t code = text_read_list_options(L, idx, &o, true, &given)) return code;
  if (int32_t code = text_read_tabs(L, idx, &o, &given)) return code;
  return text_read_wrap_table(L, idx, &o);
}

}  // namespace

int32_t text_cmd_print(qvVmState *L) { return print_args(L, false); }

int32_t text_cmd_nprint(qvVmState *L) { return print_args(L, true); }

int32_t text_cmd_text_out(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const int argc = vm_get_top(L);
  text_print_display(L);
  const uint32_t style_bits = text_state()->s.style;
  qvDisplayOptions options;
  qvDisplayStyle style;
  if (int32_t code = disp_read_display_options(L, 4, 0, 0, 0, 0, (style_bits & TEXT_STYLE_ANTIALIAS) != 0 ? 1 : 0,
                                               &options, &style, 21))
    return code;
  qvTextOptions o;
  text_init_options(&o);
  // A copy, so the color and pen options change this one call and not the current text state.
  o.style = text_state()->s;
  o.align = TEXT_ALIGN_LEFT;
  // Stands before the options are read so that every later return frees the wrap table. It relies
  // on text_init_options having run, because wraptable is freed even when no table was read.
  WrapTableOwner wraps{&o};
  // The options table counts only as the last argument; otherwise arguments 4 and 5 are read as
  // the numbers for alignment and word wrap.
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
  const int32_t code = text_render(L, nullptr, &o, TEXT_MODE_TEXTOUT, -1, &options, &style, 0, nullptr);
  return code;
}
