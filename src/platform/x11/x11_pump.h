// The built-in event pump (HandleEvents and WaitEvents of the display
// operations): X events and wake-up messages become entries of the input
// event queue, the per-display key, button and modifier state is kept,
// borderless windows are moved and sized by the driver, and the caller is
// told when the run must stop. Main thread only.
#pragma once

#include "platform/x11/x11_driver.h"

#include <cstdint>

// Kinds posted to the input event queue.
enum {
  X11_EVENT_LEFT_BUTTON = 1,
  X11_EVENT_RIGHT_BUTTON = 2,
  X11_EVENT_KEY = 3,
  X11_EVENT_MOVE_WINDOW = 4,
  X11_EVENT_SIZE_WINDOW = 5,
  X11_EVENT_INACTIVE_WINDOW = 6,
  X11_EVENT_CLOSE_WINDOW = 7,
  X11_EVENT_ACTIVE_WINDOW = 8,
  X11_EVENT_HIDE_WINDOW = 9,
  X11_EVENT_SHOW_WINDOW = 10,
  X11_EVENT_WHEEL_UP = 11,
  X11_EVENT_WHEEL_DOWN = 12,
  X11_EVENT_MODE_SWITCH = 13,
  X11_EVENT_DROP_FILE = 14,
  X11_EVENT_CLIPBOARD_CHANGE = 15,
  X11_EVENT_MIDDLE_BUTTON = 16,
  X11_EVENT_VANILLA_KEY = 28,
  X11_EVENT_RAW_KEY = 29,
};

// The runtime's codes of special keys.
enum {
  X11_KEY_UP = 256,
  X11_KEY_DOWN = 257,
  X11_KEY_RIGHT = 258,
  X11_KEY_LEFT = 259,
  X11_KEY_HELP = 260,
  X11_KEY_F1 = 261,
  X11_KEY_BACKSPACE = 271,
  X11_KEY_TAB = 272,
  X11_KEY_ENTER = 273,
  X11_KEY_RETURN = 274,
  X11_KEY_ESC = 275,
  X11_KEY_SPACE = 276,
  X11_KEY_DEL = 277,
  X11_KEY_F11 = 278,
  X11_KEY_F12 = 279,
  X11_KEY_INSERT = 280,
  X11_KEY_HOME = 281,
  X11_KEY_END = 282,
  X11_KEY_PAGEUP = 283,
  X11_KEY_PAGEDOWN = 284,
  X11_KEY_PRINT = 285,
  X11_KEY_PAUSE = 286,
  X11_KEY_F13 = 287,
  X11_KEY_NP0 = 291,
  X11_KEY_NPMUL = 301,
  X11_KEY_NPADD = 302,
  X11_KEY_NPSUB = 303,
  X11_KEY_NPDEC = 304,
  X11_KEY_NPDIV = 305,
  X11_KEY_LSHIFT = 306,
  X11_KEY_RSHIFT = 307,
  X11_KEY_LALT = 308,
  X11_KEY_RALT = 309,
  X11_KEY_LCOMMAND = 310,
  X11_KEY_RCOMMAND = 311,
  X11_KEY_LCONTROL = 312,
  X11_KEY_RCONTROL = 313,
};

// Qualifier bits of x11_get_qualifiers.
enum : uint32_t {
  X11_QUALIFIER_ALWAYS = 0x80000000u,
  X11_QUALIFIER_LSHIFT = 0x10000,
  X11_QUALIFIER_RSHIFT = 0x20000,
  X11_QUALIFIER_LALT = 0x40000,
  X11_QUALIFIER_RALT = 0x80000,
  X11_QUALIFIER_LCOMMAND = 0x100000,
  X11_QUALIFIER_RCOMMAND = 0x200000,
  X11_QUALIFIER_LCONTROL = 0x400000,
  X11_QUALIFIER_RCONTROL = 0x800000,
};

// One row of the key table.
struct qvX11KeyMap {
  long keysym;  // -1 ends the table
  int32_t key_code;
  int32_t pad_code;  // nonzero: the raw code of a numeric-pad key
  int32_t special;
};

// The 49 rows and the end row.
extern const qvX11KeyMap x11_key_map[50];
// The row of a keysym, or NULL.
const qvX11KeyMap *x11_find_key(long keysym);

// One pass: 1 when the run must stop (the out code set when a display
// operation failed), else 0. Once the run must stop every later pass says so.
int x11_handle_events(qvVmState *state, int *out_code);
// Blocks until the wake-up pipe or an X connection has something to read;
// returns at once after a pass that left events queued.
void x11_wait_events(void);
// Sends the requests waiting in the buffer of every connection that drew or
// asked something since its last flush; a connection with nothing new is
// not touched (a flush reads the socket too). Drawing only queues its
// requests: this runs at the end of every pass and wherever the picture
// must be on the screen before the script goes on.
void x11_flush_queued(void);
// kind 4 CtrlCQuit, 5 LeftMouseQuit, 6 EscapeQuit; other kinds do nothing.
void x11_set_quit_flag(intptr_t ignored, int kind, int value);
uint32_t x11_get_qualifiers(qvDisplay *display);
// 1 when a pointer query on the window reports button 1 held.
int x11_left_button_down(Display *display, Window window);
// Reaps finished sound channels and polls the joysticks: 0.
int os_service_devices(qvVmState *state);

// The edge (0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right, 4 left,
// 5 right, 6 top, 7 bottom) that a size region of a display of this size
// sizes, with the grip offsets of a pointer at x, y.
int x11_size_region_edge(int display_width, int display_height, int x, int y, const qvX11Region *region,
                         int *out_grip_x, int *out_grip_y);
