// Timers: the stopwatch, the timer list, the timer commands, Wait and the
// delay routine.
#include "libs/system/system_timers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "libs/system/library_services.h"
#include "libs/system/system_commands.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

int32_t free_timer(qvVmState*, qvTimer* timer) {
  os_free(timer);
  return 0;
}

// Owns the timers: StartTimer appends them, and free_timer releases their memory when the list
// drops them.
qvObjectListOf<qvTimer, free_timer> g_timers;

// Finds the timer of the argument: 0, or the lookup's error, which the
// command returns (so that the script's error function sees it).
int32_t arg_timer(qvVmState* L, int idx, qvTimer** out) { return sys_get_timer(rt_arg_object_ref(L, idx), out); }

// Milliseconds for the delay: negative gives 0, huge values the longest wait.
uint32_t clamp_ms(int64_t ms) { return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, UINT32_MAX)); }

// Marks timers busy for the length of a wait (nesting allowed), also when
// the wait ends by a throw.
struct qvBusyMark {
  // The mark's own list of pointers, so the destructor lowers the same counts the constructor
  // raised. While a count is above 0 StopTimer refuses the timer, which keeps these pointers valid
  // during the wait.
  std::vector<qvTimer*> timers;
  explicit qvBusyMark(std::vector<qvTimer*> list) : timers(std::move(list)) {
    for (qvTimer* t : timers) ++t->busy;
  }
  ~qvBusyMark() {
    for (qvTimer* t : timers) --t->busy;
  }
  // A copy would lower the counts a second time when destroyed.
  qvBusyMark(const qvBusyMark&) = delete;
  qvBusyMark& operator=(const qvBusyMark&) = delete;
};

// ---- Waits -------------------------------------------------------------------

int32_t wait_single_timer(qvVmState* L) {
  rt_check_args(L, 1, 3);
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  int32_t time = rt_opt_int(L, 2, -1);
  bool restart = rt_opt_flag(L, 3, true);
  // -1, also the default, stands for the timer's own interval; other negative times are refused,
  // and so is a paused timer.
  if (time == -1) time = timer->elapse;
  if (time < 0 || timer->watch.paused) return ERR_WRONGUSAGE;
  // With a time of 500 and 180 ms elapsed, 320 ms are left to wait. At 700 ms elapsed the result
  // is -200, so the delay is skipped but the restart below still happens.
  int64_t left = time - os_stopwatch_elapsed_ms(&timer->watch);
  if (left > 0) {
    qvBusyMark busy({timer});
    int32_t code = sys_delay(L, clamp_ms(left));
    if (code != 0) return code;
  }
  if (restart) os_stopwatch_restart(&timer->watch);
  return 0;
}

// Marks the timers of the table at argument 1 (items 0, 1, ... up to the
// first Nil); *any tells whether the table had an item. 0 or the error of
// an item that names no timer.
int32_t mark_listed_timers(qvVmState* L, bool* any) {
  *any = false;
  // An unknown timer ends the scan with some marks already set; that does no harm, since
  // wait_timers clears them all before each use.
  for (int i = 0;; ++i) {
    vm_raw_get_index(L, 1, i);
    if (vm_type_of(L, -1) == VM_TNIL) {
      vm_pop(L, 1);
      return 0;
    }
    *any = true;
    qvTimer* timer = nullptr;
    int32_t code = arg_timer(L, -1, &timer);
    vm_pop(L, 1);
    if (code != 0) return code;
    // Paused timers and those without an interval are passed over without an error, yet they count
    // for *any. A table of nothing but such timers therefore gives an empty result instead of a
    // wait on all timers.
    if (timer->elapse != 0 && !timer->watch.paused) timer->wait_mark = 1;
  }
}

int32_t wait_timers(qvVmState* L) {
  rt_check_args(L, 0, 2);
  bool listed = vm_get_top(L) >= 1;
  bool restart = rt_opt_flag(L, 2, true);
  for (qvTimer* t = g_timers.first(); t != nullptr; t = g_timers.next(t)) t->wait_mark = 0;
  bool any = false;
  if (listed) {
    if (int32_t code = mark_listed_timers(L, &any)) return code;
  }
  // No argument or an empty table: every running timer with an interval takes part.
  if (!any) {
    for (qvTimer* t = g_timers.first(); t != nullptr; t = g_timers.next(t))
      t->wait_mark = (t->elapse != 0 && !t->watch.paused) ? 1 : 0;
  }

  // -1 means that no timer is marked, 0 that one is already due; neither needs a delay. With 300,
  // 120 and 450 ms left, the wait is 120 ms.
  int64_t shortest = -1;
  std::vector<qvTimer*> marked;
  for (qvTimer* t = g_timers.first(); t != nullptr; t = g_timers.next(t)) {
    if (!t->wait_mark) continue;
    // Collected in the order of the timer list, so the result follows that order and not the
    // table's, and a timer listed twice appears once.
    marked.push_back(t);
    int64_t left = std::max<int64_t>(0, t->elapse - os_stopwatch_elapsed_ms(&t->watch));
    if (shortest < 0 || left < shortest) shortest = left;
  }
  if (shortest > 0) {
    qvBusyMark busy(marked);
    int32_t code = sys_delay(L, clamp_ms(shortest));
    if (code != 0) return code;
  }

  vm_new_table(L);
  int n = 0;
  // The clocks are read again after the wait, so every marked timer that is due by now is
  // reported, not just the one with the shortest time left.
  for (qvTimer* t : marked) {
    if (os_stopwatch_elapsed_ms(&t->watch) < t->elapse) continue;
    rt_push_object_ref(L, {t->header.id, t->header.handle});
    vm_raw_set_index(L, -2, n++);
    if (restart) os_stopwatch_restart(&t->watch);
  }
  return 1;
}

}  // namespace

// ---- Commands ----------------------------------------------------------------

int32_t system_cmd_start_timer(qvVmState* L) {
  rt_check_args(L, 1, 2);
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  int32_t elapse = rt_opt_int(L, 2, 0);
  if (elapse < 0) return ERR_WRONGUSAGE;
  // Starting an id that is already in use restarts that timer's stopwatch and makes no second
  // timer.
  if (!id.nil) {
    qvTimer* existing = nullptr;
    if (sys_get_timer({id.id, nullptr}, &existing) == 0) {
      os_stopwatch_restart(&existing->watch);
      return 0;
    }
  }
  auto* timer = static_cast<qvTimer*>(os_alloc(sizeof(qvTimer), 1));
  if (timer == nullptr) return ERR_MEM;
  rt_list_init(&timer->header, SYS_TIMER_TYPE, id.id, id.nil != 0);
  timer->elapse = elapse;
  os_stopwatch_restart(&timer->watch);
  // The timer joins the list only when its header, interval and stopwatch are set, as from here on
  // lookups and waits can reach it.
  g_timers.append(timer);
  // A timer with an automatic id is known to the script by its pointer, which is returned for use
  // with the other timer commands.
  if (id.nil) {
    vm_push_pointer(L, timer);
    return 1;
  }
  return 0;
}

int32_t system_cmd_stop_timer(qvVmState* L) {
  rt_check_args(L, 1, 1);
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  // A wait in progress still holds this pointer and will lower its busy count at the end.
  if (timer->busy != 0) return ERR_WRONGUSAGE;
  return g_timers.free(L, timer);
}

int32_t system_cmd_pause_timer(qvVmState* L) {
  rt_check_args(L, 1, 1);
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  os_stopwatch_pause(&timer->watch, false);
  return 0;
}

int32_t system_cmd_resume_timer(qvVmState* L) {
  rt_check_args(L, 1, 1);
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  // A timer that is not paused is left alone, and the command still succeeds.
  if (timer->watch.paused) os_stopwatch_resume(&timer->watch);
  return 0;
}

int32_t system_cmd_get_timer(qvVmState* L) {
  rt_check_args(L, 1, 2);
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  vm_push_number(L, static_cast<double>(os_stopwatch_elapsed_ms(&timer->watch)));
  return 1;
}

int32_t system_cmd_reset_timer(qvVmState* L) {
  rt_check_args(L, 1, 2);
  int32_t value = rt_opt_int(L, 2, 0);
  // Checked before the lookup, so a negative value is reported even if the timer does not exist.
  if (value < 0) return ERR_WRONGUSAGE;
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  os_stopwatch_start_at(&timer->watch, value);
  return 0;
}

int32_t system_cmd_set_timer_elapse(qvVmState* L) {
  rt_check_args(L, 2, 3);
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  int32_t elapse = rt_arg_int(L, 2);
  if (elapse < 0) return ERR_WRONGUSAGE;
  // An interval of 0 takes the timer out of TimerElapsed and the waits on several timers. Without
  // a restart the time already run counts towards the new interval: at 700 ms, a new interval of
  // 500 is due at once.
  timer->elapse = elapse;
  if (rt_opt_flag(L, 3, true)) os_stopwatch_restart(&timer->watch);
  return 0;
}

int32_t system_cmd_timer_elapsed(qvVmState* L) {
  rt_check_args(L, 1, 2);
  qvTimer* timer = nullptr;
  if (int32_t code = arg_timer(L, 1, &timer)) return code;
  bool restart = rt_opt_flag(L, 2, true);
  bool elapsed = false;
  // The restart happens only once the interval has passed, so polling earlier does not push the
  // due time back.
  if (timer->elapse != 0 && !timer->watch.paused && os_stopwatch_elapsed_ms(&timer->watch) >= timer->elapse) {
    elapsed = true;
    if (restart) os_stopwatch_restart(&timer->watch);
  }
  vm_push_boolean(L, elapsed);
  return 1;
}

int32_t system_cmd_wait_timer(qvVmState* L) {
  int type = vm_type_of(L, 1);
  // No argument or a table means a wait on several timers, answered with a table of those due;
  // anything else must name one timer and returns no value.
  if (type == VM_TNONE || type == VM_TTABLE) return wait_timers(L);
  return wait_single_timer(L);
}

int32_t system_cmd_wait(qvVmState* L) {
  rt_check_args(L, 1, 2);
  // Held in 64 bits because the scaling below can exceed 32: 3000000 seconds become 3000000000 ms.
  // A tick is 20 ms, so 50 ticks wait 1000 ms; with any unit other than ticks or seconds the
  // number is taken as milliseconds.
  int64_t duration = rt_arg_int(L, 1);
  int32_t unit = rt_opt_int(L, 2, TICKS);
  if (duration <= 0) return 0;
  if (unit == TICKS)
    duration *= 20;
  else if (unit == SECONDS)
    duration *= 1000;
  return sys_delay(L, clamp_ms(duration));
}

int32_t sys_get_timer(qvObjectRef ref, qvTimer** out) { return g_timers.get(ref, ERR_FINDTIMER, out); }

// *out_ms is written only on success; on an error the caller's value stays as it was.
int32_t sys_timer_get_elapse(qvObjectRef ref, int32_t* out_ms) {
  qvTimer* timer = nullptr;
  int32_t code = sys_get_timer(ref, &timer);
  if (code == 0) *out_ms = timer->elapse;
  return code;
}

qvTimer* sys_first_timer(void) { return g_timers.first(); }

int32_t sys_register_timers(void) { return rt_register_object_list(g_timers.head()); }

// Must not run during a wait, whose busy mark would then touch freed timers.
void sys_free_timers(qvVmState* L) { g_timers.free_all(L); }

// The waits here all go through this one call to the services table; a code other than 0 ends the
// waiting command and is returned by it.
int32_t sys_delay(qvVmState* L, uint32_t milliseconds) { return lib_services()->delay(L, milliseconds); }
