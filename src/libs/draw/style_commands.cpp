// The commands that set and read the draw style.
#include "display/pictures/fill_style.h"
#include "libs/draw/draw_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/draw_style.h"
#include "vm/vm.h"

namespace {

// The table form of SetFormStyle: only the keys of the style's effects.
void read_form_options(qvVmState *L, uint32_t style, qvFormStyleArgs *a) {
  // The return value of each read sets the `_given` flag; `given` only fills the out parameter the
  // readers require.
  int given = 0;
  // The two effect bits are tested separately, so a style with both reads both groups of keys. A
  // key whose effect is not in the style is ignored.
  if ((style & FORM_SHADOW) != 0) {
    a->shadow_color_given = rt_get_option_uint(L, 2, "shadowcolor", &a->shadow_color, &given) != 0;
    a->shadow_size_given = rt_get_option_int(L, 2, "shadowsize", &a->shadow_size, &given) != 0;
    a->shadow_dir_given = rt_get_option_int(L, 2, "shadowdir", &a->shadow_dir, &given) != 0;
  }
  if ((style & FORM_BORDER) != 0) {
    a->border_color_given = rt_get_option_uint(L, 2, "bordercolor", &a->border_color, &given) != 0;
    a->border_size_given = rt_get_option_int(L, 2, "bordersize", &a->border_size, &given) != 0;
  }
}

}  // namespace

int32_t draw_cmd_set_form_style(qvVmState *L) {
  rt_check_args(L, 1, 4);
  const int n = vm_get_top(L);
  const uint32_t style = rt_arg_colour(L, 1);
  // Zero initialisation starts every `_given` flag as false, so an option that is not passed
  // reaches `draw_set_form_style` marked as absent.
  qvFormStyleArgs a{};
  // With `FORM_NORMAL` set, or with the style as the only argument, no options are read and just
  // the style is applied.
  if ((style & FORM_NORMAL) == 0 && n >= 2) {
    // The table form works for any mix of effects, because its keys name what they set. The
    // positional forms need the style to equal exactly one effect, since argument 2 is the shadow
    // colour for one and the border colour for the other. `FORM_SHADOW | FORM_BORDER` with a plain
    // colour therefore ends in `ERR_TOOMANYARGS`.
    if (n == 2 && vm_type_of(L, 2) == VM_TTABLE) {
      read_form_options(L, style, &a);
    } else if (style == FORM_SHADOW) {
      a.shadow_color_given = true;
      a.shadow_color = rt_arg_colour(L, 2);
      if (n >= 3) {
        a.shadow_size_given = true;
        a.shadow_size = rt_arg_int(L, 3);
      }
      if (n == 4) {
        a.shadow_dir_given = true;
        a.shadow_dir = rt_arg_int(L, 4);
      }
    } else if (style == FORM_BORDER) {
      // Four arguments read nothing: only the bit is added.
      if (n <= 3) {
        a.border_color_given = true;
        a.border_color = rt_arg_colour(L, 2);
      }
      if (n == 3) {
        a.border_size_given = true;
        a.border_size = rt_arg_int(L, 3);
      }
    } else {
      return ERR_TOOMANYARGS;
    }
  }
  draw_set_form_style(style, a);
  return 0;
}

int32_t draw_cmd_get_form_style(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const qvDrawStyle &s = *draw_style_defaults();
  vm_push_number(L, s.form_style);
  // Only shadow and border have options to report; any other style gives one result and no table.
  if ((s.form_style & (FORM_SHADOW | FORM_BORDER)) == 0) return 1;
  vm_new_table(L);
  if ((s.form_style & FORM_SHADOW) != 0) {
    rt_set_field_uint(L, "shadowcolor", s.shadow_color);
    rt_set_field_int(L, "shadowsize", s.shadow_size);
    rt_set_field_int(L, "shadowdir", s.shadow_dir);
  }
  if ((s.form_style & FORM_BORDER) != 0) {
    rt_set_field_int(L, "bordersize", s.border_size);
    rt_set_field_uint(L, "bordercolor", s.border_color);
  }
  return 2;
}

int32_t draw_cmd_set_fill_style(qvVmState *L) {
  rt_check_args(L, 1, 6);
  qvDrawStyle &s = *draw_style_defaults();
  s.fill_style = rt_arg_int(L, 1);
  switch (s.fill_style) {
    case FILLNONE:
      // An omitted width becomes 1 and not the stored one, so choosing `FILLNONE` without it
      // undoes an earlier `SetLineWidth`, which writes the same field.
      s.line_width = rt_opt_int(L, 2, 1);
      break;
    case FILLCOLOR:
      break;
    case FILLGRADIENT: {
      qvGradient &g = s.gradient;
      // Gradient arguments that are left out keep their stored values: the type through its
      // default, the two colours because they are read only when present.
      g.style = rt_opt_int(L, 2, g.style);
      if (vm_get_top(L) >= 3) g.startcolor = rt_arg_colour(L, 3);
      if (vm_get_top(L) >= 4) g.endcolor = rt_arg_colour(L, 4);
      if (int32_t rc = bgpic_read_gradient_args(L, 5, &g)) return rc;
      break;
    }
    case FILLTEXTURE:
      // The texture must be given, while omitted offsets go back to 0 instead of keeping the last
      // ones.
      s.texture = rt_arg_object_ref(L, 2);
      s.texture_x = rt_opt_int(L, 3, 0);
      s.texture_y = rt_opt_int(L, 4, 0);
      break;
    default:
      // The value stays stored; the next clamp makes it FILLNONE.
      return ERR_WRONGUSAGE;
  }
  // Clamping comes last so that it sees the new style together with its new options.
  draw_clamp_style(&s);
  return 0;
}

int32_t draw_cmd_get_fill_style(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const qvDrawStyle &s = *draw_style_defaults();
  vm_push_number(L, s.fill_style);
  if (s.fill_style == FILLCOLOR) return 1;
  vm_new_table(L);
  switch (s.fill_style) {
    case FILLNONE:
      rt_set_field_int(L, "thickness", s.line_width);
      break;
    case FILLGRADIENT:
      rt_set_field_int(L, "type", s.gradient.style);
      bgpic_push_fill_style(L, "", &s.gradient);
      break;
    case FILLTEXTURE:
      rt_set_field_object(L, "brush", s.texture);
      rt_set_field_int(L, "x", s.texture_x);
      rt_set_field_int(L, "y", s.texture_y);
      break;
    // A stored style outside the known ones still returns two results, the second being an empty
    // table.
    default:
      break;
  }
  return 2;
}

int32_t draw_cmd_set_line_width(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t width = rt_arg_int(L, 1);
  // The check precedes the store, so a rejected width leaves the old one in force.
  if (width <= 0) return ERR_WRONGUSAGE;
  draw_style_defaults()->line_width = width;
  return 0;
}

int32_t draw_cmd_get_line_width(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, draw_style_defaults()->line_width);
  return 1;
}
