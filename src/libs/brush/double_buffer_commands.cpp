// BeginDoubleBuffer, EndDoubleBuffer and Flip: the double-buffer commands
// that the brush library's table carries.
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "libs/brush/brush_commands.h"
#include "libs/graphics/graphics_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

// Switches the current display into and out of double buffering and brings finished frames to the
// screen. The flag of BeginDoubleBuffer defaults to off and asks for a hardware buffer; that of
// Flip defaults to on and asks for a wait. Flip picks its path from the kind of buffer in use.
int32_t brush_cmd_begin_double_buffer(qvVmState *L) {
  rt_check_args(L, 0, 1);
  const bool hardware = rt_opt_flag(L, 1, false);
  qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_WRONGUSAGE;
  return gfx_begin_double_buffer(L, d, hardware);
}

int32_t brush_cmd_end_double_buffer(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_NODOUBLEBUFFER;
  return gfx_end_double_buffer(L, d);
}

int32_t graphics_flip(qvVmState *, qvDisplay *d, bool sync) {
  if (d == nullptr || d->dbuf_on == 0) return ERR_NODOUBLEBUFFER;
  if (d->hard_dbuf != 0) return gfx_flip_hardware(d, sync);
  // The copy comes before the wait, so a failed copy returns without waiting or presenting
  // anything.
  if (int32_t rc = gfx_flip_copy(d)) return rc;
  if (sync) disp_frame_wait(0);
  return gfx_present_buffer(d, false, 0);
}

int32_t brush_cmd_flip(qvVmState *L) {
  rt_check_args(L, 0, 1);
  return graphics_flip(L, disp_globals().current, rt_opt_flag(L, 1, true));
}
