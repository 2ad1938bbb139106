// Monitors, screen modes and screen grabs: from the display adapter when it
// announces them (feature 0x400, 0x800), else from the X11 driver; the
// lookups built on them and the monitor commands.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct qvBitmap;
struct qvDisplay;
struct qvScreenMode;

struct qvMonitorRect {
  int32_t x, y, width, height;
};

// The monitor list, in the order the adapter or the driver gives it; empty
// when there is none.
std::vector<qvMonitorRect> disp_get_monitors(qvDisplay *display);
int32_t disp_count_monitors(qvDisplay *display);
// The rectangle of the display's monitor (outputs may be NULL; all 0 first):
// 0 or 1558.
int32_t disp_get_monitor(qvDisplay *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
// Full screen by mode, by scaling or fake, or borderless at its monitor's
// size.
bool disp_is_fullscreen(qvDisplay *display);
// The last monitor of the list the window rectangle meets, else 0.
int32_t disp_monitor_of(qvDisplay *display);
// 0 when the display is a backfill or resource monitor, or another display
// holds a real full screen on the monitor of its window; else 1.
int disp_monitor_is_free(qvDisplay *display);
// The screen modes of the display's monitor, by width then height: 0, 1443
// or the adapter's answer.
int32_t disp_list_modes(qvDisplay *display, std::vector<qvScreenMode> *out);
// A new RGB bitmap with a copy of a screen rectangle: 0 or 1561.
int32_t disp_grab_screen(qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height, qvBitmap **out);
