// Opening and closing display windows: the mode decision, the window with
// its position, regions and shape, closing with the input reset, the work
// that waits for the first opened display, and the opening of the applet's
// displays at start-up.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct qvDisplay;
struct qvVmState;

// Options of disp_open.
enum : uint32_t {
  DISP_OPEN_FIRST = 0x1,   // run disp_after_open before the window
  DISP_OPEN_TOGGLE = 0x2,  // a mode switch (ChangeDisplayMode)
  DISP_OPEN_NEW_MONITOR = 0x4,
  DISP_OPEN_MONITOR_GIVEN = 0x8,
  DISP_OPEN_KEEPPROPORTIONS = 0x10,
  DISP_OPEN_SMOOTH = 0x20,
  DISP_OPEN_EXPLICIT = 0x40,
  DISP_OPEN_LAYERSCALE = 0x80,
};

// Options of disp_close_window.
enum : uint32_t {
  DISP_CLOSE_REOPEN = 0x1,     // keep the hardware brushes' pixels
  DISP_CLOSE_KEEP_MODE = 0x2,  // do not restore the desktop video mode
  DISP_CLOSE_BACKFILL = 0x4,   // free the backfill display
  DISP_CLOSE_WINDOWED = 0x10,
  DISP_CLOSE_MENU_STATES = 0x20,
};

// Decides the mode and opens the window: 0 or an error code; a failed open
// leaves the display closed.
int32_t disp_open(qvVmState *L, qvDisplay *display, uint32_t flags);
int32_t disp_open_window(qvVmState *L, qvDisplay *display, int32_t activate, int32_t restore);
// `saved_copy`, when given, holds the window to close.
int32_t disp_close_window(qvVmState *L, qvDisplay *display, const qvDisplay *saved_copy, uint32_t flags);
// Mode 7 at creation and opening: the display becomes a borderless window
// of its monitor's size that scales its picture. 0 or 1558.
int32_t disp_swap_window_state(qvDisplay *display);
// Fills the attribute table on the stack top that switches to or
// from full screen by scaling: entering saves the windowed placement and
// asks for the monitor's size at its origin, leaving gives the placement,
// borders and scaled size back. 0 or 1558.
int32_t disp_swap_window_state_table(qvVmState *L, qvDisplay *display, bool layerscale);
// The start-up work that needs a display mode decided (`text` is the
// configuration text of the run; empty prints "And Action!").
int32_t disp_after_open(qvVmState *L, const char *text, qvDisplay *display);
// Opens the applet's displays at start-up (the runtime's display opener).
int32_t disp_open_initial(qvVmState *L);
// Clears the keys, buttons and pending motion of a display.
void disp_reset_input_state(qvDisplay *display);

// The X11 driver's display-layer slots this module serves.
int disp_layer_open_display(qvVmState *L, qvDisplay *display, int reason);
// Before a video-mode switch for `display`: every other full screen on a
// monitor other than the first (not `display`'s backfill) gets its
// monitor's origin taken from x and y; the displays so changed. After it,
// they get their monitors' origins back and open ones are moved: 0 or the
// first move's error.
std::vector<qvDisplay *> disp_unshift_fullscreens(qvDisplay *display);
int32_t disp_reshift_fullscreens(const std::vector<qvDisplay *> &shifted);
// A mode switch a display adapter posted (input kind 13): the display
// goes to the other mode, full screen at its own size or windowed, through
// a reopening. 0 without an adapter, else disp_open's answer.
int32_t disp_adapter_mode_switch(qvVmState *L, qvDisplay *display);
int disp_layer_resize_display(qvVmState *L, qvDisplay *display, int x, int y, int width, int height, int smooth,
                              int scaled_width, int scaled_height, int flags);
