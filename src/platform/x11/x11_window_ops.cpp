// The window operations on open windows: show and hide, move and size,
// title, focus, size hints, input grabs, the screen saver, waiting for a map,
// frame extents and border sizes.
#include "platform/dynlib/desktop_libs.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/utsname.h>
#include <time.h>

#include <clocale>
#include <cstring>

namespace {

// Printable ASCII reads the same in every encoding Xlib could pick for it.
bool printable_ascii(const char *text) {
  // An empty string passes. Control characters such as tab or newline fail, and so does each byte
  // from 0x80 up: where char is signed it is negative and falls below 0x20, where it is unsigned
  // it lies above 0x7E. UTF-8 text with one accented letter is therefore refused.
  for (; *text != '\0'; ++text)
    if (*text < 0x20 || *text > 0x7E) return false;
  return true;
}

// A window manager that never maps the window must not hang the program.
constexpr uint32_t kMapWaitMs = 2000;
constexpr uint32_t kAttributePollMicroseconds = 100;

// Reaches note_map_notify through Xlib's untyped argument pointer. The scan sets seen, and
// x11_wait_mapped reads it afterwards, because the predicate's return value cannot carry the
// answer.
struct MapSearch {
  Window window;
  bool seen;
};

// Looks at every queued event and takes none: true never comes back, so
// XCheckIfEvent leaves the queue as it is.
Bool note_map_notify(Display *, XEvent *event, XPointer argument) {
  auto *search = reinterpret_cast<MapSearch *>(argument);
  // The queue holds events for other windows of this connection too, so the window must match as
  // well as the type.
  if (event->type == MapNotify && event->xmap.window == search->window) search->seen = true;
  return False;
}

uint32_t elapsed_ms(const qvTimeVal &start) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  os_sub_time(&now, &start);
  // Whole milliseconds, rounded down: 1 second and 250900 microseconds give 1250.
  return now.seconds * 1000 + now.microseconds / 1000;
}

}  // namespace

// A fullscreen display is left alone, whichever way hide points.
void x11_show_hide_display(qvDisplay *display, int hide) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr || x11_display_layer().fields(display)->fullscreen) return;
  if (hide) {
    xlib.XIconifyWindow(window->display, window->window, window->screen);
    xlib.XFlush(window->display);
    return;
  }
  xlib.XMapRaised(window->display, window->window);
  // X refuses the input focus to a window that is not viewable yet, and mapping is asynchronous,
  // so the wait has to stand between XMapRaised and XSetInputFocus.
  x11_wait_mapped(window->display, window->window);
  xlib.XSetInputFocus(window->display, window->window, RevertToNone, CurrentTime);
  xlib.XFlush(window->display);
}

void x11_move_display(qvDisplay *display) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  const qvX11DisplayFields *fields = x11_display_layer().fields(display);
  xlib.XMoveWindow(window->display, window->window, fields->x, fields->y);
  xlib.XFlush(window->display);
}

void x11_size_move_display(qvDisplay *display) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  const qvX11DisplayFields *fields = x11_display_layer().fields(display);
  // A window without the sizeable flag has its minimum and maximum pinned to one size. The hints
  // must carry the new size before the resize request, or a window manager could hold the window
  // to the old one.
  if (!(fields->flags & X11_DISP_SIZEABLE)) x11_set_size_hints(display, PMinSize | PMaxSize);
  xlib.XMoveResizeWindow(window->display, window->window, fields->x, fields->y, static_cast<unsigned>(fields->width),
                         static_cast<unsigned>(fields->height));
  xlib.XFlush(window->display);
}

void x11_set_display_title(qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  // Ends the text inside its array whatever was stored there, since each branch below reads up to
  // a terminator.
  fields->title[sizeof fields->title - 1] = '\0';
  if (os_latin1_mode()) {
    xlib.XStoreName(window->display, window->window, fields->title);
  } else if (printable_ascii(fields->title) && window->wm_locale_name != None) {
    x11_set_plain_title(window->display, window->window, fields->title, window->wm_locale_name);
  } else {
    xlib.Xutf8SetWMProperties(window->display, window->window, fields->title, fields->title, nullptr, 0, nullptr,
                              nullptr, nullptr);
  }
}

// Writes by hand what Xutf8SetWMProperties would otherwise set: name, icon name, client machine
// and locale name. The title must be plain ASCII, because it is labelled XA_STRING and sent
// without conversion.
void x11_set_plain_title(Display *display, Window window, const char *title, Atom wm_locale_name) {
  XTextProperty text{};
  // The cast only satisfies the field's type; the calls below read the text and do not change it.
  text.value = reinterpret_cast<unsigned char *>(const_cast<char *>(title));
  text.encoding = XA_STRING;
  text.format = 8;
  // The length counts bytes without the terminator, so "abc" is sent as 3 items of format 8.
  text.nitems = std::strlen(title);
  xlib.XSetWMName(display, window, &text);
  xlib.XSetWMIconName(display, window, &text);
  utsname host{};
  if (uname(&host) == 0) {
    host.nodename[sizeof host.nodename - 1] = '\0';
    // The same property record is reused for the host name; encoding and format still hold from
    // the title. Xlib has already copied the title into its requests, so changing the record does
    // not affect it.
    text.value = reinterpret_cast<unsigned char *>(host.nodename);
    text.nitems = std::strlen(host.nodename);
    xlib.XSetWMClientMachine(display, window, &text);
  }
  // A null second argument asks for the current locale name and changes nothing.
  if (const char *locale = std::setlocale(LC_CTYPE, nullptr)) {
    xlib.XChangeProperty(display, window, wm_locale_name, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char *>(locale), static_cast<int>(std::strlen(locale)));
  }
}

void x11_activate_display(qvDisplay *display) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  xlib.XSetInputFocus(window->display, window->window, RevertToNone, CurrentTime);
  xlib.XFlush(window->display);
}

// Only the fields named in flags count for the window manager. With PMinSize | PMaxSize the equal
// limits fix the window at the display's present width and height, while x and y are filled in but
// ignored. Call it after the fields hold the new size.
void x11_set_size_hints(qvDisplay *display, long flags) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  const qvX11DisplayFields *fields = x11_display_layer().fields(display);
  XSizeHints *hints = xlib.XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = flags;
  hints->x = fields->x;
  hints->y = fields->y;
  hints->min_width = hints->max_width = fields->width;
  hints->min_height = hints->max_height = fields->height;
  xlib.XSetWMNormalHints(window->display, window->window, hints);
  xlib.XFree(hints);
}

// Turns the blanker off (enable 0) or back on. The state lives in x11_driver and so is shared by
// all windows, whereas the saved settings of the fallback path live in the window passed in.
void x11_set_screensaver(qvX11Window *window, int enable) {
  // Reduced to 0 or 1 so that the comparison with the stored state works for any non-zero
  // argument.
  enable = enable ? 1 : 0;
  if (enable == x11_driver.blanker_enabled || window->display == nullptr) return;
  Display *display = window->display;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // The order matters: the library must be bound before its function pointers are called, and the
  // extension must be present before its version is asked for. Suspending came with version 1.1,
  // so 1.0 takes the fallback, while 1.1 and 2.0 pass.
  bool extension = os_ensure_xss_bound() &&
                   dynlib_optional.xss_api.XScreenSaverQueryExtension(display, &event_base, &error_base) &&
                   dynlib_optional.xss_api.XScreenSaverQueryVersion(display, &major, &minor) &&
                   (major > 1 || (major == 1 && minor >= 1));
  if (extension) {
    // The argument means suspend, the reverse of enable.
    dynlib_optional.xss_api.XScreenSaverSuspend(display, enable ? False : True);
    xlib.XResetScreenSaver(display);
  } else if (!enable) {
    int timeout, interval, prefer, allow;
    xlib.XGetScreenSaver(display, &timeout, &interval, &prefer, &allow);
    // The user's own settings have to be saved before the timeout is set to 0, which switches the
    // blanker off; the branch below restores them from here.
    window->saver_timeout = timeout;
    window->saver_interval = interval;
    window->saver_prefer_blanking = prefer;
    window->saver_allow_exposures = allow;
    xlib.XSetScreenSaver(display, 0, 0, DontPreferBlanking, DefaultExposures);
  } else {
    xlib.XSetScreenSaver(display, window->saver_timeout, window->saver_interval, window->saver_prefer_blanking,
                         window->saver_allow_exposures);
  }
  xlib.XFlush(display);
  x11_driver.blanker_enabled = enable;
}

void x11_grab_input(qvX11Window *window) {
  // Only the pointer grab takes an event mask; the keyboard grab below has none. Both are
  // asynchronous, so event delivery is not frozen while they last.
  unsigned int pointer_events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask;
  xlib.XGrabPointer(window->display, window->window, True, pointer_events, GrabModeAsync, GrabModeAsync, None, None,
                    CurrentTime);
  xlib.XGrabKeyboard(window->display, window->window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  window->grabbed = 1;
}

// Returns 1 once the window is viewable and 0 when the time runs out. It works in two stages,
// first the MapNotify and then the viewable state, and both count against the one deadline taken
// from start.
int x11_wait_mapped(Display *display, Window window) {
  qvTimeVal start;
  os_get_monotonic_time(&start);
  // A window that is viewable already (mapped again while shown) gets no
  // new MapNotify to wait for.
  XWindowAttributes now;
  if (xlib.XGetWindowAttributes(display, window, &now) && now.map_state == IsViewable) return 1;
  // The MapNotify stays queued for the event pump ("ShowWindow").
  MapSearch search{window, false};
  while (!search.seen) {
    XEvent ignored;
    // The map request may still sit in Xlib's output buffer; unsent, it would never produce the
    // event awaited here.
    xlib.XFlush(display);
    xlib.XCheckIfEvent(display, &ignored, note_map_notify, reinterpret_cast<XPointer>(&search));
    if (search.seen) break;
    uint32_t waited = elapsed_ms(start);
    if (waited >= kMapWaitMs) return 0;
    if (xlib.XEventsQueued(display, QueuedAfterReading) > 0) continue;
    pollfd watch{ConnectionNumber(display), POLLIN, 0};
    // Sleeps until the server sends something, but no longer than what is left: after 300 ms of
    // waiting, at most 1700 ms more.
    poll(&watch, 1, static_cast<int>(kMapWaitMs - waited));
  }
  // MapNotify says the window is mapped, but it is viewable only when its ancestors are mapped
  // too, such as a frame the window manager has put around it. No event is awaited for that, so
  // the state is polled.
  for (;;) {
    XWindowAttributes attributes;
    if (xlib.XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) return 1;
    if (elapsed_ms(start) >= kMapWaitMs) return 0;
    struct timespec pause {
      // Nanoseconds: 100 microseconds become 100000.
      0, kAttributePollMicroseconds * 1000
    };
    nanosleep(&pause, nullptr);
  }
}

// The property lists left, right, top and bottom, while the results are left, top and the two
// sums. Values 1, 1, 30, 2 give left 1, top 30, horizontal 2 and vertical 32. All four stay 0 when
// the property is absent or malformed.
void x11_read_frame_extents(Display *display, Window window, int32_t *left, int32_t *top, int32_t *horizontal,
                            int32_t *vertical) {
  *left = *top = *horizontal = *vertical = 0;
  // A round trip, so that the server has handled all earlier requests before the property is read.
  xlib.XSync(display, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  Atom extents = xlib.XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  int status = xlib.XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                       &after, &data);
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr) {
    // Format-32 data is an array of long in memory.
    const long *values = reinterpret_cast<const long *>(data);
    *left = static_cast<int32_t>(values[0]);
    *top = static_cast<int32_t>(values[2]);
    *horizontal = static_cast<int32_t>(values[0] + values[1]);
    *vertical = static_cast<int32_t>(values[2] + values[3]);
  }
  // Freed on its own test, because a property of the wrong type or length can still have returned
  // a buffer.
  if (data != nullptr) xlib.XFree(data);
}

// Fills border with left, top, horizontal sum and vertical sum. The sizes come from the connection
// and not from this window, so they can be had before it is open. Unknown fields count as success;
// a failed connection returns its error and leaves border as it was.
int x11_determine_border_sizes(qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  if (fields == nullptr) return 0;
  if (fields->flags & X11_DISP_BORDERLESS) {
    fields->border[0] = fields->border[1] = fields->border[2] = fields->border[3] = 0;
    return 0;
  }
  qvX11Connection *connection = nullptr;
  int error = x11_get_connection(fields->server_name, &connection);
  if (error != 0) return error;
  fields->border[0] = connection->frame_left;
  fields->border[1] = connection->frame_top;
  fields->border[2] = connection->frame_horizontal;
  fields->border[3] = connection->frame_vertical;
  return 0;
}

// Stores the format in x11_driver, where it is shared by all displays, and reports 0 on each path;
// without a usable connection the format falls back to ARGB32.
int x11_refresh_pixel_format(qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  qvX11Connection *connection = nullptr;
  // The default server's format needs no wait for its connection's set-up
  // (the frame-extents probe): a run of hidden displays never waits for it.
  int format = X11_FORMAT_NONE;
  // An empty server name stands for the default server. If the startup format is not available,
  // the next branch asks the connection.
  if (fields != nullptr && fields->server_name[0] == '\0' && x11_startup_pixel_format(&format)) {
    x11_driver.display_pixel_format = format;
  } else if (fields != nullptr && x11_get_connection(fields->server_name, &connection) == 0) {
    if (fields->window != nullptr) fields->window->connection = connection;
    x11_driver.display_pixel_format = connection->pixel_format;
  } else {
    x11_driver.display_pixel_format = X11_FORMAT_ARGB32;
  }
  return 0;
}

// A fixed answer that does not depend on the screen.
void x11_get_screen_dpi(int *x, int *y) {
  *x = 72;
  *y = 72;
}

double x11_get_system_scale(void) {
  // Must come before the read, since it brings the startup scale into the driver state.
  x11_take_startup_scale();
  return x11_driver.scale;
}

// These entry points have nothing to do on X11; they report 0 and leave the display untouched.
int x11_adjust_display_size(qvDisplay *) { return 0; }
int x11_set_display_hook(qvDisplay *) { return 0; }
int x11_set_display_hook2(qvDisplay *) { return 0; }
int x11_set_menu_bar(qvDisplay *, void *) { return 0; }
int x11_get_menu_attributes(qvDisplay *, void *) { return 0; }
int x11_set_menu_attributes(qvDisplay *, void *) { return 0; }
