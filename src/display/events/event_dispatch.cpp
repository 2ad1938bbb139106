// Dispatch: the message table a handler receives, running the queue, and
// the loop of WaitEvent, CheckEvent and CheckEvents.
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "display/events/event_timers.h"
#include "display/events/event_user.h"
#include "display/window/display_route.h"
#include "platform/os/os_process.h"
#include "platform/x11/x11_pump.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"
#include "runtime/events/run_events.h"

namespace {

// Takes queued events in order, builds a message table, calls the script handler with it and frees
// the event afterwards. evt_wait_event and evt_check share a loop that runs the queue, pumps, and
// runs the queue again; a wait repeats this until something is reported or fails. evt_dispatch
// records the stack base and the id in the event, and evt_run_and_report reads both back to shape
// the result table. A handler may check events itself, so an event being run stays linked and
// marked in_dispatch until its call returns.
qvObjectRef display_ref(const qvDisplay *display) { return qvObjectRef{display->header.id, display->header.handle}; }

// Objects of the object lists begin with their header.
qvObjectRef object_ref(const void *object) {
  const auto *header = static_cast<const qvObjectHeader *>(object);
  // A null object becomes id 0 with a null handle, so the field is still written when there is no
  // object.
  return header != nullptr ? qvObjectRef{header->id, header->handle} : qvObjectRef{0, nullptr};
}

// The id is kept in the event so that evt_run_and_report can put it in the result table after the
// handler has run.
void set_id(qvEvent *event, qvObjectRef ref) {
  event->has_id = 1;
  event->result_id = ref;
}

void set_display_id(qvVmState *L, qvEvent *event) {
  // Without a display has_id stays 0 and the message table gets no id field.
  if (event->display == nullptr) return;
  set_id(event, display_ref(event->display));
  rt_set_field_object(L, "id", event->result_id);
}

// The cast drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
int32_t to_int(double value) { return static_cast<int32_t>(value); }

// "OnUserMessage": the command word, then the arguments as one text of
// NUL-separated words (quotes removed) and as given.
void set_user_message_fields(qvVmState *L, const char *message) {
  // The first blank ends the command. For the text move "a b" c the command is move, rawargs is "a
  // b" c, args holds a b, a NUL and c, and argc is 2.
  const char *blank = std::strchr(message, ' ');
  if (blank == nullptr) {
    rt_set_field_string(L, "command", message);
    rt_set_field_string(L, "args", "");
    rt_set_field_string(L, "rawargs", "");
    rt_set_field_int(L, "argc", 0);
    return;
  }
  rt_set_field_bytes(L, "command", message, static_cast<size_t>(blank - message));
  const char *rest = blank + 1;
  std::string args;
  // Counting starts at 1 because a blank was found, and each unquoted blank adds one. Two blanks
  // in a row give an empty word, and a message that ends at its first blank has argc 1 with empty
  // args.
  int32_t argc = 1;
  bool quoted = false;
  for (const char *p = rest; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p == ' ' && !quoted) {
      args.push_back('\0');
      ++argc;
    } else {
      args.push_back(*p);
    }
  }
  // The size goes along because args has NULs between its words and would otherwise end after the
  // first one.
  rt_set_field_bytes(L, "args", args.data(), args.size());
  rt_set_field_string(L, "rawargs", rest);
  rt_set_field_int(L, "argc", argc);
}

// "dropfiles": the names of a list of terminated names ended by an empty one.
void set_drop_files(qvVmState *L, const char *list) {
  // The key is pushed ahead of the new table so that vm_set_table can store the pair in the
  // message table once the list is filled.
  vm_push_string(L, "dropfiles");
  vm_new_table(L);
  int32_t count = 0;
  // The list a, NUL, b, NUL, NUL gives a at index 0, b at index 1 and a count of 2. A null list
  // gives an empty table and 0.
  for (const char *name = list; name != nullptr && *name != '\0'; name += std::strlen(name) + 1) {
    vm_push_string(L, name);
    vm_raw_set_index(L, -2, count++);
  }
  vm_set_table(L, -3);
  rt_set_field_int(L, "numdropfiles", count);
}

// A button's rectangle, held flags and display; a layer button's layer.
void set_button_fields(qvVmState *L, qvEvent *event) {
  const auto *button = static_cast<const qvBGPicButton *>(event->object);
  if (button == nullptr) return;
  set_id(event, button->id);
  rt_set_field_object(L, "id", button->id);
  rt_set_field_int(L, "x", button->x1);
  rt_set_field_int(L, "y", button->y1);
  // Both edges belong to the button, hence the added 1: x1 of 10 and x2 of 19 give a width of 10.
  rt_set_field_int(L, "width", button->x2 - button->x1 + 1);
  rt_set_field_int(L, "height", button->y2 - button->y1 + 1);
  rt_set_field_int(L, "mousedown", button->held[0]);
  rt_set_field_int(L, "rightmousedown", button->held[1]);
  rt_set_field_int(L, "midmousedown", button->held[2]);
  if (event->display != nullptr) rt_set_field_object(L, "display", display_ref(event->display));
  if (button->kind != EVT_LAYERBUTTON) return;
  const qvButtonLayerOps &ops = evt_button_layer_ops();
  // The layer index is looked up in the current output picture; with no output it is reported as
  // -1, while the name needs only the layer itself.
  qvBGPic *pic = disp_globals().output;
  rt_set_field_int(L, "layer", pic != nullptr ? ops.index_of(pic, button->layer) : -1);
  rt_set_field_string(L, "layername", ops.name_of(button->layer));
}

// The fields of the message table on the top of the stack, by type.
void set_type_fields(qvVmState *L, qvEvent *event) {
  qvDisplay *display = event->display;
  rt_set_field_string(L, "action", event->action);
  switch (event->type) {
    case EVT_BUTTON:
      set_button_fields(L, event);
      break;
    case EVT_USER_EVENT: {
      auto *user = static_cast<qvUserEvent *>(event->user_event);
      // A bridged event, or one whose registrant gave no push_fields, gets no fields here beyond
      // the action set above.
      if (user != nullptr && user->bridged == 0 && user->callbacks.push_fields != nullptr)
        user->callbacks.push_fields(L, user->type, event->user_payload, user);
      break;
    }
    case EVT_KEY:
      rt_set_field_string(L, "key", reinterpret_cast<const char *>(event->key));
      set_display_id(L, event);
      // Modifiers are reported for the two raw key actions alone. They are bits 16 to 23 of the
      // qualifiers, so 0x00050000 gives 5.
      if (display != nullptr &&
          (std::strcmp(event->action, "OnRawKeyDown") == 0 || std::strcmp(event->action, "OnRawKeyUp") == 0)) {
        rt_set_field_int(L, "modifiers", (x11_get_qualifiers(display) >> 16) & 0xFF);
      }
      break;
    case EVT_WINDOW:
      set_display_id(L, event);
      break;
    case EVT_SIZE:
      if (display != nullptr) {
        // A scale factor of 0 counts as 1, which avoids a division by zero. With a factor of 2 a
        // window width of 1600 is reported as 800.
        const double factor = display->scale_factor != 0 ? display->scale_factor : 1.0;
        rt_set_field_int(L, "width", to_int(display->x11.width / factor));
        rt_set_field_int(L, "height", to_int(display->x11.height / factor));
      }
      set_display_id(L, event);
      break;
    case EVT_MOVE:
      if (display != nullptr) {
        rt_set_field_int(L, "x", display->x11.x);
        rt_set_field_int(L, "y", display->x11.y);
      }
      set_display_id(L, event);
      break;
    case EVT_MOUSE_MOVE:
      if (display != nullptr) {
        rt_set_field_int(L, "x", evt_mouse_x(display));
        rt_set_field_int(L, "y", evt_mouse_y(display));
      }
      set_display_id(L, event);
      break;
    case EVT_INTERVAL:
    case EVT_TIMEOUT:
    case EVT_FILL_MUSIC:
    case EVT_SOURCE_END:
      set_id(event, event->source_id);
      rt_set_field_object(L, "id", event->source_id);
      // value1 and value2 change meaning with the event: samples and count for a music fill, time
      // and starts for a sample.
      if (event->type == EVT_FILL_MUSIC) {
        rt_set_field_int(L, "samples", event->value1);
        rt_set_field_int(L, "count", event->value2);
      } else if (event->type == EVT_SOURCE_END && std::strncmp(event->action, "OnSample", 8) == 0) {
        rt_set_field_int(L, "time", event->value1);
        rt_set_field_int(L, "starts", event->value2);
      } else if (event->type == EVT_SOURCE_END && std::strcmp(event->action, "OnMusicEnd") == 0 &&
                 (event->flags & EVT_FLAG_MUSIC_GONE) == 0) {
        // Done while the table is built, before the handler is called, and left out when the event
        // is flagged as having lost its music.
        evt_sources().set_music_end_pending(event->source_id);
      }
      break;
    case EVT_MODE_SWITCH:
      if (display != nullptr) {
        rt_set_field_int(L, "mode", display->x11.fullscreen ? 2 : 1);
        rt_set_field_int(L, "width", display->x11.width);
        rt_set_field_int(L, "height", display->x11.height);
      }
      set_display_id(L, event);
      break;
    case EVT_DROP_FILE:
      set_display_id(L, event);
      if (display != nullptr) {
        // The margin comes off before the scale is applied: x of 110 with a left margin of 10 and
        // a scale of 2 gives 50.
        rt_set_field_int(L, "x", to_int((event->x - display->margin_left) / display->scale_x));
        rt_set_field_int(L, "y", to_int((event->y - display->margin_top) / display->scale_y));
      }
      set_drop_files(L, static_cast<const char *>(event->payload));
      break;
    case EVT_CONNECT:
      // A connection has two ids and set_id is not called, so evt_run_and_report gives 0 as the id
      // of this event.
      rt_set_field_object(L, "serverid", object_ref(event->object));
      rt_set_field_object(L, "clientid", object_ref(event->object2));
      break;
    case EVT_DISCONNECT:
    case EVT_RECEIVE_DATA:
    case EVT_RECEIVE_UDP:
      set_id(event, object_ref(event->object));
      rt_set_field_object(L, "id", event->result_id);
      break;
    case EVT_USER_MESSAGE:
      set_user_message_fields(L, event->command != nullptr ? event->command : "");
      break;
    case EVT_ORIENTATION:
      set_display_id(L, event);
      if (display != nullptr) rt_set_field_int(L, "orientation", display->orientation);
      break;
    case EVT_APP_MESSAGE: {
      const char *message = event->payload != nullptr ? static_cast<const char *>(event->payload) : "";
      rt_set_field_string(L, "message", message);
      rt_set_field_string(L, "sender", message + std::strlen(message) + 1);
      break;
    }
    case EVT_MENU_SELECT:
      set_display_id(L, event);
      rt_set_field_string(L, "item", event->payload != nullptr ? static_cast<const char *>(event->payload) : "");
      rt_set_field_int(L, "selected", event->selected);
      break;
    case EVT_RUN_FINISHED:
    case EVT_RUN_OUTPUT:
      if (event->payload != nullptr) {
        const auto *run = static_cast<const qvOsRunOutput *>(event->payload);
        // A record without text gets no output field, and the hook is passed 1 instead of 0 to
        // tell the two cases apart.
        if (run->text != nullptr) rt_set_field_string(L, "output", run->text);
        rt_run_event_hooks().set_fields(L, run->process, run->text == nullptr ? 1 : 0);
      }
      break;
    default:
      break;
  }
}

// Unlinks a queued event (looked up anew: handlers may have changed the
// queue), frees it with its payload and returns the event after it.
qvEvent *remove_event(qvVmState *L, qvEvent *event) {
  qvEventGlobals &g = evt_globals();
  qvEvent *prev = nullptr;
  for (qvEvent *at = g.head; at != nullptr; prev = at, at = at->next) {
    if (at != event) continue;
    if (prev == nullptr) {
      g.head = at->next;
    } else {
      prev->next = at->next;
    }
    // Removing the last event moves the tail back to its predecessor, or to null when the queue is
    // now empty.
    if (g.tail == at) g.tail = prev;
    break;
  }
  // The link is read here, after the handler has run, so an event linked behind this one in the
  // meantime is still reached.
  qvEvent *next = event->next;
  evt_free_payload(L, event->payload_kind, event->payload);
  std::free(event);
  return next;
}

// Holds the flag at 1 for the lifetime of the object, so that each return path out of the wait
// sets it back to 0.
struct qvWaitMark {
  explicit qvWaitMark(int32_t *flag) : flag_(flag) { *flag_ = 1; }
  ~qvWaitMark() { *flag_ = 0; }
  int32_t *flag_;
};

}  // namespace

// With discard_results the handler's return values are dropped. Otherwise a successful call leaves
// the message table at stack_base + 1 and the return values directly above it, which is the layout
// evt_run_and_report relies on.
int32_t evt_dispatch(qvVmState *L, qvEvent *event, bool discard_results, int32_t stamp_now) {
  event->stack_base = vm_get_top(L);
  event->has_id = 0;
  const auto *user = static_cast<const qvUserEvent *>(event->user_event);
  if (event->type == EVT_USER_EVENT && user != nullptr && user->kind == 1) {
    // The registrant supplies what to call.
    if (!discard_results) {
      // This small table takes the place of the message table at stack_base + 1, so the result can
      // be reported in the same way.
      vm_new_table(L);
      rt_set_field_string(L, "action", event->action);
    }
    return evt_call_user_event(L, event);
  }
  if (!vm_check_stack(L, 8)) return ERR_MEM;
  // Everything the call needs after the handler ran is copied first: the
  // handler may free the display, the object or the handler itself.
  const int32_t type = event->type;
  const int32_t handler = event->handler_ref;
  const int32_t user_data = event->userdata_ref;
  // A nil stands in for a missing handler, which keeps the table at the same stack position in
  // both cases.
  if (handler >= 0) {
    vm_raw_get_index(L, VM_REGISTRY_INDEX, handler);
  } else {
    vm_push_nil(L);
  }
  vm_new_table(L);
  set_type_fields(L, event);
  if (user_data != -1) {
    vm_push_string(L, "userdata");
    vm_raw_get_index(L, VM_REGISTRY_INDEX, user_data);
    vm_set_table(L, -3);
  }
  const double seconds = stamp_now ? os_get_seconds(0) : event->timestamp;
  // Times are reported relative to start_time: an event at 12.5 with a start time of 10 gets 2.5.
  rt_set_field_number(L, "timestamp", seconds - evt_globals().start_time);
  if (!discard_results) {
    // The call consumes the handler and its argument, so a second reference to the table is placed
    // beneath them to outlast it.
    vm_push_copy(L, -1);
    vm_insert(L, event->stack_base + 1);
  }
  if (handler < 0) {
    // Nothing to call (a source that queues whether or not a handler is
    // installed): the table is reported as it is.
    vm_set_top(L, discard_results ? event->stack_base : event->stack_base + 1);
    return 0;
  }
  // The hook may be null. It is fetched once, so that the call with 1 before the handler is
  // matched by one with 0 after it, also when the handler fails.
  const auto set_filling = type == EVT_FILL_MUSIC ? evt_sources().set_music_filling : nullptr;
  if (set_filling != nullptr) set_filling(1);
  rt_set_attrs(L, {{RT_ATTR_CALLBACK_DEPTH, 1}});
  int32_t rc = vm_protected_call(L, 1, discard_results ? 0 : VM_MULTRET, 0);
  rt_set_attrs(L, {{RT_ATTR_CALLBACK_DEPTH, 0}});
  if (set_filling != nullptr) set_filling(0);
  // These two kinds run once, so their references are given up here. The copies taken earlier are
  // used because the handler may have changed what they came from.
  if (type == EVT_TIMEOUT || type == EVT_RUN_CALLBACK) {
    vm_unref_value(L, VM_REGISTRY_INDEX, handler);
    vm_unref_value(L, VM_REGISTRY_INDEX, user_data);
  }
  // An abort or a pump break turns a successful call into ERR_USERABORT, while an error from the
  // handler itself is kept.
  if (rc == 0 && (vm_words.abort.load() != 0 || evt_globals().pump_break == 1)) rc = ERR_USERABORT;
  return rc;
}

// With copy_out one event is run and copied out, and a type of 0 there means that none ran.
// Without it the whole queue is run until an event returns nonzero.
int32_t evt_run_queued(qvVmState *L, qvEvent *copy_out) {
  if (copy_out != nullptr) copy_out->type = 0;
  qvEvent *event = evt_globals().head;
  while (event != nullptr) {
    // Set when this is a nested run started from a handler; the outer run still owns that event
    // and will remove it.
    if (event->in_dispatch != 0) {
      event = event->next;
      continue;
    }
    if (event->type == EVT_LABEL) {
      // The jump is stored relative to the last call: a label at 120 and a last call at 100 give
      // 20. The -1 returned below is nonzero, so it passes up through the callers and ends the
      // wait.
      vm_words.label_jump_offset = event->value1 - vm_words.last_call_pc;
      remove_event(L, event);
      return -1;
    }
    if (event->type == EVT_TIMEOUT && event->object != nullptr) {
      // A timeout calls its function once and disappears; its references
      // now belong to the event and go after the call.
      evt_unlink_timeout(L, static_cast<qvInterval *>(event->object));
      event->object = nullptr;
    }
    event->in_dispatch = 1;
    const int32_t rc = evt_dispatch(L, event, copy_out == nullptr, event->stamp_now);
    event->in_dispatch = 0;
    // The copy is made after the call because evt_dispatch fills in stack_base, has_id and
    // result_id.
    if (copy_out != nullptr) {
      *copy_out = *event;
      // The payload goes with the queued record.
      copy_out->payload = nullptr;
      copy_out->command = nullptr;
      copy_out->next = nullptr;
    }
    event = remove_event(L, event);
    if (copy_out != nullptr || rc != 0) return rc;
  }
  return 0;
}

// Returns 1 with a result table pushed, 0 with nothing to report, or the nonzero code of the run.
// Finding no event yields 0 for a wait, but a table with triggered 0 for a check.
int32_t evt_run_and_report(qvVmState *L, int32_t mode) {
  if (mode == EVT_MODE_ALL) return evt_run_queued(L, nullptr);
  qvEvent ran;
  evt_clear(&ran);
  if (int32_t rc = evt_run_queued(L, &ran)) return rc;
  if (ran.type == 0 && mode == EVT_MODE_WAIT) return 0;
  int32_t nresults = 0;
  if (ran.type != 0) {
    const int table = ran.stack_base + 1;
    // Everything above the table came from the handler. With stack_base 5 the table is at 6, and a
    // top of 8 means two results, stored under 0 and 1.
    nresults = vm_get_top(L) - table;
    if (nresults > 0) {
      vm_push_string(L, "results");
      vm_new_table(L);
      for (int32_t i = 0; i < nresults; ++i) {
        vm_push_copy(L, table + 1 + i);
        vm_raw_set_index(L, -2, i);
      }
      vm_set_table(L, table);
    }
    // Cuts the loose results off the stack, leaving the message table on top for the fields that
    // follow.
    vm_set_top(L, table);
    rt_set_field_int(L, "triggered", 1);
  } else {
    vm_new_table(L);
    rt_set_field_int(L, "triggered", 0);
  }
  rt_set_field_string(L, "action", ran.type != 0 ? ran.action : "");
  if (ran.has_id) {
    rt_set_field_object(L, "id", ran.result_id);
  } else {
    rt_set_field_int(L, "id", 0);
  }
  rt_set_field_int(L, "nresults", nresults);
  return 1;
}

int32_t evt_wait_and_dispatch(qvVmState *L, int32_t mode) {
  for (;;) {
    // The first pass of a check runs as a wait, so an empty queue is not reported as untriggered
    // before the pump has had its turn.
    if (int32_t rc = evt_run_and_report(L, mode == EVT_MODE_CHECK ? EVT_MODE_WAIT : mode)) return rc;
    if (int32_t rc = evt_pump(L, 0)) return rc;
    const int32_t rc = evt_run_and_report(L, mode);
    if (rc != 0 || mode != EVT_MODE_WAIT) return rc;
    // While recording, the blocking wait is passed over and the loop keeps polling.
    if (disp_globals().recording == 0) {
      if (int32_t wait_rc = evt_wait(L, 0)) return wait_rc;
    }
    int error = 0;
    // evt_poll can stop with error 0 after an abort, in which case 0 is returned and the abort
    // word carries the news.
    if (evt_poll(L, 8, &error)) return error;
  }
}

int32_t evt_wait_event(qvVmState *L) {
  qvEventGlobals &g = evt_globals();
  // A wait inside a handler of another wait is refused; evt_check has no such test.
  if (g.in_wait != 0) return ERR_WRONGUSAGE;
  qvWaitMark mark(&g.in_wait);
  return evt_wait_and_dispatch(L, EVT_MODE_WAIT);
}

// An adapter is polled even when checking is disabled; the flag holds back just the pumping and
// the handlers.
int32_t evt_check(qvVmState *L, int32_t mode) {
  if (disp_has_adapter()) {
    int error = 0;
    if (evt_poll(L, 4, &error)) return error;
  }
  if (evt_globals().check_disabled != 0) return 0;
  return evt_wait_and_dispatch(L, mode);
}

void evt_free_cache(qvVmState *L) {
  // The mutex covers the input queue alone and is released before the event queue is purged.
  qvMutex *mutex = rt_input_queue_mutex();
  if (mutex != nullptr) os_lock_mutex(mutex);
  rt_drop_events(L, -1, 1);
  if (mutex != nullptr) os_unlock_mutex(mutex);
  evt_purge_queue(L, EVT_PURGE_ALL, nullptr);
}
