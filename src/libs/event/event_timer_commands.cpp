// SetInterval, SetTimeout, ClearInterval, ClearTimeout, ChangeInterval.
#include "display/events/event_timers.h"
#include "libs/event/event_commands.h"
#include "runtime/commands.h"

namespace {

qvTimerRef arg_timer_ref(qvVmState *L, int idx) {
  const qvObjectRef ref = rt_arg_object_ref(L, idx);
  return qvTimerRef{ref.id, ref.handle};
}

// Storing a copy leaves the arguments in place. set_timer relies on the stack height not changing
// here, because it counts the arguments again after the first reference is taken.
int32_t take_ref(qvVmState *L, int idx) {
  vm_push_copy(L, idx);
  return vm_ref_value(L, VM_REGISTRY_INDEX);
}

// The common body of SetInterval and SetTimeout.
int32_t set_timer(qvVmState *L, bool timeout) {
  rt_check_args(L, 3, 4);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t ms = rt_arg_int(L, 3);
  // This and the function check come before the old timer is cleared, so a call with 0 ms leaves a
  // running timer of that number alone.
  if (ms < 1) return ERR_WRONGUSAGE;
  vm_check_function(L, 2);
  qvTimerRef ref{id.id, nullptr};
  if (!id.nil) {
    // A timer of the same number is replaced.
    if (timeout) {
      evt_clear_timeout(L, &ref);
    } else {
      evt_clear_interval(L, &ref);
    }
  }
  const int32_t handler = take_ref(L, 2);
  // -1 stands for no user data, the same mark an empty handler slot uses.
  const int32_t user_data = vm_get_top(L) >= 4 ? take_ref(L, 4) : -1;
  qvInterval *record = nullptr;
  if (int32_t rc = evt_start_timer(L, timeout, id, ms, handler, user_data, &record)) return rc;
  // A caller that chose the number gets no result. With Nil the handle is what names the timer, so
  // it is pushed with id 0.
  if (!id.nil) return 0;
  return rt_push_object_ref(L, qvObjectRef{0, record->header.handle});
}

}  // namespace

int32_t event_cmd_set_interval(qvVmState *L) { return set_timer(L, false); }

int32_t event_cmd_set_timeout(qvVmState *L) { return set_timer(L, true); }

int32_t event_cmd_clear_interval(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvTimerRef ref = arg_timer_ref(L, 1);
  // Unlike the clear inside set_timer, the result is passed on here, so the script sees a failed
  // lookup.
  return evt_clear_interval(L, &ref);
}

int32_t event_cmd_clear_timeout(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvTimerRef ref = arg_timer_ref(L, 1);
  return evt_clear_timeout(L, &ref);
}

int32_t event_cmd_change_interval(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvTimerRef ref = arg_timer_ref(L, 1);
  return evt_change_interval(L, &ref, rt_arg_int(L, 2));
}
