#include "gfx/store/gfx_state.h"

#include "gfx/store/clip_region.h"
#include "platform/os/os_time.h"

namespace {

qvGfxTarget no_target(void) { return qvGfxTarget{}; }
qvGfxOutput no_output(void) { return qvGfxOutput{}; }
void *no_adapter_handle(qvDisplay *) { return nullptr; }
int32_t no_layers(void) { return 0; }

constexpr qvGfxViews kDefaultViews = {no_target, no_output, no_adapter_handle, no_layers};
constexpr qvGfxState kStart = {0, VANILLACOPY, 0, kDefaultViews, 60, 0, {}, nullptr};

qvGfxState state = kStart;

}  // namespace

qvGfxState &gfx_state(void) { return state; }

void gfx_reset_state(void) {
  gfx_clip_scratch_free();
  state = kStart;
}

void gfx_set_views(const qvGfxViews *views) {
  state.views = kDefaultViews;
  if (views == nullptr) return;
  if (views->target != nullptr) state.views.target = views->target;
  if (views->output != nullptr) state.views.output = views->output;
  if (views->adapter_handle != nullptr) state.views.adapter_handle = views->adapter_handle;
  if (views->layer_count != nullptr) state.views.layer_count = views->layer_count;
}

void gfx_wait_fps_limit(qvTimeVal *frame_time) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  qvTimeVal passed = now;
  os_sub_time(&passed, frame_time);
  const int32_t limit = state.fps_limit > 0 ? state.fps_limit : 60;
  const int64_t period = 1000000 / limit;
  if (passed.seconds == 0 && passed.microseconds < period) {
    os_sleep_ms(static_cast<uint32_t>((period - passed.microseconds) / 1000));
    os_get_monotonic_time(&now);
  }
  *frame_time = now;
}
