/*
 * Holds the single drawing state shared by the graphics core, resets it, and paces frames by the
 * limit stored in it.
 */
#include "gfx/store/gfx_state.h"

#include "gfx/store/clip_region.h"
#include "gfx/store/pixel_store.h"
#include "platform/os/os_time.h"

namespace {

constexpr qvGfxState kStart = {0, VANILLACOPY, 0, 60, 0, {}, nullptr};

qvGfxState state = kStart;

}  // namespace

qvGfxState &gfx_state(void) { return state; }

void gfx_reset_state(void) {
  // Must come before the assignment below, which overwrites the scratch buffer's pointer.
  gfx_clip_scratch_free();
  pix_release_kept();
  state = kStart;
}

void gfx_wait_fps_limit(qvTimeVal *frame_time) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  qvTimeVal passed = now;
  os_sub_time(&passed, frame_time);
  const int32_t limit = state.fps_limit > 0 ? state.fps_limit : 60;
  const int64_t period = 1000000 / limit;
  if (passed.seconds == 0 && passed.microseconds < period) {
    // At limit 60 the period is 16666 microseconds; with 10000 passed, 6666 remain and 6 ms are
    // slept.
    os_sleep_ms(static_cast<uint32_t>((period - passed.microseconds) / 1000));
    os_get_monotonic_time(&now);
  }
  *frame_time = now;
}
