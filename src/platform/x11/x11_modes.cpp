// Screen modes: the mode list of a display's monitor, the switch to the
// smallest mode that holds a full-screen display, and the restore of the
// mode in force before. XRandR 1.3 or later serves both; XF86VidMode is the
// fallback when XRandR is missing or cannot switch.
#include "platform/x11/x11_modes.h"

#include "platform/dynlib/desktop_libs.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include "quorvanta/error_codes.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Starting bound for x11_choose_screen_mode, before a first candidate sets real ones. A mode wider
// or higher than this is passed over.
constexpr int kNoBound = 100000;
constexpr int kPreferredRefresh = 60;

// Equal on both sides of 60: 50 and 70 both give 10. An unknown refresh of 0 gives 60, so any
// known refresh from 1 to 119 beats it.
int distance_to_60(int refresh) { return std::abs(kPreferredRefresh - refresh); }

bool xrandr_on(qvX11Connection *connection) {
  // The binding has to come first: x11_has_xrandr13 answers from its cached flag before it looks
  // at the library.
  return os_ensure_xrandr_bound() && x11_has_xrandr13(connection->display, &connection->randr13_available);
}

// The display's fields and window record (always allocated with the
// display), or NULL.
qvX11Window *window_record(qvDisplay *display, qvX11DisplayFields **out_fields) {
  qvX11DisplayFields *fields = display != nullptr ? x11_display_layer().fields(display) : nullptr;
  *out_fields = fields;
  return fields != nullptr ? fields->window : nullptr;
}

// Mode list of the monitor's first output from XRandR; see
// x11_get_display_modes.
int randr_modes(qvX11Connection *connection, int monitor, qvScreenMode *modes) {
  const qvXrandrApi &api = dynlib_optional.xrandr_api;
  XRRScreenResources *resources = api.XRRGetScreenResources(connection->display, connection->root);
  if (resources == nullptr) return 0;
  int count = 0;
  XRRCrtcInfo *crtc = nullptr;
  XRROutputInfo *output = nullptr;
  // A monitor number outside the CRTC list leaves crtc and output NULL. The count then stays 0 and
  // control still reaches the frees at the end.
  if (monitor >= 0 && monitor < resources->ncrtc) {
    crtc = api.XRRGetCrtcInfo(connection->display, resources, resources->crtcs[monitor]);
  }
  // A CRTC that drives no output has no mode list to offer, so it also yields 0.
  if (crtc != nullptr && crtc->noutput > 0) {
    output = api.XRRGetOutputInfo(connection->display, resources, crtc->outputs[0]);
  }
  // The plain count includes modes of equal size, which the filling pass merges. It is therefore
  // an upper bound for the array, not the final number of entries.
  if (output != nullptr && modes == nullptr) {
    count = output->nmode;
  } else if (output != nullptr) {
    for (int i = 0; i < output->nmode; ++i) {
      const XRRModeInfo *info = nullptr;
      // The output names its modes by id only; sizes and timings are in the resources' table, so
      // each id is looked up there.
      for (int j = 0; j < resources->nmode && info == nullptr; ++j) {
        if (resources->modes[j].id == output->modes[i]) info = &resources->modes[j];
      }
      if (info == nullptr) continue;  // a mode the resources do not describe
      // Refresh is the dot clock divided by the pixels of a whole frame, blanking included:
      // 148500000 / (2200 * 1125) = 60. The division drops the fraction, so 59.94 Hz becomes 59. A
      // zero total gives 0, unknown, instead of a division by zero.
      unsigned long totals = static_cast<unsigned long>(info->hTotal) * info->vTotal;
      qvScreenMode mode{};
      mode.width = static_cast<int32_t>(info->width);
      mode.height = static_cast<int32_t>(info->height);
      mode.refresh = totals != 0 ? static_cast<int32_t>(info->dotClock / totals) : 0;
      mode.current = info->id == crtc->mode ? 1 : 0;
      mode.mode_id = info->id;
      count = x11_add_screen_mode(modes, count, mode);
    }
  }
  // The CRTC's mode is read throughout the loop above, so the records are released only here,
  // after the last use.
  if (output != nullptr) api.XRRFreeOutputInfo(output);
  if (crtc != nullptr) api.XRRFreeCrtcInfo(crtc);
  api.XRRFreeScreenResources(resources);
  return count;
}

// The XF86VidMode lines as sizes (refresh, current flag and id 0).
struct ModeLines {
  XF86VidModeModeInfo **lines = nullptr;
  int count = 0;
  ModeLines(Display *display, int screen) {
    // A failed query leaves an empty list, so callers need only look at the count and the
    // destructor has nothing to free.
    if (!dynlib_optional.xvidmode_api.XF86VidModeGetAllModeLines(display, screen, &count, &lines)) {
      lines = nullptr;
      count = 0;
    }
  }
  ~ModeLines() {
    // The mode lines go with the list: a pointer taken from `lines` must be used while this object
    // is alive.
    if (lines != nullptr) xlib.XFree(lines);
  }
  // Entry i describes lines[i]. vidmode_switch relies on this order when it uses an index chosen
  // among the sizes to pick the mode line.
  std::vector<qvScreenMode> sizes(void) const {
    std::vector<qvScreenMode> modes;
    for (int i = 0; i < count; ++i) modes.push_back(qvScreenMode{lines[i]->hdisplay, lines[i]->vdisplay, 0, 0, 0});
    return modes;
  }
};

int vidmode_modes(qvX11Connection *connection, qvScreenMode *modes) {
  ModeLines lines(connection->display, connection->screen);
  // Counts every line, repeated sizes included, which is enough room for the filtered list below.
  if (modes == nullptr) return lines.count;
  int count = 0;
  for (const qvScreenMode &size : lines.sizes()) {
    bool listed = false;
    // With no refresh to compare, the first line of a size stands for all of them.
    for (int i = 0; i < count && !listed; ++i) listed = modes[i].width == size.width && modes[i].height == size.height;
    if (!listed) modes[count++] = size;
  }
  return count;
}

// The mode line in force is kept in the window record's nine words: the
// dot clock, the ten timings packed two to a word, the flags.
void save_mode_line(qvX11Window *window, const XF86VidModeModeInfo &line) {
  int32_t *saved = window->saved_mode_line;
  saved[0] = static_cast<int32_t>(line.dotclock);
  // The first value goes in the low half, the second in the high half: 1920 and 2008 give
  // 0x07D80780. The shift is done unsigned so that a large timing cannot run into a sign bit.
  // saved_mode_line must unpack in the same layout.
  saved[1] = static_cast<int32_t>(line.hdisplay | (static_cast<uint32_t>(line.hsyncstart) << 16));
  saved[2] = static_cast<int32_t>(line.hsyncend | (static_cast<uint32_t>(line.htotal) << 16));
  saved[3] = static_cast<int32_t>(line.hskew | (static_cast<uint32_t>(line.vdisplay) << 16));
  saved[4] = static_cast<int32_t>(line.vsyncstart | (static_cast<uint32_t>(line.vsyncend) << 16));
  saved[5] = static_cast<int32_t>(line.vtotal);
  saved[6] = static_cast<int32_t>(line.flags);
  saved[7] = 0;
  saved[8] = 1;  // a line is saved
}

bool saved_mode_line(const qvX11Window *window, XF86VidModeModeInfo *line) {
  const int32_t *saved = window->saved_mode_line;
  // The marker in the last word tells a saved line from an unused record. Without it *line is left
  // untouched.
  if (saved[8] != 1) return false;
  auto low = [](int32_t word) { return static_cast<unsigned short>(static_cast<uint32_t>(word) & 0xFFFF); };
  // Going through uint32_t keeps the right shift from copying a sign bit: 0x07D80780 gives back
  // 2008 here and 1920 from the low half.
  auto high = [](int32_t word) { return static_cast<unsigned short>(static_cast<uint32_t>(word) >> 16); };
  *line = XF86VidModeModeInfo{};
  // Fields that save_mode_line does not keep stay zero from the reset above.
  line->dotclock = static_cast<unsigned int>(saved[0]);
  line->hdisplay = low(saved[1]);
  line->hsyncstart = high(saved[1]);
  line->hsyncend = low(saved[2]);
  line->htotal = high(saved[2]);
  line->hskew = low(saved[3]);
  line->vdisplay = high(saved[3]);
  line->vsyncstart = low(saved[4]);
  line->vsyncend = high(saved[4]);
  line->vtotal = low(saved[5]);
  line->flags = static_cast<unsigned int>(saved[6]);
  return true;
}

void switch_to_line(qvX11Connection *connection, XF86VidModeModeInfo *line) {
  dynlib_optional.xvidmode_api.XF86VidModeSwitchToMode(connection->display, connection->screen, line);
  dynlib_optional.xvidmode_api.XF86VidModeSetViewPort(connection->display, connection->screen, 0, 0);
  // Xlib buffers requests; the flush sends the switch now instead of at some later Xlib call.
  xlib.XFlush(connection->display);
}

// Fallback path of x11_set_screen_mode. The choice is made by size alone, as these entries carry a
// refresh of 0.
int vidmode_switch(qvX11Connection *connection, qvX11Window *window, bool save, int width, int height) {
  if (!x11_has_vidmode(connection->display, &connection->vidmode_available)) return ERR_XF86VIDMODEEXT;
  ModeLines lines(connection->display, connection->screen);
  if (lines.count == 0) return ERR_SCREEN;
  std::vector<qvScreenMode> sizes = lines.sizes();
  int chosen = x11_choose_screen_mode(sizes.data(), lines.count, width, height);
  if (chosen < 0) return ERR_SCREEN;
  if (save) save_mode_line(window, *lines.lines[0]);
  switch_to_line(connection, lines.lines[chosen]);
  return 0;
}

}  // namespace

int x11_mode_connection(qvDisplay *display, qvX11Connection **out) {
  *out = nullptr;
  if (display == nullptr) return x11_get_connection(nullptr, out);
  qvX11Window *window = x11_open_window_of(display);
  // An open window's own connection serves only while no display adapter is active; otherwise the
  // lookup goes by server name.
  if (window != nullptr && !os_services()->adapter_active()) {
    *out = window->connection;
    return 0;
  }
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  return x11_get_connection(fields != nullptr ? fields->server_name : nullptr, out);
}

int x11_has_xrandr13(Display *display, int32_t *cached) {
  // Only a yes is remembered. After a no, the next call asks the server again.
  if (*cached) return 1;
  if (!os_ensure_xrandr_bound() || display == nullptr) return 0;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  {
    // libXrandr makes its per-process extension record on first use without
    // a lock: the start-up thread and the main thread asking at once would
    // each make one and leak the other.
    static std::mutex first_use;
    std::lock_guard<std::mutex> hold(first_use);
    if (!dynlib_optional.xrandr_api.XRRQueryExtension(display, &event_base, &error_base)) return 0;
  }
  if (!dynlib_optional.xrandr_api.XRRQueryVersion(display, &major, &minor)) return 0;
  // 1.3 and 2.0 pass, 1.2 does not.
  if (major > 1 || (major == 1 && minor > 2)) {
    *cached = 1;
    return 1;
  }
  return 0;
}

int x11_has_vidmode(Display *display, int32_t *cached) {
  // Unlike in x11_has_xrandr13, the binding is checked before the cached answer, so a yes also
  // means that the library's functions can be called.
  if (!os_ensure_xvidmode_bound() || display == nullptr) return 0;
  if (*cached) return 1;
  int event_base = 0, error_base = 0;
  if (!dynlib_optional.xvidmode_api.XF86VidModeQueryExtension(display, &event_base, &error_base)) return 0;
  *cached = 1;
  return 1;
}

// Callers that want the list call twice: first with NULL for the size of the array, then with an
// array of at least that many entries.
int x11_get_display_modes(qvDisplay *display, qvScreenMode *modes) {
  qvX11Connection *connection = nullptr;
  if (x11_mode_connection(display, &connection) != 0) return 0;
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  int monitor = fields != nullptr ? fields->monitor : 0;
  if (xrandr_on(connection)) {
    int count = randr_modes(connection, monitor, modes);
    // An empty XRandR answer, such as for a CRTC without outputs, falls through to XF86VidMode.
    if (count != 0) return count;
  }
  if (x11_has_vidmode(connection->display, &connection->vidmode_available)) return vidmode_modes(connection, modes);
  return 0;
}

int x11_set_screen_mode(qvDisplay *display, int width, int height) {
  qvX11Connection *connection = nullptr;
  int error = x11_mode_connection(display, &connection);
  if (error != 0) return error;
  qvX11DisplayFields *fields = nullptr;
  qvX11Window *window = window_record(display, &fields);
  if (window == nullptr) return ERR_SCREEN;
  // x11_xrandr_set_mode takes its connection from the window record, so it must be filled in
  // before the switch.
  if (window->connection == nullptr) window->connection = connection;
  // Once the display is full screen, the mode in force may be one set here earlier. Saving it
  // again would overwrite the desktop mode that the restore needs.
  bool save = !fields->fullscreen;

  if (xrandr_on(connection)) {
    // The first pass sizes the array, the second fills it. `listed` may be smaller than `count`
    // because equal sizes are merged, so only the first `listed` entries are valid.
    int count = randr_modes(connection, fields->monitor, nullptr);
    if (count == 0) return ERR_NODISPMODES;
    std::vector<qvScreenMode> modes;
    try {
      modes.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc &) {
      return ERR_MEM;
    }
    int listed = randr_modes(connection, fields->monitor, modes.data());
    if (listed == 0) return ERR_SCREEN;
    int chosen = x11_choose_screen_mode(modes.data(), listed, width, height);
    if (chosen < 0) return ERR_SCREEN;
    // A refused switch does not end the call: XF86VidMode is tried next with the same size and
    // save flag.
    if (x11_xrandr_set_mode(fields->monitor, window, modes[static_cast<size_t>(chosen)].mode_id, save ? 1 : 0)) {
      return 0;
    }
  }
  return vidmode_switch(connection, window, save, width, height);
}

// Changes only the mode: position, rotation and outputs are read from the CRTC and handed back as
// they are. Serves both the switch, with `save`, and the restore, without it.
int x11_xrandr_set_mode(int monitor, qvX11Window *window, unsigned long mode_id, int save) {
  qvX11Connection *connection = window->connection;
  if (connection == nullptr || connection->display == nullptr || !os_ensure_xrandr_bound()) return 0;
  const qvXrandrApi &api = dynlib_optional.xrandr_api;
  Display *display = connection->display;
  XRRScreenResources *resources = api.XRRGetScreenResources(display, connection->root);
  if (resources == nullptr) return 0;
  if (monitor < 0 || monitor >= resources->ncrtc) {
    api.XRRFreeScreenResources(resources);
    return 0;
  }
  RRCrtc id = resources->crtcs[monitor];
  XRRCrtcInfo *crtc = api.XRRGetCrtcInfo(display, resources, id);
  // Without an output there is nothing to show a mode on, so the CRTC is left alone.
  if (crtc == nullptr || crtc->noutput == 0) {
    if (crtc != nullptr) api.XRRFreeCrtcInfo(crtc);
    api.XRRFreeScreenResources(resources);
    return 0;
  }
  // Recorded before the request, since `crtc` describes the state before the switch. The value
  // stays recorded even if the server refuses the new mode.
  if (save) window->saved_randr_mode = crtc->mode;
  Status status = api.XRRSetCrtcConfig(display, resources, id, CurrentTime, crtc->x, crtc->y, mode_id, crtc->rotation,
                                       crtc->outputs, crtc->noutput);
  // The request above reads the outputs array inside `crtc`, so the record can be freed only after
  // it.
  api.XRRFreeCrtcInfo(crtc);
  api.XRRFreeScreenResources(resources);
  return status == RRSetConfigSuccess ? 1 : 0;
}

int x11_restore_desktop_mode(qvDisplay *display) {
  qvX11DisplayFields *fields = nullptr;
  qvX11Window *window = window_record(display, &fields);
  if (window == nullptr) return 0;
  qvX11Connection *connection = window->connection;
  if (connection == nullptr && x11_mode_connection(display, &connection) != 0) return 0;
  // As in the switch, x11_xrandr_set_mode reads the connection from the record.
  if (window->connection == nullptr) window->connection = connection;
  // Mode 0 would switch the monitor off: only a saved mode is restored.
  if (window->saved_randr_mode != 0 && xrandr_on(connection) &&
      x11_xrandr_set_mode(fields->monitor, window, window->saved_randr_mode, 0)) {
    return 0;
  }
  XF86VidModeModeInfo line;
  // Reached when no XRandR mode was saved or XRandR could not set it. With no saved line either,
  // the screen is left as it is and the result is still 0.
  if (x11_has_vidmode(connection->display, &connection->vidmode_available) && saved_mode_line(window, &line)) {
    switch_to_line(connection, &line);
  }
  return 0;
}

int x11_is_mode_available(void) { return 1; }

// Relies on the list holding each size once, so the first match settles it. The array must have
// room for one more entry than `count`.
int x11_add_screen_mode(qvScreenMode *modes, int count, const qvScreenMode &mode) {
  for (int i = 0; i < count; ++i) {
    qvScreenMode &listed = modes[i];
    if (listed.width != mode.width || listed.height != mode.height) continue;
    // The strict comparison keeps the earlier of equals. With 75 listed, 50 replaces it (10
    // against 15); a following 70 is also 10 away and is dropped.
    if (distance_to_60(mode.refresh) < distance_to_60(listed.refresh)) {
      listed.height = mode.height;
      listed.refresh = mode.refresh;
      listed.current = mode.current;
      listed.mode_id = mode.mode_id;
    }
    return count;
  }
  modes[count] = mode;
  return count + 1;
}

// Each accepted mode becomes the new upper bound. Asked for 1280x720 among 1920x1080, 1280x1024,
// 1600x900 and 1280x720, it takes the first, then the second, skips 1600x900 as wider than 1280,
// and ends with index 3.
int x11_choose_screen_mode(const qvScreenMode *modes, int count, int width, int height) {
  int chosen = -1;
  int bound_width = kNoBound, bound_height = kNoBound;
  for (int i = 0; i < count; ++i) {
    const qvScreenMode &mode = modes[i];
    if (mode.width < width || mode.height < height) continue;
    // A mode smaller in one size but larger in the other does not replace the choice, so between
    // two such modes the list order decides.
    if (mode.width > bound_width || mode.height > bound_height) continue;
    // An equal size keeps the earlier index.
    if (mode.width == bound_width && mode.height == bound_height) continue;
    chosen = i;
    bound_width = mode.width;
    bound_height = mode.height;
  }
  return chosen;
}
