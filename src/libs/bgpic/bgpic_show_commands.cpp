// Showing pictures: DisplayBGPic switches the current display to a picture
// through the display's attribute setter, DisplayBGPicPart draws a
// rectangle of a picture through the image display routine.
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_attributes.h"
#include "display/window/display_geometry.h"
#include "display/window/display_object.h"
#include "libs/bgpic/bgpic_commands.h"
#include "libs/graphics/graphics_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// The optional "x" and "y" of a table that is the last argument;
// DISP_NOT_GIVEN when absent. The attribute setter scales them by the
// display's factor, once.
void read_display_xy(qvVmState *L, int idx, int32_t *x, int32_t *y) {
  *x = *y = DISP_NOT_GIVEN;
  if (vm_get_top(L) < idx || vm_type_of(L, idx) != VM_TTABLE) return;
  rt_get_option_int(L, idx, "x", x);
  rt_get_option_int(L, idx, "y", y);
}

}  // namespace

int32_t bgpic_show(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y) {
  return bgpic_switch_display(L, disp_globals().current, ref, x, y, nullptr);
}

int32_t bgpic_cmd_display_bgpic(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  int32_t x = 0, y = 0;
  read_display_xy(L, 2, &x, &y);
  return bgpic_show(L, ref, x, y);
}

int32_t bgpic_cmd_display_bgpic_part(qvVmState *L) {
  rt_check_args(L, 5, 8);
  qvDisplayObject args{};
  args.kind = DISPOBJ_BGPICPART;
  args.ref = rt_arg_object_ref(L, 1);
  args.src_x = rt_arg_int(L, 2);
  args.src_y = rt_arg_int(L, 3);
  args.width = rt_arg_int(L, 4);
  args.height = rt_arg_int(L, 5);
  args.x = rt_opt_int(L, 6, args.src_x);
  args.y = rt_opt_int(L, 7, args.src_y);
  if (vm_get_top(L) >= 8) {
    if (vm_type_of(L, 8) == VM_TTABLE)
      rt_get_option_int(L, 8, "layers", &args.with_layers);
    else
      args.with_layers = rt_arg_int(L, 8);
  }
  // The eighth argument is also the draw-tags table.
  return graphics_display_object(L, 8, args);
}
