// The built-in X11 display driver: its records and run-wide state, and the
// connection side (start-up, one shared connection per X server name, the
// pointer-poll threads, the wake-up pipe and the shutdown). The windows,
// the event pump and the drawing hooks have headers of their own.
//
// Everything here runs on the main thread, except the pointer-poll threads,
// which use only their own X connections and the atomics marked below, and
// the start-up thread, which opens and sets up the default server's
// connection on its own until the main thread joins it (x11_startup).
#pragma once

#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <atomic>
#include <cstdint>

struct qvDisplay;  // the display layer's record
struct qvMonitorInfo;
struct qvVmState;
struct qvX11StartupConnection;  // the start-up thread's record (x11_connection.cpp)
struct qvX11Window;

// ---------------------------------------------------------------- pixel formats

enum {
  X11_FORMAT_NONE = -1,
  X11_FORMAT_RGB565 = 4,
  X11_FORMAT_ARGB32 = 10,
  X11_FORMAT_BGRA32 = 11,
  X11_FORMAT_RGBA32 = 12,
};

// ---------------------------------------------------------------- the display record's fields

// Option flags of a display.
enum : uint32_t {
  X11_DISP_BORDERLESS = 0x1,
  X11_DISP_SIZEABLE = 0x2,
  X11_DISP_FIXED = 0x4,
  X11_DISP_NOMODESWITCH = 0x8,
  X11_DISP_NOHIDE = 0x20,
  X11_DISP_NOCLOSE = 0x4000,
  X11_DISP_ALWAYSONTOP = 0x400000,
  X11_DISP_DISABLEBLANKER = 0x1000000,
};

enum {
  X11_WINDOW_SHOWN = 1,
  X11_WINDOW_HIDDEN = 2,
};

constexpr int X11_MAX_REGIONS = 64;
constexpr int X11_KEY_STATE_SIZE = 628;
constexpr int X11_RAW_KEY_BASE = 314;  // byte [code + 314] is raw key `code`

// A drag or size region of a borderless display.
struct qvX11Region {
  int32_t kind;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The fields of the display layer's display record that the driver reads
// and writes. The display layer keeps this record inside its own and hands
// it out through the display-layer seam (x11_services.h); the driver never
// sees the rest of the display record.
struct qvX11DisplayFields {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t window_state;  // X11_WINDOW_SHOWN or X11_WINDOW_HIDDEN
  uint32_t flags;        // X11_DISP_*
  // The first makes the window override-redirect; either keeps a
  // full-screen display from grabbing input.
  int32_t window_kind[2];
  char title[256];
  int32_t border[4];  // left, top, horizontal total, vertical total
  qvX11Region drag_regions[X11_MAX_REGIONS];
  int32_t drag_region_count;
  qvX11Region size_regions[X11_MAX_REGIONS];
  int32_t size_region_count;
  int32_t offset_x;  // content offset inside the window
  int32_t offset_y;
  int32_t smooth_scale;
  int32_t drop_handler;       // "OnDropFile" handler, -1 none
  int32_t clipboard_handler;  // "ClipboardChange" handler, -1 none
  // Pointer, button and key state: the pump writes it on the main thread,
  // satellites and video threads post input from theirs.
  std::atomic<int32_t> left_button;
  std::atomic<int32_t> right_button;
  std::atomic<int32_t> middle_button;
  std::atomic<int32_t> mouse_moved;
  std::atomic<qvTimeVal> last_motion;
  std::atomic<uint8_t> key_state[X11_KEY_STATE_SIZE];
  int32_t has_focus;
  int32_t close_handled;   // set while the script handles "CloseWindow" itself
  int32_t requester_open;  // set while a requester command runs on it
  int32_t fullscreen;
  int32_t monitor;
  int32_t requested_mode;  // 1 window, 2 full screen
  int32_t requested_width;
  int32_t requested_height;
  qvDisplay *parent;      // or NULL
  char server_name[256];  // "" for the default display
  qvX11Window *window;    // the driver window handle
};

// The pointer moved: the time of the motion, then the flag the pump turns
// into a move event.
inline void x11_note_motion(qvX11DisplayFields *fields) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  fields->last_motion.store(now);
  fields->mouse_moved = 1;
}

// Clears the key state array (every key and raw key up).
inline void x11_clear_keys(qvX11DisplayFields *fields) {
  for (std::atomic<uint8_t> &key : fields->key_state) key.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- connection

constexpr int X11_EDGE_POINTERS = 8;

// One per distinct X server name, in creation order.
struct qvX11Connection {
  qvX11Connection *next;
  char name[256];  // "" for the default display
  Display *display;
  int32_t screen;
  int32_t fd;
  Window root;
  Visual *argb_visual;            // depth-32 TrueColor ARGB visual, or NULL
  XVisualInfo *argb_visual_list;  // kept until shutdown
  Colormap argb_colormap;         // for the ARGB visual, or None
  XIM input_method;               // or NULL; opened on first use
  bool input_method_tried;        // it was opened (or found unusable) once
  int32_t depth;
  int32_t pixel_format;  // X11_FORMAT_*
  int32_t frame_left;
  int32_t frame_top;
  int32_t frame_horizontal;          // left + right
  int32_t frame_vertical;            // top + bottom
  int64_t frame_probe_microseconds;  // from the probe's request to its answer or the wait's end
  // The probe went out: a window manager ran to answer it. Without one the
  // extents are zero at once.
  bool frame_probe_sent;
  // A window manager redirects the maps of top-level windows (another
  // client selected SubstructureRedirect on the root when the connection
  // was set up). Without one a map is done once the server reads it.
  bool managed;
  bool xfixes_tried;  // x11_connection_xfixes ran
  int32_t xfixes_event_base;
  int32_t xfixes_major;
  int32_t xfixes_minor;
  int32_t pointer_shape_changed;
  // The driver's pointers, None until first asked for (x11_connection_cursor).
  Cursor busy_pointer;
  Cursor move_pointer;
  Cursor invisible_pointer;
  Cursor edge_pointers[X11_EDGE_POINTERS];  // edge numbering 0-7 of the pump
  int32_t vidmode_available;
  int32_t randr13_available;
  qvThreadHandle poll_thread;
  bool poll_running;
  // An eventfd that ends the poll thread's waits, for its connection at the
  // release and for pointer motion at the stop (valid while poll_running).
  int poll_wake;
  std::atomic<int32_t> poll_stop;  // main thread writes, poll thread reads
  std::atomic<int32_t> poll_go;    // main thread writes: connect now
  std::atomic<int32_t> pointer_x;  // root position last seen by the poll thread
  std::atomic<int32_t> pointer_y;
  // Set by the poll thread when it writes a pointer message, cleared by the
  // pump when it reads one: motion is coalesced to one waiting message.
  std::atomic<int32_t> motion_pending;
  std::atomic<int32_t> lost;    // the connection broke (I/O error)
  qvTimeVal last_socket_check;  // the pump's last look at the socket
  // The serial of the next request when the connection was last flushed:
  // a different one means requests wait in Xlib's buffer (the pump's
  // read of the connection and x11_flush_queued send them).
  unsigned long flushed_request;
  // 1171 or 1287 when the set-up stopped half-way: the record stays in the
  // list (freed at shutdown) and every later lookup fails the same way.
  int32_t setup_error;
};

// ---------------------------------------------------------------- window record

// The per-display window record, allocated zeroed with the display record.
struct qvX11Window {
  qvX11Connection *connection;
  // What the window gets once its first picture is shown (x11_window.h:
  // x11_finish_windows): set when it opens.
  int32_t finish_pending;
  qvTimeVal opened_at;
  // The map was asked for and not yet settled (x11_settle_display),
  // whether the window takes the focus once it is mapped, and whether the
  // server maps it directly (no window manager, or an override-redirect
  // window): then nothing is waited for.
  int32_t map_pending;
  int32_t map_activate;
  int32_t map_direct;
  Display *display;  // NULL while the window is closed
  Visual *visual;
  int32_t screen;
  Window window;
  Window root;
  GC gc;
  XIC input_context;
  // A key whose text waits for the input method to open (x11_keys.cpp).
  XKeyEvent waiting_key;
  int32_t key_text_waiting;
  unsigned long shape_region;  // an XFixes region, or 0
  int32_t depth;
  uint8_t *alpha;    // transparent windows: the alpha channel copy
  void *rgb_bitmap;  // transparent windows: a qvX11Buffer
  int32_t refresh_needed;
  // The request number of the last picture put over the whole window, 0
  // none: an Expose generated before it needs no refresh.
  unsigned long whole_put_serial;
  Atom wm_protocols;
  Atom wm_delete_window;
  Atom xdnd_enter;
  Atom xdnd_leave;
  Atom xdnd_position;
  Atom xdnd_status;
  Atom xdnd_drop;
  Atom xdnd_selection;
  Atom xdnd_finished;
  Atom xdnd_action_copy;
  Atom xdnd_type_list;
  Atom accepted_drop_type;  // 0: the drag offers nothing acceptable
  Atom primary;
  Atom clipboard;
  Atom targets;
  Atom xclip_out;
  Atom text_plain;
  Atom utf8_string;
  Atom image_png;
  Atom incr;
  Atom uri_list;
  Atom net_wm_icon;
  Atom wm_locale_name;
  Window drag_source;
  // Per-pass words, reset at the start of every pump pass.
  int32_t close_requested;
  int32_t reserved[4];
  int32_t last_key;     // -1 none
  int32_t mode_switch;  // -1 none, 0 to a window, 1 to full screen
  // Modifier states.
  int32_t left_control;
  int32_t right_control;
  int32_t left_alt;
  int32_t right_alt;
  int32_t left_shift;
  int32_t right_shift;
  int32_t left_command;
  int32_t right_command;
  int32_t resize_pending;
  int32_t new_width;
  int32_t new_height;
  int32_t moving;
  int32_t sizing;
  int32_t start_pointer_x;  // root position at the start of a move or size
  int32_t start_pointer_y;
  int32_t start_window_x;
  int32_t start_window_y;
  int32_t sizing_edge;
  int32_t sizing_x1;
  int32_t sizing_y1;
  int32_t sizing_x2;
  int32_t sizing_y2;
  int32_t grip_x;
  int32_t grip_y;
  Cursor shown_pointer;
  // Clipboard content owned by this window (the selections module's).
  int32_t clipboard_kind;  // 0 none, 1 text, 2 image
  void *clipboard_data;
  size_t clipboard_length;
  void *incr_buffer;
  size_t incr_length;
  int32_t clipboard_busy;
  Atom clipboard_target;
  int32_t clipboard_offered;  // the owner named targets besides "TARGETS"
  void *clipboard_result;
  int32_t clipboard_error;
  int32_t incr_active;
  uint32_t incr_reads;  // incremental transfers begun, for diagnostics
  int32_t grabbed;
  int32_t saved_mode_line[9];
  unsigned long saved_randr_mode;
  int32_t saver_timeout;
  int32_t saver_interval;
  int32_t saver_prefer_blanking;
  int32_t saver_allow_exposures;
};

// ---------------------------------------------------------------- driver state

using qvX11Clock = void (*)(qvTimeVal *out);

struct qvX11Driver {
  qvX11Connection *connections = nullptr;
  // The start-up thread that opens the default server's connection, reads
  // the scale factor and sets the connection up beside the rest of the
  // start-up; NULL without DISPLAY, or once its connection is taken or
  // dropped.
  qvX11StartupConnection *startup = nullptr;
  // X connections the driver opened for its own use (not the pointer-poll
  // threads'), the start-up thread's among them: one per server. For tests.
  int32_t connections_opened = 0;
  qvVmState *running_state = nullptr;  // only while the main chunk runs
  // The system scale factor; while the start-up thread runs it is read
  // through x11_get_system_scale, which waits for the thread's answer.
  double scale = 1.0;
  int32_t nomousehook = 0;                         // the NOMOUSEHOOK option
  int32_t display_pixel_format = X11_FORMAT_NONE;  // until the display layer sets it
  int32_t ctrl_c_quit = 1;
  int32_t left_mouse_quit = 0;
  int32_t escape_quit = 0;
  int32_t over_budget = 0;  // the last pump pass left events queued
  int32_t blanker_enabled = 1;
  int32_t quit = 0;                          // the event layer's quit flag while no seam holds it
  qvX11Clock clock = os_get_monotonic_time;  // the pump's clock; tests install their own
  // Protocol errors the error handler recorded (the poll threads make no
  // request that can fail; the start-up thread's are kept apart and added
  // when it is joined).
  int32_t error_count = 0;
  int32_t last_error_code = 0;
  int32_t last_request_code = 0;
  unsigned long last_resource = 0;
};

extern qvX11Driver x11_driver;

// Back to the start-up values (no connection of the list is closed; the
// start-up thread is stopped and what it made is dropped). For tests.
void x11_reset_driver(void);

// Protocol errors as the error handler records them.
struct qvX11ErrorRecord {
  int32_t count;
  int32_t last_error_code;
  int32_t last_request_code;
  unsigned long last_resource;
  // Errors the caller expects (a request on a window that may be gone):
  // counted here, not reported.
  bool quiet;
};
// Sends the calling thread's protocol errors to `sink` instead of the
// driver's counters (NULL: back to the driver's); the sink it replaces.
// Xlib's error handler is one for every thread; the start-up thread must
// not write the driver's counters while the main thread reads them.
qvX11ErrorRecord *x11_collect_protocol_errors(qvX11ErrorRecord *sink);

// ---------------------------------------------------------------- start-up and shutdown

// Once, by the initialisation, before the options are parsed: locale, the
// optional libraries, the timer signal and the wake-up pipe, the sound
// signal, the X error handlers, and, when DISPLAY names a server, the
// start-up thread (x11_start_default_connection). 0, or the timer signal's
// error, 1433 (pipe) or 1359 (sound signal).
int x11_startup(void);
// At the end of the run: the start-up thread (it begins nothing more, and
// no probe's answer is waited for), joysticks, timers, every connection
// with its poll thread, the requester thread, notifications, the optional
// libraries.
void x11_shutdown(void);

// ---------------------------------------------------------------- the start-up thread

// Starts the thread that connects to the default server (DISPLAY as it is
// now), reads the scale factor from its resources and does the part of the
// connection's set-up that needs nothing of the main thread: screen, depth
// and pixel format, the frame-extents probe's request, the ARGB visual,
// XRandR's binding and the monitor list. It links nothing into the driver
// and waits for nothing: the main thread joins it where it first needs any
// of it (x11_get_connection, the scale, the monitors, the pixel format),
// doing itself a step the thread has not begun yet, and there reads the
// probe's answer (waiting only for what is left of its 100 ms), puts the
// connection in the list and starts its socket watcher and pointer poll.
// Stops and drops a thread of an earlier start first.
void x11_start_default_connection(void);
// Lets the start-up thread begin nothing more, joins it and drops what the
// main thread has not taken (a run of hidden displays never waits for the
// probe's answer). Shutdown and tests.
void x11_drop_default_connection(void);
// The system scale factor: waits for the start-up thread's connection
// (not for the rest of its set-up) the first time.
void x11_take_startup_scale(void);
// The default server's pixel format from the start-up thread, without
// waiting for its set-up to finish: true with *format while the thread's
// connection is not yet joined and DISPLAY still names its server; false
// when the caller must ask x11_get_connection.
bool x11_startup_pixel_format(int *format);
// The monitor list the start-up thread fetched for `connection`, once (the
// first look-up; later ones ask the server again). False when there is
// none for it: then *list is untouched.
bool x11_take_startup_monitors(const qvX11Connection *connection, qvMonitorInfo **list);
// The system scale factor of the dpi in a resource-manager string ("Xft.dpi",
// 96 when missing or unreadable): dpi / 96.
double x11_scale_from_resources(const char *resources);

// The shared connection for a server name (NULL or "" for the default
// display): 0, 1000, 1431 (cannot open), 1171 (unusable or different pixel
// format) or 1287 (poll thread). The default display joins the start-up
// thread first and takes its connection, unless DISPLAY names another
// server now.
int x11_get_connection(const char *server_name, qvX11Connection **out);
// The pixel format of a TrueColor visual's masks, or X11_FORMAT_NONE.
int x11_pixel_format_of_masks(unsigned long red, unsigned long green, unsigned long blue);

// Creates the wake-up pipe (1433 when it cannot) and, when the applet brought
// its own icons, builds the icon images once. Before the first display opens.
int x11_init_wakeup(void);
// Runs the main chunk between the start and stop of the timer thread.
int os_run_script(qvVmState *state);

// The connection's input method ("@im=none", with the plain style), opened
// on first use: opening it reads the locale's compose table. NULL when
// there is none.
XIM x11_input_method(qvX11Connection *connection);
// The driver's pointers of a connection: busy (watch), move (four-way
// arrow), invisible, and the eight edge pointers from X11_CURSOR_EDGE on in
// the pump's edge numbering.
enum : int { X11_CURSOR_BUSY, X11_CURSOR_MOVE, X11_CURSOR_INVISIBLE, X11_CURSOR_EDGE };
// One of them, made on first use and kept until the connection closes.
Cursor x11_connection_cursor(qvX11Connection *connection, int which);

// XFixes for the connection: the library bound and the extension asked
// for (event base and version in the record) at the first call; later
// calls only answer whether the library is bound.
bool x11_connection_xfixes(qvX11Connection *connection);
// Lets the connection's pointer-poll thread open its own connection now.
// Left alone, it does so 50 ms after it started: opening a second
// connection while the first window was on its way delayed it.
void x11_release_pointer_poll(qvX11Connection *connection);

// Whether a connection broke; the pump ends the run when one did.
bool x11_connection_lost(const qvX11Connection *connection);
// Closes a record's input method, poll thread, cursors, visual list,
// colormap and display, and frees it. Shutdown only.
void x11_close_connection(qvX11Connection *connection);
