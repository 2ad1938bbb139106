// The current display's input hooks: defaults for a run without a display.
#include "runtime/registry/registry.h"

namespace {

void no_requester_flag(bool) {}
void nothing_to_reset(void) {}

constexpr qvDisplayInputHooks kDefaults = {no_requester_flag, nothing_to_reset};
qvDisplayInputHooks g_hooks = kDefaults;

}  // namespace

void rt_set_display_input_hooks(const qvDisplayInputHooks *hooks) {
  g_hooks = kDefaults;
  if (hooks == nullptr) return;
  if (hooks->set_requester_active != nullptr) g_hooks.set_requester_active = hooks->set_requester_active;
  if (hooks->reset_input_state != nullptr) g_hooks.reset_input_state = hooks->reset_input_state;
}

const qvDisplayInputHooks *rt_display_input_hooks(void) { return &g_hooks; }
