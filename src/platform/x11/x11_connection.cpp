// One shared X connection per server name: opening and checking it, the
// window-frame probe, the ARGB visual, the driver's cursors and the input
// method (both made on first use), and the pointer-poll thread that reports
// motion outside windows.
#include "platform/lib_bind.h"
#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_socket_watch.h"
#include "platform/x11/x11_trace.h"
#include "platform/x11/x11_window.h"

#include "quorvanta/error_codes.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The glyphs of the standard cursor font.
constexpr unsigned kBusyGlyph = 150;  // watch
constexpr unsigned kMoveGlyph = 52;   // fleur
// Top-left, bottom-left, top-right, bottom-right corners, then left, right,
// top and bottom sides: the pump's edge numbering 0-7.
constexpr unsigned kEdgeGlyphs[X11_EDGE_POINTERS] = {134, 12, 136, 14, 70, 96, 138, 16};

constexpr uint32_t kFrameProbeMicroseconds = 100000;
constexpr uint32_t kPollSleepMs = 20;
// The poll thread's own connection waits for the first window's picture
// (x11_release_pointer_poll), or this long.
constexpr uint32_t kPollConnectDelayMs = 50;
constexpr uint32_t kPollConnectStepMs = 2;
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
      XGetVisualInfo(record->display, VisualScreenMask | VisualClassMask | VisualDepthMask, &wanted, &count);
  int format = X11_FORMAT_NONE;
  for (int i = 0; i < count && format == X11_FORMAT_NONE; ++i) {
    format = x11_pixel_format_of_masks(visuals[i].red_mask, visuals[i].green_mask, visuals[i].blue_mask);
  }
  if (visuals != nullptr) XFree(visuals);
  return format;
}

// Asks the window manager how large its frames are: a probe window and a
// "_NET_REQUEST_FRAME_EXTENTS" message, then at most 100 ms of waiting for
// the answer. No window manager, no answer: the extents stay zero. The wait
// is kept in the record and, with QUORVANTA_TRACE_STARTUP set, written to
// stderr: the start-up benchmark takes it off the time to the first frame.
void probe_frame_extents(qvX11Connection *record) {
  Display *display = record->display;
  char *names[] = {const_cast<char *>("_NET_FRAME_EXTENTS"), const_cast<char *>("_NET_REQUEST_FRAME_EXTENTS")};
  Atom atoms[2] = {};
  XInternAtoms(display, names, 2, False, atoms);  // one round trip
  const Atom extents = atoms[0];
  const Atom request = atoms[1];
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
  Window probe = XCreateWindow(display, record->root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWEventMask, &attributes);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = probe;
  message.xclient.message_type = request;
  message.xclient.format = 32;
  XSendEvent(display, record->root, False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
  XFlush(display);

  qvTimeVal start;
  os_get_monotonic_time(&start);
  for (bool answered = false; !answered;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == PropertyNotify && event.xproperty.window == probe && event.xproperty.atom == extents) {
        x11_read_frame_extents(display, probe, &record->frame_left, &record->frame_top, &record->frame_horizontal,
                               &record->frame_vertical);
        answered = true;
        break;
      }
    }
    if (answered) break;
    qvTimeVal now;
    os_get_monotonic_time(&now);
    os_sub_time(&now, &start);
    if (now.seconds > 0 || now.microseconds >= kFrameProbeMicroseconds) break;
    pollfd watch{record->fd, POLLIN, 0};
    poll(&watch, 1, static_cast<int>((kFrameProbeMicroseconds - now.microseconds) / 1000) + 1);
  }
  qvTimeVal waited;
  os_get_monotonic_time(&waited);
  os_sub_time(&waited, &start);
  record->frame_probe_microseconds = static_cast<int64_t>(waited.seconds) * 1000000 + waited.microseconds;
  XDestroyWindow(display, probe);
  XFlush(display);
  if (std::getenv("QUORVANTA_TRACE_STARTUP") != nullptr) {
    std::fprintf(stderr, "frame-extents probe: %.3f ms\n",
                 static_cast<double>(record->frame_probe_microseconds) / 1000);
  }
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
  record->argb_visual_list = XGetVisualInfo(record->display, mask, &wanted, &count);
  for (int i = 0; i < count; ++i) {
    if (record->argb_visual_list[i].depth != 32) continue;
    record->argb_visual = record->argb_visual_list[i].visual;
    break;
  }
  if (record->argb_visual == nullptr) return;
  record->argb_colormap = XCreateColormap(record->display, record->root, record->argb_visual, AllocNone);
  XInstallColormap(record->display, record->argb_colormap);
}

Cursor make_invisible_pointer(qvX11Connection *record) {
  Display *display = record->display;
  Pixmap blank = XCreatePixmap(display, record->root, 1, 1, 1);
  GC gc = XCreateGC(display, blank, 0, nullptr);
  XSetForeground(display, gc, 0);
  XFillRectangle(display, blank, gc, 0, 0, 1, 1);
  XFreeGC(display, gc);
  XColor black{};
  Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
  XFreePixmap(display, blank);
  return cursor;
}

// Keys arrive without text when no input method with the plain style exists.
void open_input_method(qvX11Connection *record) {
  if (!XSupportsLocale()) return;
  XSetLocaleModifiers("@im=none");
  XIM method = XOpenIM(record->display, nullptr, nullptr, nullptr);
  if (method == nullptr) return;
  XIMStyles *styles = nullptr;
  bool usable = false;
  if (XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
    for (unsigned short i = 0; i < styles->count_styles; ++i) {
      if ((styles->supported_styles[i] & kPreeditNothingStatusNothing) == kPreeditNothingStatusNothing) usable = true;
    }
  }
  if (styles != nullptr) XFree(styles);
  if (usable) {
    record->input_method = method;
  } else {
    XCloseIM(method);
  }
}

// Polls the pointer on its own connection and writes a pointer message when
// it moved, so that motion outside every window reaches the event layer.
// While one message waits unread, further motion only updates the position.
void *pointer_poll_thread(void *argument) {
  auto *record = static_cast<qvX11Connection *>(argument);
  for (uint32_t waited = 0; waited < kPollConnectDelayMs && !record->poll_go.load(); waited += kPollConnectStepMs) {
    if (record->poll_stop.load() || record->lost.load()) return nullptr;
    os_sleep_ms(kPollConnectStepMs);
  }
  if (record->poll_stop.load()) return nullptr;
  Display *display = XOpenDisplay(record->name[0] != '\0' ? record->name : nullptr);
  if (display == nullptr) return nullptr;
  XSetIOErrorExitHandler(display, connection_lost, record);
  Window root = RootWindow(display, DefaultScreen(display));
  while (!record->poll_stop.load() && !record->lost.load()) {
    Window root_return, child;
    int root_x, root_y, window_x, window_y;
    unsigned int buttons;
    if (XQueryPointer(display, root, &root_return, &child, &root_x, &root_y, &window_x, &window_y, &buttons) &&
        (root_x != record->pointer_x.load() || root_y != record->pointer_y.load())) {
      record->pointer_x.store(root_x);
      record->pointer_y.store(root_y);
      if (!record->motion_pending.exchange(1) &&
          !os_post_wakeup_message(OS_WAKE_POINTER_MOVED, reinterpret_cast<uintptr_t>(record))) {
        record->motion_pending.store(0);
      }
    }
    if (record->poll_stop.load()) break;
    os_sleep_ms(kPollSleepMs);
  }
  XCloseDisplay(display);
  return nullptr;
}

// Completes a new record after its display opened; the record is already in
// the list. 0 or the error that leaves it unusable.
int set_up_connection(qvX11Connection *record) {
  Display *display = record->display;
  record->screen = DefaultScreen(display);
  record->root = RootWindow(display, record->screen);
  record->depth = DefaultDepth(display, record->screen);
  record->fd = ConnectionNumber(display);
  record->pixel_format = format_of_default_visual(record);

  if (os_services()->adapter_active()) return 0;
  // Every connection of one run must draw in the one display pixel format.
  if (record->pixel_format == X11_FORMAT_NONE) return ERR_PIXELFORMAT;
  if (x11_driver.display_pixel_format != X11_FORMAT_NONE && record->pixel_format != x11_driver.display_pixel_format) {
    return ERR_PIXELFORMAT;
  }

  probe_frame_extents(record);

  if (!x11_driver.nomousehook) {
    record->poll_thread = os_create_thread(pointer_poll_thread, record, 0);
    if (record->poll_thread == qvThreadHandle{}) return ERR_THREAD;
    record->poll_running = true;
  }
  find_argb_visual(record);
  x11_watch_event_queue(display);
  return 0;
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

  auto *record = new (std::nothrow) qvX11Connection{};
  if (record == nullptr) return ERR_MEM;
  record->display = name[0] == '\0' ? x11_take_startup_display() : nullptr;
  if (record->display == nullptr) record->display = XOpenDisplay(name[0] != '\0' ? name : nullptr);
  if (record->display == nullptr) {
    delete record;
    return ERR_XDISPLAY;
  }
  x11_trace_startup("x connected");
  XSetIOErrorExitHandler(record->display, connection_lost, record);
  *tail = record;
  std::snprintf(record->name, sizeof record->name, "%s", name);
  record->setup_error = set_up_connection(record);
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
    *slot = XCreateFontCursor(connection->display, glyph);
  }
  return *slot;
}

bool x11_connection_xfixes(qvX11Connection *connection) {
  if (!connection->xfixes_tried && !connection->lost.load()) {
    connection->xfixes_tried = true;
    if (os_ensure_xfixes_bound()) {
      int event_base = 0;
      int error_base = 0;
      if (lib_optional.xfixes_api.XFixesQueryExtension(connection->display, &event_base, &error_base)) {
        connection->xfixes_event_base = event_base;
        int major = 0;
        int minor = 0;
        lib_optional.xfixes_api.XFixesQueryVersion(connection->display, &major, &minor);
        connection->xfixes_major = major;
        connection->xfixes_minor = minor;
      }
    }
  }
  return lib_optional.xfixes != nullptr;
}

void x11_release_pointer_poll(qvX11Connection *connection) { connection->poll_go.store(1); }

bool x11_connection_lost(const qvX11Connection *connection) { return connection->lost.load() != 0; }

// Closes everything a record holds and frees it; its poll thread is joined
// first, so nothing else uses it.
void x11_close_connection(qvX11Connection *record) {
  if (record->input_method != nullptr) XCloseIM(record->input_method);
  if (record->poll_running) {
    record->poll_stop.store(1);
    os_join_thread(record->poll_thread);
    record->poll_running = false;
  }
  Display *display = record->display;
  if (record->busy_pointer != None) XFreeCursor(display, record->busy_pointer);
  if (record->move_pointer != None) XFreeCursor(display, record->move_pointer);
  if (record->invisible_pointer != None) XFreeCursor(display, record->invisible_pointer);
  for (Cursor edge : record->edge_pointers) {
    if (edge != None) XFreeCursor(display, edge);
  }
  if (record->argb_visual_list != nullptr) XFree(record->argb_visual_list);
  if (record->argb_colormap != None) XFreeColormap(display, record->argb_colormap);
  x11_forget_event_queue(display);
  XCloseDisplay(display);
  delete record;
}
