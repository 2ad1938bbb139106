// Defaults of the hooks between external programs and the event pump.
#include "runtime/events/run_events.h"

namespace {

bool no_handler(int) { return false; }
void hold_nothing(qvOsProcess *) {}
void release_nothing(qvVmState *, qvOsProcess *, int) {}
bool accepts_all(const qvOsProcess *) { return true; }
void no_fields(qvVmState *, const qvOsProcess *, int) {}

constexpr qvRunEventHooks kDefaults = {hold_nothing, release_nothing, accepts_all, no_fields};
qvRunHandlerQuery g_query = no_handler;
qvRunEventHooks g_hooks = kDefaults;

}  // namespace

void rt_set_run_handler_query(qvRunHandlerQuery query) { g_query = query != nullptr ? query : no_handler; }

bool rt_run_handler_installed(int which) { return g_query(which); }

void rt_set_run_event_hooks(const qvRunEventHooks *hooks) {
  g_hooks = kDefaults;
  if (hooks == nullptr) return;
  if (hooks->hold != nullptr) g_hooks.hold = hooks->hold;
  if (hooks->release != nullptr) g_hooks.release = hooks->release;
  if (hooks->accepts_finished != nullptr) g_hooks.accepts_finished = hooks->accepts_finished;
  if (hooks->set_fields != nullptr) g_hooks.set_fields = hooks->set_fields;
}

const qvRunEventHooks &rt_run_event_hooks(void) { return g_hooks; }
