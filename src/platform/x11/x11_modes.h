// Screen modes, monitors and screen grabbing of the built-in driver. A
// full-screen display may switch its monitor's mode (XRandR 1.3 or later,
// XF86VidMode as fallback) and restores it when it closes; monitors are the
// CRTCs of the screen resources. Main thread only, but for
// x11_connection_monitors.
#pragma once

#include "platform/x11/x11_bitmap.h"
#include "platform/x11/x11_driver.h"

#include <cstdint>

// One screen mode.
struct qvScreenMode {
  int32_t width;
  int32_t height;
  int32_t refresh;        // Hz, 0 when unknown
  int32_t current;        // 1 for the mode the monitor's CRTC shows
  unsigned long mode_id;  // XRandR; 0 for XF86VidMode lines
};

// One monitor of the monitor list (the display layer frees the list).
struct qvMonitorInfo {
  qvMonitorInfo *next;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The connection that mode and monitor queries of a display use: its open
// window's (no display adapter active), else that of its X server name, or
// the default server's for NULL. 0 or the lookup's error.
int x11_mode_connection(qvDisplay *display, qvX11Connection **out);
// 1 when XRandR 1.3 or later is on the server (the answer cached in
// *cached once it is yes). The caller also checks os_ensure_xrandr_bound.
int x11_has_xrandr13(Display *display, int32_t *cached);
// 1 when the XF86VidMode library is bound and the extension is on the
// server (cached in *cached once it is yes).
int x11_has_vidmode(Display *display, int32_t *cached);

// The modes of the display's monitor into `modes`, each size once with the
// refresh nearest 60 Hz: the number of entries, 0 on any failure. With no
// array, the number of XRandR modes of the monitor's output (the bound for
// the array), or of XF86VidMode lines.
int x11_get_display_modes(qvDisplay *display, qvScreenMode *modes);
// Switches the display's monitor to the smallest mode at least as large as
// asked (the mode in force is kept for the restore unless the display is
// full screen already): 0, 1000, 1004, 1442, 1443 or a connection error.
int x11_set_screen_mode(qvDisplay *display, int width, int height);
// Reconfigures a monitor's CRTC to a mode (remembering the mode in force
// in the window record with `save`): 1 when done, 0 when it cannot be.
int x11_xrandr_set_mode(int monitor, qvX11Window *window, unsigned long mode_id, int save);
// Back to the mode saved by the switch: 0.
int x11_restore_desktop_mode(qvDisplay *display);
// Any display size is accepted: 1.
int x11_is_mode_available(void);

// GetMonitorInfo: the monitors of the display's server (the default server
// for NULL), or NULL. Free with x11_free_monitors.
qvMonitorInfo *x11_get_monitors(qvDisplay *display);
void x11_free_monitors(qvMonitorInfo *list);
// The monitors of a connection, asked of the server now (XRandR bound on
// first use), or NULL on a memory failure. Safe on the start-up thread for
// the record it owns.
qvMonitorInfo *x11_connection_monitors(qvX11Connection *connection);
// The rectangle of a connection's monitor (the first monitor for a number
// beyond the list): 1, or 0 without a monitor list.
int x11_monitor_rect(qvX11Connection *connection, int monitor, int *x, int *y, int *width, int *height);

// GrabScreenPixels: a new RGB bitmap (os_free_bitmap) of a rectangle of the
// screen, or NULL.
qvX11Buffer *x11_grab_screen(qvDisplay *display, int x, int y, int width, int height);

// ---------------------------------------------------------------- mode choice

// Adds a mode to a list: a new size is appended; a listed size keeps the
// entry whose refresh is nearest 60 Hz (the first of equals). Returns the
// new count.
int x11_add_screen_mode(qvScreenMode *modes, int count, const qvScreenMode &mode);
// The index of the smallest mode at least `width` x `height` (a mode must be
// within the current choice in both sizes to replace it), or -1.
int x11_choose_screen_mode(const qvScreenMode *modes, int count, int width, int height);
