// Intervals and timeouts: their two object lists, starting and stopping
// their timers (the platform's or a timer adapter's), and the adapter's
// callback.
#include "display/events/event_timers.h"

#include <cstdio>
#include <cstdlib>

#include "display/events/event.h"
#include "plugins/plugin_abi.h"
#include "plugins/plugins.h"
#include "runtime/applet/preload.h"
#include "runtime/commands.h"

namespace {

using qvRegisterTimerFn = void *(*)(qvVmState *L, intptr_t milliseconds, intptr_t one_shot);
using qvFreeTimerFn = void (*)(void *timer);

// Bit in the flags an adapter is installed with: while it is set, evt_set_timer_adapter refuses a
// replacement.
constexpr uintptr_t kRoleLocked = 0x1;

int32_t free_record(qvVmState *, qvInterval *record);

// Both lists hold the same record type and share the helpers below; header.type tells an interval
// from a timeout where the timer calls differ.
qvObjectListOf<qvInterval, free_record> g_intervals;
qvObjectListOf<qvInterval, free_record> g_timeouts;
// NULL means the platform runs the timers. Starting and stopping both branch on this, so a timer
// has to be stopped under the same adapter that started it.
qvPluginBase *g_adapter = nullptr;

int32_t free_record(qvVmState *, qvInterval *record) {
  std::free(record);
  return 0;
}

void *register_adapter_timer(qvVmState *L, int32_t ms, bool one_shot) {
  // NULL covers both a missing or foreign entry and an adapter that fails; the callers turn it
  // into ERR_TIMER.
  if (g_adapter == nullptr || g_adapter->w[QVPW_RegisterTimer] == 0 || plugin_is_foreign(g_adapter)) return nullptr;
  return plugin_entry<qvRegisterTimerFn>(g_adapter, QVPW_RegisterTimer)(L, ms, one_shot ? 1 : 0);
}

void free_adapter_timer(void *timer) {
  // A NULL timer or adapter is ignored, which lets evt_free_timers call this without checking who
  // runs the timers.
  if (timer == nullptr || g_adapter == nullptr || g_adapter->w[QVPW_FreeTimer] == 0 || plugin_is_foreign(g_adapter))
    return;
  plugin_entry<qvFreeTimerFn>(g_adapter, QVPW_FreeTimer)(timer);
}

void unref(qvVmState *L, int32_t *ref) {
  // Without a script state the reference is only forgotten. Setting it to -1 afterwards makes a
  // second release harmless.
  if (*ref != -1 && L != nullptr) vm_unref_value(L, VM_REGISTRY_INDEX, *ref);
  *ref = -1;
}

// Releases the references and the object data of a record.
void release_record(qvVmState *L, qvInterval *record) {
  unref(L, &record->handler_ref);
  unref(L, &record->userdata_ref);
  if (L != nullptr) rt_free_object_data(L, &record->header.data);
}

qvObjectRef object_ref(const qvTimerRef *ref) { return qvObjectRef{ref->id, ref->handle}; }
qvTimerRef timer_ref(const qvInterval *record) { return qvTimerRef{record->header.id, record->header.handle}; }

int32_t find(const qvObjectListOf<qvInterval, free_record> &list, const qvTimerRef *ref, int32_t not_found,
             qvInterval **out) {
  return list.get(object_ref(ref), not_found, out);
}

// Unlinks a record from its list without freeing it.
void unlink_record(qvObjectListOf<qvInterval, free_record> &list, qvInterval *record) {
  list.unlink(record);
  record->header.next = nullptr;  // also when it was in no list
}

// A new record at the tail of `list`, started: 0 or an error code (the
// references are released and nothing stays behind on failure).
int32_t add_timer(qvVmState *L, qvObjectListOf<qvInterval, free_record> &list, int32_t type, const qvTimerRef *ref,
                  bool automatic, int32_t ms, int32_t handler, int32_t user_data, qvInterval **out) {
  // Zeroed memory gives the record no adapter timer and clear `running` and `cleared` flags.
  auto *record = static_cast<qvInterval *>(std::calloc(1, sizeof(qvInterval)));
  if (record == nullptr) {
    // The caller has already handed over both references, so they are released even though no
    // record exists to hold them.
    unref(L, &handler);
    unref(L, &user_data);
    return ERR_MEM;
  }
  record->header.type = type;
  record->header.id = ref->id;
  // An automatic timer uses its own address as its handle, which is unique for as long as the
  // record lives.
  record->header.handle = automatic ? record : ref->handle;
  record->handler_ref = handler;
  record->userdata_ref = user_data;
  record->ms = ms;
  // The record is in the list before its timer starts, so the failure path below has to unlink it
  // before freeing it.
  list.append(record);
  const bool one_shot = type == EVT_TIMEOUT_TYPE;
  int32_t rc = 0;
  if (g_adapter != nullptr) {
    record->adapter_timer = register_adapter_timer(L, ms, one_shot);
    // There is no fallback to the platform's timers when an adapter is installed but cannot supply
    // one.
    if (record->adapter_timer == nullptr) rc = ERR_TIMER;
  } else {
    rc = os_set_timer(one_shot ? OS_TIMER_ADD_TIMEOUT : OS_TIMER_ADD_INTERVAL, timer_ref(record), ms);
  }
  if (rc != 0) {
    release_record(L, record);
    unlink_record(list, record);
    std::free(record);
    return rc;
  }
  if (out != nullptr) *out = record;
  return 0;
}

// Stops a record's timer, purges its queued events, unlinks it and frees
// it (later, when an adapter callback is running its handler).
void stop_and_free(qvVmState *L, qvObjectListOf<qvInterval, free_record> &list, qvInterval *record) {
  const bool timeout = record->header.type == EVT_TIMEOUT_TYPE;
  unlink_record(list, record);
  release_record(L, record);
  // Adapter timers call their handler directly through dispatch_now and queue nothing, so only the
  // platform branch has events to purge.
  if (g_adapter != nullptr) {
    free_adapter_timer(record->adapter_timer);
    record->adapter_timer = nullptr;
  } else {
    // Queued events are matched by the record's address. They must go before the record is freed,
    // or they would point at memory that a new timer could reuse.
    if (L != nullptr) evt_purge_queue(L, timeout ? EVT_TIMEOUT : EVT_INTERVAL, record);
    os_set_timer(timeout ? OS_TIMER_REMOVE_TIMEOUT : OS_TIMER_REMOVE_INTERVAL, timer_ref(record), 0);
  }
  // evt_timer_adapter_fired is still using this record further up the call stack. It sees
  // `cleared` when the handler returns and does the free itself.
  if (record->running != 0) {
    record->cleared = 1;
    return;
  }
  std::free(record);
}

// An adapter timer's handler, called at once.
int32_t dispatch_now(qvVmState *L, qvInterval *record, int32_t type, const char *action) {
  qvEvent event;
  evt_clear(&event);
  event.type = type;
  std::snprintf(event.action, sizeof event.action, "%s", action);
  event.source_id = qvObjectRef{record->header.id, record->header.handle};
  // The references are passed on without taking new ones: an interval's record still holds them,
  // while a timeout's go to the dispatcher to release.
  event.handler_ref = record->handler_ref;
  event.userdata_ref = record->userdata_ref;
  return evt_dispatch(L, &event, true, 1);
}

}  // namespace

qvInterval *evt_first_interval(void) { return g_intervals.first(); }
qvInterval *evt_first_timeout(void) { return g_timeouts.first(); }

int32_t evt_register_timer_lists(void) {
  // A failure here skips the timeouts; a failure of the second call does not undo the first.
  if (int32_t rc = rt_register_object_list(g_intervals.head())) return rc;
  return rt_register_object_list(g_timeouts.head());
}

int32_t evt_add_interval(qvVmState *L, qvTimerRef *ref, int32_t ms) {
  // With no handler (-1), an expiry reported by an adapter returns 0 without dispatching anything.
  return add_timer(L, g_intervals, EVT_INTERVAL_TYPE, ref, false, ms, -1, -1, nullptr);
}

int32_t evt_start_timer(qvVmState *L, bool timeout, qvNewObjectId id, int32_t ms, int32_t handler, int32_t user_data,
                        qvInterval **out) {
  const qvTimerRef ref{id.id, nullptr};
  // With a Nil id the handle is the new record's address, so the caller learns it through `out`.
  return add_timer(L, timeout ? g_timeouts : g_intervals, timeout ? EVT_TIMEOUT_TYPE : EVT_INTERVAL_TYPE, &ref,
                   id.nil != 0, ms, handler, user_data, out);
}

int32_t evt_find_interval(const qvTimerRef *ref, qvInterval **out) {
  return find(g_intervals, ref, ERR_FINDINTERVAL, out);
}

int32_t evt_find_timeout(const qvTimerRef *ref, qvInterval **out) {
  return find(g_timeouts, ref, ERR_FINDTIMEOUT, out);
}

int32_t evt_clear_interval(qvVmState *L, const qvTimerRef *ref) {
  qvInterval *record = nullptr;
  if (int32_t rc = evt_find_interval(ref, &record)) return rc;
  stop_and_free(L, g_intervals, record);
  return 0;
}

int32_t evt_clear_timeout(qvVmState *L, const qvTimerRef *ref) {
  qvInterval *record = nullptr;
  if (int32_t rc = evt_find_timeout(ref, &record)) return rc;
  stop_and_free(L, g_timeouts, record);
  return 0;
}

int32_t evt_change_interval(qvVmState *L, const qvTimerRef *ref, int32_t ms) {
  qvInterval *record = nullptr;
  // The lookup comes before the period check, so an unknown interval gives the lookup's error even
  // when ms is 0.
  if (int32_t rc = evt_find_interval(ref, &record)) return rc;
  // A period of 0 would stop the timer and leave an interval that never
  // fires; negative ones would fail only in the platform. Both are refused
  // as at creation.
  if (ms < 1) return ERR_WRONGUSAGE;
  if (g_adapter != nullptr) {
    // The new timer is obtained before the old one is freed, so on ERR_TIMER the interval keeps
    // running at its old period. record->ms is not updated in either case.
    void *timer = register_adapter_timer(L, ms, false);
    if (timer == nullptr) return ERR_TIMER;
    free_adapter_timer(record->adapter_timer);
    record->adapter_timer = timer;
    return 0;
  }
  return os_set_timer(OS_TIMER_RESTART_INTERVAL, timer_ref(record), ms);
}

void evt_unlink_timeout(qvVmState *L, qvInterval *timeout) {
  unlink_record(g_timeouts, timeout);
  if (L != nullptr) rt_free_object_data(L, &timeout->header.data);
  // The platform needs no call here, since its one-shot timer has already expired.
  if (g_adapter != nullptr) free_adapter_timer(timeout->adapter_timer);
  std::free(timeout);
}

void evt_free_timers(qvVmState *L) {
  for (auto *list : {&g_intervals, &g_timeouts}) {
    // Each pass frees the head record, so the loop takes the first one again until the list is
    // empty.
    while (qvInterval *record = list->first()) {
      unlink_record(*list, record);
      release_record(L, record);
      free_adapter_timer(record->adapter_timer);
      if (g_adapter == nullptr) {
        const bool timeout = record->header.type == EVT_TIMEOUT_TYPE;
        os_set_timer(timeout ? OS_TIMER_REMOVE_TIMEOUT : OS_TIMER_REMOVE_INTERVAL, timer_ref(record), 0);
      }
      std::free(record);
    }
  }
  // Cleared last, because the loop needs the adapter to free its timers.
  g_adapter = nullptr;
}

int evt_platform_add_interval(qvVmState *L, qvTimerRef *ref, int milliseconds) {
  return evt_add_interval(L, ref, milliseconds);
}

void evt_platform_clear_interval(qvVmState *L, qvTimerRef *ref) { evt_clear_interval(L, ref); }

int32_t evt_set_timer_adapter(qvPluginBase *plugin, uint32_t flags) {
  if ((plugin->w[QVPW_CAPABILITIES] & PLUGINCAPS_TIMERADAPTER) == 0) return ERR_WRONGUSAGE;
  // An adapter installed without the lock bit can still be replaced by a later one while plugin
  // startup is open.
  if (!rt_plugin_startup_open() ||
      (g_adapter != nullptr && (g_adapter->w[QVPW_TIMER_ADAPTER_FLAGS] & kRoleLocked) != 0))
    return ERR_SETADAPTER;
  g_adapter = plugin;
  // The flags are kept in the plugin's own words, where the lock test above reads them when
  // another plugin asks for the role.
  plugin->w[QVPW_TIMER_ADAPTER_FLAGS] = flags;
  return 0;
}

qvPluginBase *evt_timer_adapter(void) { return g_adapter; }

int32_t evt_timer_adapter_fired(qvVmState *L, void *timer) {
  if (timer == nullptr || !evt_globals().live) return 0;
  for (qvInterval *i = g_intervals.first(); i != nullptr; i = g_intervals.next(i)) {
    if (i->adapter_timer != timer) continue;
    if (i->handler_ref == -1) return 0;
    // The handler may clear its own interval: the record then waits here.
    i->running = 1;
    const int32_t rc = dispatch_now(L, i, EVT_INTERVAL, "Interval");
    i->running = 0;
    // A clear from inside the handler has already unlinked the record and released its references,
    // so this is the last pointer to it. The function returns at once because the loop could not
    // step on from a freed record.
    if (i->cleared != 0) std::free(i);
    return rc;
  }
  for (qvInterval *t = g_timeouts.first(); t != nullptr; t = g_timeouts.next(t)) {
    if (t->adapter_timer != timer) continue;
    // The copy keeps the id, handle and references, since evt_unlink_timeout frees the record. As
    // the timeout leaves its list before the handler runs, a handler that clears its own timeout
    // gets a lookup error and nothing is freed twice.
    qvInterval copy = *t;
    evt_unlink_timeout(L, t);
    // The dispatcher releases the two references after the call.
    return dispatch_now(L, &copy, EVT_TIMEOUT, "Timeout");
  }
  return 0;
}
