// One shared X connection per server name: opening and checking it, the
// window-frame probe, the ARGB visual, the driver's cursors and the input
// method (both made on first use), and the pointer-poll thread that reports
// motion outside windows. The default server's connection is opened and
// set up on a start-up thread while the program registers its libraries,
// loads the applet and preloads; the main thread joins it when it first
// needs the connection.
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_modes.h"
#include "platform/x11/x11_socket_watch.h"
#include "platform/x11/x11_trace.h"
#include "platform/x11/x11_window.h"

#include "quorvanta/error_codes.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// The frame-extents probe's window, the property that answers and when the
// request went out.
struct qvX11FrameProbe {
  Window window;
  Atom extents;
  int64_t sent_us;
};

// The start-up thread's record. Its two steps (run_steps) write it, each
// until it publishes its stage under the mutex; after the join only the
// main thread uses it.
struct qvX11StartupConnection {
  enum Stage { OPENING, CONNECTED, DONE };
  std::string server;  // the server DISPLAY named at start
  qvThreadHandle thread{};
  bool thread_running = false;
  bool joined = false;
  bool scale_taken = false;
  bool monitors_taken = false;
  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = OPENING;  // under the mutex
  int claimed = 0;        // steps begun (run_steps), under the mutex
  // Set before CONNECTED: the record (NULL when the server could not be
  // opened) with screen, depth and pixel format, and the scale factor.
  qvX11Connection *record = nullptr;
  const qvX11Connection *made = nullptr;  // the record as made, for the monitors
  int32_t pixel_format = X11_FORMAT_NONE;
  double scale = 1.0;
  // Set before DONE: the monitors, and the probe sent, whose answer the
  // main thread reads when it takes the record (no thread waits for it).
  qvMonitorInfo *monitors = nullptr;
  bool monitors_fetched = false;
  qvX11FrameProbe probe{};
  qvX11ErrorRecord errors{};
};

namespace {

// The server that XOpenDisplay(NULL) connects to, "" when none is named.
const char *default_server_name(void) {
  const char *name = std::getenv("DISPLAY");
  return name != nullptr ? name : "";
}

// XOpenDisplay of `name` ("" for the default server) with Xlib bound first;
// NULL when it fails as XOpenDisplay does. A run that names no server (a
// hidden display without DISPLAY) learns so without mapping Xlib.
Display *open_display(const char *name) {
  if (name[0] == '\0' && default_server_name()[0] == '\0') return nullptr;
  if (x11_bind_xlib() != 0) return nullptr;
  return xlib.XOpenDisplay(name[0] != '\0' ? name : nullptr);
}

// The glyphs of the standard cursor font.
constexpr unsigned kBusyGlyph = 150;  // watch
constexpr unsigned kMoveGlyph = 52;   // fleur
// Top-left, bottom-left, top-right, bottom-right corners, then left, right,
// top and bottom sides: the pump's edge numbering 0-7.
constexpr unsigned kEdgeGlyphs[X11_EDGE_POINTERS] = {134, 12, 136, 14, 70, 96, 138, 16};

constexpr uint32_t kFrameProbeMicroseconds = 100000;
constexpr int kStartupSteps = 2;  // connect, prepare (run_steps)
constexpr uint32_t kPollSleepMs = 20;
// With raw motion selected the thread waits for motion between looks, and
// looks now and then all the same: a pointer warped by a client moves
// without motion from a device. The look follows a still spell after half
// its length, kPollQuietLookMs at first and kPollStillLookMs at most, so
// a pointer that rests costs a few looks a second and then two.
constexpr int kPollQuietLookMs = 60;
constexpr int kPollStillLookMs = 500;
// The poll thread's own connection waits for the first window's picture
// (x11_release_pointer_poll, which also writes the wake-up), or this long.
constexpr int kPollConnectDelayMs = 50;
constexpr unsigned long kPreeditNothingStatusNothing = XIMPreeditNothing | XIMStatusNothing;  // 0x408

bool same_server(const qvX11Connection *record, const char *name) { return std::strcmp(record->name, name) == 0; }

// A broken connection ends the run through the pump and the normal
// shutdown instead of Xlib's exit(); it is reported once.
void connection_lost(Display *display, void *data) {
  auto *record = static_cast<qvX11Connection *>(data);
  if (!record->lost.exchange(1)) {
    std::fprintf(stderr, "Connection to X server \"%s\" lost!\n", DisplayString(display));
  }
}

int format_of_default_visual(qvX11Connection *record) {
  XVisualInfo wanted{};
  wanted.screen = record->screen;
  wanted.c_class = TrueColor;
  wanted.depth = record->depth;
  int count = 0;
  XVisualInfo *visuals =
      xlib.XGetVisualInfo(record->display, VisualScreenMask | VisualClassMask | VisualDepthMask, &wanted, &count);
  int format = X11_FORMAT_NONE;
  for (int i = 0; i < count && format == X11_FORMAT_NONE; ++i) {
    format = x11_pixel_format_of_masks(visuals[i].red_mask, visuals[i].green_mask, visuals[i].blue_mask);
  }
  if (visuals != nullptr) xlib.XFree(visuals);
  return format;
}

int64_t monotonic_us(void) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  return static_cast<int64_t>(now.seconds) * 1000000 + now.microseconds;
}

// Whether the window named by `owner`'s "_NET_SUPPORTING_WM_CHECK" exists.
// A manager that has gone leaves the property on the root behind, naming a
// window that went with it: the request on it fails, quietly.
bool names_live_window(Display *display, Window owner, Atom check) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (xlib.XGetWindowProperty(display, owner, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
      Success) {
    return false;
  }
  Window named = None;
  if (data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
    named = static_cast<Window>(reinterpret_cast<unsigned long *>(data)[0]);
  }
  if (data != nullptr) xlib.XFree(data);
  if (named == None) return false;
  qvX11ErrorRecord expected{};
  expected.quiet = true;
  qvX11ErrorRecord *before = x11_collect_protocol_errors(&expected);
  XWindowAttributes attributes{};
  const bool live = xlib.XGetWindowAttributes(display, named, &attributes) != 0 && expected.count == 0;
  x11_collect_protocol_errors(before);
  return live;
}

// A window manager runs when it owns the screen's "WM_S<n>" selection or
// the root's "_NET_SUPPORTING_WM_CHECK" names a live window. Only a
// manager answers the frame-extents request: without one, waiting for the
// answer would only delay the first window.
bool window_manager_runs(qvX11Connection *record, Atom selection, Atom check) {
  if (xlib.XGetSelectionOwner(record->display, selection) != None) return true;
  return names_live_window(record->display, record->root, check);
}

// Asks the window manager how large its frames are: a probe window and a
// "_NET_REQUEST_FRAME_EXTENTS" message. The answer is awaited with
// await_frame_probe; other requests may go between. Without a window
// manager nothing is sent (the probe's window stays None).
qvX11FrameProbe send_frame_probe(qvX11Connection *record) {
  Display *display = record->display;
  char selection[32];
  std::snprintf(selection, sizeof selection, "WM_S%d", static_cast<int>(record->screen));
  char *names[] = {const_cast<char *>("_NET_FRAME_EXTENTS"), const_cast<char *>("_NET_REQUEST_FRAME_EXTENTS"),
                   const_cast<char *>("_NET_SUPPORTING_WM_CHECK"), selection};
  Atom atoms[4] = {};
  xlib.XInternAtoms(display, names, 4, False, atoms);  // one round trip
  qvX11FrameProbe probe{None, atoms[0], monotonic_us()};
  if (!window_manager_runs(record, atoms[3], atoms[2])) return probe;
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
  probe.window = xlib.XCreateWindow(display, record->root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWEventMask, &attributes);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = probe.window;
  message.xclient.message_type = atoms[1];
  message.xclient.format = 32;
  xlib.XSendEvent(display, record->root, False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
  xlib.XFlush(display);
  probe.sent_us = monotonic_us();
  return probe;
}

// At most 100 ms after the request went out: a window manager that does
// not answer leaves the extents zero. The time since the request is kept
// in the record.
void await_frame_probe(qvX11Connection *record, const qvX11FrameProbe &probe) {
  record->frame_probe_sent = probe.window != None;
  if (probe.window == None) {
    record->frame_probe_microseconds = 0;
    return;
  }
  Display *display = record->display;
  for (bool answered = false; !answered;) {
    while (xlib.XPending(display) > 0) {
      XEvent event;
      xlib.XNextEvent(display, &event);
      if (event.type == PropertyNotify && event.xproperty.window == probe.window &&
          event.xproperty.atom == probe.extents) {
        x11_read_frame_extents(display, probe.window, &record->frame_left, &record->frame_top,
                               &record->frame_horizontal, &record->frame_vertical);
        answered = true;
        break;
      }
    }
    if (answered) break;
    const int64_t waited = monotonic_us() - probe.sent_us;
    if (waited >= kFrameProbeMicroseconds) break;
    pollfd watch{record->fd, POLLIN, 0};
    poll(&watch, 1, static_cast<int>((kFrameProbeMicroseconds - waited) / 1000) + 1);
  }
  record->frame_probe_microseconds = monotonic_us() - probe.sent_us;
  xlib.XDestroyWindow(display, probe.window);
  xlib.XFlush(display);
}

// Waits for the probe's answer and, with QUORVANTA_TRACE_STARTUP set,
// writes how long this wait took to stderr: the start-up benchmark takes it
// off the time to the first frame. A probe sent on the start-up thread has
// been on its way beside the rest of the start-up: only what is left of
// its 100 ms is waited for here, and only that is written.
void finish_frame_probe(qvX11Connection *record, const qvX11FrameProbe &probe) {
  const int64_t start = monotonic_us();
  await_frame_probe(record, probe);
  if (x11_tracing_startup()) {
    std::fprintf(stderr, "frame-extents probe: %.3f ms\n", static_cast<double>(monotonic_us() - start) / 1000);
  }
}

void note_window_manager(qvX11Connection *record) {
  XWindowAttributes root{};
  record->managed = xlib.XGetWindowAttributes(record->display, record->root, &root) == 0 ||
                    (root.all_event_masks & SubstructureRedirectMask) != 0;
}

void find_argb_visual(qvX11Connection *record) {
  XVisualInfo wanted{};
  wanted.screen = record->screen;
  wanted.depth = 32;
  wanted.c_class = TrueColor;
  wanted.red_mask = 0xFF0000;
  wanted.green_mask = 0xFF00;
  wanted.blue_mask = 0xFF;
  wanted.bits_per_rgb = 8;
  long mask = VisualScreenMask | VisualDepthMask | VisualClassMask | VisualRedMaskMask | VisualGreenMaskMask |
              VisualBlueMaskMask | VisualBitsPerRGBMask;
  int count = 0;
  record->argb_visual_list = xlib.XGetVisualInfo(record->display, mask, &wanted, &count);
  for (int i = 0; i < count; ++i) {
    if (record->argb_visual_list[i].depth != 32) continue;
    record->argb_visual = record->argb_visual_list[i].visual;
    break;
  }
  if (record->argb_visual == nullptr) return;
  record->argb_colormap = xlib.XCreateColormap(record->display, record->root, record->argb_visual, AllocNone);
  xlib.XInstallColormap(record->display, record->argb_colormap);
}

Cursor make_invisible_pointer(qvX11Connection *record) {
  Display *display = record->display;
  Pixmap blank = xlib.XCreatePixmap(display, record->root, 1, 1, 1);
  GC gc = xlib.XCreateGC(display, blank, 0, nullptr);
  xlib.XSetForeground(display, gc, 0);
  xlib.XFillRectangle(display, blank, gc, 0, 0, 1, 1);
  xlib.XFreeGC(display, gc);
  XColor black{};
  Cursor cursor = xlib.XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
  xlib.XFreePixmap(display, blank);
  return cursor;
}

// Keys arrive without text when no input method with the plain style exists.
void open_input_method(qvX11Connection *record) {
  if (!xlib.XSupportsLocale()) return;
  xlib.XSetLocaleModifiers("@im=none");
  XIM method = xlib.XOpenIM(record->display, nullptr, nullptr, nullptr);
  if (method == nullptr) return;
  XIMStyles *styles = nullptr;
  bool usable = false;
  if (xlib.XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
    for (unsigned short i = 0; i < styles->count_styles; ++i) {
      if ((styles->supported_styles[i] & kPreeditNothingStatusNothing) == kPreeditNothingStatusNothing) usable = true;
    }
  }
  if (styles != nullptr) xlib.XFree(styles);
  if (usable) {
    record->input_method = method;
  } else {
    xlib.XCloseIM(method);
  }
}

// Asks the server for the raw motion of every pointer device on the poll
// thread's connection. (Raw events go to every client that asks, beside
// the others; a selection of plain motion on the root would take that
// motion from the clients that select it through the core protocol.)
// False when the server or the library lacks the input extension's second
// version; the thread then looks every kPollSleepMs.
// The input extension's library keeps one record of the displays that use
// it, made at the first call and changed at each display's first call and
// close without a lock of its own: the poll threads of two servers take
// turns at those.
std::mutex input_extension_turns;

bool select_pointer_motion(Display *display, Window root) {
  if (!os_ensure_xi_bound()) return false;
  std::lock_guard<std::mutex> turn(input_extension_turns);
  int major = 2, minor = 0;
  if (dynlib_optional.xi_api.XIQueryVersion(display, &major, &minor) != Success) return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  return dynlib_optional.xi_api.XISelectEvents(display, root, &mask, 1) == Success;
}

// Reads the wake-up's count, so that a release that came while the thread
// did not wait (or came with the stop) leaves no stale wake-up behind.
void drain_wake(int wake) {
  uint64_t count = 0;
  while (read(wake, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// Waits until the wake-up came or `milliseconds` passed; true for the
// wake-up, which is read.
bool wait_for_wake(int wake, int milliseconds) {
  pollfd polled = {wake, POLLIN, 0};
  if (poll(&polled, 1, milliseconds) <= 0) return false;
  drain_wake(wake);
  return true;
}

// Waits until the pointer moved, the wake-up came or `milliseconds`
// passed; the events that arrived are read and dropped (the look that
// follows reads the position). True when events came.
bool wait_for_pointer_motion(Display *display, int wake, int milliseconds) {
  if (xlib.XPending(display) == 0) {
    pollfd polled[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(polled, 2, milliseconds) <= 0) return false;
    if (polled[1].revents != 0) {
      drain_wake(wake);
      return false;
    }
  }
  bool arrived = false;
  while (xlib.XPending(display) > 0) {
    XEvent event;
    xlib.XNextEvent(display, &event);
    arrived = true;
  }
  return arrived;
}

// The wait for motion after a look that found the pointer where it was
// for `still_ms`.
int quiet_look_ms(int still_ms) { return std::clamp(still_ms / 2, kPollQuietLookMs, kPollStillLookMs); }

// Polls the pointer on its own connection and writes a pointer message when
// it moved, so that motion outside every window reaches the event layer.
// While one message waits unread, further motion only updates the position.
// Looks are kPollSleepMs apart at least. Where the server reports motion,
// device motion ends the wait at once, and a still pointer is looked at
// less and less often (quiet_look_ms); each look is one wait and one
// answer from the server.
void *pointer_poll_thread(void *argument) {
  auto *record = static_cast<qvX11Connection *>(argument);
  if (!record->poll_go.load() && !record->lost.load()) wait_for_wake(record->poll_wake, kPollConnectDelayMs);
  if (record->poll_stop.load() || record->lost.load()) return nullptr;
  Display *display = xlib.XOpenDisplay(record->name[0] != '\0' ? record->name : nullptr);
  if (display == nullptr) return nullptr;
  xlib.XSetIOErrorExitHandler(display, connection_lost, record);
  Window root = RootWindow(display, DefaultScreen(display));
  const bool motion_reported = select_pointer_motion(display, root);
  int still_ms = 0;
  bool motion_arrived = false;
  while (!record->poll_stop.load() && !record->lost.load()) {
    Window root_return, child;
    int root_x, root_y, window_x, window_y;
    unsigned int buttons;
    const bool moved =
        xlib.XQueryPointer(display, root, &root_return, &child, &root_x, &root_y, &window_x, &window_y, &buttons) &&
        (root_x != record->pointer_x.load() || root_y != record->pointer_y.load());
    if (moved) {
      record->pointer_x.store(root_x);
      record->pointer_y.store(root_y);
      if (!record->motion_pending.exchange(1) &&
          !os_post_wakeup_message(OS_WAKE_POINTER_MOVED, reinterpret_cast<uintptr_t>(record))) {
        record->motion_pending.store(0);
      }
    }
    if (record->poll_stop.load()) break;
    if (!motion_reported) {
      os_sleep_ms(kPollSleepMs);
      continue;
    }
    if (moved || motion_arrived) still_ms = 0;
    // Motion keeps coming while the pointer moves (or pushes against the
    // screen's edge without moving): looks go at the slower pace then.
    if (motion_arrived) os_sleep_ms(kPollSleepMs);
    const int quiet_ms = quiet_look_ms(still_ms);
    motion_arrived = wait_for_pointer_motion(display, record->poll_wake, quiet_ms);
    if (!motion_arrived) still_ms += quiet_ms;
  }
  std::lock_guard<std::mutex> turn(input_extension_turns);
  xlib.XCloseDisplay(display);
  return nullptr;
}

// Screen, root, depth, socket and pixel format of a record whose display
// opened.
void describe_connection(qvX11Connection *record) {
  Display *display = record->display;
  record->screen = DefaultScreen(display);
  record->root = RootWindow(display, record->screen);
  record->depth = DefaultDepth(display, record->screen);
  record->fd = ConnectionNumber(display);
  record->pixel_format = format_of_default_visual(record);
}

// Completes a record whose display opened (`prepared`: the start-up
// thread's, whose probe went out and whose visual was looked up); the
// record is already in the list. 0 or the error that leaves it unusable.
int set_up_connection(qvX11Connection *record, const qvX11FrameProbe *prepared) {
  if (os_services()->adapter_active()) return 0;
  // Every connection of one run must draw in the one display pixel format.
  if (record->pixel_format == X11_FORMAT_NONE) return ERR_PIXELFORMAT;
  if (x11_driver.display_pixel_format != X11_FORMAT_NONE && record->pixel_format != x11_driver.display_pixel_format) {
    return ERR_PIXELFORMAT;
  }
  if (prepared != nullptr) {
    finish_frame_probe(record, *prepared);
  } else {
    // The ARGB visual is looked up while the answer is on the way.
    const qvX11FrameProbe probe = send_frame_probe(record);
    find_argb_visual(record);
    note_window_manager(record);
    finish_frame_probe(record, probe);
  }
  if (!x11_driver.nomousehook) {
    record->poll_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (record->poll_wake < 0) return ERR_THREAD;
    record->poll_thread = os_create_thread(pointer_poll_thread, record, 0);
    if (record->poll_thread == qvThreadHandle{}) {
      close(record->poll_wake);
      return ERR_THREAD;
    }
    record->poll_running = true;
  }
  x11_watch_event_queue(record->display);
  return 0;
}

// ---------------------------------------------------------------- the start-up thread

void publish(qvX11StartupConnection *startup, qvX11StartupConnection::Stage stage) {
  {
    std::lock_guard<std::mutex> lock(startup->mutex);
    startup->stage = stage;
  }
  startup->changed.notify_all();
}

// Waits until `stage` is published.
void await_stage(qvX11StartupConnection *startup, qvX11StartupConnection::Stage stage) {
  std::unique_lock<std::mutex> lock(startup->mutex);
  startup->changed.wait(lock, [&] { return startup->stage >= stage; });
}

// Step 0: the connection, the scale factor, screen and pixel format.
void connect_step(qvX11StartupConnection *startup) {
  Display *display = open_display(startup->server.c_str());
  qvX11Connection *record = display != nullptr ? new (std::nothrow) qvX11Connection{} : nullptr;
  if (record == nullptr && display != nullptr) xlib.XCloseDisplay(display);
  if (record != nullptr) {
    x11_trace_startup("x connected");
    record->display = display;
    xlib.XSetIOErrorExitHandler(display, connection_lost, record);
    startup->scale = x11_scale_from_resources(xlib.XResourceManagerString(display));
    describe_connection(record);
    startup->pixel_format = record->pixel_format;
  }
  startup->record = record;
  startup->made = record;
}

// Step 1: the probe sent, the ARGB visual, whether a window manager runs
// and the monitor list. Nobody waits for the probe's answer here: the main
// thread reads it when it links the record, and a run that never does has
// nothing to wait out. A connection in a format the run cannot draw in is
// refused when it is linked, as x11_get_connection refuses it, before the
// probe.
void prepare_step(qvX11StartupConnection *startup) {
  qvX11Connection *record = startup->record;
  if (record == nullptr || record->pixel_format == X11_FORMAT_NONE) return;
  startup->probe = send_frame_probe(record);
  find_argb_visual(record);
  note_window_manager(record);
  startup->monitors = x11_connection_monitors(record);
  startup->monitors_fetched = true;
}

// Runs the steps up to `last` that nobody has begun, in order, each after
// the one before it is published. The thread runs both; the main thread
// runs one itself when it needs it before the thread came to it (a busy
// machine may start the thread late), so it never waits for a thread that
// has not begun.
void run_steps(qvX11StartupConnection *startup, int last) {
  constexpr qvX11StartupConnection::Stage kDone[kStartupSteps] = {qvX11StartupConnection::CONNECTED,
                                                                  qvX11StartupConnection::DONE};
  for (int step = 0; step <= last; ++step) {
    {
      std::lock_guard<std::mutex> lock(startup->mutex);
      if (startup->claimed > step) continue;
      startup->claimed = step + 1;
    }
    if (step > 0) await_stage(startup, kDone[step - 1]);
    x11_collect_protocol_errors(&startup->errors);
    if (step == 0) {
      connect_step(startup);
    } else {
      prepare_step(startup);
    }
    x11_collect_protocol_errors(nullptr);
    publish(startup, kDone[step]);
  }
}

void *open_default_connection(void *argument) {
  run_steps(static_cast<qvX11StartupConnection *>(argument), kStartupSteps - 1);
  return nullptr;
}

void take_scale(qvX11StartupConnection *startup) {
  if (startup->scale_taken) return;
  run_steps(startup, 0);
  await_stage(startup, qvX11StartupConnection::CONNECTED);
  startup->scale_taken = true;
  x11_driver.scale = startup->scale;
}

// Ends the start-up thread and takes what the main thread needs of it: the
// scale and the protocol errors. With `stop` nothing more is begun.
void join_startup(qvX11StartupConnection *startup, bool stop) {
  if (startup->joined) return;
  if (stop) {
    std::lock_guard<std::mutex> lock(startup->mutex);
    startup->claimed = kStartupSteps;
  } else {
    run_steps(startup, kStartupSteps - 1);
  }
  if (startup->thread_running) os_join_thread(startup->thread);
  startup->thread_running = false;
  startup->joined = true;
  if (!startup->scale_taken) {
    startup->scale_taken = true;
    x11_driver.scale = startup->scale;
  }
  if (startup->errors.count != 0) {
    x11_driver.error_count += startup->errors.count;
    x11_driver.last_error_code = startup->errors.last_error_code;
    x11_driver.last_request_code = startup->errors.last_request_code;
    x11_driver.last_resource = startup->errors.last_resource;
  }
  if (startup->record != nullptr) ++x11_driver.connections_opened;
}

// True while DISPLAY still names the server the start-up thread opened
// (tests change it).
bool still_default(const qvX11StartupConnection *startup) { return startup->server == default_server_name(); }

void free_startup_record(qvX11StartupConnection *startup) {
  if (startup->record != nullptr) x11_close_connection(startup->record);
  startup->record = nullptr;
  startup->made = nullptr;
}

// The start-up thread's connection for the default display, joined and
// handed over, or NULL (none, or DISPLAY names another server now).
qvX11Connection *take_startup_record(void) {
  qvX11StartupConnection *startup = x11_driver.startup;
  if (startup == nullptr) return nullptr;
  if (!still_default(startup)) free_startup_record(startup);
  qvX11Connection *record = startup->record;
  startup->record = nullptr;
  return record;
}

}  // namespace

int x11_pixel_format_of_masks(unsigned long red, unsigned long green, unsigned long blue) {
  if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) return X11_FORMAT_ARGB32;
  if (red == 0xFF00 && green == 0xFF0000 && blue == 0xFF000000) return X11_FORMAT_BGRA32;
  if (red == 0xFF000000 && green == 0xFF0000 && blue == 0xFF00) return X11_FORMAT_RGBA32;
  if (red == 0xF800 && green == 0x7E0 && blue == 0x1F) return X11_FORMAT_RGB565;
  return X11_FORMAT_NONE;
}

int x11_get_connection(const char *server_name, qvX11Connection **out) {
  const char *name = server_name != nullptr ? server_name : "";
  // The default display joins the start-up thread; other servers need
  // nothing of it (its record is its own until the join, the library
  // binding locks, its protocol errors are kept apart).
  if (name[0] == '\0' && x11_driver.startup != nullptr) join_startup(x11_driver.startup, false);
  qvX11Connection **tail = &x11_driver.connections;
  for (qvX11Connection *record = x11_driver.connections; record != nullptr; record = record->next) {
    if (same_server(record, name)) {
      // A connection that failed its set-up stays unusable: its error again.
      if (record->setup_error != 0) return record->setup_error;
      *out = record;
      return 0;
    }
    tail = &record->next;
  }

  qvX11Connection *record = name[0] == '\0' ? take_startup_record() : nullptr;
  const bool prepared = record != nullptr;
  if (!prepared) {
    record = new (std::nothrow) qvX11Connection{};
    if (record == nullptr) return ERR_MEM;
    record->display = open_display(name);
    if (record->display == nullptr) {
      delete record;
      return ERR_XDISPLAY;
    }
    ++x11_driver.connections_opened;
    x11_trace_startup("x connected");
    xlib.XSetIOErrorExitHandler(record->display, connection_lost, record);
    describe_connection(record);
  }
  *tail = record;
  std::snprintf(record->name, sizeof record->name, "%s", name);
  record->setup_error = set_up_connection(record, prepared ? &x11_driver.startup->probe : nullptr);
  x11_trace_startup("connection set up");
  if (record->setup_error != 0) return record->setup_error;
  *out = record;
  return 0;
}

XIM x11_input_method(qvX11Connection *connection) {
  if (!connection->input_method_tried && !connection->lost.load()) {
    connection->input_method_tried = true;
    open_input_method(connection);
  }
  return connection->input_method;
}

// Font cursors go through the cursor theme (a library loaded and theme
// files read for each): made at connection time they delayed every first
// window by milliseconds, for pointers most runs never show.
Cursor x11_connection_cursor(qvX11Connection *connection, int which) {
  Cursor *slot = which == X11_CURSOR_BUSY        ? &connection->busy_pointer
                 : which == X11_CURSOR_MOVE      ? &connection->move_pointer
                 : which == X11_CURSOR_INVISIBLE ? &connection->invisible_pointer
                                                 : &connection->edge_pointers[which - X11_CURSOR_EDGE];
  if (*slot != None) return *slot;
  if (which == X11_CURSOR_INVISIBLE) {
    *slot = make_invisible_pointer(connection);
  } else {
    const unsigned glyph = which == X11_CURSOR_BUSY   ? kBusyGlyph
                           : which == X11_CURSOR_MOVE ? kMoveGlyph
                                                      : kEdgeGlyphs[which - X11_CURSOR_EDGE];
    *slot = xlib.XCreateFontCursor(connection->display, glyph);
  }
  return *slot;
}

bool x11_connection_xfixes(qvX11Connection *connection) {
  if (!connection->xfixes_tried && !connection->lost.load()) {
    connection->xfixes_tried = true;
    if (os_ensure_xfixes_bound()) {
      int event_base = 0;
      int error_base = 0;
      if (dynlib_optional.xfixes_api.XFixesQueryExtension(connection->display, &event_base, &error_base)) {
        connection->xfixes_event_base = event_base;
        int major = 0;
        int minor = 0;
        dynlib_optional.xfixes_api.XFixesQueryVersion(connection->display, &major, &minor);
        connection->xfixes_major = major;
        connection->xfixes_minor = minor;
      }
    }
  }
  return dynlib_optional.xfixes != nullptr;
}

void x11_release_pointer_poll(qvX11Connection *connection) {
  if (connection->poll_go.exchange(1) || !connection->poll_running) return;
  const uint64_t one = 1;
  while (write(connection->poll_wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool x11_connection_lost(const qvX11Connection *connection) { return connection->lost.load() != 0; }

// Closes everything a record holds and frees it; its poll thread is joined
// first, so nothing else uses it.
void x11_close_connection(qvX11Connection *record) {
  if (record->input_method != nullptr) xlib.XCloseIM(record->input_method);
  if (record->poll_running) {
    record->poll_stop.store(1);
    const uint64_t one = 1;
    while (write(record->poll_wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    os_join_thread(record->poll_thread);
    close(record->poll_wake);
    record->poll_running = false;
  }
  Display *display = record->display;
  if (record->busy_pointer != None) xlib.XFreeCursor(display, record->busy_pointer);
  if (record->move_pointer != None) xlib.XFreeCursor(display, record->move_pointer);
  if (record->invisible_pointer != None) xlib.XFreeCursor(display, record->invisible_pointer);
  for (Cursor edge : record->edge_pointers) {
    if (edge != None) xlib.XFreeCursor(display, edge);
  }
  if (record->argb_visual_list != nullptr) xlib.XFree(record->argb_visual_list);
  if (record->argb_colormap != None) xlib.XFreeColormap(display, record->argb_colormap);
  x11_forget_event_queue(display);
  xlib.XCloseDisplay(display);
  delete record;
}

void x11_start_default_connection(void) {
  x11_drop_default_connection();
  // Read as Xlib reads it, without binding Xlib: a run without a server
  // never maps it.
  const char *server = default_server_name();
  if (server[0] == '\0') return;
  auto *startup = new (std::nothrow) qvX11StartupConnection{};
  if (startup == nullptr) return;  // the first display connects itself
  startup->server = server;
  x11_driver.startup = startup;
  startup->thread = os_create_thread(open_default_connection, startup, 0);
  // No thread: the main thread does each step where it first needs it.
  startup->thread_running = startup->thread != qvThreadHandle{};
}

void x11_drop_default_connection(void) {
  qvX11StartupConnection *startup = x11_driver.startup;
  if (startup == nullptr) return;
  join_startup(startup, true);
  free_startup_record(startup);
  if (startup->monitors != nullptr && !startup->monitors_taken) x11_free_monitors(startup->monitors);
  delete startup;
  x11_driver.startup = nullptr;
}

void x11_take_startup_scale(void) {
  if (x11_driver.startup != nullptr) take_scale(x11_driver.startup);
}

bool x11_startup_pixel_format(int *format) {
  qvX11StartupConnection *startup = x11_driver.startup;
  if (startup == nullptr || startup->joined) return false;
  run_steps(startup, 0);
  await_stage(startup, qvX11StartupConnection::CONNECTED);
  // Only what the thread published with CONNECTED: it still writes the
  // record.
  if (startup->made == nullptr || !still_default(startup)) return false;
  // What x11_get_connection's checks would leave: a format the run cannot
  // use counts as a refused connection.
  const int own = startup->pixel_format;
  const bool usable = own != X11_FORMAT_NONE &&
                      (x11_driver.display_pixel_format == X11_FORMAT_NONE || own == x11_driver.display_pixel_format);
  *format = usable || os_services()->adapter_active() ? own : X11_FORMAT_ARGB32;
  return true;
}

bool x11_take_startup_monitors(const qvX11Connection *connection, qvMonitorInfo **list) {
  qvX11StartupConnection *startup = x11_driver.startup;
  if (startup == nullptr || !startup->joined || startup->monitors_taken || !startup->monitors_fetched ||
      connection != startup->made) {
    return false;
  }
  startup->monitors_taken = true;
  *list = startup->monitors;
  startup->monitors = nullptr;
  return true;
}
