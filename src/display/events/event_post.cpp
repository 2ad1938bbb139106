// Posted input: what plugins, display adapters and other threads hand the
// event system through evt_post_input, turned into input events, state
// words and thread messages.
#include <pthread.h>

#include <cstring>

#include "display/events/event_user.h"
#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/menu.h"
#include "platform/os/os_wakeup.h"
#include "platform/os/os_worker_queue.h"
#include "platform/x11/x11_driver.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"
#include "runtime/startup/shutdown.h"

namespace {

// Input kinds the posts make.
enum : int32_t {
  // The pump in event_pump.cpp looks these same numbers up in its own enum and rule tables: a 7
  // posted here becomes "CloseWindow" there. A value changed on one side alone reaches the wrong
  // handler or none.
  kLeft = 1,
  kRight = 2,
  kKey = 3,
  kMoved = 4,
  kSized = 5,
  kInactive = 6,
  kClose = 7,
  kActive = 8,
  kHidden = 9,
  kShown = 10,
  kWheelUp = 11,
  kWheelDown = 12,
  kModeSwitch = 13,
  kDrop = 14,
  kMiddle = 16,
  kTray = 21,
  kQuit = 23,
  kCallback = 24,
  kMenu = 26,
  kChar = 28,
  kRawKey = 29,
};

// Both codes match the "RETURN" and "ESC" entries of evt_key_names.
constexpr int32_t kReturn = 274;
constexpr int32_t kEscape = 275;
// Each mask joins two bits and is tested against zero, so either bit is enough.
constexpr uint32_t kAltBits = 0x40000 | 0x80000;
constexpr uint32_t kControlBits = 0x400000 | 0x800000;

pthread_t g_main_thread;
// Tells whether g_main_thread holds a thread yet, as pthread_t has no portable empty value.
bool g_main_known = false;

// 0, or 1528 when the input event could not be stored.
int32_t post(qvDisplay *display, int32_t kind, int32_t p1, int32_t p2, int32_t p3, void *payload = nullptr) {
  const int rc = rt_post_event(display, kind, p1, p2, p3, payload);
  if (rc < 0) return ERR_ADDSYSEVENT;
  // A result of 0 leaves the payload with this function, which frees it and still reports success.
  if (rc == 0 && payload != nullptr) os_free(payload);
  return 0;
}

int32_t post_quit_input(void) {
  evt_post_quit();
  return 0;
}

// Holds for the posts that concern a window. In a callback post w[0] is the function, in a message
// post the data.
void *window_of_record(const qvPostRecord *record) { return reinterpret_cast<void *>(record->w[0]); }

qvDisplay *find_display(const qvPostRecord *record) {
  qvMutex *lock = disp_globals().list_mutex;
  if (lock != nullptr) os_lock_mutex(lock);
  qvDisplay *display = disp_find_by_window(window_of_record(record));
  if (lock != nullptr) os_unlock_mutex(lock);
  return display;
}

int32_t no_display(const qvPostRecord *record) {
  rt_set_error_arg(static_cast<int32_t>(record->w[0]));
  return ERR_FINDDISPLAY;
}

// Plain keys use offset 0 and raw keys X11_RAW_KEY_BASE, so the two share one table without
// overlap. A code outside the range changes no state, but the callers still queue its event.
void set_key(qvDisplay *display, int32_t code, int32_t pressed, int offset) {
  if (code >= 0 && code < X11_RAW_KEY_BASE) display->x11.key_state[offset + code].store(pressed != 0 ? 1 : 0);
}

// The record holds x, y, the button number and the pressed state in w[1] to w[4]. The button word
// is set before the event is posted, so it is right even when the event cannot be stored.
int32_t post_mouse(qvDisplay *display, const qvPostRecord *r) {
  const auto x = static_cast<int32_t>(r->w[1]), y = static_cast<int32_t>(r->w[2]);
  const auto pressed = static_cast<int32_t>(r->w[4]);
  switch (r->w[3]) {
    case 1:
      display->x11.left_button = pressed;
      if (int32_t rc = post(display, kLeft, x, y, pressed)) return rc;
      // Only a press can quit, and the click is queued ahead of the quit event.
      return pressed != 0 && x11_driver.left_mouse_quit != 0 ? post_quit_input() : 0;
    case 2:
      display->x11.right_button = pressed;
      return post(display, kRight, x, y, pressed);
    case 3:
      display->x11.middle_button = pressed;
      return post(display, kMiddle, x, y, pressed);
    default:
      // Motion queues nothing: the pump turns the flag into one move event.
      x11_note_motion(&display->x11);
      return 0;
  }
}

int32_t post_key(qvDisplay *display, const qvPostRecord *r) {
  const auto code = static_cast<int32_t>(r->w[1]);
  const auto pressed = static_cast<int32_t>(r->w[2]);
  const auto qualifiers = static_cast<uint32_t>(r->w[3]);
  set_key(display, code, pressed, 0);
  // The order differs from the record's: pressed state first, key code last.
  if (int32_t rc = post(display, kKey, pressed, static_cast<int32_t>(qualifiers), code)) return rc;
  if (pressed != 0) {
    const bool escape = code == kEscape && x11_driver.escape_quit != 0;
    const bool ctrl_c = (code == 'c' || code == 'C') && (qualifiers & kControlBits) != 0 && x11_driver.ctrl_c_quit != 0;
    return escape || ctrl_c ? post_quit_input() : 0;
  }
  // Reached on release alone, since the press branch has returned. Code 274 with qualifiers
  // 0x40000 passes the first two tests; the display must also allow a switch and have no requester
  // open.
  if (code == kReturn && (qualifiers & kAltBits) != 0 && disp_monitor_is_free(display) != 0 &&
      (display->x11.flags & X11_DISP_NOMODESWITCH) == 0 && display->x11.requester_open == 0) {
    return post(display, kModeSwitch, 0, 0, 0);
  }
  return 0;
}

// A copy of a list of terminated names ended by an empty one.
void *copy_file_list(const char *list) {
  if (list == nullptr) return nullptr;
  // For "a", "bc" and the empty end, size goes 0, 2, 5, and 6 bytes are copied, the closing NUL
  // included. An empty list still yields a one-byte copy.
  size_t size = 0;
  while (list[size] != '\0') size += std::strlen(list + size) + 1;
  auto *copy = static_cast<char *>(os_alloc(size + 1, 1));
  if (copy != nullptr) std::memcpy(copy, list, size + 1);
  return copy;
}

int32_t post_message(const qvPostRecord *r) {
  const auto *data = reinterpret_cast<const char *>(r->w[0]);
  // A negative length counts as 0, as the cast would otherwise turn it into a huge size.
  const auto length = static_cast<size_t>(r->w[1] > 0 ? r->w[1] : 0);
  // "x", a NUL, the data and a terminator of its own: the pump reads two
  // terminated texts, and the data need not carry its own NUL.
  auto *payload = static_cast<char *>(os_alloc(length + 3, 1));
  if (payload == nullptr) return ERR_MEM;
  // The NUL at index 1 and the last byte are not written here, so both depend on os_alloc
  // returning zeroed memory. With 3 bytes of data the block is 6 long: 'x', NUL, data at 2 to 4,
  // NUL.
  payload[0] = 'x';
  if (length > 0 && data != nullptr) std::memcpy(payload + 2, data, length);
  // This goes to the thread message queue, which the pump empties before it reads input. The
  // payload goes along, and the pump frees it at once when no handler is installed.
  os_post_event(OS_EVENT_USER_MESSAGE, qvOsObjectRef{0, payload}, 0, 1, 0, 0);
  return 0;
}

// The display work of a post made on another thread, run by the pump on
// the main thread (the copy of the record is the argument).
struct qvDeferredPost {
  int32_t op;
  // Held by value, because the poster's record need not outlive its call.
  qvPostRecord record;
};

// On the main thread evt_post_input does not defer again. The result is 0 because take_input ends
// its pass on a nonzero callback result.
int32_t run_deferred(void *argument) {
  auto *deferred = static_cast<qvDeferredPost *>(argument);
  // A resize's error has nobody to go to from here.
  evt_post_input(rt_main_state(), deferred->op, &deferred->record);
  os_free(deferred);
  return 0;
}

// Two blocks are needed because they are freed apart: the pump frees the call as the event's
// payload, and run_deferred frees its argument.
int32_t defer(int32_t op, const qvPostRecord *record) {
  auto *deferred = static_cast<qvDeferredPost *>(os_alloc(sizeof(qvDeferredPost), 0));
  auto *call = static_cast<qvInputCallback *>(os_alloc(sizeof(qvInputCallback), 0));
  if (deferred == nullptr || call == nullptr) {
    os_free(deferred);
    os_free(call);
    return ERR_MEM;
  }
  *deferred = qvDeferredPost{op, *record};
  *call = qvInputCallback{run_deferred, deferred};
  const int rc = rt_post_event(nullptr, kCallback, 0, 0, 0, call);
  // Only a result of 1 means that the queue holds the call; otherwise run_deferred will not run,
  // and both blocks are freed here.
  if (rc != 1) {
    os_free(call);
    os_free(deferred);
    return rc < 0 ? ERR_ADDSYSEVENT : 0;
  }
  return 0;
}

// Until evt_note_main_thread has run, every thread counts as the main one and nothing is deferred.
bool on_main_thread(void) { return !g_main_known || pthread_equal(pthread_self(), g_main_thread) != 0; }

int32_t post_window_op(qvVmState *L, int32_t op, qvDisplay *display, const qvPostRecord *r) {
  const auto a = static_cast<int32_t>(r->w[1]), b = static_cast<int32_t>(r->w[2]);
  switch (op) {
    case 5:
      return post(display, kClose, 0, 0, 0);
    case 6:
      // The resize comes first, and if it fails no size event is queued.
      if (int32_t rc = disp_resize(L, display, KEEPPOSITION, KEEPPOSITION, a, b, display->x11.smooth_scale, 0, 0, 0))
        return rc;
      return post(display, kSized, 0, 0, 0);
    case 7:
      // The new position is kept in the display; the event's own coordinates are zeros.
      display->x11.x = a;
      display->x11.y = b;
      return post(display, kMoved, 0, 0, 0);
    case 8:
      if (a == 0) {
        display->state = DISPSTATE_MINIMIZED;
        return post(display, kHidden, 0, 0, 0);
      } else {
        if (int32_t rc = post(display, kShown, 0, 0, 0)) return rc;
        display->state = DISPSTATE_OPEN;
        os_wake_event_loop();
        return gfx_refresh_display(L, display, 2);
      }
    case 9:
      display->activate = a;
      return post(display, a != 0 ? kActive : kInactive, 0, 0, 0);
    case 11:
      // The copy lets the poster release its list as soon as the post returns.
      return post(display, kDrop, a, b, 0, copy_file_list(reinterpret_cast<const char *>(r->w[3])));
    case 13:
      // Zero counts as down.
      return post(display, r->w[2] <= 0 ? kWheelDown : kWheelUp, 0, 0, 0);
    case 14:
      // Bit 2 of w[2] is the selected state: 3 gives 1, while 1 gives 0.
      return evt_post_menu_select(display, reinterpret_cast<void *>(r->w[1]), (r->w[2] & 2) != 0 ? 1 : 0);
    default:
      return 0;
  }
}

int32_t post_input(qvVmState *L, int32_t op, const qvPostRecord *r) {
  switch (op) {
    case 0:
      return post_quit_input();
    case 1: {
      auto *call = static_cast<qvInputCallback *>(os_alloc(sizeof(qvInputCallback), 0));
      if (call == nullptr) return ERR_MEM;
      *call = qvInputCallback{reinterpret_cast<qvInputCallbackFn>(r->w[0]), reinterpret_cast<void *>(r->w[1])};
      // A null display is fine here, since take_input handles callbacks before it drops input
      // without a display.
      return post(nullptr, kCallback, 0, 0, 0, call);
    }
    case 2:
      return 0;
    case 15:
      return post_message(r);
    case 16:
      // A tray post names no window, so the first display in the list gets it; with no display it
      // is dropped.
      return disp_globals().list.first() != nullptr ? post(disp_globals().list.first(), kTray, 0, 0, 0) : 0;
    default:
      break;
  }
  if (op >= EVT_FIRST_USER_TYPE) {
    // The record itself is the payload, without a copy made here. Going through post() would
    // os_free it whenever the queue returned 0.
    const int rc = rt_post_event(nullptr, op, 0, 0, 0, const_cast<qvPostRecord *>(r));
    return rc < 0 ? ERR_ADDSYSEVENT : 0;
  }
  if (op < 3 || op > 14) return 0;
  // These ops resize, refresh or change a display, or read its menu, so they wait for the main
  // thread, display lookup included. A file drop is not deferred, so its list is copied while the
  // poster is still in the call.
  if (!on_main_thread() && ((op >= 5 && op <= 9) || op == 14)) return defer(op, r);
  qvDisplay *display = find_display(r);
  if (display == nullptr) {
    // Keys and characters of windows no display owns are ignored.
    return op == 4 || op == 10 || op == 12 ? 0 : no_display(r);
  }
  switch (op) {
    case 3:
      return post_mouse(display, r);
    case 4:
      return post_key(display, r);
    case 10:
      // The character travels in the third parameter, where the pump reads it.
      return post(display, kChar, 0, 0, static_cast<int32_t>(r->w[1]));
    case 12:
      set_key(display, static_cast<int32_t>(r->w[1]), static_cast<int32_t>(r->w[2]), X11_RAW_KEY_BASE);
      return post(display, kRawKey, static_cast<int32_t>(r->w[2]), 0, static_cast<int32_t>(r->w[1]));
    default:
      return post_window_op(L, op, display, r);
  }
}

}  // namespace

// Call it on the main thread itself, as it records the calling thread.
void evt_note_main_thread(void) {
  g_main_thread = pthread_self();
  g_main_known = true;
}

int32_t evt_post_input(qvVmState *L, int32_t op, const qvPostRecord *record) {
  // During shutdown a post is dropped, reported as success, and wakes nothing.
  if (rt_shutting_down()) return 0;
  const int32_t rc = post_input(L, op, record);
  // The wake-up also opens the line-hook gate: a script in a loop without
  // commands sees the post at its next line.
  os_wake_event_loop();
  return rc;
}

int32_t evt_host_post(qvVmState *L, int32_t op, const qvPostRecord *record) { return evt_post_input(L, op, record); }

// For callers without a state of their own; the main state serves the resize and refresh paths.
int32_t evt_host_post_any(int32_t op, const qvPostRecord *record) {
  return evt_post_input(rt_main_state(), op, record);
}

void evt_post_quit(void) {
  // The abort word is set first and does not depend on the queue, so the request stands even if
  // the quit event is not stored. When the pump reads that event it returns ERR_USERABORT.
  vm_words.abort.store(1);
  rt_post_event(nullptr, kQuit, 0, 0, 0, nullptr);
}

int32_t evt_post_menu_select(qvDisplay *display, void *item, int32_t selected) {
  const char *id = menu_item_id(display, item);
  const size_t size = std::strlen(id) + 1;
  auto *copy = static_cast<char *>(os_alloc(size, 0));
  // Without memory the selection is lost and 0 is returned, unlike the ERR_MEM of the other posts.
  if (copy == nullptr) return 0;
  std::memcpy(copy, id, size);
  return post(display, kMenu, 0, 0, selected, copy);
}
