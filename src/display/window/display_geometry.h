// Display geometry and scaling: the window's place on its monitor,
// coordinate scaling by the scale factor, the letterbox fit of a picture in
// a window, drag and size regions, and the resize core with its callers.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"

struct qvDisplay;
struct qvDisplayListener;
struct qvVmState;
struct qvX11Region;

constexpr int32_t KEEPPOSITION = 100000;
constexpr int32_t DISP_NOT_GIVEN = 200000;
constexpr int32_t DISP_MONITOR_SIZE = -110000;

// Options of disp_resize.
enum : uint32_t {
  DISP_RESIZE_SCRIPT = 0x1,      // ChangeDisplaySize: the script sets the size
  DISP_RESIZE_CLOSED = 0x2,      // the window is not touched
  DISP_RESIZE_QUIET = 0x4,       // satellites are not told
  DISP_RESIZE_SHOWN = 0x8,       // layer scaling: the new picture becomes the shown set too
  DISP_RESIZE_ATTRIBUTE = 0x10,  // attribute changes and the fit after opening
  DISP_RESIZE_FACTOR = 0x20,     // the size is multiplied by the scale factor
  DISP_RESIZE_FACTOR_ON = 0x40,  // like 0x20 while the factor is on
};

// The window's x (y) inside a monitor of that width (height): special
// coordinates resolved for the window with its frame.
int32_t disp_window_x(const qvDisplay *display, int32_t monitor_width);
int32_t disp_window_y(const qvDisplay *display, int32_t monitor_height);
// Multiplies plain positive coordinates by the scale factor while it is on.
void disp_scale_coords(const qvDisplay *display, int32_t *x, int32_t *y, bool do_x, bool do_y);
// The scaled size and margins of a picture of pw x ph in a window of
// width x height ("keepproportions" letterboxes opaque pictures only).
void disp_fit_picture(qvDisplay *display, int32_t pw, int32_t ph, bool transparent, int32_t width, int32_t height);
void disp_scale_regions(double sx, double sy, const qvX11Region *given, qvX11Region *working, int32_t count);
void disp_clamp_regions(int32_t width, int32_t height, qvX11Region *regions, int32_t count);
// Moves and sizes the window (unless skip_window) and makes the default
// regions (unless skip_regions): 0 or the routing's error.
int32_t disp_apply_window_size(qvDisplay *display, bool skip_window, bool skip_regions);
// Tells every satellite the display's new size (kind 4).
void disp_notify_size(qvDisplay *display, int32_t width, int32_t height);
// Places x, y (special coordinates allowed) on the display's monitor and
// clears the pending flags: 0 or 1558.
int32_t disp_place_window(qvDisplay *display, int32_t x, int32_t y);

int32_t disp_resize(qvVmState *L, qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t smooth, int32_t scaled_width, int32_t scaled_height, uint32_t options);
// ChangeDisplaySize's core: -110000 means the monitor's size, KEEPASPRAT
// completes one size from the other; the window goes to x, y.
int32_t disp_change_size(qvVmState *L, qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t smooth);
// The picture buffers of a newly made or opened display, and the fit of a
// scaled display: 0 or an error code.
int32_t disp_fit_after_open(qvVmState *L, qvDisplay *display);

// Host call: a satellite resizes its display (tags 1 and 2: the scaled
// size). 0, 1344 or the resize's error.
int32_t disp_satellite_resize(qvDisplayListener *listener, int32_t width, int32_t height, const qvTagItem *tags);

// The layers of a picture that is shown at scale 1 again.
int32_t layer_unscale_bgpic(qvDisplay *display);
