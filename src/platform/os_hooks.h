// Where the platform calls upward. The platform depends on no other
// subsystem; start-up fills these with the VM's abort flag and the event
// layer's services. An empty slot falls back to the default named beside it.
#pragma once

#include "platform/os_time.h"

struct qvPlatformHooks {
  // Nonzero once the run must end (the VM's abort flag). Default: never.
  int (*abort_requested)(void);
  // Blocks until an event can be handled; 0 or a code that ends the caller's
  // wait. Default: a short plain sleep, 1003 once abort_requested says so.
  int (*event_wait)(qvVmState *state, int flags);
  // Services the platform once; 1 when the run must stop (code, if any, in
  // *out_code). Default: nothing to service, 0.
  int (*event_poll)(qvVmState *state, int flags, int *out_code);
  // Nonzero while a display adapter plugin runs the event loop. Default: 0.
  int (*adapter_active)(void);
  // The adapter's ForceEventLoopIteration. Default: nothing, answers 0.
  int (*adapter_wake)(void);
  // The event library's internal interval (add, then clear by reference).
  // Defaults: os_set_timer add/remove interval directly.
  int (*add_interval)(qvVmState *state, qvTimerRef *ref, int milliseconds);
  void (*clear_interval)(qvVmState *state, qvTimerRef *ref);
};

// Installs hooks (NULL slots, or a NULL record, take the defaults). Set them
// before worker threads start; they are read without a lock.
void os_set_platform_hooks(const qvPlatformHooks *hooks);
void os_reset_platform_hooks(void);
const qvPlatformHooks *os_platform_hooks(void);
