// The event records of the `event` library: the script event qvEvent, the
// queue of events waiting for their handlers, the handler slots and their
// names, dispatch (the message table a handler receives), running the
// queue, and the polling and waiting that keep input flowing.
//
// Everything here runs on the main (script) thread. Other threads reach it
// only through the runtime's input queue and the platform's cross-thread
// queue, which the pump (event_pump.cpp) drains.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "display/window/display.h"
#include "display/window/display_handler_slots.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

struct qvPluginBase;

constexpr int EVT_GLOBAL_SLOTS = 14;
constexpr int EVT_ACTION_MAX = 64;  // with the terminator
constexpr int EVT_KEY_MAX = 32;     // with the terminator

// Event kinds (qvEvent::type).
enum : int32_t {
  EVT_BUTTON = 1,
  EVT_KEY = 2,
  EVT_WINDOW = 3,
  EVT_SIZE = 4,
  EVT_MOVE = 5,
  EVT_INTERVAL = 6,
  EVT_TIMEOUT = 7,
  EVT_MOUSE_MOVE = 8,
  EVT_SOURCE_END = 9,
  EVT_LABEL = 11,
  EVT_MODE_SWITCH = 12,
  EVT_DROP_FILE = 13,
  EVT_CONNECT = 14,
  EVT_DISCONNECT = 15,
  EVT_RECEIVE_DATA = 16,
  EVT_RECEIVE_UDP = 17,
  EVT_USER_MESSAGE = 18,
  EVT_ORIENTATION = 19,
  EVT_FILL_MUSIC = 20,
  EVT_USER_EVENT = 21,
  EVT_TOUCH = 22,
  EVT_APP_MESSAGE = 23,
  EVT_MENU_SELECT = 24,
  EVT_RUN_FINISHED = 25,
  EVT_DIR_CHANGED = 26,
  EVT_ACCELEROMETER = 27,
  EVT_GYROSCOPE = 28,
  EVT_RUN_OUTPUT = 29,
  EVT_RUN_CALLBACK = 30,
  EVT_DIR_CHANGED_INFO = 34,
};

// Purge selectors besides "events of this type naming this object".
enum : int32_t {
  EVT_PURGE_DISPLAY = 31,    // object: the display
  EVT_PURGE_REFERENCE = 32,  // object: an int32_t holding a registry reference
  EVT_PURGE_ALL = 33,
};

// Global handler slots (qvEventGlobals::global_handlers).
enum : int {
  EVT_GSLOT_SAMPLELOOP = 0,
  EVT_GSLOT_SAMPLEEND = 1,
  EVT_GSLOT_MUSICEND = 2,
  EVT_GSLOT_CONNECT = 4,
  EVT_GSLOT_DISCONNECT = 5,
  EVT_GSLOT_RECEIVEDATA = 6,
  EVT_GSLOT_RECEIVEUDP = 7,
  EVT_GSLOT_VIDEOEND = 8,
  EVT_GSLOT_USERMESSAGE = 9,
  EVT_GSLOT_FILLMUSIC = 10,
  EVT_GSLOT_RUNFINISHED = 11,
  EVT_GSLOT_DIRCHANGED = 12,
  EVT_GSLOT_RUNOUTPUT = 13,
};

// The handler names, lower case, in slot order.
extern const char *const evt_display_handler_names[DISP_HANDLER_SLOTS];
extern const char *const evt_global_handler_names[EVT_GLOBAL_SLOTS];

// One event waiting for, or being handed to, its handler.
struct qvEvent {
  qvEvent *next;
  qvDisplay *display;  // the display the event concerns, or NULL
  int32_t type;        // EVT_*
  void *object;        // button, interval, timeout, connection, ... record
  void *object2;       // a button's picture; the client of "OnConnect"
  int32_t handler_ref;
  int32_t userdata_ref;  // -1 none
  int32_t value1;        // "time", "samples", a label's program counter
  int32_t value2;        // "starts", "count"
  qvObjectRef source_id;
  int32_t x, y;
  int32_t selected;
  char action[EVT_ACTION_MAX];
  // A key event's text: bytes of the active encoding, terminated.
  uint8_t key[EVT_KEY_MAX];
  char *command;         // "OnUserMessage": the message text, inside payload
  int32_t payload_kind;  // the input kind the payload came with
  void *payload;         // owned; freed by evt_free_payload
  int32_t stack_base;    // stack top before the handler call
  int32_t has_id;
  qvObjectRef result_id;  // reported as "id"
  void *user_event;
  void *user_payload;
  double timestamp;  // seconds of the monotonic clock at posting
  int32_t stamp_now;
  int32_t in_dispatch;  // never freed or purged while set
  int32_t flags;        // EVT_FLAG_*
};

enum : int32_t {
  EVT_FLAG_MUSIC_GONE = 0x1,  // "OnMusicEnd" of a freed music
};

// The payload kind of "RunFinished" and "RunOutput" events: a qvOsRunOutput
// naming a process record that the dos library holds for the event.
constexpr int32_t EVT_PAYLOAD_RUN = -1;

// The library's run-wide state (main thread only).
struct qvEventGlobals {
  qvEvent *head = nullptr;
  qvEvent *tail = nullptr;
  qvHandlerSlot global_handlers[EVT_GLOBAL_SLOTS];
  double start_time = 0;
  qvTimeVal last_sweep{};
  int32_t in_wait = 0;
  int32_t waits_disabled = 0;
  int32_t check_disabled = 0;
  int32_t pump_break = 0;  // a plugin's switch: 1 ends every handler with 1003
  qvPluginBase *port_adapter = nullptr;
  void *port = nullptr;
  int32_t live = 0;  // between the library's start and its clean-up
  qvEventGlobals() {
    for (qvHandlerSlot &slot : global_handlers) slot = qvHandlerSlot{-1, -1};
  }
};

qvEventGlobals &evt_globals(void);
// Forgets everything without freeing (tests, after the VM is gone).
void evt_reset(void);

// ---------------------------------------------------------------- the queue

// A cleared record: all zero, no user data.
void evt_clear(qvEvent *event);
// Appends a copy of `event` (with `stamp_now`) and clears `event`: 0 or
// ERR_MEM (the payload then stays with `event`).
int32_t evt_queue_append(qvEvent *event, int32_t stamp_now);
// Removes the queued events the selector names that are not being
// dispatched, freeing their payloads: EVT_PURGE_ALL, EVT_PURGE_REFERENCE
// (object: int32_t *), EVT_PURGE_DISPLAY (object: qvDisplay *), or a type.
void evt_purge_queue(qvVmState *L, int32_t selector, const void *object);
// Removes the queued button events of a picture that is freed.
void evt_purge_picture(qvVmState *L, const void *picture);
// Frees a payload by the input kind it came with (the runtime's input
// queue calls it too).
void evt_free_payload(qvVmState *L, int kind, void *payload);
int evt_count_queued(void);

// ---------------------------------------------------------------- dispatch

// Builds the message table for `event` and calls its handler: 0 or an
// error code (1003 when the handler ended the run).
int32_t evt_dispatch(qvVmState *L, qvEvent *event, bool discard_results, int32_t stamp_now);
// Runs the first runnable event into `copy_out`, or with NULL every queued
// event until one fails: 0, an error code, or -1 for a pending label jump.
int32_t evt_run_queued(qvVmState *L, qvEvent *copy_out);
// Modes of the waiting commands.
enum : int32_t {
  EVT_MODE_WAIT = 0,   // WaitEvent
  EVT_MODE_CHECK = 1,  // CheckEvent
  EVT_MODE_ALL = 2,    // CheckEvents
};
// Runs what is queued and pushes the report: the number of results (0 or
// 1), an error code, or -1 for a label jump.
int32_t evt_run_and_report(qvVmState *L, int32_t mode);
// Queued events, a pump pass, then (WaitEvent only) waiting, until an
// event ran: as evt_run_and_report.
int32_t evt_wait_and_dispatch(qvVmState *L, int32_t mode);
// WaitEvent: 1055 when called inside a handler that WaitEvent runs.
int32_t evt_wait_event(qvVmState *L);
// The front of CheckEvent and CheckEvents.
int32_t evt_check(qvVmState *L, int32_t mode);
// Drops every pending input event and purges every queued event.
void evt_free_cache(qvVmState *L);

// ---------------------------------------------------------------- polling

// One look at the window system: 1 when the run must stop (the error, if
// any, in *out_error), else 0. Mode bit 0 runs the idle hooks and the
// 10-second sweep of stale input.
int evt_poll(qvVmState *L, int mode, int *out_error);
// Blocks until input, a timer, a thread message or a wake-up arrives.
int evt_wait(qvVmState *L, int mode);
// Nonzero while a plugin has switched the modal waits off.
int32_t evt_waits_forbidden(void);
// The VM's per-line hook: polls unless DisableLineHook is in force.
void evt_line_hook(qvVmState *L, qvVmDebugInfo *ar, int32_t *error);

// The pointer position of a display in display coordinates.
int32_t evt_mouse_x(qvDisplay *display);
int32_t evt_mouse_y(qvDisplay *display);

// ---------------------------------------------------------------- the pump

// One pass over every source into the queue: 0 or an error code (1003 for
// a quit input). `no_over_labels` skips the hover-label scan.
int32_t evt_pump(qvVmState *L, int no_over_labels);

// Runs the callbacks posted as input (kind 24) at once, wherever they
// wait in the input queue: the line hook calls it, so that a script busy in
// a loop without commands still serves them. 0 or a callback's error.
int32_t evt_run_posted_callbacks(qvVmState *L);

// The sound and network libraries' part of the display services in force.
const qvEventSources &evt_sources(void);
// A "FillMusicBuffer" event for a music (the handler of "fillmusicbuffer"):
// queued for the next run, or, when the sound library needs the data at
// once, dispatched now. 0 or an error code.
int32_t evt_post_fill_music_buffer(qvVmState *L, bool queue, qvObjectRef music, int32_t samples, int32_t count);
// Marks the queued "OnMusicEnd" events of a music that the sound library
// frees, so that dispatch does not report that end to it.
void evt_mark_music_end(qvObjectRef music);
// Whether the global handler of RT_RUN_FINISHED or RT_RUN_OUTPUT is
// installed (the dos library's `Run` asks through the runtime).
bool evt_run_handler_installed(int which);

// Input kind 24: a function called by the pump with its argument; its
// nonzero result ends the pass with that error. The payload of the input
// event is this record (os_alloc'ed).
using qvInputCallbackFn = int32_t (*)(void *argument);
struct qvInputCallback {
  qvInputCallbackFn function;
  void *argument;
};

// The key table: names in stored order with their codes.
struct qvKeyName {
  const char *name;
  int32_t code;
};
constexpr int EVT_KEY_NAMES = 58;
extern const qvKeyName evt_key_names[EVT_KEY_NAMES];
// The text a key code gives a key event (terminated, at most 31 bytes):
// raw keys by name from the table's head, plain keys from "ESC" on, with
// TAB, ENTER, RETURN and SPACE as the text they type.
void evt_key_text(int32_t code, bool raw, uint8_t *out);

// ---------------------------------------------------------------- handlers

// The installed handler of a global slot, and whether any network handler
// is installed.
bool evt_net_handlers_installed(void);
// Replaces a slot's handler (`handler` a new reference, -1 to remove, -2 to
// leave it) and, when `userdata_index` is nonzero, gives the slot a new
// reference to that stack value; queued events of released references are
// purged.
void evt_set_handler_slot(qvVmState *L, qvHandlerSlot *slot, int32_t handler, int userdata_index);
// InstallEventHandler: the slots the table at `table` names, for the
// current display, the global events (and user events once they exist);
// `userdata_index` 0 when no user data was given.
void evt_install_handlers(qvVmState *L, int table, int userdata_index);
// Queues a function call for a later pump pass ("RunCallback"): the
// references become the event's and are released after the call. 0 or
// ERR_MEM.
int32_t evt_post_callback(int32_t handler_ref, int32_t userdata_ref);

// The message-port adapter: a plugin with PLUGINCAPS_IPCADAPTER. 0,
// ERR_WRONGUSAGE (no such capability) or ERR_SETADAPTER (the role is
// locked, or plugins are not starting up).
int32_t evt_set_port_adapter(qvPluginBase *plugin, uint32_t flags);
int32_t evt_create_port(const char *name);
int32_t evt_send_message(const char *port, const char *text);
void evt_free_port(void);
