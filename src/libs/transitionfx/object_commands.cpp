// Revealing a brush, a text object or a part of a background picture.
#include "display/window/display.h"
#include "libs/transitionfx/transitionfx_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// DisplayBrushFX and DisplayTextObjectFX: id, x, y, then the effect
// positionally or as the option table in fourth place.
int32_t display_object_fx(qvVmState *L, int32_t kind) {
  rt_check_args(L, 3, 6);
  qvTransition t;
  // Has to come before the fields are filled in, because it zeroes the whole request.
  transitionfx_new_request(L, kind, &t);
  t.object = rt_arg_object_ref(L, 1);
  // Set before the option table is read: its "dx" and "dy" are written to these same fields and
  // replace the arguments.
  t.x = rt_arg_int(L, 2);
  t.y = rt_arg_int(L, 3);
  if (transitionfx_has_options(L, 4))
    transitionfx_read_options(L, 4, &t);
  else
    transitionfx_read_positional(L, 4, &t);
  return transitionfx_run(&t);
}

}  // namespace

int32_t transitionfx_cmd_display_brush_fx(qvVmState *L) { return display_object_fx(L, FXKIND_BRUSH); }

int32_t transitionfx_cmd_display_text_object_fx(qvVmState *L) { return display_object_fx(L, FXKIND_TEXTOBJECT); }

int32_t transitionfx_cmd_display_bgpic_part_fx(qvVmState *L) {
  rt_check_args(L, 5, 11);
  qvTransition t;
  transitionfx_new_request(L, FXKIND_BGPICPART, &t);
  t.object = rt_arg_object_ref(L, 1);
  t.part_x = rt_arg_int(L, 2);
  t.part_y = rt_arg_int(L, 3);
  // The request's image fields carry the size of the part.
  t.image.width = rt_arg_int(L, 4);
  t.image.height = rt_arg_int(L, 5);
  // By default the part appears at the place it is taken from; "dx" and "dy", or arguments 9 and
  // 10, move it.
  t.x = t.part_x;
  t.y = t.part_y;
  if (transitionfx_has_options(L, 6)) {
    transitionfx_read_options(L, 6, &t);
  } else {
    // The effect takes arguments 6 to 8, so the destination and the layers flag follow from 9 on.
    transitionfx_read_positional(L, 6, &t);
    t.x = rt_opt_int(L, 9, t.part_x);
    t.y = rt_opt_int(L, 10, t.part_y);
    t.layers = rt_opt_int(L, 11, 0) != 0 ? 1 : 0;
  }
  const qvDisplay *display = disp_globals().current;
  // Tested after both argument forms, since either can ask for layers. They need a current display
  // with layers switched on.
  if (t.layers != 0 && (display == nullptr || display->layers_on == 0)) return ERR_WRONGUSAGE;
  return transitionfx_run(&t);
}
