// The commands that select a background picture as the target of drawing
// commands and end any selection.
#include "libs/bgpic/bgpic_commands.h"

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

int32_t bgpic_cmd_select_bgpic(qvVmState *L) {
  rt_check_args(L, 1, 3);
  // Nil is noted here because the reference alone does not tell the layer selection that the
  // display's own picture is meant.
  const bool own = vm_type_of(L, 1) == VM_TNIL;
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t mode = rt_opt_int(L, 2, SELMODE_LAYERS);
  const int32_t option = rt_opt_int(L, 3, 0);
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  // These two modes select the picture's bitmap; other values, including the default
  // SELMODE_LAYERS, go on to the layer selection.
  if (mode == SELMODE_NORMAL || mode == SELMODE_COMBO)
    return bgpic_select_target(L, BGPIC_TYPE, ref, TARGET_BITMAP, 0, mode, option);
  return bgpic_select_layers(display, own ? nullptr : &ref);
}

int32_t bgpic_cmd_end_select(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *display = disp_globals().current;
  // There is nothing to end while drawing goes to the display itself, and a double buffer is not
  // ended by this command.
  if (display == nullptr || display->dbuf_on != 0 || display->target_type == TARGET_DISPLAY) return ERR_WRONGUSAGE;
  return bgpic_end_select(display, false);
}
