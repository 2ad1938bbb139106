// The display commands of windows: opening, closing, modes, size and
// position, monitors and screen modes.
#include <cstring>
#include <vector>

#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_attributes.h"
#include "display/window/display_backfill.h"
#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_open.h"
#include "display/window/display_options.h"
#include "display/window/display_route.h"
#include "libs/display/display_commands.h"
#include "platform/x11/x11_modes.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Opens, closes, moves, resizes and switches the windows of displays, and lists monitors and
// screen modes for the script. Opening and mode changes write the wanted monitor, position and
// mode into the display record and then call disp_open, which gets flags telling the two apart.
// Scripts count monitors from 1 while the record counts from 0; read_monitor converts for the
// option tables. Opening, closing and mode changes are refused while a recording is on.
constexpr int32_t kCenter = -100000;
constexpr int32_t kModeWindowed = 1, kModeFullscreen = 2, kModeScaled = 7, kModeSwitch = 9;

int32_t not_recording(void) { return disp_globals().recording != 0 ? ERR_WRONGCMDRECVIDEO : 0; }

qvDisplay *current(void) { return disp_globals().current; }

// A 1-based monitor number of an option table: 0 (not given), or 1 with the
// 0-based index; 1557 out of range.
int32_t read_monitor(qvVmState *L, int idx, qvDisplay *display, int32_t *out, bool *given) {
  int32_t monitor = 0;
  *given = rt_get_option_int(L, idx, "monitor", &monitor) != 0;
  if (!*given) return 0;
  // On this error *given is already true and *out is untouched, so callers must test the code
  // before using either.
  if (monitor < 1 || monitor > disp_count_monitors(display)) return ERR_MONITORRANGE;
  *out = monitor - 1;
  return 0;
}

// A position chosen for the old monitor doesn't carry over to another one, so both coordinates
// become kCenter and are marked pending.
void centre_on_new_monitor(qvDisplay *display) {
  display->x11.x = display->x11.y = kCenter;
  display->x_pending = display->y_pending = 1;
}

}  // namespace

int32_t display_cmd_open_display(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  if (int32_t rc = not_recording()) return rc;
  qvDisplay *display = nullptr;
  if (int32_t rc = disp_find(ref, &display)) return rc;
  if (display->state != DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
  bool no_select = false;
  if (vm_get_top(L) >= 2) {
    if (vm_type_of(L, 2) == VM_TTABLE) {
      int32_t flag = 0;
      rt_get_option_int(L, 2, "noselect", &flag);
      no_select = flag != 0;
      rt_get_option_string(L, 2, "xserver", display->x11.server_name, sizeof display->x11.server_name);
      int32_t monitor = 0;
      bool given = false;
      if (int32_t rc = read_monitor(L, 2, display, &monitor, &given)) return rc;
      if (given && monitor != display->x11.monitor) {
        display->x11.monitor = monitor;
        centre_on_new_monitor(display);
      }
      if (int32_t rc = disp_parse_mode_options(L, 2, display)) return rc;
      // Read after the monitor option, so an explicit x or y replaces the kCenter that a change of
      // monitor has just stored.
      if (rt_get_option_int(L, 2, "x", &display->x11.x) != 0) display->x_pending = 1;
      if (rt_get_option_int(L, 2, "y", &display->x11.y) != 0) display->y_pending = 1;
    } else {
      // A second argument that is not a table is taken as the noselect flag itself.
      no_select = rt_arg_int(L, 2) != 0;
    }
  }
  display->activate = (display->x11.flags & DISP_ACTIVE) != 0 ? 1 : 0;
  if (int32_t rc = disp_swap_window_state(display)) return rc;
  if (int32_t rc = disp_open(L, display, DISP_OPEN_EXPLICIT)) return rc;
  // The window is open by now; noselect only leaves the current display as it was. The true asks
  // for selection without activation, as the second argument of SelectDisplay does.
  return no_select ? 0 : disp_select(L, display, true);
}

int32_t display_cmd_close_display(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  if (int32_t rc = not_recording()) return rc;
  qvDisplay *display = nullptr;
  if (int32_t rc = disp_find(ref, &display)) return rc;
  if (display->state == DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
  if (disp_services()->media.videos_busy(display, false, true)) return ERR_VIDATTACHED;
  // Both refusals come before the window is touched. This one also looks at the current display:
  // its saved hardware double buffer blocks the close, whichever display was named.
  if (display->hard_dbuf != 0 || (current() != nullptr && current()->dbuf_saved_hard != 0)) return ERR_HWDBFREEDISP;
  return disp_close_window(L, display, nullptr, 0x34);
}

int32_t display_cmd_change_display_mode(qvVmState *L) {
  rt_check_args(L, 1, 4);
  const int32_t mode = rt_arg_int(L, 1);
  if (int32_t rc = not_recording()) return rc;
  qvDisplay *display = current();
  if (display == nullptr || display->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
  qvX11DisplayFields &f = display->x11;
  // Switching is never stored as a mode. It becomes the opposite of the present fullscreen state,
  // with the window's own size as the screen size, so an 800 by 600 window asks for 800 by 600. It
  // returns before any options are read.
  if (mode == kModeSwitch) {
    display->mode.mode = f.fullscreen != 0 ? kModeWindowed : kModeFullscreen;
    display->mode.screen_width = f.width;
    display->mode.screen_height = f.height;
    return disp_open(L, display, DISP_OPEN_TOGGLE);
  }
  if (mode != kModeWindowed && mode != kModeFullscreen && mode != kModeScaled) return ERR_WRONGUSAGE;
  // Windowed mode counts as reached only when none of the three fullscreen forms is on; testing
  // f.fullscreen alone would skip the way back from the scaled and fake ones.
  if (mode == kModeWindowed && f.fullscreen == 0 && display->fullscreen_scale == 0 && display->fake_fullscreen == 0)
    return 0;
  if (mode == kModeScaled && display->fullscreen_scale != 0) return 0;
  const int top = vm_get_top(L);
  // The table is looked for as the second of exactly two arguments, or as the fourth. Otherwise
  // this is 0, and fullscreen mode reads width and height as plain numbers from arguments 2 and 3.
  const int table = top == 2 && vm_type_of(L, 2) == VM_TTABLE ? 2 : (top >= 4 ? 4 : 0);
  uint32_t flags = DISP_OPEN_EXPLICIT | DISP_OPEN_TOGGLE;
  // The window's size is the default, so fullscreen without a size asks for a screen as large as
  // the window.
  int32_t width = f.width, height = f.height;
  if (table != 0) {
    vm_check_table(L, table);
    rt_get_option_int(L, table, "width", &width);
    rt_get_option_int(L, table, "height", &height);
    int32_t on = 0;
    // An option given as 0 leaves its flag off, the same as leaving it out.
    if (rt_get_option_int(L, table, "layerscale", &on) != 0 && on != 0) flags |= DISP_OPEN_LAYERSCALE;
    if (rt_get_option_int(L, table, "keepproportions", &on) != 0 && on != 0) flags |= DISP_OPEN_KEEPPROPORTIONS;
    if (rt_get_option_int(L, table, "smoothscale", &on) != 0 && on != 0) flags |= DISP_OPEN_SMOOTH;
    if (int32_t rc = disp_parse_backfill(L, table, &display->mode.backfill)) return rc;
    int32_t monitor = 0;
    bool given = false;
    if (int32_t rc = read_monitor(L, table, display, &monitor, &given)) return rc;
    if (given) {
      flags |= DISP_OPEN_MONITOR_GIVEN;
      if (monitor != f.monitor) {
        // Must run before f.monitor is overwritten below, since it keeps the monitor being left.
        // That number is stored counting from 1, so index 0 is kept as 1.
        if (f.fullscreen != 0) {
          flags |= DISP_OPEN_NEW_MONITOR;
          display->prev_monitor = f.monitor + 1;
        }
        f.monitor = monitor;
        centre_on_new_monitor(display);
      }
    }
  } else if (mode == kModeFullscreen) {
    if (top >= 2) width = rt_arg_int(L, 2);
    if (top >= 3) height = rt_arg_int(L, 3);
  }
  if (mode == kModeFullscreen) {
    int32_t mw = 0, mh = 0;
    // Each side is replaced on its own, so the width can follow the monitor while the height is a
    // fixed number. This has to come before the range test, which needs real sizes.
    if (width == DISP_MONITOR_SIZE || height == DISP_MONITOR_SIZE)
      if (int32_t rc = disp_get_monitor(display, nullptr, nullptr, &mw, &mh)) return rc;
    if (width == DISP_MONITOR_SIZE) width = mw;
    if (height == DISP_MONITOR_SIZE) height = mh;
    // The screen may not be smaller than the window on either side: for an 800 by 600 window, 800
    // by 600 passes and 1024 by 480 is refused.
    if (width <= 0 || height <= 0 || width < f.width || height < f.height) return ERR_WRONGUSAGE;
    display->mode.screen_width = width;
    display->mode.screen_height = height;
  }
  // Written after the checks, so a refused size leaves the stored mode as it was.
  display->mode.mode = mode;
  return disp_open(L, display, flags);
}

int32_t display_cmd_change_display_size(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvDisplay *display = current();
  if (display == nullptr) return ERR_CLOSEDDISPLAY;
  if (display->borders_known == 0)
    if (int32_t rc = disp_get_border_sizes(display)) return rc;
  const qvImage *shown = display->bgpic->shown;
  // Percentages refer to the shown background picture and not to the window: 50% of a picture 640
  // wide gives 320. The cast drops any fraction.
  int32_t width = static_cast<int32_t>(rt_arg_number_or_percent(L, 1, shown->width, 1, nullptr));
  int32_t height = static_cast<int32_t>(rt_arg_number_or_percent(L, 2, shown->height, 1, nullptr));
  int32_t x = kCenter, y = kCenter, smooth = 0;
  if (vm_get_top(L) >= 3) {
    if (vm_type_of(L, 3) == VM_TTABLE) {
      rt_get_option_int(L, 3, "x", &x);
      rt_get_option_int(L, 3, "y", &y);
      rt_get_option_int(L, 3, "smooth", &smooth);
      disp_scale_coords(display, &x, &y, true, true);
    } else {
      // A plain third argument is the smooth setting, and the position then stays at kCenter.
      smooth = rt_arg_int(L, 3);
    }
  }
  if (int32_t rc = disp_change_size(L, display, x, y, width, height, smooth)) return rc;
  // Cleared only after the resize has succeeded; a failed one leaves it alone.
  display->win_saved = 0;
  return 0;
}

int32_t display_cmd_move_display(qvVmState *L) {
  rt_check_args(L, 2, 2);
  int32_t x = rt_arg_int(L, 1), y = rt_arg_int(L, 2);
  qvDisplay *display = current();
  if (display == nullptr) return ERR_CLOSEDDISPLAY;
  disp_scale_coords(display, &x, &y, true, true);
  display->win_saved = 0;
  if (int32_t rc = disp_place_window(display, x, y)) return rc;
  // A closed display stops at disp_place_window, with no window to move. A minimized one is still
  // moved.
  return display->state != DISPSTATE_CLOSED ? disp_move_window(display) : 0;
}

int32_t display_cmd_get_monitors(qvVmState *L) {
  rt_check_args(L, 0, 0);
  const std::vector<qvMonitorRect> list = disp_get_monitors(current());
  if (list.empty()) return ERR_MEM;
  vm_new_table(L);
  for (size_t i = 0; i < list.size(); ++i) {
    vm_new_table(L);
    rt_set_field_int(L, "x", list[i].x);
    rt_set_field_int(L, "y", list[i].y);
    rt_set_field_int(L, "width", list[i].width);
    rt_set_field_int(L, "height", list[i].height);
    // The entry just filled lies on the stack top, so -2 is the list. Entries count from 0: the
    // monitor that options call 1 is entry 0 here.
    vm_raw_set_index(L, -2, static_cast<int>(i));
  }
  return 1;
}

int32_t display_cmd_get_display_modes(qvVmState *L) {
  rt_check_args(L, 0, 1);
  const int32_t monitor = rt_opt_int(L, 1, 1);
  qvDisplay *display = current();
  if (monitor < 1 || monitor > disp_count_monitors(display)) return ERR_MONITORRANGE;
  std::vector<qvScreenMode> modes;
  // The monitor to list is passed through the record, so the display's own number is kept aside
  // and put back before the result is tested. An error therefore can't leave the display on the
  // wrong monitor.
  const int32_t kept = display->x11.monitor;
  display->x11.monitor = monitor - 1;
  const int32_t rc = disp_list_modes(display, &modes);
  display->x11.monitor = kept;
  if (rc != 0) return rc;
  vm_new_table(L);
  for (size_t i = 0; i < modes.size(); ++i) {
    vm_new_table(L);
    rt_set_field_int(L, "width", modes[i].width);
    rt_set_field_int(L, "height", modes[i].height);
    vm_raw_set_index(L, -2, static_cast<int>(i));
  }
  return 1;
}

int32_t display_cmd_set_display_attributes(qvVmState *L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  display->win_saved = 0;
  return disp_set_attributes(L, 1, display, false);
}
