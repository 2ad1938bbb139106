/*
 * Finds the monitors, their screen modes and the pixels on screen, asking the display adapter
 * where it offers the service and X11 otherwise. disp_get_monitors is the base for the monitor
 * questions: its list is built anew on each call, and the other functions look up a display's
 * stored index or compare window rectangles with it. What the adapter or X11 hands out is copied
 * into the program's own lists or bitmaps and given back before the functions return.
 */
#include "display/window/display_monitors.h"

#include <cstring>

#include "display/window/display.h"
#include "display/window/display_route.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "platform/x11/x11_modes.h"
#include "quorvanta/error_codes.h"

namespace {

// GetMonitorInfo kinds.
enum : int32_t { MONITORS = 0, MODES = 1 };

using qvGetMonitorInfoFn = intptr_t (*)(int32_t, int32_t, void **, intptr_t);
using qvFreeMonitorInfoFn = void (*)(int32_t, void *);
using qvGrabPixelsFn = uint32_t *(*)(void *, int32_t, int32_t, int32_t, int32_t, intptr_t, intptr_t);
using qvFreeGrabFn = void (*)(uint32_t *);

// The adapter's array of {x, y, width, height} or {width, height}; NULL
// when it answers none.
int32_t *adapter_info(qvDisplay *display, int32_t kind, intptr_t *answer) {
  // Starts as NULL, so an adapter that fills in nothing reads as having no array.
  void *array = nullptr;
  *answer =
      gfx_adapter_invoke<qvGetMonitorInfoFn>(QVPW_GetMonitorInfo, kind, display->x11.monitor, &array, intptr_t{0});
  return static_cast<int32_t *>(array);
}

void release_info(int32_t kind, int32_t *array) {
  if (array != nullptr) gfx_adapter_invoke<qvFreeMonitorInfoFn>(QVPW_FreeMonitorInfo, kind, static_cast<void *>(array));
}

// Compares first and last pixels, both inclusive: a window at x 1920 does not meet a monitor
// covering 0 to 1919, so touching edges don't count.
bool meets(const qvMonitorRect &m, int32_t x, int32_t y, int32_t width, int32_t height) {
  return x <= m.x + m.width - 1 && x + width - 1 >= m.x && y <= m.y + m.height - 1 && y + height - 1 >= m.y;
}

}  // namespace

std::vector<qvMonitorRect> disp_get_monitors(qvDisplay *display) {
  std::vector<qvMonitorRect> list;
  // The adapter's answer is final: an empty list from it does not fall back to X11.
  if (gfx_adapter_has(DISP_ADAPTER_MONITORS)) {
    intptr_t answer = 0;
    int32_t *array = adapter_info(display, MONITORS, &answer);
    // An entry without width or height ends the array. The origin can't serve as the mark, since a
    // real monitor may sit at 0, 0.
    if (answer == 0 && array != nullptr)
      for (const int32_t *e = array; e[2] != 0 && e[3] != 0; e += 4) list.push_back({e[0], e[1], e[2], e[3]});
    release_info(MONITORS, array);
    return list;
  }
  qvMonitorInfo *monitors = x11_get_monitors(display);
  for (const qvMonitorInfo *m = monitors; m != nullptr; m = m->next) list.push_back({m->x, m->y, m->width, m->height});
  x11_free_monitors(monitors);
  return list;
}

int32_t disp_count_monitors(qvDisplay *display) { return static_cast<int32_t>(disp_get_monitors(display).size()); }

// Any of the pointers may be NULL. The others are set to zero first, so they hold zeros when the
// monitor isn't found.
int32_t disp_get_monitor(qvDisplay *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
  int32_t *outs[] = {x, y, width, height};
  for (int32_t *out : outs)
    if (out != nullptr) *out = 0;
  const std::vector<qvMonitorRect> list = disp_get_monitors(display);
  const int32_t index = display->x11.monitor;
  // The stored index starts at 0 and is checked against the present list, which may be shorter
  // than when it was set.
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return ERR_GETMONITORINFO;
  const qvMonitorRect &m = list[static_cast<size_t>(index)];
  const int32_t values[] = {m.x, m.y, m.width, m.height};
  for (int i = 0; i < 4; ++i)
    if (outs[i] != nullptr) *outs[i] = values[i];
  return 0;
}

// One of the three flags is enough. A borderless window also counts when its size equals its
// monitor's exactly; its position is not compared.
bool disp_is_fullscreen(qvDisplay *display) {
  if (display->x11.fullscreen != 0 || display->fullscreen_scale != 0 || display->fake_fullscreen != 0) return true;
  if ((display->x11.flags & X11_DISP_BORDERLESS) == 0) return false;
  int32_t width = 0, height = 0;
  if (disp_get_monitor(display, nullptr, nullptr, &width, &height) != 0) return false;
  return display->x11.width == width && display->x11.height == height;
}

// Goes by where the window lies, not by the stored index. The last monitor met wins, so a window
// across 0 and 1 gives 1, and one outside them all gives 0.
int32_t disp_monitor_of(qvDisplay *display) {
  const std::vector<qvMonitorRect> list = disp_get_monitors(display);
  const qvX11DisplayFields &f = display->x11;
  int32_t found = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (meets(list[i], f.x, f.y, f.width, f.height)) found = static_cast<int32_t>(i);
  return found;
}

// A display that is already full-screen gets 1 without a look at the others. Otherwise another
// full-screen display whose stored monitor is the one this window lies on gives 0.
int disp_monitor_is_free(qvDisplay *display) {
  if (display->is_backfill != 0 || display->is_resource_monitor != 0) return 0;
  if (display->x11.fullscreen != 0) return 1;
  const int32_t monitor = disp_monitor_of(display);
  for (qvDisplay &d : disp_globals().list)
    if (&d != display && d.x11.fullscreen != 0 && d.x11.monitor == monitor) return 0;
  return 1;
}

// Fills `out` with the modes sorted by width, then height. It is cleared first, so old entries
// never remain after an error.
int32_t disp_list_modes(qvDisplay *display, std::vector<qvScreenMode> *out) {
  out->clear();
  if (gfx_adapter_has(DISP_ADAPTER_MONITORS)) {
    intptr_t answer = 0;
    int32_t *array = adapter_info(display, MODES, &answer);
    if (answer != 0) {
      release_info(MODES, array);
      return static_cast<int32_t>(answer);
    }
    if (array == nullptr || array[0] == 0 || array[1] == 0) {
      release_info(MODES, array);
      return ERR_NODISPMODES;
    }
    // The adapter's modes are pairs, and a zero in either place ends them.
    for (const int32_t *e = array; e[0] != 0 && e[1] != 0; e += 2) out->push_back(qvScreenMode{e[0], e[1], 0, 0, 0});
    release_info(MODES, array);
  } else {
    // The first call, without a buffer, only counts; the second fills the list and its own count
    // sets the final length.
    const int count = x11_get_display_modes(display, nullptr);
    if (count <= 0) return ERR_NODISPMODES;
    out->resize(static_cast<size_t>(count));
    out->resize(static_cast<size_t>(x11_get_display_modes(display, out->data())));
    if (out->empty()) return ERR_NODISPMODES;
  }
  // Passes of neighbour swaps: equal entries keep their order.
  for (size_t pass = 1; pass < out->size(); ++pass)
    for (size_t i = 0; i + 1 < out->size(); ++i) {
      qvScreenMode &a = (*out)[i], &b = (*out)[i + 1];
      // Strict comparisons leave equal entries in place. Each pass brings the largest remaining
      // mode to the end, so three modes need two passes: 800x600, 640x480, 640x400 become 640x480,
      // 640x400, 800x600 and then 640x400, 640x480, 800x600.
      if (a.width > b.width || (a.width == b.width && a.height > b.height)) std::swap(a, b);
    }
  return 0;
}

int32_t disp_grab_screen(qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height, qvBitmap **out) {
  *out = nullptr;
  // What the script put on its displays, sprite moves too, is on the
  // screen before it is read back.
  disp_show_now();
  if (gfx_adapter_has(DISP_ADAPTER_GRAB)) {
    uint32_t *argb = reinterpret_cast<uint32_t *>(
        gfx_adapter_invoke<qvGrabPixelsFn>(QVPW_GrabScreenPixels, static_cast<void *>(display->x11.window), x, y, width,
                                           height, intptr_t{0}, intptr_t{0}));
    if (argb == nullptr) return ERR_GRABSCREEN;
    qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
    if (bitmap != nullptr) {
      // The adapter's rows are packed at `width` pixels while the bitmap's pitch, also in pixels,
      // may be larger: with width 100 and pitch 128, row 2 goes from offset 200 to 256.
      qvScopedLock lock(bitmap, 0);
      for (int32_t row = 0; row < height && lock; ++row)
        for (int32_t col = 0; col < width; ++col)
          static_cast<uint32_t *>(lock.lock.pixels)[static_cast<size_t>(row) * lock.lock.pitch + col] =
              argb[static_cast<size_t>(row) * width + col];
    }
    // Given back through the adapter that allocated it, even when no bitmap could be made.
    gfx_adapter_invoke<qvFreeGrabFn>(QVPW_FreeGrabScreenPixels, argb);
    *out = bitmap;
    return bitmap != nullptr ? 0 : ERR_GRABSCREEN;
  }
  qvX11Buffer *grabbed = x11_grab_screen(display, x, y, width, height);
  if (grabbed == nullptr) return ERR_GRABSCREEN;
  qvBitmap *bitmap = bmp_alloc_rgb(width, height, 0, nullptr);
  qvX11PixelLock from{};
  if (bitmap != nullptr && x11_lock_buffer(grabbed, &from) != 0) {
    qvScopedLock to(bitmap, 0);
    // Row length and pitch both count pixels and may differ, so each row is copied by itself: 400
    // bytes for 100 pixels of 4 bytes.
    const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(from.bytes_per_pixel);
    for (int32_t row = 0; row < height && to; ++row)
      std::memcpy(static_cast<uint8_t *>(to.lock.pixels) +
                      static_cast<size_t>(row) * static_cast<size_t>(to.lock.pitch) * to.lock.bytes_per_pixel,
                  from.pixels + static_cast<size_t>(row) * static_cast<size_t>(from.row_length) * from.bytes_per_pixel,
                  row_bytes);
    x11_unlock_buffer(grabbed);
  }
  x11_free_buffer(grabbed);
  *out = bitmap;
  return bitmap != nullptr ? 0 : ERR_GRABSCREEN;
}
