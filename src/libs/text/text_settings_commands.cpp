// The text settings commands: colours, style and effects, the default
// encodings, and the current display's text cursor, margins and tab stops.
#include "display/window/display.h"
#include "gfx/gfx_services.h"
#include "gfx/kernels/geometry.h"
#include "libs/text/text_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "text/layout/text_state.h"

namespace {

// The display whose text fields the commands work on.
qvDisplay *current_display(qvVmState *L) {
  // Raises an error when no display is current, so callers use the result without testing it.
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) vm_raise_error(L, ERR_WRONGUSAGE);
  return display;
}

int32_t output_width(void) { return gfx_services()->output().width; }

// Takes 64 bits so that the test sees the whole argument: 4294967296 is refused here, while cut to
// 32 bits first it would pass as 0.
bool is_encoding(int64_t e) { return e == 0 || e == 1; }

}  // namespace

int32_t text_cmd_set_font_color(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const uint32_t colour = rt_arg_colour(L, 1);
  // The bullets follow the font colour, so a separate bullet colour has to be set after it.
  text_state()->s.color = colour;
  text_state()->s.bulletcolor = colour;
  return 0;
}

int32_t text_cmd_get_font_color(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, text_state()->s.color);
  return 1;
}

int32_t text_cmd_set_bullet_color(qvVmState *L) {
  rt_check_args(L, 1, 1);
  text_state()->s.bulletcolor = rt_arg_colour(L, 1);
  return 0;
}

int32_t text_cmd_get_bullet_color(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, text_state()->s.bulletcolor);
  return 1;
}

int32_t text_cmd_set_font_style(qvVmState *L) {
  rt_check_args(L, 1, 4);
  const int argc = vm_get_top(L);
  const uint32_t bits = static_cast<uint32_t>(rt_arg_int64(L, 1));
  qvTextStyle &s = text_state()->s;
  // The normal bit wins over all others in the call. It drops the effects but keeps their colours
  // and sizes for the next time they are switched on.
  if (bits & TEXT_STYLE_NORMAL) {
    s.style = TEXT_STYLE_NORMAL;
    return 0;
  }
  // Changes are made on a copy and stored in one piece at the end, after the clamp, so an argument
  // error on the way leaves the current style as it was.
  qvTextStyle next = s;
  // The table form tests single bits, so shadow and border can be set up in one call. The
  // positional forms compare the whole value: with both bits given, the extra arguments are
  // ignored.
  if (argc == 2 && vm_type_of(L, 2) == VM_TTABLE) {
    if (bits & TEXT_STYLE_SHADOW) {
      rt_get_option_uint(L, 2, "shadowcolor", &next.shadowcolor);
      rt_get_option_int(L, 2, "shadowsize", &next.shadowsize);
      rt_get_option_int(L, 2, "shadowdir", &next.shadowdir);
    }
    if (bits & TEXT_STYLE_BORDER) {
      rt_get_option_uint(L, 2, "bordercolor", &next.bordercolor);
      rt_get_option_int(L, 2, "bordersize", &next.bordersize);
    }
  } else if (argc == 2) {
    if (bits == TEXT_STYLE_SHADOW) next.shadowcolor = rt_arg_colour(L, 2);
    if (bits == TEXT_STYLE_BORDER) next.bordercolor = rt_arg_colour(L, 2);
  } else if (argc >= 3) {
    if (bits == TEXT_STYLE_SHADOW) {
      next.shadowcolor = rt_arg_colour(L, 2);
      next.shadowsize = rt_arg_int(L, 3);
      if (argc == 4) next.shadowdir = rt_arg_int(L, 4);
    } else if (bits == TEXT_STYLE_BORDER) {
      next.bordercolor = rt_arg_colour(L, 2);
      next.bordersize = rt_arg_int(L, 3);
    }
  }
  // Bits are added to those already set: shadow in one call and border in the next leave both on.
  // Only the normal style takes bits away.
  next.style |= bits;
  text_clamp_style(&next);
  s = next;
  return 0;
}

int32_t text_cmd_get_font_style(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const qvTextStyle &s = text_state()->s;
  // Normal is itself stored as a bit and later styles are added to it, so it is masked out. Plain
  // text answers 0.
  vm_push_number(L, s.style & ~TEXT_STYLE_NORMAL);
  // With neither effect on, the number is the only result and no table is made.
  if ((s.style & (TEXT_STYLE_SHADOW | TEXT_STYLE_BORDER)) == 0) return 1;
  vm_new_table(L);
  if (s.style & TEXT_STYLE_SHADOW) {
    rt_set_field_uint(L, "shadowcolor", s.shadowcolor);
    rt_set_field_int(L, "shadowsize", s.shadowsize);
    rt_set_field_int(L, "shadowdir", s.shadowdir);
  }
  if (s.style & TEXT_STYLE_BORDER) {
    rt_set_field_int(L, "bordersize", s.bordersize);
    rt_set_field_uint(L, "bordercolor", s.bordercolor);
  }
  return 2;
}

int32_t text_cmd_set_default_encoding(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const int64_t text = rt_arg_int64(L, 1);
  // -1 stands for an absent second argument and leaves the string encoding alone.
  const int64_t string = rt_opt_int64(L, 2, -1);
  if (!is_encoding(text)) return ERR_WRONGUSAGE;
  rt_set_text_encoding(static_cast<int>(text));
  if (string == -1) return 0;
  if (!is_encoding(string)) return ERR_WRONGUSAGE;
  rt_set_string_encoding(static_cast<int>(string));
  return 0;
}

int32_t text_cmd_get_default_encoding(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, rt_text_encoding());
  vm_push_number(L, rt_string_encoding());
  return 2;
}

int32_t text_cmd_set_margins(qvVmState *L) {
  rt_check_args(L, 2, 3);
  int32_t left = rt_arg_int(L, 1);
  int32_t right = rt_arg_int(L, 2);
  const bool noclip = rt_opt_int(L, 3, 0) != 0;
  qvDisplay *display = current_display(L);
  if (!noclip) {
    const int32_t width = output_width();
    // Each margin is limited on its outer side only: with a width of 640, margins -10 and 700
    // become 0 and 639.
    if (left < 0) left = 0;
    if (right >= width) right = width - 1;
  }
  // Tested after the limits, so margins 700 and 800 on a width of 640 fail here as 700 and 639.
  // The display is unchanged until this has passed.
  if (left >= right) return ERR_WRONGUSAGE;
  display->text_margin_left = left;
  display->text_margin_right = right;
  // The cursor goes to the top of the new left margin, since its old column may lie outside the
  // new range.
  display->text_x = left;
  display->text_y = 0;
  return 0;
}

int32_t text_cmd_locate(qvVmState *L) {
  rt_check_args(L, 2, 2);
  int32_t x = rt_arg_int(L, 1);
  const int32_t y = rt_arg_int(L, 2);
  // The special position constants are refused before they could be taken for plain coordinates.
  if (x == CENTER || x == LEFT || x == RIGHT || y == CENTER || y == TOP || y == BOTTOM) return ERR_NOCOORDCST;
  qvDisplay *display = current_display(L);
  // A column outside the margins goes to the left margin, not to the nearer one: with margins 10
  // and 300, x 500 becomes 10. The row is not limited.
  if (x < display->text_margin_left || x > display->text_margin_right) x = display->text_margin_left;
  display->text_x = x;
  display->text_y = y;
  return 0;
}

int32_t text_cmd_reset_tabs(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // Only the count is cleared; entries past it are never read by the insertion in AddTab.
  current_display(L)->tab_count = 0;
  return 0;
}

int32_t text_cmd_add_tab(qvVmState *L) {
  rt_check_args(L, 1, -1);
  const int argc = vm_get_top(L);
  qvDisplay *display = current_display(L);
  for (int i = 1; i <= argc; i++) {
    const int32_t pos = rt_arg_int(L, i);
    // Checked before each insertion, so the shift below writes no further than index 31. Stops
    // inserted from earlier arguments stay when a later one fails.
    if (display->tab_count >= 32) return ERR_INTERNAL;
    if (pos < 0) return ERR_NEGCOORDS;
    // After every stop less than or equal to it.
    int32_t at = display->tab_count;
    // Keeps the stops in ascending order by moving the larger ones up one place. Adding 100 to 50,
    // 100, 200 gives 50, 100, 100, 200, so duplicates are kept.
    while (at > 0 && display->tabs[at - 1] > pos) {
      display->tabs[at] = display->tabs[at - 1];
      at--;
    }
    display->tabs[at] = pos;
    display->tab_count++;
  }
  return 0;
}
