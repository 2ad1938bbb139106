/*
 * Holds one shared record of drawing settings and views, changed through the reference gfx_state()
 * returns until gfx_reset_state() copies the start record back.
 */
#include "gfx/gfx_state.h"

namespace {

qvGfxTarget no_target(void) { return qvGfxTarget{}; }
qvGfxOutput no_output(void) { return qvGfxOutput{}; }
void *no_adapter_handle(qvDisplay *) { return nullptr; }

constexpr qvGfxViews kDefaultViews = {no_target, no_output, no_adapter_handle};
constexpr qvGfxState kStart = {0, VANILLACOPY, 0, kDefaultViews};

qvGfxState state = kStart;

}  // namespace

qvGfxState &gfx_state(void) { return state; }

void gfx_reset_state(void) { state = kStart; }

void gfx_set_views(const qvGfxViews *views) {
  // Runs before the slots are read, so `views` must not point into `state` itself.
  state.views = kDefaultViews;
  if (views == nullptr) return;
  if (views->target != nullptr) state.views.target = views->target;
  if (views->output != nullptr) state.views.output = views->output;
  if (views->adapter_handle != nullptr) state.views.adapter_handle = views->adapter_handle;
}
