// Script timers of the event library: intervals call a function every N
// milliseconds until cleared, timeouts once after N milliseconds. The
// timing is done by the platform's POSIX timers, whose expirations the pump
// collects, or by a timer adapter plugin that calls back directly.
#pragma once

#include <cstdint>

#include "platform/os/os_time.h"
#include "runtime/registry/readers.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

struct qvPluginBase;

constexpr int32_t EVT_INTERVAL_TYPE = 41;
constexpr int32_t EVT_TIMEOUT_TYPE = 42;

// One interval or timeout.
struct qvInterval {
  qvObjectHeader header;
  int32_t handler_ref;  // -1: an internal interval that only wakes the loop
  int32_t ms;           // as given at creation
  int32_t userdata_ref;
  void *adapter_timer;  // the timer adapter's handle, or NULL
  // Set while an adapter callback runs its handler: a clear then only
  // unlinks the record, and the callback frees it when the handler is done.
  int32_t running;
  int32_t cleared;
};

qvInterval *evt_first_interval(void);
qvInterval *evt_first_timeout(void);
int32_t evt_register_timer_lists(void);

// Creates and starts an internal interval of the reference as given: no
// handler or user data, it only wakes the loop. 0, ERR_MEM or ERR_TIMER.
int32_t evt_add_interval(qvVmState *L, qvTimerRef *ref, int32_t ms);
// Creates and starts a script interval or timeout under a new id (Nil: the
// record is its own handle). `handler` and `user_data` are references that
// become the record's, or are released on failure. 0, ERR_MEM, ERR_TIMER.
int32_t evt_start_timer(qvVmState *L, bool timeout, qvNewObjectId id, int32_t ms, int32_t handler, int32_t user_data,
                        qvInterval **out);
// Stops and frees: 0, ERR_FINDARRAY (handle) or ERR_FINDINTERVAL /
// ERR_FINDTIMEOUT (number).
int32_t evt_clear_interval(qvVmState *L, const qvTimerRef *ref);
int32_t evt_clear_timeout(qvVmState *L, const qvTimerRef *ref);
int32_t evt_find_interval(const qvTimerRef *ref, qvInterval **out);
int32_t evt_find_timeout(const qvTimerRef *ref, qvInterval **out);
// A new period; values below 1 are refused with ERR_WRONGUSAGE.
int32_t evt_change_interval(qvVmState *L, const qvTimerRef *ref, int32_t ms);
// Unlinks and frees a timeout whose event is about to run; its references
// go with the event.
void evt_unlink_timeout(qvVmState *L, qvInterval *timeout);
// Frees every interval and timeout with their references (shutdown).
void evt_free_timers(qvVmState *L);

// The platform's internal polling interval goes through these.
int evt_platform_add_interval(qvVmState *L, qvTimerRef *ref, int milliseconds);
void evt_platform_clear_interval(qvVmState *L, qvTimerRef *ref);

// The timer adapter: a plugin with PLUGINCAPS_TIMERADAPTER. 0,
// ERR_WRONGUSAGE or ERR_SETADAPTER.
int32_t evt_set_timer_adapter(qvPluginBase *plugin, uint32_t flags);
qvPluginBase *evt_timer_adapter(void);
// The adapter's timer expired: runs the interval's or timeout's handler at
// once. The handler's result; 0 for an unknown handle or during shutdown.
int32_t evt_timer_adapter_fired(qvVmState *L, void *timer);
