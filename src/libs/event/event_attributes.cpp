// GetAttribute of event handlers (by name), intervals and timeouts.
#include <strings.h>

#include "display/events/event.h"
#include "display/events/event_timers.h"
#include "display/events/event_user.h"
#include "display/window/display.h"
#include "libs/event/lib_event.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// A registry reference's value, or 0 for none.
int32_t push_ref(qvVmState *L, int32_t ref) {
  // Any negative reference counts as none. Both branches push exactly one value, which the result
  // of 1 reports.
  if (ref < 0) {
    vm_push_number(L, 0);
  } else {
    vm_raw_get_index(L, VM_REGISTRY_INDEX, ref);
  }
  return 1;
}

int32_t slot_attribute(qvVmState *L, int32_t attribute, int32_t handler, int32_t user_data) {
  if (attribute == ATTR_FUNCTION) return push_ref(L, handler);
  if (attribute == ATTR_USERDATA) return push_ref(L, user_data);
  // Nothing has been pushed at this point, so the error leaves no stray result.
  return ERR_UNKNOWNATTR;
}

// The slot a handler name stands for: the current display's handlers, the
// global ones, then the user-defined events.
const qvHandlerSlot *find_slot(const char *name) {
  // A name's position in a name table is also its slot's index. A display name ends the search
  // even without a display, so it cannot fall through to a user event of the same name.
  const qvDisplay *d = disp_globals().current;
  for (int i = 0; i < DISP_HANDLER_SLOTS; ++i)
    if (strcasecmp(name, evt_display_handler_names[i]) == 0) return d != nullptr ? &d->handlers[i] : nullptr;
  for (int i = 0; i < EVT_GLOBAL_SLOTS; ++i)
    if (strcasecmp(name, evt_global_handler_names[i]) == 0) return &evt_globals().global_handlers[i];
  // Removed events can still be in the list, so they are skipped by their mark.
  for (qvUserEvent *e = evt_first_user_event(); e != nullptr; e = e->next)
    if (e->removed == 0 && strcasecmp(name, e->name) == 0) return &e->slot;
  return nullptr;
}

int32_t handler_attribute(qvVmState *L, const qvAttributeQuery &q) {
  const char *name = vm_check_string(L, q.ref_index, nullptr);
  const qvHandlerSlot *slot = find_slot(name);
  if (slot == nullptr) {
    // A display handler name without a current display has no installed
    // function either.
    bool known = false;
    // A null slot has two meanings, so the display names are searched again: a known name reports
    // 0 for its function or user data, through the -1 references below, and an unknown one is an
    // error.
    for (int i = 0; i < DISP_HANDLER_SLOTS && !known; ++i) known = strcasecmp(name, evt_display_handler_names[i]) == 0;
    if (!known) {
      rt_set_error_name(name);
      return ERR_UNKNOWNTAG;
    }
    return slot_attribute(L, q.attribute, -1, -1);
  }
  return slot_attribute(L, q.attribute, slot->handler, slot->user_data);
}

int32_t timer_attribute(qvVmState *L, const qvAttributeQuery &q) {
  const qvObjectRef ref = rt_arg_object_ref(L, q.ref_index);
  const qvTimerRef timer{ref.id, ref.handle};
  qvInterval *record = nullptr;
  // Intervals and timeouts share the `qvInterval` record, so only the lookup depends on the type.
  const int32_t rc =
      q.type == ATTR_TYPE_INTERVAL ? evt_find_interval(&timer, &record) : evt_find_timeout(&timer, &record);
  if (rc != 0) return rc;
  // Duration belongs to timers alone and is answered before the attributes shared with handlers.
  if (q.attribute == ATTR_DURATION) {
    vm_push_number(L, record->ms);
    return 1;
  }
  return slot_attribute(L, q.attribute, record->handler_ref, record->userdata_ref);
}

}  // namespace

void evt_install_attributes(void) {
  rt_set_attribute_handler(ATTR_TYPE_EVENTHANDLER, handler_attribute);
  // One function serves both timer types and tells them apart by the query's `type`.
  rt_set_attribute_handler(ATTR_TYPE_INTERVAL, timer_attribute);
  rt_set_attribute_handler(ATTR_TYPE_TIMEOUT, timer_attribute);
}
