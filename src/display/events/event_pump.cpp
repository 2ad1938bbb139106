// The event pump: one pass turns what happened since the last one (thread
// messages, pointer motion, stale input, the input queue) into queued
// script events, in a fixed order. It calls no script handler.
#include <cstring>

#include "display/events/event.h"

#include "display/display_services.h"
#include "display/events/event_buttons.h"
#include "display/events/event_timers.h"
#include "display/events/event_user.h"
#include "display/window/display_open.h"
#include "platform/os/os_process.h"
#include "platform/os/os_time.h"
#include "platform/os/os_worker_queue.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"
#include "runtime/events/run_events.h"

namespace {

// Input kinds the pump treats itself.
enum : int32_t {
  kLeftButton = 1,
  kRightButton = 2,
  kKey = 3,
  kModeSwitch = 13,
  kQuit = 23,
  kCallback = 24,
  kMiddleButton = 16,
  kVanillaKey = 28,
  kRawKey = 29,
  kFirstUserKind = 34,
};

// An input kind or a thread message kind: the handler slot it needs (a
// display's for input, a global one for messages) and the event it becomes.
struct qvKindRule {
  int32_t kind;
  int slot;
  int32_t type;
  const char *action;
};

constexpr qvKindRule kWindowRules[] = {
    {4, 4, EVT_MOVE, "MoveWindow"},
    {5, 5, EVT_SIZE, "SizeWindow"},
    {6, 7, EVT_WINDOW, "InactiveWindow"},
    {7, 3, EVT_WINDOW, "CloseWindow"},
    {8, 6, EVT_WINDOW, "ActiveWindow"},
    {9, 8, EVT_WINDOW, "HideWindow"},
    {10, 9, EVT_WINDOW, "ShowWindow"},
    {11, 15, EVT_WINDOW, "OnWheelUp"},
    {12, 14, EVT_WINDOW, "OnWheelDown"},
    {13, 16, EVT_MODE_SWITCH, "ModeSwitch"},
    {14, EVT_SLOT_DROPFILE, EVT_DROP_FILE, "OnDropFile"},
    {15, EVT_SLOT_CLIPBOARD, EVT_WINDOW, "ClipboardChange"},
    {17, 21, EVT_ORIENTATION, "OrientationChange"},
    {18, 22, EVT_WINDOW, "ShowKeyboard"},
    {19, 23, EVT_WINDOW, "HideKeyboard"},
    {20, 24, EVT_WINDOW, "Hotkey"},
    {21, 25, EVT_WINDOW, "TrayIcon"},
    {22, 26, EVT_TOUCH, "OnTouch"},
    {25, 27, EVT_APP_MESSAGE, "OnApplicationMessage"},
    {26, 28, EVT_MENU_SELECT, "OnMenuSelect"},
    {27, 29, EVT_WINDOW, "OnDockyClick"},
    {30, 33, EVT_ACCELEROMETER, "OnAccelerometer"},
    {31, 34, EVT_GYROSCOPE, "OnGyroscope"},
    {32, 35, EVT_WINDOW, "ShowSystemBars"},
    {33, 36, EVT_WINDOW, "HideSystemBars"},
};

// A mouse button kind: the slots and action names of its two edges.
struct qvButtonRule {
  int32_t kind;
  int down_slot;
  int up_slot;
  const char *down;
  const char *up;
};

constexpr qvButtonRule kButtonRules[] = {
    {kLeftButton, 10, 11, "OnMouseDown", "OnMouseUp"},
    {kRightButton, 12, 13, "OnRightMouseDown", "OnRightMouseUp"},
    {kMiddleButton, 19, 20, "OnMidMouseDown", "OnMidMouseUp"},
};

constexpr qvKindRule kMessageRules[] = {
    {OS_EVENT_SAMPLE_END, EVT_GSLOT_SAMPLEEND, EVT_SOURCE_END, "OnSampleEnd"},
    {OS_EVENT_SAMPLE_LOOP, EVT_GSLOT_SAMPLELOOP, EVT_SOURCE_END, "OnSampleLoop"},
    {OS_EVENT_MUSIC_END, EVT_GSLOT_MUSICEND, EVT_SOURCE_END, "OnMusicEnd"},
    {OS_EVENT_VIDEO_END, EVT_GSLOT_VIDEOEND, EVT_SOURCE_END, "OnVideoEnd"},
    {OS_EVENT_RUN_FINISHED, EVT_GSLOT_RUNFINISHED, EVT_RUN_FINISHED, "RunFinished"},
    {OS_EVENT_DIR_CHANGED, EVT_GSLOT_DIRCHANGED, EVT_DIR_CHANGED, "DirectoryChanged"},
    {OS_EVENT_RUN_OUTPUT, EVT_GSLOT_RUNOUTPUT, EVT_RUN_OUTPUT, "RunOutput"},
    {OS_EVENT_USER_MESSAGE, EVT_GSLOT_USERMESSAGE, EVT_USER_MESSAGE, "OnUserMessage"},
    {OS_EVENT_DIR_CHANGED_INFO, EVT_GSLOT_DIRCHANGED, EVT_DIR_CHANGED_INFO, "DirectoryChanged"},
};

template <class Rule, size_t N>
const Rule *find_rule(const Rule (&rules)[N], int32_t kind) {
  for (const Rule &rule : rules) {
    if (rule.kind == kind) return &rule;
  }
  return nullptr;
}

void set_action(qvEvent *event, const char *action) {
  std::strncpy(event->action, action, EVT_ACTION_MAX - 1);
  event->action[EVT_ACTION_MAX - 1] = '\0';
}

void set_handler(qvEvent *event, const qvHandlerSlot &slot) {
  event->handler_ref = slot.handler;
  event->userdata_ref = slot.user_data;
}

// Step 1: one "FillMusicBuffer" for a music stream short of data, whether
// or not a handler is installed.
int32_t queue_music_refill(qvVmState *L) {
  qvObjectRef music{};
  int32_t count = 0;
  const int32_t missing = evt_sources().find_starving_music(&music, &count);
  return missing > 0 ? evt_post_fill_music_buffer(L, true, music, missing, count) : 0;
}

// Step 2: the timers that fired since the last pass, looked up in the
// interval and timeout lists; a timer that no lookup finds is skipped (a
// fired timeout leaves the timer list). A periodic timer yields once
// however often it fired, so missed periods coalesce.
int32_t collect_timers(void) {
  int kind = OS_TIMER_KIND_NONE;
  qvTimerRef ref{};
  qvTimerNode *node = nullptr;
  do {
    node = os_collect_timer(node, &kind, &ref);
    if (kind == OS_TIMER_KIND_NONE) continue;
    const bool timeout = kind == OS_TIMER_KIND_TIMEOUT;
    qvInterval *record = nullptr;
    if ((timeout ? evt_find_timeout(&ref, &record) : evt_find_interval(&ref, &record)) != 0) continue;
    if (record->handler_ref == -1) continue;  // the internal poll interval
    qvEvent event;
    evt_clear(&event);
    event.type = timeout ? EVT_TIMEOUT : EVT_INTERVAL;
    set_action(&event, timeout ? "Timeout" : "Interval");
    event.object = record;
    event.source_id = qvObjectRef{record->header.id, record->header.handle};
    event.handler_ref = record->handler_ref;
    event.userdata_ref = record->userdata_ref;
    if (int32_t rc = evt_queue_append(&event, 1)) return rc;
  } while (node != nullptr);
  return 0;
}

// Step 5: the network events whose global handlers are installed.
constexpr qvKindRule kNetworkRules[] = {
    {EVT_CONNECT, EVT_GSLOT_CONNECT, EVT_CONNECT, "OnConnect"},
    {EVT_DISCONNECT, EVT_GSLOT_DISCONNECT, EVT_DISCONNECT, "OnDisconnect"},
    {EVT_RECEIVE_DATA, EVT_GSLOT_RECEIVEDATA, EVT_RECEIVE_DATA, "OnReceiveData"},
    {EVT_RECEIVE_UDP, EVT_GSLOT_RECEIVEUDP, EVT_RECEIVE_UDP, "OnReceiveUDPData"},
};

int32_t queue_network_event(int32_t type, void *object, void *object2) {
  const qvKindRule *rule = find_rule(kNetworkRules, type);
  if (rule == nullptr) return 0;
  qvEvent event;
  evt_clear(&event);
  event.type = type;
  set_action(&event, rule->action);
  set_handler(&event, evt_globals().global_handlers[rule->slot]);
  event.object = object;
  event.object2 = object2;
  return evt_queue_append(&event, 1);
}

int32_t poll_network(void) {
  uint32_t wanted = 0;
  for (const qvKindRule &rule : kNetworkRules) {
    if (evt_globals().global_handlers[rule.slot].handler != -1) wanted |= 1u << rule.type;
  }
  return wanted != 0 ? evt_sources().poll_network(wanted, queue_network_event) : 0;
}

// A tracked program's output or end. Both events carry a run payload
// naming the process record (the end event's has no text); its owner keeps
// the record while a queued event names it, and frees it with its end.
int32_t queue_program_event(qvVmState *L, int32_t kind, void *handle) {
  const qvRunEventHooks &run = rt_run_event_hooks();
  const bool finished = kind == OS_EVENT_RUN_FINISHED;
  auto *payload = static_cast<qvOsRunOutput *>(handle);
  if (finished) {
    payload = static_cast<qvOsRunOutput *>(os_alloc(sizeof(qvOsRunOutput), 1));
    if (payload == nullptr) {
      run.hold(static_cast<qvOsProcess *>(handle));
      run.release(L, static_cast<qvOsProcess *>(handle), 1);
      return ERR_MEM;
    }
    payload->process = static_cast<qvOsProcess *>(handle);
  }
  if (payload == nullptr) return 0;
  run.hold(payload->process);
  const qvKindRule *rule = find_rule(kMessageRules, kind);
  const qvHandlerSlot &slot = evt_globals().global_handlers[rule->slot];
  if (slot.handler == -1 || (finished && !run.accepts_finished(payload->process))) {
    evt_free_payload(L, EVT_PAYLOAD_RUN, payload);
    return 0;
  }
  qvEvent event;
  evt_clear(&event);
  event.type = rule->type;
  set_action(&event, rule->action);
  set_handler(&event, slot);
  event.payload = payload;
  event.payload_kind = EVT_PAYLOAD_RUN;
  if (int32_t rc = evt_queue_append(&event, 1)) {
    evt_free_payload(L, EVT_PAYLOAD_RUN, payload);
    return rc;
  }
  return 0;
}

// Step 3: the messages of other threads, in order.
int32_t take_thread_messages(qvVmState *L) {
  qvEventGlobals &g = evt_globals();
  int32_t kind = 0, value = 0, count = 0;
  qvOsObjectRef ref{};
  while (os_get_event(&kind, &ref, &value, &count)) {
    void *payload = os_event_has_payload(kind) ? ref.handle : nullptr;
    qvEvent event;
    evt_clear(&event);
    if (kind == OS_EVENT_RUN_CALLBACK) {
      // The two references RunCallback made.
      const auto *refs = static_cast<const qvHandlerSlot *>(payload);
      event.type = EVT_RUN_CALLBACK;
      set_action(&event, "RunCallback");
      if (refs != nullptr) set_handler(&event, *refs);
      os_free(payload);
      if (int32_t rc = evt_queue_append(&event, 1)) return rc;
      continue;
    }
    if (kind == OS_EVENT_RUN_FINISHED || kind == OS_EVENT_RUN_OUTPUT) {
      if (int32_t rc = queue_program_event(L, kind, ref.handle)) return rc;
      continue;
    }
    const qvKindRule *rule = find_rule(kMessageRules, kind);
    if (rule == nullptr || g.global_handlers[rule->slot].handler == -1) {
      // Nobody listens: the payload goes at once.
      os_free(payload);
      continue;
    }
    event.type = rule->type;
    set_action(&event, rule->action);
    set_handler(&event, g.global_handlers[rule->slot]);
    if (payload != nullptr) {
      event.payload = payload;
      event.payload_kind = kind;
    } else {
      event.source_id = qvObjectRef{ref.id, ref.handle};
    }
    event.value1 = value;
    event.value2 = count;
    if (kind == OS_EVENT_USER_MESSAGE && payload != nullptr) {
      // The sender, then the message text.
      char *sender = static_cast<char *>(payload);
      event.command = sender + std::strlen(sender) + 1;
    }
    if (int32_t rc = evt_queue_append(&event, 1)) {
      os_free(payload);
      return rc;
    }
  }
  return 0;
}

// Step 4: one "OnMouseMove" per display that moved and listens for it.
int32_t queue_motion(void) {
  for (qvDisplay &display : disp_globals().list) {
    const qvHandlerSlot &slot = display.handlers[EVT_SLOT_MOUSEMOVE];
    if (slot.handler == -1 || display.x11.mouse_moved.load() == 0) continue;
    qvEvent event;
    evt_clear(&event);
    event.type = EVT_MOUSE_MOVE;
    event.display = &display;
    set_action(&event, "OnMouseMove");
    set_handler(&event, slot);
    if (int32_t rc = evt_queue_append(&event, 1)) return rc;
  }
  return 0;
}

// Turns one input event into a queued script event when its display's
// handler is installed: 0, or ERR_MEM. The payload moves to the queued
// event, or stays in `input` to be freed by the caller.
int32_t queue_input(qvInputEvent *input) {
  qvDisplay *display = input->display;
  qvEvent event;
  evt_clear(&event);
  event.display = display;
  event.timestamp = input->timestamp;
  const int32_t kind = input->type;
  if (const qvButtonRule *rule = find_rule(kButtonRules, kind)) {
    const bool down = input->pressed != 0;
    const qvHandlerSlot &slot = display->handlers[down ? rule->down_slot : rule->up_slot];
    if (slot.handler != -1) {
      event.type = EVT_WINDOW;
      set_action(&event, down ? rule->down : rule->up);
      set_handler(&event, slot);
      if (int32_t rc = evt_queue_append(&event, 0)) return rc;
    }
    return evt_press_buttons(display, *input);
  }
  if (kind == kKey || kind == kRawKey) {
    const bool down = input->pressed != 0;
    const bool raw = kind == kRawKey;
    const int slot_index =
        raw ? (down ? EVT_SLOT_RAWKEYDOWN : EVT_SLOT_RAWKEYUP) : (down ? EVT_SLOT_KEYDOWN : EVT_SLOT_KEYUP);
    const qvHandlerSlot &slot = display->handlers[slot_index];
    if (slot.handler == -1) return 0;
    event.type = EVT_KEY;
    set_action(&event, raw ? (down ? "OnRawKeyDown" : "OnRawKeyUp") : (down ? "OnKeyDown" : "OnKeyUp"));
    evt_key_text(input->key_code, raw, event.key);
    set_handler(&event, slot);
    return evt_queue_append(&event, 0);
  }
  if (kind == kVanillaKey) {
    const qvHandlerSlot &slot = display->handlers[EVT_SLOT_VANILLAKEY];
    if (slot.handler == -1) return 0;
    event.type = EVT_KEY;
    set_action(&event, "VanillaKey");
    char text[8] = {};
    rt_char_to_str(text, static_cast<uint32_t>(input->param3));
    std::memcpy(event.key, text, sizeof text);
    set_handler(&event, slot);
    return evt_queue_append(&event, 0);
  }
  const qvKindRule *rule = find_rule(kWindowRules, kind);
  if (rule == nullptr) return 0;
  const qvHandlerSlot &slot = display->handlers[rule->slot];
  if (slot.handler == -1) return 0;
  event.type = rule->type;
  set_action(&event, rule->action);
  set_handler(&event, slot);
  event.x = input->param1;
  event.y = input->param2;
  event.selected = input->param3;
  event.payload = input->payload;
  event.payload_kind = kind;
  if (int32_t rc = evt_queue_append(&event, 0)) return rc;
  input->payload = nullptr;
  return 0;
}

// The input-queue mutex, held from the label scan to the end of the input
// loop, so that the scan sees what the loop then reads.
struct qvInputLock {
  qvInputLock() : mutex(rt_input_queue_mutex()) { lock(); }
  ~qvInputLock() { unlock(); }
  void lock() {
    if (mutex != nullptr && !held) os_lock_mutex(mutex);
    held = true;
  }
  void unlock() {
    if (mutex != nullptr && held) os_unlock_mutex(mutex);
    held = false;
  }
  qvMutex *mutex;
  bool held = false;
};

// Steps 7 and 8: the label scan, then the input events from the head.
int32_t take_input(qvVmState *L) {
  qvInputLock lock;
  for (;;) {
    // Input that a label binding takes jumps to its label instead of
    // reaching its handlers.
    if (int32_t rc = evt_scan_labels(L)) return rc;
    qvInputEvent input{};
    if (rt_read_event(L, 0, &input, 1) == 0) return 0;
    rt_drop_events(L, 0, 1);
    const int32_t kind = input.type;
    if (kind == kQuit) {
      evt_free_payload(L, kind, input.payload);
      return ERR_USERABORT;
    }
    if (kind == kCallback) {
      // The callback runs without the queue's mutex, so that one that
      // waits for a posting thread cannot deadlock; input posted meanwhile
      // is read from the head again, after the label scan.
      qvInputCallback call{};
      if (input.payload != nullptr) call = *static_cast<qvInputCallback *>(input.payload);
      evt_free_payload(L, kind, input.payload);
      if (call.function == nullptr) continue;
      lock.unlock();
      const int32_t rc = call.function(call.argument);
      lock.lock();
      if (rc != 0) return rc;
      continue;
    }
    if (kind >= kFirstUserKind) {
      qvEvent event;
      if (!evt_make_user_event(kind, input.payload, &event)) {
        evt_free_payload(L, kind, input.payload);
        continue;
      }
      event.timestamp = input.timestamp;
      if (int32_t rc = evt_queue_append(&event, 0)) {
        evt_free_payload(L, kind, input.payload);
        return rc;
      }
      continue;
    }
    if (kind == 0 || input.display == nullptr) {
      // Cancelled, or of a display that is gone.
      evt_free_payload(L, kind, input.payload);
      continue;
    }
    if (kind == kModeSwitch) {
      // A display adapter leaves the switch to the runtime, which opens
      // the window anew; the built-in driver has switched already.
      lock.unlock();
      const int32_t rc = disp_adapter_mode_switch(L, input.display);
      lock.lock();
      if (rc != 0) {
        evt_free_payload(L, kind, input.payload);
        return rc;
      }
    }
    const int32_t rc = queue_input(&input);
    evt_free_payload(L, kind, input.payload);
    if (rc != 0) return rc;
  }
}

}  // namespace

int32_t evt_run_posted_callbacks(qvVmState *L) {
  qvMutex *mutex = rt_input_queue_mutex();
  if (mutex == nullptr || rt_count_events() == 0) return 0;
  for (int n = 0;; ++n) {
    qvInputEvent input{};
    if (rt_read_event(L, n, &input, 0) == 0) return 0;
    if (input.type != kCallback || input.payload == nullptr) continue;
    // The payload is taken; the node stays behind empty and the pump drops
    // it in its turn.
    rt_read_event(L, n, &input, 1);
    const qvInputCallback call = *static_cast<qvInputCallback *>(input.payload);
    evt_free_payload(L, kCallback, input.payload);
    if (call.function == nullptr) continue;
    if (int32_t rc = call.function(call.argument)) return rc;
  }
}

const qvKeyName evt_key_names[EVT_KEY_NAMES] = {
    {"TAB", 272},      {"RETURN", 274},   {"ENTER", 273},    {"SPACE", 276},    {"ESC", 275},       {"UP", 256},
    {"DOWN", 257},     {"RIGHT", 258},    {"LEFT", 259},     {"HELP", 260},     {"BACKSPACE", 271}, {"DEL", 277},
    {"F1", 261},       {"F2", 262},       {"F3", 263},       {"F4", 264},       {"F5", 265},        {"F6", 266},
    {"F7", 267},       {"F8", 268},       {"F9", 269},       {"F10", 270},      {"F11", 278},       {"F12", 279},
    {"F13", 287},      {"F14", 288},      {"F15", 289},      {"F16", 290},      {"INSERT", 280},    {"HOME", 281},
    {"END", 282},      {"PAGEUP", 283},   {"PAGEDOWN", 284}, {"PRINT", 285},    {"PAUSE", 286},     {"NP0", 291},
    {"NP1", 292},      {"NP2", 293},      {"NP3", 294},      {"NP4", 295},      {"NP5", 296},       {"NP6", 297},
    {"NP7", 298},      {"NP8", 299},      {"NP9", 300},      {"NPMUL", 301},    {"NPADD", 302},     {"NPSUB", 303},
    {"NPDEC", 304},    {"NPDIV", 305},    {"LSHIFT", 306},   {"RSHIFT", 307},   {"LALT", 308},      {"RALT", 309},
    {"LCOMMAND", 310}, {"RCOMMAND", 311}, {"LCONTROL", 312}, {"RCONTROL", 313},
};

void evt_key_text(int32_t code, bool raw, uint8_t *out) {
  // Plain keys skip TAB, RETURN, ENTER and SPACE at the table's head.
  constexpr int kFirstPlain = 4;
  for (int i = raw ? 0 : kFirstPlain; i < EVT_KEY_NAMES; ++i) {
    if (evt_key_names[i].code != code) continue;
    std::strncpy(reinterpret_cast<char *>(out), evt_key_names[i].name, EVT_KEY_MAX - 1);
    out[EVT_KEY_MAX - 1] = 0;
    return;
  }
  const char *typed = nullptr;
  switch (code) {
    case 272:
      typed = "        ";
      break;
    case 273:
    case 274:
      typed = "\n";
      break;
    case 276:
      typed = " ";
      break;
    default:
      break;
  }
  if (typed != nullptr) {
    std::strcpy(reinterpret_cast<char *>(out), typed);
    return;
  }
  char text[8] = {};
  rt_char_to_str(text, static_cast<uint32_t>(code));
  std::memcpy(out, text, sizeof text);
}

int32_t evt_post_fill_music_buffer(qvVmState *L, bool queue, qvObjectRef music, int32_t samples, int32_t count) {
  qvEvent event;
  evt_clear(&event);
  event.type = EVT_FILL_MUSIC;
  set_action(&event, "FillMusicBuffer");
  set_handler(&event, evt_globals().global_handlers[EVT_GSLOT_FILLMUSIC]);
  event.source_id = music;
  event.value1 = samples;
  event.value2 = count;
  if (queue) return evt_queue_append(&event, 1);
  return evt_dispatch(L, &event, true, 1);
}

bool evt_run_handler_installed(int which) {
  const int slot = which == RT_RUN_FINISHED ? EVT_GSLOT_RUNFINISHED : EVT_GSLOT_RUNOUTPUT;
  return evt_globals().global_handlers[slot].handler != -1;
}

const qvEventSources &evt_sources(void) { return disp_services()->event_sources; }

int32_t evt_pump(qvVmState *L, int no_over_labels) {
  if (int32_t rc = queue_music_refill(L)) return rc;
  if (int32_t rc = collect_timers()) return rc;
  if (int32_t rc = take_thread_messages(L)) return rc;
  if (int32_t rc = queue_motion()) return rc;
  if (int32_t rc = poll_network()) return rc;
  rt_expire_events(L);
  if (int32_t rc = take_input(L)) return rc;
  if (no_over_labels == 0) {
    if (int32_t rc = evt_scan_over_labels(L)) return rc;
  }
  // Motion is consumed once per pass.
  for (qvDisplay &display : disp_globals().list) {
    if (display.x11.mouse_moved.exchange(0) == 0) continue;
    if (int32_t rc = evt_hover_buttons(&display)) return rc;
  }
  return 0;
}
