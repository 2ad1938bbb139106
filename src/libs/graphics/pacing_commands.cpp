// Frame pacing (VWait and the frame-rate limit) and refresh batching.
#include <cstdint>

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "gfx/store/gfx_state.h"
#include "libs/graphics/graphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// A display batches its refreshes when it presents its whole buffer anyway:
// full refresh, autoscale, or a listener that asks for it.
bool batches_by_itself(const qvDisplay *d) {
  // Three conditions are tried in turn and the first that holds decides; a plain display without
  // listeners falls through to false.
  if (d->whole_refresh != 0) return true;
  // The autoscale flag alone does not count: with the flag set but scale_width at 0, the listeners
  // still decide.
  if (d->scale_flags.autoscale != 0 && d->scale_width > 0 && d->scale_height > 0) return true;
  for (const qvDisplayListener *l = d->listeners; l != nullptr; l = l->next)
    if (l->tag4 != 0) return true;
  return false;
}

}  // namespace

int32_t graphics_cmd_vwait(qvVmState *L) {
  rt_check_args(L, 0, 0);
  disp_frame_wait(0);
  return 0;
}

int32_t graphics_cmd_set_fps_limit(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t limit = rt_arg_int(L, 1);
  // Zero and negative arguments store 60, so a limit set here is always positive: -5 and 0 both
  // give 60, while 1 stays 1.
  gfx_state().fps_limit = limit > 0 ? limit : 60;
  return 0;
}

int32_t graphics_cmd_get_fps_limit(qvVmState *L) {
  rt_check_args(L, 0, 0);
  vm_push_number(L, gfx_state().fps_limit);
  return 1;
}

int32_t graphics_cmd_enable_vwait(qvVmState *L) {
  rt_check_args(L, 0, 0);
  gfx_state().vwait_off = 0;
  return 0;
}

int32_t graphics_cmd_disable_vwait(qvVmState *L) {
  rt_check_args(L, 0, 0);
  gfx_state().vwait_off = 1;
  return 0;
}

int32_t graphics_cmd_begin_refresh(qvVmState *L) {
  rt_check_args(L, 0, 1);
  const bool force = rt_opt_flag(L, 1, false);
  qvDisplay *d = disp_globals().current;
  if (d == nullptr) return ERR_WRONGUSAGE;
  // Without force, a display that does not batch by itself is left as it is and the call still
  // succeeds; its refresh_mode is not touched.
  if (!force && !batches_by_itself(d)) return 0;
  if (int32_t rc = gfx_refuse_selected_target(d)) return rc;
  // Batches do not nest: a begin that gets this far while one is open is an error.
  if (d->refresh_mode != 0) return ERR_WRONGUSAGE;
  gfx_begin_refresh(d);
  return 0;
}

int32_t graphics_cmd_end_refresh(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *d = disp_globals().current;
  // An end without an open batch succeeds quietly, so a script can pair its calls even where the
  // begin chose to do nothing.
  if (d == nullptr || d->refresh_mode == 0) return 0;
  return gfx_end_refresh(L, d);
}
