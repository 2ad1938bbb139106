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
  DISP_ADAPTER_DRAWS_CLOSED = 0x1000,
};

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
