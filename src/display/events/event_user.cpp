// User events: the registry of event names that plugins add, making their
// script events, and running their callbacks.
#include "display/events/event_user.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/commands.h"

namespace {

// Keeps the user events in a list ordered by type number and carries their payloads to the script.
// Registering a name yields a number; evt_make_user_event later turns that number and a payload
// into a script event that points back to the record. For callback events evt_call_user_event then
// runs what the plugin pushes, and evt_free_user_payload returns the payload. Records stay until
// evt_free_user_events, since events point to them.
qvUserEvent *g_first = nullptr;

bool builtin_name(const char *name) {
  for (const char *builtin : evt_display_handler_names) {
    // Case is ignored, so a plugin cannot register "OnKeyDown" beside the built-in "onkeydown".
    if (strcasecmp(builtin, name) == 0) return true;
  }
  for (const char *builtin : evt_global_handler_names) {
    if (strcasecmp(builtin, name) == 0) return true;
  }
  return false;
}

qvUserEvent *find_by_name(const char *name) {
  for (qvUserEvent *u = g_first; u != nullptr; u = u->next) {
    // Removed records are skipped, so their name can be registered again under a new number.
    if (u->removed == 0 && strcasecmp(u->name, name) == 0) return u;
  }
  return nullptr;
}

}  // namespace

int32_t evt_register_user_event(const char *name, int32_t kind, const qvUserEventCallbacks *callbacks,
                                int32_t bridged) {
  if (name == nullptr || builtin_name(name) || find_by_name(name) != nullptr) return 0;
  // Numbers are never reused: removed records keep theirs.
  qvUserEvent **at = &g_first;
  int32_t type = EVT_FIRST_USER_TYPE;
  while (*at != nullptr) {
    // The new number is one above the last record's: an empty list gives 34, and a list ending in
    // 35 gives 36, even when 35 is removed.
    type = (*at)->type + 1;
    at = &(*at)->next;
  }
  const size_t length = std::strlen(name);
  // Record and name share one block, so a single free releases both.
  auto *record = static_cast<qvUserEvent *>(std::calloc(1, sizeof(qvUserEvent) + length + 1));
  if (record == nullptr) return 0;
  char *stored = reinterpret_cast<char *>(record + 1);
  std::memcpy(stored, name, length + 1);
  record->name = stored;
  record->type = type;
  record->kind = kind;
  record->slot = qvHandlerSlot{-1, -1};
  if (callbacks != nullptr) {
    // Just the callbacks of the event's own kind are copied; the others stay NULL from calloc.
    if (kind == 0) {
      record->callbacks.push_fields = callbacks->push_fields;
    } else {
      record->callbacks.push_call = callbacks->push_call;
      record->callbacks.after_call = callbacks->after_call;
      record->callbacks.free_payload = callbacks->free_payload;
    }
  }
  record->bridged = bridged;
  *at = record;
  return type;
}

void evt_remove_user_event(int32_t type) {
  // The record is only marked: queued events still point to it, and evt_find_user_event must still
  // find it to return their payloads.
  if (qvUserEvent *u = evt_find_user_event(type)) u->removed = 1;
}

int32_t evt_get_user_event_handler(const char *name, const qvTagItem *tags) {
  const qvUserEvent *u = find_by_name(name);
  if (u == nullptr) return -1;
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1 && t->value != 0) *reinterpret_cast<int32_t *>(t->value) = u->slot.user_data;
  }
  return u->slot.handler;
}

qvUserEvent *evt_find_user_event(int32_t type) {
  for (qvUserEvent *u = g_first; u != nullptr; u = u->next) {
    if (u->type == type) return u;
  }
  return nullptr;
}

qvUserEvent *evt_first_user_event(void) { return g_first; }

bool evt_make_user_event(int32_t type, void *payload, qvEvent *out) {
  qvUserEvent *u = evt_find_user_event(type);
  // A kind 1 event needs no script handler because its push_call supplies the function. On false
  // `out` is untouched and the payload stays with the caller.
  if (u == nullptr || u->removed != 0 || (u->slot.handler == -1 && u->kind != 1)) return false;
  evt_clear(out);
  out->type = EVT_USER_EVENT;
  out->handler_ref = u->slot.handler;
  out->userdata_ref = u->slot.user_data;
  out->user_event = u;
  out->user_payload = payload;
  // The payload goes back to the registrant when the event is freed.
  out->payload = payload;
  out->payload_kind = type;
  std::snprintf(out->action, sizeof out->action, "%s", u->name);
  return true;
}

int32_t evt_run_user_event_now(qvVmState *L, int32_t type, void *payload) {
  qvEvent event;
  if (!evt_make_user_event(type, payload, &event)) return 0;
  // The event gives up its payload here, so the call after the dispatch is the one that returns
  // it.
  event.payload = nullptr;
  const int32_t rc = evt_dispatch(L, &event, true, 1);
  evt_free_user_payload(L, type, payload);
  return rc;
}

int32_t evt_call_user_event(qvVmState *L, qvEvent *event) {
  auto *u = static_cast<qvUserEvent *>(event->user_event);
  if (u == nullptr || u->bridged != 0 || u->callbacks.push_call == nullptr) return 0;
  const int base = vm_get_top(L);
  const int32_t n = u->callbacks.push_call(L, u->type, event->user_payload, u);
  // For example, -5 returns error 5 without calling after_call, while -1 calls no function but
  // still reaches after_call.
  if (n < -1) {
    vm_set_top(L, base);
    return -n;
  }
  int32_t rc = 0;
  if (n >= 0) rc = vm_protected_call(L, n, 0, 0);
  // Drops whatever push_call or the protected call left, so the stack is level before after_call
  // runs.
  vm_set_top(L, base);
  if (u->callbacks.after_call != nullptr) u->callbacks.after_call(L, u->type, event->user_payload, u);
  return rc;
}

void evt_free_user_payload(qvVmState *L, int32_t type, void *payload) {
  const qvUserEvent *u = evt_find_user_event(type);
  // Script events' payloads stay with their registrant.
  if (u == nullptr || u->kind != 1 || u->bridged != 0 || u->callbacks.free_payload == nullptr) return;
  u->callbacks.free_payload(L, type, payload);
}

void evt_free_user_events(qvVmState *L) {
  // Free queued events before this: once a record is gone, evt_free_user_payload finds no callback
  // and the payload is not returned.
  while (qvUserEvent *u = g_first) {
    g_first = u->next;
    if (L != nullptr) {
      if (u->slot.handler != -1) vm_unref_value(L, VM_REGISTRY_INDEX, u->slot.handler);
      if (u->slot.user_data != -1) vm_unref_value(L, VM_REGISTRY_INDEX, u->slot.user_data);
    }
    std::free(u);
  }
}
