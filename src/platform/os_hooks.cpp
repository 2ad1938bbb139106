// The platform's upward calls and their stand-ins.
#include "platform/os_hooks.h"

#include "platform/os_errors.h"

namespace {

// The stand-in event wait: short plain sleeps until the event layer supplies
// the real wait on the wake-up pipe and the X connections.
constexpr uint32_t kWaitStepMs = 2;

int default_abort_requested(void) { return 0; }

int default_event_wait(qvVmState *, int) {
  if (os_platform_hooks()->abort_requested()) return ERR_USERABORT;
  os_sleep_ms(kWaitStepMs);
  return os_platform_hooks()->abort_requested() ? ERR_USERABORT : 0;
}

int default_event_poll(qvVmState *, int, int *out_code) {
  *out_code = 0;
  return 0;
}

int default_adapter_active(void) { return 0; }

int default_adapter_wake(void) { return 0; }

int default_add_interval(qvVmState *, qvTimerRef *ref, int milliseconds) {
  return os_set_timer(OS_TIMER_ADD_INTERVAL, *ref, milliseconds);
}

void default_clear_interval(qvVmState *, qvTimerRef *ref) {
  os_set_timer(OS_TIMER_REMOVE_INTERVAL, *ref, 0);
}

constexpr qvPlatformHooks kDefaults = {
    default_abort_requested, default_event_wait,   default_event_poll,    default_adapter_active,
    default_adapter_wake,    default_add_interval, default_clear_interval,
};

qvPlatformHooks g_hooks = kDefaults;

}  // namespace

void os_set_platform_hooks(const qvPlatformHooks *hooks) {
  g_hooks = kDefaults;
  if (hooks == nullptr) return;
  if (hooks->abort_requested) g_hooks.abort_requested = hooks->abort_requested;
  if (hooks->event_wait) g_hooks.event_wait = hooks->event_wait;
  if (hooks->event_poll) g_hooks.event_poll = hooks->event_poll;
  if (hooks->adapter_active) g_hooks.adapter_active = hooks->adapter_active;
  if (hooks->adapter_wake) g_hooks.adapter_wake = hooks->adapter_wake;
  if (hooks->add_interval) g_hooks.add_interval = hooks->add_interval;
  if (hooks->clear_interval) g_hooks.clear_interval = hooks->clear_interval;
}

void os_reset_platform_hooks(void) { g_hooks = kDefaults; }

const qvPlatformHooks *os_platform_hooks(void) { return &g_hooks; }
