// Opening and closing display windows.
#include "platform/x11/x11_window.h"

#include "platform/dynlib/desktop_libs.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_shm.h"
#include "platform/x11/x11_trace.h"

#include "quorvanta/error_codes.h"

#include <X11/Xatom.h>
#include <X11/extensions/shapeconst.h>

#include <cstring>
#include <new>

namespace {

constexpr long kXdndVersion = 5;
// A script that never waits still gets its windows finished by the pump
// pass this long after they opened.
constexpr int32_t kFinishAfterMicroseconds = 50000;
constexpr long kWindowEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                               LeaveWindowMask | PointerMotionMask | ButtonMotionMask | ExposureMask |
                               VisibilityChangeMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                               OwnerGrabButtonMask;
// Owner change, window destroy and client close of a selection.
constexpr unsigned long kClipboardNotifications = 7;
constexpr unsigned long kPreeditNothingStatusNothing = XIMPreeditNothing | XIMStatusNothing;

// Motif window-manager hints: flags, functions, decorations, input mode, status.
enum : long {
  kMotifFunctions = 1,
  kMotifDecorations = 2,
  kMotifAll = 1,
  kMotifResize = 2,
  kMotifMove = 4,
  kMotifMinimize = 8,
  kMotifMaximize = 0x10,
  kMotifClose = 0x20,
};

void free_transparency(qvX11Window *window) {
  os_free(window->alpha);
  window->alpha = nullptr;
  x11_free_buffer(static_cast<qvX11Buffer *>(window->rgb_bitmap));
  window->rgb_bitmap = nullptr;
}

void destroy_shape_region(qvX11Window *window) {
  if (window->shape_region != 0 && dynlib_optional.xfixes != nullptr && window->display != nullptr) {
    dynlib_optional.xfixes_api.XFixesDestroyRegion(window->display, window->shape_region);
  }
  window->shape_region = 0;
}

// The whole-display copy of an alpha channel object (1564 when it cannot be
// had).
int copy_alpha(void *alpha, int width, int height, uint8_t **out) {
  qvX11Plane plane{};
  if (x11_graphics_core().lock_plane(alpha, X11_PLANE_ALPHA, &plane) != 0) return ERR_ALLOCALPHA;
  auto *copy = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(width) * height, 1));
  if (copy == nullptr) {
    x11_graphics_core().unlock_plane(alpha, X11_PLANE_ALPHA);
    return ERR_ALLOCALPHA;
  }
  int rows = plane.height < height ? plane.height : height;
  int columns = plane.width < width ? plane.width : width;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(copy + static_cast<size_t>(y) * width, plane.data + static_cast<size_t>(y) * plane.row_bytes,
                static_cast<size_t>(columns));
  }
  x11_graphics_core().unlock_plane(alpha, X11_PLANE_ALPHA);
  *out = copy;
  return 0;
}

int build_region(qvX11Window *window, void *mask, void *alpha) {
  const qvX11Connection *connection = window->connection;
  x11_connection_xfixes(window->connection);
  if (dynlib_optional.xfixes == nullptr || connection->xfixes_major < 2) return ERR_XFIXES;
  void *source = mask != nullptr ? mask : alpha;
  int kind = mask != nullptr ? X11_PLANE_MASK : X11_PLANE_ALPHA;
  qvX11Plane plane{};
  if (x11_graphics_core().lock_plane(source, kind, &plane) != 0) return ERR_MEM;
  int error = x11_build_shape_region(window->display, &plane, mask != nullptr, &window->shape_region);
  x11_graphics_core().unlock_plane(source, kind);
  return error;
}

void set_atom_property(qvX11Window *window, const char *name, Atom type, const long *values, int count) {
  Atom property = xlib.XInternAtom(window->display, name, False);
  x11_change_property32(window->connection, window->window, property, type, values, count);
}

// Step 8: full screen for the window manager when borderless and exactly
// the monitor's size; always-on-top asks to stay above. Only a borderless
// window asks for the monitor (several round trips through XRandR).
int set_window_state(qvX11Window *window, const qvX11DisplayFields *fields) {
  long states[2];
  int count = 0;
  if (fields->flags & X11_DISP_BORDERLESS) {
    int x = 0, y = 0, width = 0, height = 0;
    if (!x11_neighbours().monitor_rect(window->connection, fields->monitor, &x, &y, &width, &height)) {
      return ERR_GETMONITORINFO;
    }
    if (fields->width == width && fields->height == height) {
      states[count++] = static_cast<long>(xlib.XInternAtom(window->display, "_NET_WM_STATE_FULLSCREEN", False));
    }
  }
  if (fields->flags & X11_DISP_ALWAYSONTOP) {
    states[count++] = static_cast<long>(xlib.XInternAtom(window->display, "_NET_WM_STATE_ABOVE", False));
  }
  if (count > 0) set_atom_property(window, "_NET_WM_STATE", XA_ATOM, states, count);
  return 0;
}

void set_motif_hints(qvX11Window *window, uint32_t flags) {
  long hints[5] = {kMotifFunctions, kMotifAll, 0, 0, 0};
  if (flags & X11_DISP_BORDERLESS) hints[0] = kMotifFunctions | kMotifDecorations;
  if (flags & X11_DISP_NOHIDE) hints[1] |= kMotifMinimize;
  if (flags & X11_DISP_NOCLOSE) hints[1] |= kMotifClose;
  if (flags & X11_DISP_FIXED) hints[1] |= kMotifMove;
  if (!(flags & X11_DISP_SIZEABLE)) hints[1] |= kMotifResize | kMotifMaximize;
  Atom motif = xlib.XInternAtom(window->display, "_MOTIF_WM_HINTS", False);
  xlib.XChangeProperty(window->display, window->window, motif, motif, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char *>(hints), 5);
}

// Every atom a new window needs, in one round trip (one each made opening a
// window slow); Xlib keeps them, so the properties set by name find them
// there.
void intern_atoms(qvX11Window *window) {
  Display *display = window->display;
  window->wm_delete_window = xlib.XInternAtom(display, "WM_DELETE_WINDOW", True);
  Atom xdnd_aware = None, motif_hints = None;
  const struct {
    const char *name;
    Atom *slot;
  } kAtoms[] = {
      {"XdndEnter", &window->xdnd_enter},
      {"XdndLeave", &window->xdnd_leave},
      {"XdndPosition", &window->xdnd_position},
      {"XdndStatus", &window->xdnd_status},
      {"XdndDrop", &window->xdnd_drop},
      {"XdndSelection", &window->xdnd_selection},
      {"XdndFinished", &window->xdnd_finished},
      {"XdndActionCopy", &window->xdnd_action_copy},
      {"XdndTypeList", &window->xdnd_type_list},
      {"PRIMARY", &window->primary},
      {"CLIPBOARD", &window->clipboard},
      {"TARGETS", &window->targets},
      {"XCLIP_OUT", &window->xclip_out},
      {"text/plain", &window->text_plain},
      {"UTF8_STRING", &window->utf8_string},
      {"image/png", &window->image_png},
      {"INCR", &window->incr},
      {"text/uri-list", &window->uri_list},
      {"WM_PROTOCOLS", &window->wm_protocols},
      {"_NET_WM_ICON", &window->net_wm_icon},
      {"WM_LOCALE_NAME", &window->wm_locale_name},
      {"XdndAware", &xdnd_aware},
      {"_MOTIF_WM_HINTS", &motif_hints},
  };
  constexpr int kCount = static_cast<int>(sizeof kAtoms / sizeof kAtoms[0]);
  char *names[kCount];
  Atom atoms[kCount] = {};
  for (int i = 0; i < kCount; ++i) names[i] = const_cast<char *>(kAtoms[i].name);
  xlib.XInternAtoms(display, names, kCount, False, atoms);
  for (int i = 0; i < kCount; ++i) *kAtoms[i].slot = atoms[i];
}

void create_gc(qvX11Window *window, bool transparent) {
  XGCValues values{};
  unsigned long mask = GCFunction | GCFillStyle | GCGraphicsExposures;
  values.function = GXcopy;
  values.fill_style = FillSolid;
  values.graphics_exposures = False;
  if (transparent) {
    mask |= GCPlaneMask | GCForeground | GCBackground | GCClipMask;
    values.plane_mask = AllPlanes;
    values.clip_mask = None;
  } else {
    XGCValues defaults{};
    xlib.XGetGCValues(window->display, DefaultGC(window->display, window->screen), GCForeground | GCBackground,
                      &defaults);
    mask |= GCForeground | GCBackground;
    values.foreground = defaults.foreground;
    values.background = defaults.background;
  }
  window->gc = xlib.XCreateGC(window->display, window->window, mask, &values);
}

// Whether the window manager may give the window the focus.
void set_input_hint(qvX11Window *window, Bool input) {
  XWMHints *hints = xlib.XAllocWMHints();
  if (hints == nullptr) return;
  hints->flags = InputHint;
  hints->input = input;
  xlib.XSetWMHints(window->display, window->window, hints);
  xlib.XFree(hints);
}

// Step 16: shown with the focus, or shown without taking it. The map is
// only asked for here; settle_map completes it, so that the first picture
// can be made and sent while the server (or the window manager) maps.
void request_map(qvX11Window *window, int activate, bool direct) {
  Display *display = window->display;
  window->map_pending = 1;
  window->map_activate = activate;
  window->map_direct = direct ? 1 : 0;
  if (activate) {
    xlib.XMapRaised(display, window->window);
    return;
  }
  set_input_hint(window, False);
  xlib.XMapWindow(display, window->window);
}

// A window the server maps directly is viewable for every request after
// the map: the focus can go to it at once. A window manager's map comes
// when it comes, and the focus only goes to a viewable window.
void settle_map(qvX11Window *window) {
  Display *display = window->display;
  window->map_pending = 0;
  if (!window->map_direct) x11_wait_mapped(display, window->window);
  if (window->map_activate) {
    xlib.XSetInputFocus(display, window->window, RevertToNone, CurrentTime);
    return;
  }
  set_input_hint(window, True);
}

bool grabs_when_full_screen(const qvX11DisplayFields *fields) {
  return fields->fullscreen && fields->window_kind[0] == 0 && fields->window_kind[1] == 0;
}

void release_grab(qvX11Window *window) {
  if (!window->grabbed) return;
  xlib.XUngrabPointer(window->display, CurrentTime);
  xlib.XUngrabKeyboard(window->display, CurrentTime);
  window->grabbed = 0;
}

// Step 20: one full-screen display grabs keyboard and pointer; with two,
// nobody does.
void settle_grab(qvDisplay *display, qvX11DisplayFields *fields) {
  if (!grabs_when_full_screen(fields)) return;
  bool another = false;
  X11_FOR_EACH_DISPLAY(other, other_fields) {
    if (other != display && x11_open_window_of(other) != nullptr && grabs_when_full_screen(other_fields)) {
      another = true;
    }
  }
  if (!another) {
    x11_grab_input(fields->window);
    return;
  }
  X11_FOR_EACH_DISPLAY(other, other_fields) {
    qvX11Window *window = x11_open_window_of(other);
    if (window != nullptr && window->grabbed) {
      release_grab(window);
      break;
    }
  }
}

// The icon, the clipboard's owner-change notices and the connection's
// pointer poll.
void finish_window(qvX11Window *window) {
  window->finish_pending = 0;
  qvX11Connection *connection = window->connection;
  if (x11_connection_lost(connection)) return;
  x11_change_property32(connection, window->window, window->net_wm_icon, XA_CARDINAL, x11_window_icon_property(),
                        static_cast<int>(X11_ICON_WORDS));
  x11_connection_xfixes(connection);
  if (dynlib_optional.xfixes != nullptr) {
    dynlib_optional.xfixes_api.XFixesSelectSelectionInput(window->display, window->window, window->clipboard,
                                                          kClipboardNotifications);
  }
  x11_release_pointer_poll(connection);
  xlib.XFlush(window->display);
}

// Undoes a half-made window: shape region, bitmaps, and the window itself.
int abandon_window(qvX11Window *window, int error) {
  x11_shm_release(window);
  destroy_shape_region(window);
  free_transparency(window);
  if (window->display != nullptr && window->window != 0) {
    if (window->gc != nullptr) xlib.XFreeGC(window->display, window->gc);
    xlib.XDestroyWindow(window->display, window->window);
    xlib.XFlush(window->display);
  }
  window->gc = nullptr;
  window->window = 0;
  window->display = nullptr;
  return error;
}

}  // namespace

// A 32-bit property of any length. Xlib copies such data into its output
// buffer in a loop that flushes whenever the buffer is full; once the
// connection is broken the flush empties nothing and that loop never ends.
// The data therefore goes in pieces that fit the emptied buffer, replaced
// first and appended after, and no piece is sent once the connection is
// known to be lost.
void x11_change_property32(qvX11Connection *connection, Window window, Atom property, Atom type, const long *values,
                           int count) {
  constexpr int kPieceWords = 2048;  // 8 KiB on the wire, half of Xlib's buffer
  int done = 0;
  do {
    xlib.XFlush(connection->display);
    if (connection->lost.load()) return;
    const int words = count - done < kPieceWords ? count - done : kPieceWords;
    xlib.XChangeProperty(connection->display, window, property, type, 32, done == 0 ? PropModeReplace : PropModeAppend,
                         reinterpret_cast<const unsigned char *>(values + done), words);
    done += words;
  } while (done < count);
}

int x11_alloc_window(qvVmState *, qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  if (fields == nullptr) return ERR_WRONGUSAGE;
  auto *window = new (std::nothrow) qvX11Window{};
  if (window == nullptr) return ERR_MEM;
  window->last_key = -1;
  window->mode_switch = -1;
  fields->window = window;
  return 0;
}

void x11_free_window(qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  if (fields == nullptr || fields->window == nullptr) return;
  x11_close_display(display);
  delete fields->window;
  fields->window = nullptr;
}

qvX11Window *x11_open_window_of(qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  if (fields == nullptr || fields->window == nullptr || fields->window->display == nullptr) return nullptr;
  return fields->window;
}

int x11_request_display(qvDisplay *display, int activate, void *mask, void *alpha) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  if (fields == nullptr || fields->window == nullptr) return ERR_WRONGUSAGE;
  qvX11Window *window = fields->window;
  if (window->display != nullptr) x11_close_display(display);

  qvX11Connection *connection = nullptr;
  int error = x11_get_connection(fields->server_name, &connection);
  if (error != 0) return error;
  window->connection = connection;
  window->display = connection->display;
  window->screen = connection->screen;
  window->root = connection->root;
  Display *xdisplay = connection->display;

  bool transparent = alpha != nullptr;
  if (transparent) {
    if (connection->argb_visual == nullptr || connection->argb_colormap == None) {
      return abandon_window(window, ERR_NOARGBVISUAL);
    }
    if (connection->depth < 24) return abandon_window(window, ERR_NEEDCOMPOSITE);
    window->visual = connection->argb_visual;
    window->depth = 32;
  } else {
    window->visual = DefaultVisual(xdisplay, connection->screen);
    window->depth = connection->depth;
  }
  if (mask != nullptr || transparent) {
    error = build_region(window, mask, alpha);
    if (error != 0) return abandon_window(window, error);
  }

  XSetWindowAttributes attributes{};
  unsigned long attribute_mask = CWEventMask;
  if (transparent) {
    error = copy_alpha(alpha, fields->width, fields->height, &window->alpha);
    if (error != 0) return abandon_window(window, error);
    window->rgb_bitmap = x11_alloc_buffer(fields->width, fields->height);
    if (window->rgb_bitmap == nullptr) return abandon_window(window, ERR_BITMAP);
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = connection->argb_colormap;
    attribute_mask |= CWBackPixel | CWBorderPixel | CWColormap;
  }
  attributes.event_mask = StructureNotifyMask;
  const bool override_redirect = fields->fullscreen || fields->parent != nullptr || fields->window_kind[0] != 0;
  if (override_redirect) {
    attributes.override_redirect = True;
    attribute_mask |= CWOverrideRedirect;
  }
  intern_atoms(window);
  window->window = xlib.XCreateWindow(xdisplay, connection->root, fields->x, fields->y,
                                      static_cast<unsigned>(fields->width), static_cast<unsigned>(fields->height), 0,
                                      window->depth, InputOutput, window->visual, attribute_mask, &attributes);
  x11_trace_startup("window created");

  const long xdnd_version = kXdndVersion;
  set_atom_property(window, "XdndAware", XA_ATOM, &xdnd_version, 1);
  error = set_window_state(window, fields);
  if (error != 0) return abandon_window(window, error);
  x11_set_display_title(display);
  if (qvX11Window *parent = fields->parent != nullptr ? x11_open_window_of(fields->parent) : nullptr) {
    xlib.XSetTransientForHint(xdisplay, window->window, parent->window);
  }
  x11_set_size_hints(display, (fields->flags & X11_DISP_SIZEABLE) ? PPosition : PPosition | PMinSize | PMaxSize);
  set_motif_hints(window, fields->flags);
  if (window->shape_region != 0) {
    dynlib_optional.xfixes_api.XFixesSetWindowShapeRegion(xdisplay, window->window, ShapeBounding, 0, 0,
                                                          window->shape_region);
    dynlib_optional.xfixes_api.XFixesSetWindowShapeRegion(xdisplay, window->window, ShapeInput, 0, 0,
                                                          window->shape_region);
  }
  if (window->wm_delete_window != None) xlib.XSetWMProtocols(xdisplay, window->window, &window->wm_delete_window, 1);
  create_gc(window, transparent);

  // The input events are selected before the window is mapped: the focus
  // it takes when it opens activated would otherwise come unseen.
  xlib.XSelectInput(xdisplay, window->window, kWindowEvents);
  xlib.XMoveWindow(xdisplay, window->window, fields->x, fields->y);
  request_map(window, activate, override_redirect || !connection->managed);
  x11_trace_startup("map requested");

  window->clipboard_kind = 0;
  if (fields->flags & X11_DISP_DISABLEBLANKER) x11_set_screensaver(window, 0);
  x11_display_layer().reset_input_state(display);
  window->moving = 0;
  window->sizing = 0;
  window->last_key = -1;
  window->mode_switch = -1;
  // The icon and the clipboard notices wait until the first picture is
  // shown: sending the icon (270 KiB) and binding XFixes took a
  // millisecond and more off the way to it.
  window->finish_pending = 1;
  window->whole_put_serial = 0;
  os_get_monotonic_time(&window->opened_at);
  xlib.XFlush(xdisplay);
  return 0;
}

void x11_settle_display(qvDisplay *display) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr || window->map_pending == 0) return;
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  const bool direct = window->map_direct != 0;
  settle_map(window);
  x11_trace_startup("window mapped");
  // Only a window manager frames a window.
  if (direct)
    fields->border[0] = fields->border[1] = fields->border[2] = fields->border[3] = 0;
  else
    x11_read_frame_extents(window->display, window->window, &fields->border[0], &fields->border[1], &fields->border[2],
                           &fields->border[3]);
  settle_grab(display, fields);
  // Once this returns, other clients find the window mapped.
  if (x11_connection_lost(window->connection))
    xlib.XFlush(window->display);
  else
    xlib.XSync(window->display, False);
}

int x11_open_display(qvDisplay *display, int activate, void *mask, void *alpha) {
  if (int error = x11_request_display(display, activate, mask, alpha)) return error;
  x11_settle_display(display);
  return 0;
}

void x11_finish_windows(bool idle) {
  X11_FOR_EACH_DISPLAY(display, fields) {
    qvX11Window *window = fields->window;
    if (window == nullptr || window->display == nullptr || window->finish_pending == 0) continue;
    if (!idle) {
      qvTimeVal open_for;
      os_get_monotonic_time(&open_for);
      os_sub_time(&open_for, &window->opened_at);
      if (open_for.seconds == 0 && open_for.microseconds < kFinishAfterMicroseconds) continue;
    }
    finish_window(window);
  }
}

XIC x11_window_input_context(const qvX11DisplayFields *fields, qvX11Window *window) {
  if (window->input_context != nullptr || window->display == nullptr) return window->input_context;
  if (x11_connection_lost(window->connection)) return nullptr;
  XIM method = x11_input_method(window->connection);
  if (method == nullptr) return nullptr;
  window->input_context = xlib.XCreateIC(method, XNInputStyle, kPreeditNothingStatusNothing, XNClientWindow,
                                         window->window, XNFocusWindow, window->window, nullptr);
  // The focus came before the context did: it is given now, as the focus
  // event would have given it.
  if (window->input_context != nullptr && fields->has_focus) xlib.XSetICFocus(window->input_context);
  return window->input_context;
}

void x11_close_display(qvDisplay *display) {
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  Display *xdisplay = window->display;
  if (fields->flags & X11_DISP_DISABLEBLANKER) x11_set_screensaver(window, 1);
  release_grab(window);
  if (window->input_context != nullptr) xlib.XDestroyIC(window->input_context);
  window->input_context = nullptr;
  window->key_text_waiting = 0;
  window->finish_pending = 0;
  window->map_pending = 0;
  xlib.XUnmapWindow(xdisplay, window->window);
  xlib.XFreeGC(xdisplay, window->gc);
  xlib.XDestroyWindow(xdisplay, window->window);
  destroy_shape_region(window);
  x11_shm_release(window);
  x11_neighbours().drop_clipboard(window);
  free_transparency(window);
  // The window is gone once this returns, also for other clients: the
  // server may still be reading what went before (a window's icon is a
  // quarter megabyte).
  if (x11_connection_lost(window->connection))
    xlib.XFlush(xdisplay);
  else
    xlib.XSync(xdisplay, False);
  window->gc = nullptr;
  window->window = 0;
  window->display = nullptr;
  window->moving = 0;
  window->sizing = 0;
  window->resize_pending = 0;
  window->grabbed = 0;
}
