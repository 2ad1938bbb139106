// Polling and waiting: what the per-line hook and every waiting command do
// to keep input flowing. They only read input into the input queue and
// keep windows serviced; handlers run only inside the waiting commands of
// the event library.
#include "display/events/event.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "gfx/store/adapter_view.h"
#include "platform/x11/x11_pump.h"
#include "runtime/events/input_queue.h"
#include "runtime/registry/registry.h"

namespace {

using qvAdapterEventsFn = int (*)(qvVmState *state, intptr_t mode);

constexpr int kPollIdle = 1;
constexpr int kIdleHooks = 1;
constexpr int64_t kSweepSeconds = 9;

}  // namespace

int evt_poll(qvVmState *L, int mode, int *out_error) {
  *out_error = 0;
  if (mode & kPollIdle) {
    if (int32_t rc = rt_run_hooks(L, kIdleHooks, 0, 0)) {
      *out_error = rc;
      return 1;
    }
    qvEventGlobals &g = evt_globals();
    qvTimeVal now;
    os_get_monotonic_time(&now);
    qvTimeVal since = now;
    os_sub_time(&since, &g.last_sweep);
    if (since.seconds > kSweepSeconds) {
      rt_expire_events(L);
      g.last_sweep = now;
    }
  }
  if (disp_has_adapter()) {
    // The built-in driver's pass shows marked sprite boxes; an adapter's
    // pass is shown them here.
    if (int32_t rc = disp_settle_all_sprite_rects(L)) {
      *out_error = rc;
      return 1;
    }
    const auto rc = static_cast<int>(gfx_adapter_invoke<qvAdapterEventsFn>(QVPW_HandleEvents, L, mode));
    if (rc == ERR_USERABORT) {
      vm_words.abort.store(1);
      return 1;
    }
    if (rc != 0) {
      *out_error = rc;
      return 1;
    }
    return vm_words.abort.load() != 0 ? 1 : 0;
  }
  return x11_handle_events(L, out_error);
}

int evt_wait(qvVmState *L, int mode) {
  // Marked sprite boxes are shown before the wait.
  const int32_t rc = disp_settle_all_sprite_rects(L);
  if (disp_has_adapter()) {
    const auto waited = static_cast<int>(gfx_adapter_invoke<qvAdapterEventsFn>(QVPW_WaitEvents, L, mode));
    return rc != 0 ? rc : waited;
  }
  x11_wait_events();
  return rc;
}

int32_t evt_waits_forbidden(void) { return evt_globals().waits_disabled; }

void evt_line_hook(qvVmState *L, qvVmDebugInfo *, int32_t *error) {
  *error = 0;
  if (!rt_line_hook_enabled()) return;
  int out = 0;
  if (evt_poll(L, kPollIdle, &out)) {
    *error = out;
    return;
  }
  *error = evt_run_posted_callbacks(L);
}

int32_t evt_mouse_x(qvDisplay *display) {
  int32_t x = 0, y = 0;
  disp_get_mouse_pos(display, &x, &y);
  return static_cast<int32_t>((x - display->margin_left) / (display->scale_x != 0 ? display->scale_x : 1.0));
}

int32_t evt_mouse_y(qvDisplay *display) {
  int32_t x = 0, y = 0;
  disp_get_mouse_pos(display, &x, &y);
  return static_cast<int32_t>((y - display->margin_top) / (display->scale_y != 0 ? display->scale_y : 1.0));
}
