// The queue of script events: appending, purging and freeing, and the
// handler names.
#include <cstdlib>
#include <cstring>

#include "display/events/event.h"
#include "display/events/event_user.h"
#include "platform/os/os_process.h"
#include "platform/os/os_thread.h"
#include "runtime/events/run_events.h"

namespace {

// Holds script events that wait to run, as one linked list of heap copies between the head and
// tail pointers in these globals. evt_queue_append adds at the tail and the purges walk from the
// head, so the events that remain keep their order of arrival. A queued event owns its payload,
// and dropping the event hands the payload to evt_free_payload, which chooses how to free it by
// its kind.
qvEventGlobals globals;

// Unlinks `event` (whose predecessor is `prev`, NULL at the head).
void unlink(qvEvent *prev, qvEvent *event) {
  if (prev == nullptr) {
    globals.head = event->next;
  } else {
    prev->next = event->next;
  }
  // Removing the last event moves the tail back to its predecessor. For a sole event that is NULL,
  // which evt_queue_append reads as an empty queue.
  if (globals.tail == event) globals.tail = prev;
}

bool purge_matches(const qvEvent &event, int32_t selector, const void *object) {
  switch (selector) {
    case EVT_PURGE_ALL:
      return true;
    case EVT_PURGE_REFERENCE: {
      // For this selector `object` points to an int32_t holding the reference, so it must not be
      // NULL.
      const int32_t ref = *static_cast<const int32_t *>(object);
      // -1 means no reference; without the first test a purge for -1 would match every event that
      // lacks a handler or user data.
      return ref != -1 && (event.handler_ref == ref || event.userdata_ref == ref);
    }
    case EVT_PURGE_DISPLAY:
      return event.display == object;
    default:
      // Any other selector is an event type, and the object must match as well.
      return event.type == selector && event.object == object;
  }
}

template <class Match>
void purge_where(qvVmState *L, Match match) {
  qvEvent *prev = nullptr;
  qvEvent *event = globals.head;
  while (event != nullptr) {
    qvEvent *next = event->next;
    // An event marked as in dispatch stays linked and becomes the predecessor for the next
    // removal.
    if (event->in_dispatch == 0 && match(*event)) {
      // The event leaves the list before its payload is freed, so a release callback that walks
      // the queue no longer finds it.
      unlink(prev, event);
      evt_free_payload(L, event->payload_kind, event->payload);
      std::free(event);
    } else {
      prev = event;
    }
    event = next;
  }
}

}  // namespace

// The position in the table is the slot number. builtin_name passes each entry to strcasecmp, so a
// slot without a name (NULL) would crash it.
const char *const evt_display_handler_names[DISP_HANDLER_SLOTS] = {
    "onkeydown",      "onkeyup",           "onmousemove",          "closewindow",     "movewindow",
    "sizewindow",     "activewindow",      "inactivewindow",       "hidewindow",      "showwindow",
    "onmousedown",    "onmouseup",         "onrightmousedown",     "onrightmouseup",  "onwheeldown",
    "onwheelup",      "modeswitch",        "ondropfile",           "clipboardchange", "onmidmousedown",
    "onmidmouseup",   "orientationchange", "showkeyboard",         "hidekeyboard",    "hotkey",
    "trayicon",       "ontouch",           "onapplicationmessage", "onmenuselect",    "ondockyclick",
    "vanillakey",     "onrawkeydown",      "onrawkeyup",           "onaccelerometer", "ongyroscope",
    "showsystembars", "hidesystembars",
};

const char *const evt_global_handler_names[EVT_GLOBAL_SLOTS] = {
    "onsampleloop",    "onsampleend",   "onmusicend",       "onarexx",    "onconnect",
    "ondisconnect",    "onreceivedata", "onreceiveudpdata", "onvideoend", "onusermessage",
    "fillmusicbuffer", "runfinished",   "directorychanged", "runoutput",
};

qvEventGlobals &evt_globals(void) { return globals; }

// Only overwrites the globals: events still queued are not freed and can no longer be reached, so
// purge them first.
void evt_reset(void) { globals = qvEventGlobals{}; }

void evt_clear(qvEvent *event) {
  std::memset(static_cast<void *>(event), 0, sizeof *event);
  // After the memset these would be 0, which the purge code takes for a real reference.
  event->handler_ref = -1;
  event->userdata_ref = -1;
}

int32_t evt_queue_append(qvEvent *event, int32_t stamp_now) {
  auto *copy = static_cast<qvEvent *>(std::malloc(sizeof(qvEvent)));
  // On failure the caller's event is untouched and still owns its payload.
  if (copy == nullptr) return ERR_MEM;
  *copy = *event;
  copy->next = nullptr;
  copy->stamp_now = stamp_now;
  if (globals.tail == nullptr) {
    globals.head = copy;
  } else {
    globals.tail->next = copy;
  }
  globals.tail = copy;
  // The queued copy owns the payload now; clearing the caller's event keeps it from being freed
  // twice.
  evt_clear(event);
  return 0;
}

void evt_purge_queue(qvVmState *L, int32_t selector, const void *object) {
  purge_where(L, [&](const qvEvent &event) { return purge_matches(event, selector, object); });
}

void evt_purge_picture(qvVmState *L, const void *picture) {
  purge_where(L, [&](const qvEvent &event) { return event.type == EVT_BUTTON && event.object2 == picture; });
}

void evt_free_payload(qvVmState *L, int kind, void *payload) {
  if (payload == nullptr) return;
  if (kind == EVT_PAYLOAD_RUN) {
    auto *run = static_cast<qvOsRunOutput *>(payload);
    // The hook reads the process from the record, so it has to run before the record is freed. Its
    // last argument is 1 for a record without text.
    rt_run_event_hooks().release(L, run->process, run->text == nullptr ? 1 : 0);
    os_free(payload);
    return;
  }
  // Input kinds up to 33 carry plain memory; a user event's payload goes
  // back to its registrant.
  if (kind < EVT_FIRST_USER_TYPE) {
    os_free(payload);
  } else {
    evt_free_user_payload(L, kind, payload);
  }
}

int evt_count_queued(void) {
  int n = 0;
  for (const qvEvent *event = globals.head; event != nullptr; event = event->next) ++n;
  return n;
}

void evt_mark_music_end(qvObjectRef music) {
  for (qvEvent *event = globals.head; event != nullptr; event = event->next) {
    // Other source ends share this type, so the action name is compared too. The event stays
    // queued and only gains the flag.
    if (event->type == EVT_SOURCE_END && std::strcmp(event->action, "OnMusicEnd") == 0 &&
        event->source_id.id == music.id && event->source_id.handle == music.handle) {
      event->flags |= EVT_FLAG_MUSIC_GONE;
    }
  }
}
