// Small services of the display library: running the applet's main chunk
// (through a display adapter's own main loop when it has one), the best
// monitor of a window, realized displays for hardware bitmaps, and
// RefreshDisplay.
#include "libs/display/display_services.h"

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_monitors.h"
#include "display/window/display_refresh.h"
#include "display/window/double_buffer.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_state.h"
#include "libs/display/display_commands.h"
#include "platform/x11/x11_bitmap.h"
#include "platform/x11/x11_trace.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Holds helpers around a display: starting the script, finding the monitor a window lies on,
// finding a display that has a window, and refreshing. The script starts either inside the display
// adapter's own loop, which gets run_main_chunk as its callback, or directly in a protected call.
// RefreshDisplay turns its option table into flag bits and passes them to the refresh routine.
constexpr int kHardwareBitmaps = 0x20;

using qvMainLoopEntry = int32_t (*)(void *);
using qvAdapterMainLoopFn = intptr_t (*)(void *, qvMainLoopEntry, void *, intptr_t, intptr_t);

int32_t run_main_chunk(void *state) { return vm_protected_call(static_cast<qvVmState *>(state), 0, 0, 0); }

// Length shared by two spans, 0 when they are apart or only touch. The ends are added in 64 bits
// so that a start near the int32 limit can't overflow. A window at 1800, 400 wide, on a monitor at
// 1920, 1920 wide, gives lo 1920 and hi 2200, so 280.
int64_t overlap(int32_t a, int32_t a_len, int32_t b, int32_t b_len) {
  const int64_t lo = a > b ? a : b;
  const int64_t hi_a = static_cast<int64_t>(a) + a_len, hi_b = static_cast<int64_t>(b) + b_len;
  const int64_t hi = hi_a < hi_b ? hi_a : hi_b;
  return hi > lo ? hi - lo : 0;
}

}  // namespace

int32_t disp_run_script(qvVmState *L) {
  if (gfx_adapter() != nullptr && gfx_adapter()->w[QVPW_AdapterMainLoop] != 0)
    return static_cast<int32_t>(gfx_adapter_invoke<qvAdapterMainLoopFn>(QVPW_AdapterMainLoop, static_cast<void *>(L),
                                                                        run_main_chunk, static_cast<void *>(L),
                                                                        intptr_t{0}, intptr_t{0}));
  x11_trace_startup("first instruction");
  return vm_protected_call(L, 0, 0, 0);
}

int32_t disp_best_monitor(qvDisplay *display) {
  const qvX11DisplayFields &f = display->x11;
  int32_t best = 0;
  int64_t best_area = 0;
  const std::vector<qvMonitorRect> monitors = disp_get_monitors(display);
  for (size_t i = 0; i < monitors.size(); ++i) {
    const qvMonitorRect &m = monitors[i];
    const int64_t area = overlap(f.x, f.width, m.x, m.width) * overlap(f.y, f.height, m.y, m.height);
    // Areas of 0 never pass the strict test, so a monitor the window misses can't be chosen over
    // an earlier one.
    if (area > best_area) {
      best_area = area;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

int32_t disp_get_realized(qvObjectRef ref, qvDisplay **out) {
  *out = nullptr;
  // Success with a null *out is a valid answer here, so callers must look at the pointer as well
  // as the code.
  if ((os_resolve_bitmap_flags(kHardwareBitmaps) & kHardwareBitmaps) == 0) return 0;
  qvDisplay *display = disp_globals().current;
  // Either field is enough to name a display; the current one preset above stays only when both
  // are empty.
  if (ref.id != 0 || ref.handle != nullptr)
    if (int32_t rc = disp_find(ref, &display)) return rc;
  if (display == nullptr || display->x11.window == nullptr) return ERR_HWBMCLOSEDISP;
  *out = display;
  return 0;
}

// Each option has its own bit, so they combine freely: force with no_video gives 0x80 | 0x2 =
// 0x82.
int32_t disp_refresh_flags(int32_t force, int32_t force_video, int32_t no_video, int32_t skip_clip, int32_t skip_sats) {
  uint32_t flags = 0;
  if (force != 0) flags |= 0x80;
  if (force_video != 0) flags |= 0x4;
  if (no_video != 0) flags |= 0x2;
  if (skip_clip != 0) flags |= 0x20;
  if (skip_sats != 0) flags |= 0x40;
  return static_cast<int32_t>(flags);
}

int32_t display_cmd_refresh_display(qvVmState *L) {
  rt_check_args(L, 0, 1);
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  if (int32_t rc = gfx_selected_target_error(display)) return rc;
  // Without a table these zeros stay and the refresh runs with flags 0.
  int32_t force = 0, force_video = 0, no_video = 0, skip_clip = 0, skip_sats = 0;
  if (vm_get_top(L) >= 1) {
    vm_check_table(L, 1);
    rt_get_option_int(L, 1, "forcerefresh", &force);
    rt_get_option_int(L, 1, "forcevideo", &force_video);
    rt_get_option_int(L, 1, "novideo", &no_video);
    rt_get_option_int(L, 1, "skipclip", &skip_clip);
    rt_get_option_int(L, 1, "skipsats", &skip_sats);
  }
  const auto flags = static_cast<uint32_t>(disp_refresh_flags(force, force_video, no_video, skip_clip, skip_sats));
  return gfx_refresh_display(L, display, flags);
}
