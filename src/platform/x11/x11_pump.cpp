// One pass of the event pump and the wait between passes.
//
// The runtime runs a pass at every new script line, and an animation one
// a frame, so the pass with nothing pending is the hot path: the wake-up
// pipe is read only while its write count says a message may be waiting,
// and an X connection with no event in Xlib's queue has its socket looked
// at no more often than every 100 microseconds, which still brings every X
// event into the input queue well within a millisecond.
//
// Xlib reads the socket whenever it flushes (what arrived goes into its
// queue), so a connection with requests waiting is flushed first and its
// queue then holds every event there is; one with nothing to send is read
// only when a poll that does not wait shows data. Either way a pass makes
// one read at most, and a frame's requests go out once.
#include "platform/os/joystick.h"
#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_draw.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_pump_internal.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_socket_watch.h"
#include "platform/x11/x11_window.h"

#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kPassBudgetMicroseconds = 50000;
constexpr uint32_t kSocketCheckMicroseconds = 100;
constexpr int kKeepPosition = 100000;
constexpr int kResizeFlags = 0x40;
constexpr uint32_t kIdleWaitMs = 2;
constexpr nfds_t kMaxWaitSources = 64;  // the pipe and the X connections

// Microseconds from `since` to `now`, capped; a clock that went back gives 0.
uint32_t microseconds_between(const qvTimeVal &since, const qvTimeVal &now) {
  if (os_compare_time(&now, &since) <= 0) return 0;
  qvTimeVal difference = now;
  os_sub_time(&difference, &since);
  if (difference.seconds > 0) return UINT32_MAX;
  return difference.microseconds;
}

qvX11Connection *connection_named(uint64_t value) {
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    if (reinterpret_cast<uintptr_t>(connection) == value) return connection;
  }
  return nullptr;
}

// Pointer motion outside every window marks the focused display of that
// connection as moved.
void pointer_moved(uint64_t value) {
  qvX11Connection *connection = connection_named(value);
  if (connection == nullptr) return;  // a message older than the connection
  connection->motion_pending.store(0);
  X11_FOR_EACH_DISPLAY(display, fields) {
    qvX11Window *window = x11_open_window_of(display);
    if (window == nullptr || !fields->has_focus || window->connection != connection) continue;
    x11_note_motion(fields);
    break;
  }
}

void drain_wakeup_pipe(void) {
  qvWakeMessage message;
  while (os_read_wakeup_message(&message)) {
    if (message.type == OS_WAKE_TIMER_FIRED) {
      os_handle_timer_message(&message);
    } else if (message.type == OS_WAKE_POINTER_MOVED) {
      pointer_moved(message.value);
    }
  }
}

qvDisplay *display_of_event(Display *xdisplay, Window window, qvX11DisplayFields **out_fields) {
  X11_FOR_EACH_DISPLAY(display, fields) {
    qvX11Window *record = fields->window;
    if (record != nullptr && record->display == xdisplay && record->window == window) {
      *out_fields = fields;
      return display;
    }
  }
  return nullptr;
}

void handle_focus(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, const XFocusChangeEvent &event) {
  bool in = event.type == FocusIn;
  if (window->input_context != nullptr) {
    if (in) {
      xlib.XSetICFocus(window->input_context);
    } else {
      xlib.XUnsetICFocus(window->input_context);
    }
  }
  if (event.mode != NotifyNormal) return;
  if (in) {
    x11_post(display, X11_EVENT_ACTIVE_WINDOW, 0, 0, 0);
    fields->has_focus = 1;
  } else {
    x11_post(display, X11_EVENT_INACTIVE_WINDOW, 0, 0, 0);
    fields->has_focus = 0;
    x11_clear_key_state(fields, window);
  }
}

void handle_expose(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, const XExposeEvent &event) {
  if (event.count != 0) return;
  // The server reported the exposure before it drew the whole picture that
  // followed (a new window's first frame, put once it was mapped).
  if (window->whole_put_serial != 0 && event.serial < window->whole_put_serial) return;
  if (window->resize_pending && x11_left_button_down(window->display, window->window)) {
    x11_rect_fill(display, event.x - fields->offset_x, event.y - fields->offset_y, event.width, event.height, 0);
  } else {
    window->refresh_needed = 1;
  }
}

void handle_configure(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window,
                      const XConfigureEvent &event) {
  fields->x = event.x - fields->border[0];
  fields->y = event.y - fields->border[1];
  window->new_width = event.width;
  window->new_height = event.height;
  if (window->resize_pending) return;
  if (event.width == fields->width && event.height == fields->height) {
    x11_post(display, X11_EVENT_MOVE_WINDOW, 0, 0, 0);
  } else {
    window->resize_pending = 1;
  }
}

void handle_client_message(qvDisplay *display, qvX11DisplayFields *, qvX11Window *window, XEvent *event) {
  const XClientMessageEvent &message = event->xclient;
  if (message.message_type == window->wm_protocols && message.format == 32 && window->wm_delete_window != None &&
      static_cast<Atom>(message.data.l[0]) == window->wm_delete_window) {
    x11_post(display, X11_EVENT_CLOSE_WINDOW, 0, 0, 0);
    window->close_requested = 1;
    return;
  }
  x11_neighbours().selection_event(display, event);  // drag and drop
}

void handle_event(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, XEvent *event, int *result) {
  switch (event->type) {
    case KeyPress:
    case KeyRelease:
      x11_handle_key(display, fields, window, &event->xkey, result);
      break;
    case ButtonPress:
    case ButtonRelease:
      x11_handle_button(display, fields, window, &event->xbutton);
      break;
    case MotionNotify:
      x11_handle_motion(display, fields, window, &event->xmotion);
      break;
    case FocusIn:
    case FocusOut:
      handle_focus(display, fields, window, event->xfocus);
      break;
    case Expose:
      handle_expose(display, fields, window, event->xexpose);
      break;
    case UnmapNotify:
      x11_post(display, X11_EVENT_HIDE_WINDOW, 0, 0, 0);
      fields->window_state = X11_WINDOW_HIDDEN;
      break;
    case MapNotify:
      x11_post(display, X11_EVENT_SHOW_WINDOW, 0, 0, 0);
      fields->window_state = X11_WINDOW_SHOWN;
      break;
    case ConfigureNotify:
      handle_configure(display, fields, window, event->xconfigure);
      break;
    case PropertyNotify:
    case SelectionClear:
    case SelectionRequest:
    case SelectionNotify:
      x11_neighbours().selection_event(display, event);
      break;
    case ClientMessage:
      handle_client_message(display, fields, window, event);
      break;
    default: {
      const qvX11Connection *connection = window->connection;
      bool fixes_event =
          connection->xfixes_event_base != 0 && event->type == connection->xfixes_event_base + XFixesSelectionNotify;
      if (fixes_event && fields->clipboard_handler != -1) x11_post(display, X11_EVENT_CLIPBOARD_CHANGE, 0, 0, 0);
      break;
    }
  }
}

// Whether the socket has data (or was closed) for Xlib to read; a poll
// that does not wait.
bool socket_shows_data(int fd) {
  pollfd watched{fd, POLLIN, 0};
  int n;
  while ((n = poll(&watched, 1, 0)) < 0 && errno == EINTR) {
  }
  return n != 0;  // an error is left to Xlib's read to report
}

// Sends what waits in Xlib's buffer; true when it did, which also read
// what had arrived into Xlib's queue.
bool flush_connection(qvX11Connection *connection) {
  Display *xdisplay = connection->display;
  const unsigned long next = NextRequest(xdisplay);
  if (next == connection->flushed_request) return false;
  xlib.XFlush(xdisplay);
  connection->flushed_request = next;
  return true;
}

// Step 5: the X events of every connection, at most 50 ms of them.
void read_x_events(int *result) {
  qvTimeVal start;
  x11_driver.clock(&start);
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    if (connection->lost.load(std::memory_order_relaxed)) {
      *result = 1;
      continue;
    }
    Display *xdisplay = connection->display;
    if (xdisplay == nullptr || connection->setup_error != 0) continue;
    if (flush_connection(connection)) {
      connection->last_socket_check = start;
    } else if (QLength(xdisplay) == 0) {
      if (microseconds_between(connection->last_socket_check, start) < kSocketCheckMicroseconds) continue;
      connection->last_socket_check = start;
      if (!socket_shows_data(connection->fd)) continue;
      xlib.XEventsQueued(xdisplay, QueuedAfterReading);
    }
    // Events read while these are handled (a round trip's) join the queue.
    while (QLength(xdisplay) > 0 && !connection->lost.load(std::memory_order_relaxed)) {
      qvTimeVal now;
      x11_driver.clock(&now);
      if (microseconds_between(start, now) > kPassBudgetMicroseconds) {
        x11_driver.over_budget = 1;
        return;
      }
      XEvent event;
      xlib.XNextEvent(xdisplay, &event);
      qvX11DisplayFields *fields = nullptr;
      qvDisplay *display = display_of_event(xdisplay, event.xany.window, &fields);
      if (display == nullptr || fields->window == nullptr) continue;  // not one of ours
      handle_event(display, fields, fields->window, &event, result);
    }
    if (connection->lost.load(std::memory_order_relaxed)) *result = 1;
  }
}

// Step 6: what the pass leaves to do per display. An error of a display
// operation is returned at once.
int after_pass(qvVmState *state, int *result) {
  const qvX11DisplayLayer &layer = x11_display_layer();
  X11_FOR_EACH_DISPLAY(display, fields) {
    qvX11Window *window = x11_open_window_of(display);
    if (window == nullptr) continue;
    if (window->refresh_needed) {
      x11_graphics_core().refresh_display(state, display, 2);
      window->refresh_needed = 0;
    }
    if (fields->left_button && x11_driver.left_mouse_quit) *result = 1;
    if (window->last_key == X11_KEY_ESC && x11_driver.escape_quit) *result = 1;
    if (window->mode_switch != -1) {
      fields->requested_mode = window->mode_switch == 0 ? 1 : 2;
      fields->requested_width = fields->width;
      fields->requested_height = fields->height;
      window->mode_switch = -1;
      int error = layer.open_display(state, display, 2);
      if (error != 0) return error;
      x11_post(display, X11_EVENT_MODE_SWITCH, 0, 0, 0);
      window = x11_open_window_of(display);
      if (window == nullptr) continue;
    }
    if (window->resize_pending && !x11_left_button_down(window->display, window->window)) {
      x11_post(display, X11_EVENT_SIZE_WINDOW, 0, 0, 0);
      window->resize_pending = 0;
      int error = layer.resize_display(state, display, kKeepPosition, kKeepPosition, window->new_width,
                                       window->new_height, fields->smooth_scale, 0, 0, kResizeFlags);
      if (error != 0) return error;
    }
    if (window->close_requested && fields->close_handled == 0) *result = 1;
  }
  return 0;
}

// Events that Xlib already read into its own queue (a pass over its
// budget, or any call that read the socket) leave the socket quiet, so the
// socket watcher cannot announce them: the gate of the per-line hook is
// opened here instead.
void reopen_gate_for_queued_events(void) {
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    if (connection->display != nullptr && connection->setup_error == 0 && QLength(connection->display) > 0) {
      os_line_gate().store(1);
      return;
    }
  }
}

}  // namespace

void x11_post(qvDisplay *display, int kind, int p1, int p2, int p3) {
  os_services()->post_event(display, kind, p1, p2, p3, nullptr);
}

int x11_handle_events(qvVmState *state, int *out_code) {
  *out_code = 0;
  if (os_wakeup_pending()) drain_wakeup_pipe();
  x11_neighbours().reap_sound_channels();
  os_poll_joysticks();
  X11_FOR_EACH_DISPLAY(display, fields) {
    qvX11Window *window = fields->window;
    if (window == nullptr) continue;
    window->close_requested = 0;
    std::memset(window->reserved, 0, sizeof window->reserved);
    window->last_key = -1;
    window->mode_switch = -1;
    window->refresh_needed = 0;
  }
  const qvX11DisplayLayer &layer = x11_display_layer();
  int error = layer.flush_async_updates(state);
  if (error != 0) {
    *out_code = error;
    return 1;
  }
  int result = 0;
  x11_post_waiting_key_texts();  // before the keys that came after them
  if (x11_driver.connections != nullptr) read_x_events(&result);
  error = after_pass(state, &result);
  if (error != 0) {
    x11_flush_queued();
    *out_code = error;
    return 1;
  }
  if (result) layer.set_quit_flag();
  x11_finish_windows(false);
  // What the pass and the script lines before it drew goes out together.
  x11_flush_queued();
  reopen_gate_for_queued_events();
  if (int rc = x11_rearm_socket_watch()) {
    *out_code = rc;
    return 1;
  }
  return layer.quit_flag() ? 1 : 0;
}

void x11_wait_events(void) {
  if (x11_driver.over_budget) {
    x11_driver.over_budget = 0;
    return;
  }
  // Timer messages kept aside for a full pipe wake nobody through it.
  if (os_wakeup_overflow_pending()) return;
  // Before the queues are looked at: the round trips may read events.
  x11_finish_windows(true);
  if (x11_post_waiting_key_texts()) return;
  pollfd watch[kMaxWaitSources];
  nfds_t count = 0;
  int read_end = -1;
  os_get_wakeup_pipe(&read_end, nullptr);
  if (read_end >= 0) watch[count++] = pollfd{read_end, POLLIN, 0};
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    if (connection->display == nullptr || connection->setup_error != 0) continue;
    if (connection->lost.load()) return;  // the next pass ends the run
    // Requests still buffered go out first, and events that Xlib already
    // read into its queue would never make the socket readable again.
    xlib.XFlush(connection->display);
    connection->flushed_request = NextRequest(connection->display);
    if (QLength(connection->display) > 0) return;
    if (count < kMaxWaitSources) watch[count++] = pollfd{connection->fd, POLLIN, 0};
  }
  if (count == 0) {
    os_sleep_ms(kIdleWaitMs);
    return;
  }
  // A signal (a timer) ends the wait too; its message is read by the next pass.
  poll(watch, count, -1);
}

void x11_flush_queued(void) {
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    if (connection->display == nullptr || connection->setup_error != 0 ||
        connection->lost.load(std::memory_order_relaxed))
      continue;
    flush_connection(connection);
  }
}

void x11_set_quit_flag(intptr_t, int kind, int value) {
  switch (kind) {
    case 4:
      x11_driver.ctrl_c_quit = value;
      break;
    case 5:
      x11_driver.left_mouse_quit = value;
      break;
    case 6:
      x11_driver.escape_quit = value;
      break;
    default:
      break;
  }
}

uint32_t x11_get_qualifiers(qvDisplay *display) {
  uint32_t bits = X11_QUALIFIER_ALWAYS;
  qvX11DisplayFields *fields = display != nullptr ? x11_display_layer().fields(display) : nullptr;
  const qvX11Window *window = fields != nullptr ? fields->window : nullptr;
  if (window == nullptr) return bits;
  if (window->left_shift) bits |= X11_QUALIFIER_LSHIFT;
  if (window->right_shift) bits |= X11_QUALIFIER_RSHIFT;
  if (window->left_alt) bits |= X11_QUALIFIER_LALT;
  if (window->right_alt) bits |= X11_QUALIFIER_RALT;
  if (window->left_command) bits |= X11_QUALIFIER_LCOMMAND;
  if (window->right_command) bits |= X11_QUALIFIER_RCOMMAND;
  if (window->left_control) bits |= X11_QUALIFIER_LCONTROL;
  if (window->right_control) bits |= X11_QUALIFIER_RCONTROL;
  return bits;
}

int x11_left_button_down(Display *display, Window window) {
  Window root, child;
  int root_x, root_y, x, y;
  unsigned int buttons = 0;
  if (!xlib.XQueryPointer(display, window, &root, &child, &root_x, &root_y, &x, &y, &buttons)) return 0;
  return (buttons & Button1Mask) ? 1 : 0;
}

int os_service_devices(qvVmState *) {
  x11_neighbours().reap_sound_channels();
  os_poll_joysticks();
  return 0;
}
