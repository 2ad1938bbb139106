// How code outside the script reaches the event system: user events that
// plugins register (their handlers installed by name like the built-in
// ones), posted input (evt_post_input and its 17 operations), and the
// entries of the host's function table.
#pragma once

#include <cstdint>

#include "display/events/event.h"
#include "runtime/registry/tag_item.h"

struct qvUserEvent;

// Kind 0: fills fields of the message table on the top of the stack.
using qvUserPushFieldsFn = void (*)(qvVmState *L, int32_t type, void *payload, qvUserEvent *record);
// Kind 1: pushes a function and its arguments; the argument count, -1 for
// nothing to call, -v for error v.
using qvUserPushCallFn = int32_t (*)(qvVmState *L, int32_t type, void *payload, qvUserEvent *record);
using qvUserAfterCallFn = void (*)(qvVmState *L, int32_t type, void *payload, qvUserEvent *record);
using qvUserFreePayloadFn = void (*)(qvVmState *L, int32_t type, void *payload);

struct qvUserEventCallbacks {
  qvUserPushFieldsFn push_fields;
  qvUserPushCallFn push_call;
  qvUserAfterCallFn after_call;
  qvUserFreePayloadFn free_payload;
};

struct qvUserEvent {
  qvUserEvent *next;
  const char *name;  // stored behind the record
  int32_t type;      // 34 and up
  int32_t kind;      // 0 script event, 1 plugin callback event
  int32_t removed;
  qvHandlerSlot slot;
  qvUserEventCallbacks callbacks;
  int32_t bridged;  // foreign convention: its callbacks are never called here
};

constexpr int32_t EVT_FIRST_USER_TYPE = 34;

// The new type, or 0 (a built-in or registered name, or no memory).
int32_t evt_register_user_event(const char *name, int32_t kind, const qvUserEventCallbacks *callbacks, int32_t bridged);
void evt_remove_user_event(int32_t type);
// The handler of the user event with that name, or -1; tag 1 names an
// int32_t that receives the user data reference.
int32_t evt_get_user_event_handler(const char *name, const qvTagItem *tags);
qvUserEvent *evt_find_user_event(int32_t type);
qvUserEvent *evt_first_user_event(void);
// Fills `out` for a user event input: false when the event is unknown,
// removed, or has nothing to call.
bool evt_make_user_event(int32_t type, void *payload, qvEvent *out);
int32_t evt_run_user_event_now(qvVmState *L, int32_t type, void *payload);
// Dispatch of a kind-1 user event: calls what its push_call pushed.
int32_t evt_call_user_event(qvVmState *L, qvEvent *event);
void evt_free_user_payload(qvVmState *L, int32_t type, void *payload);
// Frees the registry and releases the installed handlers (shutdown).
void evt_free_user_events(qvVmState *L);

// ---------------------------------------------------------------- posting

// The record of a post: five words whose meaning depends on the operation.
struct qvPostRecord {
  intptr_t w[5];
};

// Posts input for operation `op` (0 quit ... 16 tray icon, 34 and up a
// user event): 0, ERR_FINDDISPLAY, ERR_ADDSYSEVENT or ERR_MEM. Main thread.
int32_t evt_post_input(qvVmState *L, int32_t op, const qvPostRecord *record);
// The host entries: `evt_host_post_any` may run on any thread; from a
// thread other than the main one, resizes (op 6) and refreshes (op 8) are
// left to the pump. A plugin's call carries no script state: the post runs
// in the main thread's (rt_main_state), as the pump's deferred part does.
int32_t evt_host_post(qvVmState *L, int32_t op, const qvPostRecord *record);
int32_t evt_host_post_any(int32_t op, const qvPostRecord *record);
void evt_post_quit(void);
int32_t evt_post_menu_select(qvDisplay *display, void *item, int32_t selected);
// Remembers the calling thread as the one that runs the script (library
// start): posts from other threads leave their display work to it.
void evt_note_main_thread(void);
