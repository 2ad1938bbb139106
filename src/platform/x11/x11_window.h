// The windows of the built-in driver: one top-level X window per open
// display, its window-manager properties, the window operations of the
// display operation set, custom mouse pointers and the application icon.
// Main thread only.
#pragma once

#include "platform/x11/x11_driver.h"

#include <cstddef>
#include <cstdint>

#include "quorvanta/plugin_types.h"

struct qvX11Plane;

// ---------------------------------------------------------------- window records and windows

// Sets a 32-bit property of `count` values on `window`, also a long one,
// without ever blocking on a broken connection (then it stops early).
void x11_change_property32(qvX11Connection *connection, Window window, Atom property, Atom type, const long *values,
                           int count);

// The window record of a display, zeroed, held in its fields: 0 or 1000.
int x11_alloc_window(qvVmState *state, qvDisplay *display);
void x11_free_window(qvDisplay *display);
// OpenDisplay: the display's window at its position and size, shaped by a
// mask or alpha channel object (either may be NULL; the graphics seam
// locks them). 0, or 1000, 1431, 1171, 1287, 1435, 1436, 1437, 1522, 1558,
// 1564.
int x11_open_display(qvDisplay *display, int activate, void *mask, void *alpha);
// The same in two halves: the window made and its map asked for (the
// window takes pictures from then on), then the wait for the map, the
// focus, the frame extents and a full-screen display's grab. Between the
// two the first picture can be made and sent: where the map comes late
// (a window manager's), the exposure after it asks for the picture again.
int x11_request_display(qvDisplay *display, int activate, void *mask, void *alpha);
// Nothing for a display whose window is settled or closed.
void x11_settle_display(qvDisplay *display);
// CloseDisplay. A display without an open window is left alone.
void x11_close_display(qvDisplay *display);
// Iconifies (hide) or maps, raises and focuses (show); full-screen displays
// are left alone.
void x11_show_hide_display(qvDisplay *display, int hide);
void x11_move_display(qvDisplay *display);
void x11_size_move_display(qvDisplay *display);
// The title as WM_NAME and WM_ICON_NAME. Printable ASCII is written
// directly as Xutf8SetWMProperties would write it (with WM_CLIENT_MACHINE
// and WM_LOCALE_NAME), without loading the X locale's converters, which
// cost a window's first frame half a millisecond; other text goes through
// Xlib's conversion.
void x11_set_display_title(qvDisplay *display);
// The direct form: `title` printable ASCII, `wm_locale_name` that atom.
void x11_set_plain_title(Display *display, Window window, const char *title, Atom wm_locale_name);
void x11_activate_display(qvDisplay *display);
// Normal hints with `flags` (PPosition, PMinSize, PMaxSize), the display's
// position, and minimum = maximum = its size.
void x11_set_size_hints(qvDisplay *display, long flags);
void x11_set_screensaver(qvX11Window *window, int enable);
void x11_grab_input(qvX11Window *window);
// Waits until the window is viewable, at most two seconds: 1 when it is.
int x11_wait_mapped(Display *display, Window window);
// "_NET_FRAME_EXTENTS" as left, top, left + right, top + bottom; zeros when
// the property is missing or malformed.
void x11_read_frame_extents(Display *display, Window window, int32_t *left, int32_t *top, int32_t *horizontal,
                            int32_t *vertical);
// DetermineBorderSizes: 0 or the connection's error.
int x11_determine_border_sizes(qvDisplay *display);
// Sets the display pixel format from the display's connection (10 when it
// cannot be had): 0.
int x11_refresh_pixel_format(qvDisplay *display);
// The window of a display that is open, or NULL.
qvX11Window *x11_open_window_of(qvDisplay *display);
// The input context of an open window, made on first use from its
// connection's input method (which opens then too), with the focus when the
// window has it; NULL when there is no usable input method (keys then come
// without text).
XIC x11_window_input_context(const qvX11DisplayFields *fields, qvX11Window *window);
// Gives open windows what waits for their first picture to be shown: the
// application icon, the clipboard's owner-change notices (XFixes), and the
// start of their connection's pointer poll. The pump calls it before it
// sleeps (`idle`), and on every pass, where it finishes the windows open
// for 50 ms or more, so that a script that never waits gets them too.
void x11_finish_windows(bool idle);

// The XFixes region of a shape: the set pixels of a mask (1 bit per pixel,
// most significant first) or the nonzero bytes of an alpha channel, as
// rectangles merged over rows. 0 or 1000 (region in *out, 0 for an empty
// shape).
int x11_build_shape_region(Display *display, const qvX11Plane *plane, bool is_mask, unsigned long *out);
// The rectangles the region is made of, in the order given to XFixes. For
// tests and the region builder.
struct qvX11ShapeRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
int x11_shape_rectangles(const qvX11Plane *plane, bool is_mask, qvX11ShapeRect **out, size_t *count);

// ---------------------------------------------------------------- pointers

struct qvX11Pointer;

enum {
  X11_POINTER_DEFAULT = 0,
  X11_POINTER_BUSY = 1,
  // any other kind: a custom qvX11Pointer
};

// CreatePointer from width x height ARGB pixels: 0, 1000 or 1438.
int x11_create_pointer(const uint32_t *argb, int ignored, int hot_x, int hot_y, qvX11Pointer **out, int width,
                       int height);
void x11_free_pointer(qvX11Pointer *pointer);
void x11_set_pointer(qvDisplay *display, qvX11Pointer *pointer, int kind);
void x11_show_pointer(qvDisplay *display);
void x11_hide_pointer(qvDisplay *display);
void x11_move_pointer(qvDisplay *display, int x, int y);
// The pointer position in the window's pixels (as x11_move_pointer takes
// it): 1, or 0 when the window is not open or the pointer is on another
// screen.
int x11_get_pointer_position(qvDisplay *display, int *x, int *y);
// How many connections a custom pointer has a cursor on. For tests.
int x11_pointer_cursor_count(const qvX11Pointer *pointer);

// ---------------------------------------------------------------- icon, dpi, no-op hooks

constexpr int X11_ICON_SIZES = 5;
constexpr size_t X11_ICON_WORDS = 69706;  // five images with their sizes

// The "_NET_WM_ICON" value (X11_ICON_WORDS longs: width, height, pixels per
// image, 16 to 256 pixels square).
const long *x11_window_icon_property(void);
// One image per size with its own pixels, the applet's own icon of a size
// copied over the built-in one (also in the window icon); NULL when memory
// runs out.
// The images are qvIconImage records (flags 0, transparent pen -1, depth
// 32). x11_free_icon_images frees any such list, the icon library's too:
// each record's palette when it owns one (flag 8), its pixels, the record.
qvIconImage *x11_build_icon_images(void);
void x11_free_icon_images(qvIconImage *images);
bool x11_applet_has_icons(void);

void x11_get_screen_dpi(int *x, int *y);
double x11_get_system_scale(void);

// Window hooks that have nothing to do in this driver.
int x11_adjust_display_size(qvDisplay *display);
int x11_set_display_hook(qvDisplay *display);
int x11_set_display_hook2(qvDisplay *display);
int x11_set_menu_bar(qvDisplay *display, void *menu);
int x11_get_menu_attributes(qvDisplay *display, void *attributes);
int x11_set_menu_attributes(qvDisplay *display, void *attributes);
