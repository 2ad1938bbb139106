// Routing of the window operations of a display: each goes to the display
// adapter plugin when one is registered, else to the built-in X11 driver,
// and the display's satellites are told afterwards. Also the plugin host
// calls that attach satellites and register the display and requester
// adapters.
//
// Routing runs on the main thread; satellite host calls may come from
// plugin threads (detaching takes the display list mutex, input posts only
// queue events and wake the main thread).
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"

struct qvDisplay;
struct qvDisplayListener;

// callback(satellite, kind, data, user data); data points to 32-bit words.
using qvDisplayListenerFn = void (*)(qvDisplayListener *listener, int32_t kind, const void *data, void *user_data);

struct qvDisplayListener {
  qvDisplayListener *next;
  qvDisplayListenerFn callback;
  void *user_data;
  int32_t bridged;
  int32_t mark;
  int32_t want_vwait;
  qvDisplay *display;
  int32_t tag4;
  int32_t want_unscaled;
  int32_t want_pixels;
  int32_t want_pointer;
};

// Satellite notification kinds.
enum : int32_t {
  DISP_NOTIFY_PRESENT = 0,
  DISP_NOTIFY_FILL = 1,
  DISP_NOTIFY_LINE = 2,
  DISP_NOTIFY_PIXEL = 3,
  DISP_NOTIFY_VWAIT = 5,
  DISP_NOTIFY_SET_POINTER = 6,
  DISP_NOTIFY_SHOW_POINTER = 7,
  DISP_NOTIFY_MOVE_POINTER = 8,
};

// Display adapter feature bits read by the routing.
enum : uint32_t {
  DISP_ADAPTER_FIXED = 0x1,
  DISP_ADAPTER_SCALES = 0x8,
  DISP_ADAPTER_SLEEP = 0x100,
  DISP_ADAPTER_VWAIT = 0x200,
  DISP_ADAPTER_MONITORS = 0x400,
  DISP_ADAPTER_GRAB = 0x800,
  DISP_ADAPTER_DRAWS_CLOSED = 0x1000,
};

// Calls one satellite (through the foreign-call bridge when it is bridged).
void disp_call_listener(qvDisplayListener *listener, int32_t kind, const void *data);
// Tells the display's satellites (only `listener_busy` while it is set) of
// a notification; `want` selects those with a want flag (kinds 5 to 8).
void disp_notify_listeners(qvDisplay *display, int32_t kind, const void *data);
// The same with data made for each satellite: `make` answers the data for
// one satellite, `release` undoes what it took after the call.
struct qvNotifyData {
  const void *(*make)(qvDisplayListener *listener, void *context);
  void (*release)(void *context);
  void *context;
};
void disp_notify_each(qvDisplay *display, int32_t kind, const qvNotifyData &data);

// Host calls of satellites.
qvDisplayListener *disp_add_listener(qvDisplay *display, qvDisplayListenerFn callback, void *user_data,
                                     const qvTagItem *tags, int32_t bridged);
void disp_remove_listener(qvDisplayListener *listener);
// Input of a satellite for its display (NULL: the first display).
void disp_satellite_post_input(qvDisplayListener *listener, int32_t kind, const int32_t *data);
// The display that holds the satellite, or NULL (under the list mutex).
qvDisplay *disp_listener_display(const qvDisplayListener *listener);

// Adapter registration, only inside the plugin start-up window: 0, 1055
// or 1518.
int32_t disp_set_adapter(qvPluginBase *record, uint32_t features, const qvTagItem *tags);
int32_t req_set_adapter(qvPluginBase *record, uint32_t flags);
qvPluginBase *req_adapter(void);
// Forgets the requester adapter (tests, plugin unloading).
void req_reset_adapter(void);

int disp_has_adapter(void);
int disp_adapter_wake(void);
// The wait of the system library: the adapter's Sleep with feature 0x100,
// else the platform wait that services events.
int32_t disp_delay(qvVmState *state, uint32_t milliseconds);

// Box fill, pixel and line in the window; failures are not reported, the
// satellites get the colour as handed on.
void disp_fill_rect(qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                    int32_t option);
void disp_plot(qvDisplay *display, int32_t x, int32_t y, uint32_t colour);
void disp_draw_line(qvDisplay *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// The pointer position: the stored one while the display is not open.
int32_t disp_get_mouse_pos(qvDisplay *display, int32_t *x, int32_t *y);

// ---- window operations (display_route_window.cpp)

// The 16-bit window flag word handed to the adapter and to attribute
// queries.
uint32_t disp_window_flags(const qvDisplay *display);
// The display whose window handle is `window` (NULL: the first display),
// or NULL.
qvDisplay *disp_find_by_window(const void *window);

// Frame wait: the adapter's VWait with feature 0x200 and a window, else
// the frame limiter; satellites that asked for frame waits are told. The
// frame drawn so far is sent to the server first.
void disp_vwait(qvDisplay *display, int32_t value);
// Sends the drawing the built-in driver has queued to the X server: the
// picture is on the screen before the script goes on (the pump's pass
// sends it otherwise).
void disp_show_now(void);
// The frame wait every animating core and VWait share: none while vertical
// waiting is off (DisableVWait), else disp_vwait of the current display.
void disp_frame_wait(int32_t flags);
// The window frame's sizes into the display (left, top, both widths): 0 or
// the adapter's or driver's error.
int32_t disp_get_border_sizes(qvDisplay *display);
// Pointer shape, visibility and position; failures are not reported.
void disp_show_pointer(qvDisplay *display, int32_t show);
void disp_move_pointer(qvDisplay *display, int32_t x, int32_t y);
int32_t disp_create_pointer(const uint32_t *pixels, const void *extra, int32_t width, int32_t height, void **out,
                            int32_t hot_x, int32_t hot_y);
void disp_free_pointer(void *pointer);
void disp_set_pointer(qvDisplay *display, void *pointer, int32_t kind);
// The window's title, visibility, position, size and focus: 0 or the
// adapter's result.
int32_t disp_set_title_native(qvDisplay *display);
int32_t disp_show_hide(qvDisplay *display, int32_t hide);
int32_t disp_move_window(qvDisplay *display);
int32_t disp_size_move_window(qvDisplay *display);
int32_t disp_activate_window(qvDisplay *display, int32_t flag);
// Tells a display adapter what InstallEventHandler changed on a display
// with a window: a changed "ondropfile" handler to the runtime's display
// hooks (window, installed now), then the close handling to the adapter's
// SetDisplayAttributes (tag 1). 0 or the adapter's answer; nothing without
// an adapter, whose built-in driver reads the display's words itself.
int32_t disp_notify_handlers(qvVmState *L, qvDisplay *display, bool drop_changed);
// The qualifier bits: the stored ones while the display is not open.
uint32_t disp_get_qualifiers(qvDisplay *display);
// Clears the window (the adapter's Cls; nothing in the built-in driver).
int32_t disp_clear(qvDisplay *display, uint32_t colour);

// Host calls of plugins: a refresh of the display that owns a window
// handle (1344 when none does), and the attributes of a window or
// satellite (tag 10): -1 when no display matches, else how many tags were
// answered.
int32_t disp_refresh_by_window(const void *window);
int32_t disp_get_window_attrs(const void *key, const qvTagItem *tags);
