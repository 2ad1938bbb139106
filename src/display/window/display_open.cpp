/*
 * Opens, closes and switches displays between plain windows, real full screens with a video mode
 * of their own, and windows scaled to cover the monitor. disp_open settles the mode first, then
 * closes a toggled window, switches the video mode, opens a backfill if one is wanted and hands
 * over to disp_open_window. At start-up disp_open_initial walks the display list, and the first
 * display it opens also runs disp_after_open before its window appears. disp_close_window with
 * DISP_CLOSE_REOPEN puts video brushes, videos and the adapter's double buffer aside, and
 * disp_open_window brings them back. The shared state is the display record itself: its flags,
 * position, saved win_ fields and state, plus the global current display and output.
 */
#include "display/window/display_open.h"

#include "display/display_services.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/events/event_buttons.h"
#include "display/pictures/bgpic.h"
#include "display/window/current_scope.h"
#include "display/window/display.h"
#include "display/window/display_attributes.h"
#include "display/window/display_backfill.h"
#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "display/window/menu.h"
#include "display/window/requesters.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/pointer_image.h"
#include "platform/os/os_time.h"
#include "platform/x11/x11_modes.h"
#include "platform/x11/x11_trace.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"
#include "runtime/registry/readers.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

// disp_open also accepts the modes 10 and 11 and treats them as kModeFullscreen before any other
// test.
constexpr int32_t kModeWindowed = 1, kModeFullscreen = 2, kModeAsk = 3, kModeRequester = 4, kModeFake = 6,
                  kModeScaled = 7;
constexpr uint32_t kBorderlessFixed = X11_DISP_BORDERLESS | X11_DISP_FIXED;
constexpr uint32_t kNoScaleEngine = 0x40000000u;
constexpr uint32_t kDesktopFlags = 0x40042d;
// The bits a desktop display keeps from its own flags; disp_open replaces all the others with
// kDesktopFlags.
constexpr uint32_t kDesktopKept = 0x1000000u | 0x2000u;
constexpr int32_t kBoxRegion = 14;
constexpr int kMsgPreparing = 99, kMsgAction = 372, kMsgSelectMode = 288, kMsgModeButtons = 792;
constexpr int32_t kIconQuestion = 4;
constexpr uint32_t kRememberPosition = 0x8000000u;

// The configuration text of the start-up opening, for disp_after_open.
std::string initial_text;

bool scaling(const qvDisplay *d) { return d->scale_flags.autoscale != 0 || d->scale_flags.layerscale != 0; }

// Fills in the drag and size regions that were not set for the display. A 640 by 480 window gets a
// drag strip 15 pixels high across its top and a 10 by 10 size box starting at 630, 470.
// disp_open_window calls this on each opening, so the defaults follow the current size.
void default_regions(qvDisplay *d) {
  qvX11DisplayFields &f = d->x11;
  if (d->drag_set == 0) {
    f.drag_regions[0] = qvX11Region{kBoxRegion, 0, 0, f.width, 15};
    f.drag_region_count = 1;
  }
  if (d->size_set == 0) {
    f.size_regions[0] = qvX11Region{kBoxRegion, f.width - 10, f.height - 10, 10, 10};
    f.size_region_count = 1;
  }
  // The clamp covers regions that were set as well as the defaults, so both kinds are checked
  // against the window's present size.
  disp_clamp_regions(f.width, f.height, f.drag_regions, f.drag_region_count);
  disp_clamp_regions(f.width, f.height, f.size_regions, f.size_region_count);
}

// Another display (not a backfill) holds a real full screen on the monitor.
bool monitor_taken(const qvDisplay *display, int32_t monitor) {
  // disp_open sets x11.fullscreen only for a real full screen, so fake and scaled full screens do
  // not occupy a monitor here.
  for (qvDisplay &d : disp_globals().list)
    if (&d != display && d.is_backfill == 0 && d.x11.fullscreen != 0 && d.x11.monitor == monitor) return true;
  return false;
}

// Saves the windowed placement before a full screen and brings it back.
void enter_fullscreen_placement(qvDisplay *d) {
  qvX11DisplayFields &f = d->x11;
  if (d->x11.fullscreen == 0 && d->win_saved == 0) {
    d->win_x = f.x;
    d->win_y = f.y;
    d->win_flags = f.flags;
    d->win_saved = 1;
  }
  f.x = f.y = -100000;
  // The pending marks tell disp_open_window that the position is still relative to the monitor, so
  // it adds the monitor's origin.
  d->x_pending = d->y_pending = 1;
  f.flags = (f.flags & ~static_cast<uint32_t>(X11_DISP_SIZEABLE)) | kBorderlessFixed;
}

void leave_fullscreen_placement(qvDisplay *d) {
  qvX11DisplayFields &f = d->x11;
  // With a saved placement the whole flag word comes back, so the borderless and fixed bits return
  // to what they were. Without one, just those two bits are cleared and the position is marked as
  // relative to the monitor.
  if (d->win_saved != 0) {
    f.x = d->win_x;
    f.y = d->win_y;
    f.flags = d->win_flags;
    d->win_saved = 0;
  } else {
    f.x = f.y = -100000;
    d->x_pending = d->y_pending = 1;
    f.flags &= ~kBorderlessFixed;
  }
}

// A palette picture with a transparent pen shapes the window by a mask made
// from the pen once; the converted pixels are not needed.
int32_t make_pen_shape(qvDisplay *d) {
  const qvBGPic *pic = d->bgpic;
  const qvImage *shown = pic->shown;
  // A mask that already exists is kept, so reopening the display does not convert the picture
  // again. Without pixels or a transparent pen there is nothing to shape, which counts as success.
  if (d->shape.mask != nullptr || shown->pixels == nullptr || pic->transparent_pen == -1) return 0;
  // A copy of the image header takes the palette, so the shown picture's own header stays
  // unchanged. The copy shares the picture's buffers and must not be freed.
  qvImage pens = *shown;
  pens.palette = pic->palette;
  qvImage converted{};
  if (int rc = gfx_palette_to_rgb(pens, 0, 0, shown->width, shown->height, pic->transparent_pen, true, &converted))
    return rc;
  d->shape.mask = converted.mask;
  // The mask now belongs to the display's shape; clearing the pointer keeps img_free from
  // releasing it together with the unneeded pixels.
  converted.mask = nullptr;
  img_free(&converted);
  d->shape.width = shown->width;
  d->shape.height = shown->height;
  return 0;
}

// The adapter's window: OpenDisplay with the tag list of the window.
using qvOpenDisplayFn = void *(*)(const char *, int32_t, int32_t, int32_t, int32_t, uint32_t, const qvTagItem *);
using qvCloseDisplayFn = intptr_t (*)(void *);

int32_t open_adapter_window(qvDisplay *d, int32_t activate) {
  qvX11DisplayFields &f = d->x11;
  const qvImage *shown = d->bgpic->shown;
  uint32_t word = disp_window_flags(d);
  int32_t whole = 0, tag4 = 0, pens = 0;
  // Several tags carry addresses rather than values: 3, 4, 15 and 17 to 19. The adapter can write
  // through them during the call, which is why the position, the flag word and the three locals
  // are used again afterwards. The variables must therefore outlive the call.
  std::vector<qvTagItem> tags = {
      {1, static_cast<uintptr_t>(shown->width)},     {2, static_cast<uintptr_t>(shown->height)},
      {3, reinterpret_cast<uintptr_t>(&whole)},      {4, reinterpret_cast<uintptr_t>(&tag4)},
      {5, static_cast<uintptr_t>(activate)},         {6, static_cast<uintptr_t>(f.monitor)},
      {13, static_cast<uintptr_t>(d->bgpic->depth)}, {17, reinterpret_cast<uintptr_t>(&f.x)},
      {18, reinterpret_cast<uintptr_t>(&f.y)},       {19, reinterpret_cast<uintptr_t>(&word)},
  };
  if (d->bgpic->palette != nullptr) {
    tags.push_back({14, reinterpret_cast<uintptr_t>(d->bgpic->palette)});
    tags.push_back({15, reinterpret_cast<uintptr_t>(&pens)});
  }
  if (f.fullscreen != 0) {
    tags.push_back({7, static_cast<uintptr_t>(d->mode.screen_width)});
    tags.push_back({8, static_cast<uintptr_t>(d->mode.screen_height)});
    tags.push_back({9, static_cast<uintptr_t>(d->mode.screen_depth)});
  }
  if (d->scale_width != 0) tags.push_back({10, static_cast<uintptr_t>(d->scale_width)});
  if (d->scale_height != 0) tags.push_back({11, static_cast<uintptr_t>(d->scale_height)});
  tags.push_back({12, static_cast<uintptr_t>(f.smooth_scale)});
  // The zero tag ends the list; optional tags have to be added before it.
  tags.push_back({0, 0});
  void *window = reinterpret_cast<void *>(
      gfx_adapter_invoke<qvOpenDisplayFn>(QVPW_OpenDisplay, static_cast<const char *>(f.title), f.x, f.y, f.width,
                                          f.height, word, static_cast<const qvTagItem *>(tags.data())));
  // On failure nothing in the display has been replaced yet, so an existing window record stays in
  // place.
  if (window == nullptr) return ERR_WINDOW;
  // The built-in driver's record, made with the display, gives way to the
  // adapter's window.
  if (f.window != nullptr) x11_free_window(d);
  f.window = static_cast<qvX11Window *>(window);
  constexpr uint32_t kBack[][2] = {{0x1, X11_DISP_BORDERLESS},     {0x2, X11_DISP_SIZEABLE},
                                   {0x4, X11_DISP_FIXED},          {0x8, X11_DISP_NOHIDE},
                                   {0x10, X11_DISP_NOCLOSE},       {0x800, X11_DISP_DISABLEBLANKER},
                                   {0x1000, X11_DISP_ALWAYSONTOP}, {0x4000, 0x20000000u}};
  // Each listed bit is both set and cleared from the returned word, so the display's flags match
  // the window that was really opened. A returned word of 0x5 sets the borderless and fixed flags
  // and clears the other six.
  for (const auto &bit : kBack) f.flags = (word & bit[0]) != 0 ? f.flags | bit[1] : f.flags & ~bit[1];
  // The returned word also decides whether the display counts as full screen, whatever was asked
  // for.
  f.fullscreen = (word & 0x400) != 0 ? 1 : 0;
  d->whole_refresh = whole != 0;
  d->adapter_tag4 = tag4 != 0;
  d->adapter_pens = pens != 0;
  return 0;
}

// The table t[key] on the top of the stack, made and stored when missing.
void push_sub_table(qvVmState *L, int t, const char *key) {
  // The index t must be absolute, because the pushes below move positions counted from the top.
  // When the entry is missing, the new table is pushed, then the key and a copy of the table;
  // storing takes the last two off and leaves the table on top, as in the case where it was found.
  vm_push_string(L, key);
  vm_raw_get(L, t);
  if (vm_type_of(L, -1) == VM_TTABLE) return;
  vm_pop(L, 1);
  vm_new_table(L);
  vm_push_string(L, key);
  vm_push_copy(L, -2);
  vm_raw_set(L, t);
}

// Placement memory: the preferences' "__placement" table gets the
// display's entry under its id; a windowed display's size becomes the size
// it reopens with.
int32_t remember_placement(qvVmState *L, qvDisplay *d) {
  const qvX11DisplayFields &f = d->x11;
  const int top = vm_get_top(L);
  // Preferences that can't be loaded are replaced by an empty table, so the placement is still
  // saved.
  if (disp_services()->load_prefs(L) != 0) {
    vm_set_top(L, top);
    vm_new_table(L);
  }
  const int prefs = vm_get_top(L);
  push_sub_table(L, prefs, "__placement");
  vm_new_table(L);
  // This reads x11.fullscreen, so disp_close_window has to call it before it clears that field. A
  // full screen of any kind stores only "active" as 0, without a position or size.
  const bool windowed = f.fullscreen == 0 && d->fullscreen_scale == 0 && d->fake_fullscreen == 0;
  rt_set_field_int(L, "active", windowed ? 1 : 0);
  if (windowed) {
    rt_set_field_int(L, "x", f.x);
    rt_set_field_int(L, "y", f.y);
    rt_set_field_int(L, "width", f.width);
    rt_set_field_int(L, "height", f.height);
    rt_set_field_number(L, "scalefactor", d->user_scale_factor);
    // The stored scaled size includes the margins: a scaled width of 640 with margins of 4 on both
    // sides is stored as 648.
    rt_set_field_int(L, "scalewidth", d->scale_width + d->margin_left + d->margin_right);
    rt_set_field_int(L, "scaleheight", d->scale_height + d->margin_top + d->margin_bottom);
    rt_set_field_int(L, "autoscale", d->scale_flags.autoscale);
    rt_set_field_int(L, "layerscale", d->scale_flags.layerscale);
    rt_set_field_int(L, "sizeable", (f.flags & X11_DISP_SIZEABLE) != 0 ? 1 : 0);
    // The length is passed along, so the data may contain zero bytes.
    rt_set_field_bytes(L, "osdata", d->placement != nullptr ? d->placement : "", static_cast<size_t>(d->placement_len));
    d->restore_width = f.width;
    d->restore_height = f.height;
  }
  vm_raw_set_index(L, -2, d->header.id);
  const int32_t rc = disp_services()->save_prefs(L, prefs);
  // Resetting the stack to its old top drops the preferences and every helper table, whether
  // saving worked or not.
  vm_set_top(L, top);
  return rc;
}

// The displays disp_unshift_fullscreens changed get their monitors'
// origins back on every way out of the opening.
struct qvShiftBack {
  std::vector<qvDisplay *> displays;
  qvShiftBack() = default;
  qvShiftBack(const qvShiftBack &) = delete;
  qvShiftBack &operator=(const qvShiftBack &) = delete;
  ~qvShiftBack() { finish(); }
  // Clearing the list makes a second call harmless: after disp_open calls this itself to return
  // the error, the destructor finds nothing left to move. On an early return the destructor does
  // the work and its error is dropped in favour of the one being returned.
  int32_t finish() {
    const int32_t rc = disp_reshift_fullscreens(displays);
    displays.clear();
    return rc;
  }
};

// A failed open after the video mode was switched restores the desktop's.
int32_t restore_mode(qvDisplay *d, bool real, int32_t rc) {
  // Only a real full screen without an adapter has switched the video mode, so any other failure
  // passes its code through unchanged.
  if (real && gfx_adapter() == nullptr) {
    x11_restore_desktop_mode(d);
    d->x11.fullscreen = 0;
  }
  return rc;
}

// A desktop display shows what its monitor showed before it opened: the
// grab goes into every bitmap of its picture's sets (the display's buffers
// are built from them afterwards).
int32_t show_desktop(qvDisplay *d) {
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (int32_t rc = disp_get_monitor(d, &mx, &my, &mw, &mh)) return rc;
  qvBitmap *grab = nullptr;
  if (int32_t rc = disp_grab_screen(d, mx, my, mw, mh, &grab)) return rc;
  const qvBGPic *pic = d->bgpic;
  const qvImage *sets[] = {pic->base, pic->sized, pic->shown};
  for (size_t i = 0; i < 3; ++i) {
    const qvImage *set = sets[i];
    if (set == nullptr || set->rgb == nullptr || (i > 0 && set->rgb == sets[i - 1]->rgb) ||
        (i == 2 && set->rgb == sets[0]->rgb))
      continue;
    // The copy is limited to the smaller of monitor and bitmap: a 1920 by 1080 monitor and an 800
    // by 600 picture give an 800 by 600 copy from the top left corner.
    bmp_blit(grab, 0, 0, set->rgb, 0, 0, std::min(mw, set->width), std::min(mh, set->height));
  }
  bmp_free_rgb(grab);
  return 0;
}

// DISPMODE_ASK: the user picks full screen, windowed or a screen mode.
int32_t ask_mode(qvVmState *L, qvDisplay *d, int32_t *mode) {
  int32_t choice = 0;
  if (int32_t rc = disp_system_request(L, d, d->x11.title, rt_get_message(kMsgSelectMode),
                                       rt_get_message(kMsgModeButtons), kIconQuestion, 1, &choice))
    return rc;
  // The third button answers with kModeRequester, which disp_open then handles as if the display
  // had been configured that way. Any answer outside 1 to 3 gives up the opening.
  switch (choice) {
    case 1:
      *mode = kModeFullscreen;
      return 0;
    case 2:
      *mode = kModeWindowed;
      return 0;
    case 3:
      *mode = kModeRequester;
      return 0;
    default:
      return ERR_USERABORT;
  }
}

// DISPMODE_MODEREQUESTER: a list of the monitor's screen modes, the first
// that holds the display preselected.
int32_t choose_screen_mode(qvVmState *L, qvDisplay *d, int32_t *mode) {
  std::vector<qvScreenMode> modes;
  if (int32_t rc = disp_list_modes(d, &modes)) return rc;
  std::string labels;
  int32_t preselected = -1;
  for (size_t i = 0; i < modes.size(); ++i) {
    labels += std::to_string(modes[i].width) + "x" + std::to_string(modes[i].height);
    // The request takes its entries as one block: each label ends with a zero byte and one more
    // zero byte ends the list. The explicit push_back is needed because the zeros are part of the
    // content.
    labels.push_back('\0');
    // Both dimensions must fit. For a 700 by 500 display and the modes 640x480, 800x600 and
    // 1024x768, index 1 is preselected. If no mode fits, the first entry is used.
    if (preselected < 0 && modes[i].width >= d->x11.width && modes[i].height >= d->x11.height)
      preselected = static_cast<int32_t>(i);
  }
  labels.push_back('\0');
  if (preselected < 0) preselected = 0;
  int32_t index = -1;
  if (int32_t rc =
          disp_list_request(L, d, d->x11.title, rt_get_message(kMsgSelectMode), labels.c_str(), preselected, 1, &index))
    return rc;
  // An index outside the list, including the initial -1, counts as the user giving up; this also
  // covers an empty mode list.
  if (index < 0 || static_cast<size_t>(index) >= modes.size()) return ERR_USERABORT;
  d->mode.screen_width = modes[static_cast<size_t>(index)].width;
  d->mode.screen_height = modes[static_cast<size_t>(index)].height;
  *mode = kModeFullscreen;
  return 0;
}

}  // namespace

// Forgets held keys and mouse buttons. disp_close_window calls it so that something held down
// while the window goes away does not still count as pressed when the display opens again.
void disp_reset_input_state(qvDisplay *display) {
  qvX11DisplayFields &f = display->x11;
  x11_clear_keys(&f);
  f.left_button = f.right_button = f.middle_button = 0;
  f.mouse_moved = 0;
  evt_clear_button_states(display->bgpic);
}

int32_t disp_swap_window_state(qvDisplay *d) {
  // Only a display in scaled mode is changed. It becomes a borderless window with the monitor's
  // size as its scaled size, and its mode turns into windowed so that no video mode is switched.
  if (d->mode.mode != kModeScaled) return 0;
  qvX11DisplayFields &f = d->x11;
  int32_t width = 0, height = 0;
  if (int32_t rc = disp_get_monitor(d, nullptr, nullptr, &width, &height)) return rc;
  d->scale_width = width;
  d->scale_height = height;
  f.flags |= kBorderlessFixed;
  d->fullscreen_scale = 1;
  d->mode.mode = kModeWindowed;
  d->flags2 |= 0x12;
  if (d->scale_flags.autoscale != 0) return 0;
  if (d->scale_flags.layerscale == 0) {
    // Without a scale engine the display takes the monitor's size for real: the scaled size
    // returns to 0, and disp_open later sees a restore size that differs from the current one and
    // resizes. On a 1920 by 1080 monitor a 640 by 480 display is thus resized to 1920 by 1080.
    if ((f.flags & kNoScaleEngine) != 0) {
      d->restore_width = width;
      d->restore_height = height;
      d->scale_width = d->scale_height = 0;
    } else {
      f.flags |= 0x45;
      d->scale_flags.autoscale = 1;
    }
  } else {
    // Remembered for later toggles, where disp_open asks for layer scaling if this is set.
    d->prefer_layerscale = 1;
  }
  return 0;
}

// Fills the table on top of the stack with the attributes that switch a display into or out of the
// scaled full screen; disp_open then applies it with disp_set_attributes. fullscreen_scale tells
// the direction. Entering saves the windowed state in the win_ and restore fields, and leaving
// reads it back and marks it as used.
int32_t disp_swap_window_state_table(qvVmState *L, qvDisplay *d, bool layerscale) {
  qvX11DisplayFields &f = d->x11;
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (int32_t rc = disp_get_monitor(d, &mx, &my, &mw, &mh)) return rc;
  const bool entering = d->fullscreen_scale == 0;
  int32_t x = mx, y = my, borderless = 1, fixed = 1, width = mw, height = mh;
  if (entering) {
    d->win_x = f.x;
    d->win_y = f.y;
    d->win_flags = f.flags;
    d->win_flags2 = d->flags2;
    d->win_saved = 1;
    d->win_scalefactor_on = d->scale_flags.scalefactor_on;
    d->scale_flags.scalefactor_on = 0;
    // Zero means that the window had no scaled size of its own. Otherwise the margins are
    // included: 800 with margins of 10 and 10 is kept as 820.
    d->restore_width = d->scale_width > 0 ? d->scale_width + d->margin_left + d->margin_right : 0;
    d->restore_height = d->scale_height > 0 ? d->scale_height + d->margin_top + d->margin_bottom : 0;
    if (layerscale)
      rt_set_field_int(L, "scalemode", 2);
    else if (!scaling(d))
      rt_set_field_int(L, "scalemode", 1);
  } else {
    if (d->win_saved != 0) {
      d->scale_flags.scalefactor_on = d->win_scalefactor_on;
      // These bits are only ever cleared here: one that was off before the full screen goes off
      // again, and one that was on stays as it is.
      if ((d->win_flags & 0x8000u) == 0) f.flags &= ~0x8000u;
      if ((d->win_flags2 & 0x8u) == 0) d->flags2 &= ~0x8u;
      borderless = (d->win_flags & X11_DISP_BORDERLESS) != 0 ? 1 : 0;
      fixed = (d->win_flags & X11_DISP_FIXED) != 0 ? 1 : 0;
      x = d->win_x;
      y = d->win_y;
    } else {
      borderless = fixed = 0;
      x = y = -100000;
    }
    width = d->restore_width;
    height = d->restore_height;
    d->win_saved = 0;
    // With no scaled size to return to, scaling is switched off, and the scaled width and height
    // are left out of the table below.
    if (width <= 0 || height <= 0) rt_set_field_int(L, "scalemode", 0);
  }
  rt_set_field_int(L, "x", x);
  rt_set_field_int(L, "y", y);
  rt_set_field_int(L, "borderless", borderless);
  rt_set_field_int(L, "fixed", fixed);
  rt_set_field_int(L, "__fullscreenscale", entering ? 1 : 0);
  if (width > 0 && height > 0) {
    rt_set_field_int(L, "scalewidth", width);
    rt_set_field_int(L, "scaleheight", height);
  }
  return 0;
}

// Carries out both first openings and toggles. The checks that refuse a request or find nothing to
// do come before the old window is closed. Later failures after a mode switch go through
// restore_mode, and shifted puts the other displays back.
int32_t disp_open(qvVmState *L, qvDisplay *d, uint32_t flags) {
  qvX11DisplayFields &f = d->x11;
  // Taken before anything is closed, because disp_close_window sets x11.fullscreen to 0 and the
  // tests further down need the old value.
  const bool was_fullscreen = f.fullscreen != 0;
  const bool toggle = (flags & DISP_OPEN_TOGGLE) != 0;
  int32_t mode = d->mode.mode;
  if (mode == 10 || mode == 11) mode = kModeFullscreen;
  // With the scale switch on, a toggle that names no explicit mode goes to and from the scaled
  // full screen instead of switching the video mode.
  if (disp_get_scaleswitch(d) && toggle && (flags & DISP_OPEN_EXPLICIT) == 0 && mode == kModeFullscreen)
    mode = d->fullscreen_scale != 0 ? kModeWindowed : kModeScaled;
  if (toggle && (mode == kModeScaled || d->fullscreen_scale != 0)) {
    // A display already in the scaled full screen has nothing to do for the same request. From
    // there it can only return to a window, and a real full screen can't change directly into a
    // scaled one.
    if (mode == kModeScaled && d->fullscreen_scale != 0) return 0;
    if (mode != kModeWindowed && d->fullscreen_scale != 0) return ERR_WRONGUSAGE;
    if (mode == kModeScaled && was_fullscreen) return ERR_WRONGUSAGE;
    if ((flags & DISP_OPEN_MONITOR_GIVEN) == 0) f.monitor = disp_monitor_of(d);
    const int top = vm_get_top(L);
    vm_new_table(L);
    const int table = vm_get_top(L);
    if ((flags & DISP_OPEN_KEEPPROPORTIONS) != 0) rt_set_field_int(L, "keepproportions", 1);
    if ((flags & DISP_OPEN_SMOOTH) != 0) rt_set_field_int(L, "smoothscale", 1);
    // A windowed state saved with layer scaling (and auto scaling) gets
    // it back once the window is back, though without a scaled size the
    // table switches scaling off.
    const bool leaving = d->fullscreen_scale != 0;
    // This must be read before the table is built, since building it on the way out clears
    // win_saved.
    const uint32_t saved_scaling =
        leaving && d->win_saved != 0 ? d->win_flags & (DISP_SCALE_AUTO | DISP_SCALE_LAYER) : 0;
    int32_t rc = disp_swap_window_state_table(L, d, (flags & DISP_OPEN_LAYERSCALE) != 0 || d->prefer_layerscale);
    if (rc == 0) rc = disp_set_attributes(L, table, d, false);
    vm_set_top(L, top);
    if (rc == 0 && (saved_scaling & DISP_SCALE_LAYER) != 0) {
      f.flags |= saved_scaling;
      d->scale_flags.layerscale = 1;
      d->scale_flags.autoscale = 0;
    }
    return rc;
  }
  // A desktop display is forced to be windowed and unscaled, because it shows a grab of the screen
  // at its own size.
  if (d->mode.desktop != 0) {
    if (gfx_adapter() != nullptr) return ERR_DISPLAYADAPTERSUPPORT;
    if (scaling(d)) return ERR_DDAUTOSCALE;
    mode = kModeWindowed;
    f.flags = (f.flags & kDesktopKept) | kDesktopFlags;
  }
  // Asking comes before the mode list, because the answer may itself be kModeRequester.
  if (mode == kModeAsk)
    if (int32_t rc = ask_mode(L, d, &mode)) return rc;
  if (mode == kModeRequester)
    if (int32_t rc = choose_screen_mode(L, d, &mode)) return rc;

  // A scaled display that fits itself to the monitor takes the monitor's
  // size as its screen size when none was given.
  if (mode == kModeFullscreen && scaling(d) && (f.flags & DISP_FITSCALE) != 0 && d->mode.screen_width <= 0 &&
      d->mode.screen_height <= 0)
    if (int32_t rc = disp_get_monitor(d, nullptr, nullptr, &d->mode.screen_width, &d->mode.screen_height)) return rc;
  const bool real = mode == kModeFullscreen;
  if (mode == kModeFake) {
    d->fake_fullscreen = 1;
    f.flags |= kBorderlessFixed;
  } else if (real) {
    // A toggle leaves fake_fullscreen alone, so a display that started as a fake full screen still
    // gets its backfill when it returns from a real one.
    if (!toggle) d->fake_fullscreen = 0;
    f.flags |= kBorderlessFixed;
  } else if (mode == kModeWindowed && !toggle) {
    d->fake_fullscreen = 0;
  }
  if (real) {
    // A missing screen size falls back to the display's own: a 640 by 480 display asks for a 640
    // by 480 mode.
    if (d->mode.screen_width <= 0) d->mode.screen_width = f.width;
    if (d->mode.screen_height <= 0) d->mode.screen_height = f.height;
  }

  // The backfill: the configured one, else black behind every full screen
  // without a display adapter.
  qvBackfill backfill = d->mode.backfill;
  bool with_backfill = false;
  if (gfx_adapter() == nullptr && d->mode.desktop == 0 && d->is_backfill == 0) {
    if (backfill.type > 0) {
      with_backfill = true;
    } else if (real || mode == kModeFake || d->fake_fullscreen != 0) {
      disp_init_backfill(&backfill);
      backfill.type = 1;
      backfill.start_color = 0;
      backfill.hide_title_bar = 1;
      with_backfill = true;
    }
    // A configured backfill is dropped too when the display opens as a plain window.
    with_backfill = with_backfill && (real || mode == kModeFake || d->fake_fullscreen != 0);
  }

  if (toggle) {
    int32_t mw = 0, mh = 0;
    // A toggle to full screen has no effect when the display is already there and the monitor has
    // the requested size. In the same way a plain window toggled to windowed is left open as it
    // is.
    if (real && was_fullscreen && disp_get_monitor(d, nullptr, nullptr, &mw, &mh) == 0 && d->mode.screen_width == mw &&
        d->mode.screen_height == mh)
      return 0;
    if (!real && !was_fullscreen && d->fake_fullscreen == 0) return 0;
    // The monitor has to be settled here, since monitor_taken tests it next and the mode switch
    // follows.
    if (real && (flags & DISP_OPEN_MONITOR_GIVEN) == 0) f.monitor = disp_monitor_of(d);
  }
  if (real && gfx_adapter() == nullptr && monitor_taken(d, f.monitor)) {
    // Monitors count from 0 inside the program and from 1 in the message.
    rt_set_error_arg(f.monitor + 1);
    return ERR_MONITORFULLSCREEN;
  }
  if (toggle && d->state != DISPSTATE_CLOSED) {
    uint32_t close = (flags & DISP_OPEN_NEW_MONITOR) != 0 ? 0x21 : 0x23;
    if (gfx_adapter() == nullptr && mode == kModeWindowed) close |= DISP_CLOSE_WINDOWED;
    if (int32_t rc = disp_close_window(L, d, nullptr, close)) return rc;
    // The old backfill goes with the old window; if the new mode needs one, it is created afresh
    // below.
    disp_free_backfill(L, d);
  }
  // A video-mode switch moves the monitors' origins: full screens on the
  // other monitors keep their place on their own monitor.
  qvShiftBack shifted;
  if (gfx_adapter() == nullptr && (real || toggle)) shifted.displays = disp_unshift_fullscreens(d);
  if (gfx_adapter() == nullptr) {
    if (real) {
      if (int32_t rc = x11_set_screen_mode(d, d->mode.screen_width, d->mode.screen_height)) return rc;
    } else if (toggle && was_fullscreen) {
      x11_restore_desktop_mode(d);
    }
  }
  f.fullscreen = real ? 1 : 0;
  // Runs after the mode switch and before the window opens, so that deferred pictures are ready
  // and a desktop display can grab the screen while its own window is not yet on it.
  if ((flags & DISP_OPEN_FIRST) != 0)
    if (int32_t rc = disp_after_open(L, initial_text.c_str(), d)) return rc;
  if (with_backfill)
    if (int32_t rc = disp_create_backfill(L, d, backfill)) return restore_mode(d, real, rc);
  if (toggle) {
    if (real)
      enter_fullscreen_placement(d);
    else
      leave_fullscreen_placement(d);
    d->activate = 1;
  }
  // The backfill opens first and without being activated, so the display's window comes up after
  // it.
  if (qvDisplay *behind = disp_backfill_of(d)) {
    if (int32_t rc = disp_open_window(L, behind, 0, 1)) {
      disp_free_backfill(L, d);
      return restore_mode(d, real, rc);
    }
  }
  // A remembered size is applied while the display is still closed: a 640 by 480 display with a
  // restore size of 800 by 600 opens at 800 by 600. Scaled displays and real full screens skip
  // this.
  if (f.fullscreen == 0 && !scaling(d) && d->restore_width > 0 && d->restore_height > 0 &&
      (d->restore_width != f.width || d->restore_height != f.height)) {
    if (int32_t rc = disp_resize(L, d, KEEPPOSITION, KEEPPOSITION, d->restore_width, d->restore_height, f.smooth_scale,
                                 0, 0, DISP_RESIZE_SCRIPT | DISP_RESIZE_CLOSED))
      return rc;
    rt_post_event(d, 5, 0, 0, 0, nullptr);
  }
  const int32_t rc = disp_open_window(L, d, d->activate, 1);
  if (rc != 0) {
    disp_free_backfill(L, d);
    return restore_mode(d, real, rc);
  }
  return shifted.finish();
}

// Makes the positions of other full screens relative to their monitors; disp_reshift_fullscreens
// adds the origins again after the mode switch. A full screen at x 1920 on a monitor starting at
// 1920 becomes 0, and if that monitor then starts at 1280, it ends up at 1280. The pointers refer
// to the global list, so those displays must stay alive in between.
std::vector<qvDisplay *> disp_unshift_fullscreens(qvDisplay *display) {
  std::vector<qvDisplay *> shifted;
  const qvDisplay *own_backfill = disp_backfill_of(display);
  for (qvDisplay &d : disp_globals().list) {
    // The display being opened and its own backfill are left out because disp_open places them
    // itself, and the first monitor is left out altogether.
    if (&d == display || &d == own_backfill || d.x11.monitor == 0 || !disp_is_fullscreen(&d)) continue;
    int32_t mx = 0, my = 0;
    // A display whose monitor can't be queried keeps its position and stays out of the result, so
    // no origin is added to it later.
    if (disp_get_monitor(&d, &mx, &my, nullptr, nullptr) != 0) continue;
    d.x11.x -= mx;
    d.x11.y -= my;
    shifted.push_back(&d);
  }
  return shifted;
}

int32_t disp_reshift_fullscreens(const std::vector<qvDisplay *> &shifted) {
  int32_t first_error = 0;
  for (qvDisplay *d : shifted) {
    int32_t mx = 0, my = 0;
    // A monitor that went away leaves the display at the first's origin.
    disp_get_monitor(d, &mx, &my, nullptr, nullptr);
    d->x11.x += mx;
    d->x11.y += my;
    // A closed display has no window to move; the corrected position is enough for its next
    // opening.
    if (d->state == DISPSTATE_CLOSED) continue;
    // One failed move does not stop the others; the first error is returned at the end.
    if (int32_t rc = disp_move_window(d); rc != 0 && first_error == 0) first_error = rc;
  }
  return first_error;
}

// Computes position and regions, creates the window, then brings back what belongs to it and draws
// the picture. A nonzero restore reloads the video brushes and the adapter's double buffer that
// disp_close_window put aside.
int32_t disp_open_window(qvVmState *L, qvDisplay *d, int32_t activate, int32_t restore) {
  qvX11DisplayFields &f = d->x11;
  qvBGPic *pic = d->bgpic;
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  if (int32_t rc = disp_get_monitor(d, &mx, &my, &mw, &mh)) return rc;
  if (bgpic_has_transparency(pic)) f.flags |= X11_DISP_BORDERLESS;
  if (int32_t rc = disp_get_border_sizes(d)) return rc;
  if (scaling(d) && d->scale_width > 0 && d->scale_height > 0) {
    if (d->drag_set != 0)
      disp_scale_regions(d->scale_x, d->scale_y, d->drag_regions_given, f.drag_regions, f.drag_region_count);
    if (d->size_set != 0)
      disp_scale_regions(d->scale_x, d->scale_y, d->size_regions_given, f.size_regions, f.size_region_count);
  }
  // The first monitor's origin always counts; another's only for a
  // position still relative to it.
  const bool first = f.monitor == 0;
  // On a monitor starting at 1920, a pending position of 100 becomes 2020.
  const int32_t add_x = first || d->x_pending != 0 ? mx : 0, add_y = first || d->y_pending != 0 ? my : 0;
  // Clearing the marks keeps the origin from being added a second time at the next opening.
  if (!first) d->x_pending = d->y_pending = 0;
  f.x = disp_window_x(d, mw) + add_x;
  f.y = disp_window_y(d, mh) + add_y;
  default_regions(d);
  // The window's first picture goes out while its map is on the way; the
  // wait for the map comes last, on every way out.
  struct qvSettleAtEnd {
    qvDisplay *display = nullptr;
    ~qvSettleAtEnd() {
      if (display != nullptr) x11_settle_display(display);
    }
  } settle;
  if (gfx_adapter() != nullptr) {
    if (int32_t rc = open_adapter_window(d, activate)) return rc;
  } else {
    if (x11_driver.display_pixel_format == X11_FORMAT_NONE) x11_refresh_pixel_format(d);
    if (int32_t rc = make_pen_shape(d)) return rc;
    // The display's own shape wins over the mask and alpha of its picture. make_pen_shape has to
    // run first, since it may supply that mask.
    void *mask = d->shape.mask != nullptr ? d->shape.mask : pic->shown->mask;
    void *alpha = d->shape.alpha != nullptr ? d->shape.alpha : pic->shown->alpha;
    if (int32_t rc = x11_request_display(d, activate, mask, alpha)) return rc;
    // Set only after the request succeeded, so a failed request returns without waiting for a
    // window.
    settle.display = d;
    f.window_state = X11_WINDOW_SHOWN;
    d->shaped = alpha != nullptr ? 1 : 0;
  }
  if (restore != 0) {
    if (int32_t rc = disp_services()->brushes.reload_video(d)) return rc;
    if (d->hard_dbuf != 0 || d->dbuf_saved_hard != 0)
      if (int32_t rc = gfx_adapter_begin_double_buffer(d)) return rc;
  }
  d->state = DISPSTATE_OPEN;
  d->activate = activate;
  disp_services()->media.resume_videos(d);
  menu_restore_states(d);
  // The new window needs its pointer set again: hidden if the display asks for that in full screen
  // or it was hidden before, otherwise the image it last had.
  if (((f.flags & DISP_HIDEPOINTER) != 0 && disp_is_fullscreen(d)) || d->pointer_hidden != 0)
    disp_show_pointer(d, 0);
  else if (const auto *shown = static_cast<const qvPointer *>(d->pointer); shown != nullptr)
    disp_set_pointer(d, shown->driver, shown->kind);
  const int32_t rc = gfx_refresh_display(L, d, GFX_BLIT_FORCE);
  // The frame clock starts again, so the time spent opening the window does not count towards the
  // next frame.
  os_get_monotonic_time(&d->frame_time);
  return rc;
}

// Closes the window but keeps the display. saved_copy holds the display's values from before a
// change, so the old window, double buffer and full-screen state are taken from it when given.
// Videos, brushes and double buffering are dealt with while the window still exists.
int32_t disp_close_window(qvVmState *L, qvDisplay *d, const qvDisplay *saved_copy, uint32_t flags) {
  const qvDisplay &old = saved_copy != nullptr ? *saved_copy : *d;
  qvX11DisplayFields &f = d->x11;
  if ((flags & DISP_CLOSE_MENU_STATES) != 0 && d->menu != nullptr && !disp_is_fullscreen(d))
    if (int32_t rc = menu_collect_states(d)) return rc;
  if ((flags & DISP_CLOSE_REOPEN) != 0) {
    // The adapter's double buffer belongs to the old window; the new one
    // starts it again.
    if (old.hard_dbuf != 0 || old.dbuf_saved_hard != 0)
      if (int32_t rc = gfx_adapter_end_double_buffer(d)) return rc;
    if (int32_t rc = disp_services()->brushes.save_video(d)) return rc;
    disp_services()->media.suspend_videos(d);
  } else {
    disp_services()->media.stop_videos(L, d);
    // A window that goes for good ends double buffering: what was drawn
    // stays in the picture.
    if (d->dbuf_on != 0 || d->dbuf_suspended != 0)
      if (int32_t rc = gfx_end_double_buffer(L, d)) return rc;
    disp_services()->brushes.free_video(d);
  }
  if (gfx_adapter() != nullptr) {
    // If the adapter refuses, the function returns early and the display is not marked as closed.
    if (intptr_t rc = gfx_adapter_invoke<qvCloseDisplayFn>(QVPW_CloseDisplay, static_cast<void *>(old.x11.window)))
      return static_cast<int32_t>(rc);
    f.window = nullptr;
  } else {
    x11_close_display(d);
    f.window_state = X11_WINDOW_HIDDEN;
    // The desktop's mode returns only when a real full screen closes and the caller did not ask to
    // keep the mode. Closing a backfill never triggers this.
    if (old.x11.fullscreen != 0 && d->is_backfill == 0 && (flags & DISP_CLOSE_KEEP_MODE) == 0) {
      disp_free_backfill(L, d);
      x11_restore_desktop_mode(d);
    } else if ((flags & DISP_CLOSE_BACKFILL) != 0) {
      disp_free_backfill(L, d);
    }
  }
  // Displays made with Nil as id have nothing to be found by next time.
  int32_t rc = 0;
  // The result is kept rather than returned at once, so a failed save still leaves the display
  // fully marked as closed. The call has to stay above the line that clears x11.fullscreen, which
  // it reads.
  if ((f.flags & kRememberPosition) != 0 && d->header.handle == nullptr && L != nullptr) rc = remember_placement(L, d);
  disp_reset_input_state(d);
  d->state = DISPSTATE_CLOSED;
  d->activate = 0;
  f.fullscreen = 0;
  return rc;
}

// The start-up work between the first mode switch and the first window. It is called by disp_open
// for the first display opened, or by disp_open_initial when none is opened; display may then be
// null if the list is empty.
int32_t disp_after_open(qvVmState *L, const char *text, qvDisplay *display) {
  if (gfx_adapter() == nullptr && display != nullptr) x11_refresh_pixel_format(display);
  {
    // Deferred pictures are rendered for the display that opens first.
    qvCurrentScope guard;
    if (display != nullptr) {
      disp_globals().current = display;
      disp_globals().output = display->bgpic;
    }
    if (int32_t rc = disp_services()->brushes.restore_all(L, text[0] != '\0', 1)) return rc;
    if (int32_t rc = bgpic_render_deferred()) return rc;
    if (int32_t rc = disp_services()->materialize_anims()) return rc;
  }
  rt_print_done();
  if (text[0] == '\0' && !rt_console_quiet()) rt_console_printf("%s\n", rt_get_message(kMsgAction));
  rt_set_attr(L, RT_ATTR_QUIET, 1);
  if (display != nullptr && display->mode.desktop != 0)
    if (int32_t rc = show_desktop(display)) return rc;
  // Every display in the list is fitted, not just the one being opened.
  for (qvDisplay &d : disp_globals().list)
    if (int32_t rc = disp_fit_after_open(L, &d)) return rc;
  x11_trace_startup("after-open done");
  return 0;
}

int32_t disp_open_initial(qvVmState *L) {
  qvDisplayGlobals &g = disp_globals();
  if (g.adapter == nullptr && gfx_adapter() == nullptr)
    if (int32_t rc = x11_init_wakeup()) return rc;
  rt_print_progress(rt_get_message(kMsgPreparing), nullptr, 1);
  const qvConfig *config = rt_get_config(L);
  initial_text = config != nullptr ? config->applet_path : "";
  // Clears the text on every return. The destructor runs after the return value has been computed,
  // so the last line of the function still sees the text.
  struct qvTextReset {
    ~qvTextReset() { initial_text.clear(); }
  } reset;
  bool opened = false;
  for (qvDisplay &d : g.list) {
    if (d.state != DISPSTATE_CLOSED || (d.x11.flags & DISP_HIDDEN) != 0 || d.is_backfill != 0) continue;
    d.activate = (d.x11.flags & DISP_ACTIVE) != 0 ? 1 : 0;
    // Only the first display opened carries DISP_OPEN_FIRST. With three displays of which the
    // second is hidden, the first gets it, the second is skipped and the third opens with
    // DISP_OPEN_EXPLICIT alone.
    if (int32_t rc = disp_open(L, &d, opened ? DISP_OPEN_EXPLICIT : DISP_OPEN_EXPLICIT | DISP_OPEN_FIRST)) return rc;
    opened = true;
  }
  if (!opened)
    if (int32_t rc = disp_after_open(L, initial_text.c_str(), g.list.first())) return rc;
  qvDisplay *current = nullptr;
  for (qvDisplay &d : g.list) {
    // Comparing the masked bits with DISP_ACTIVE accepts a display only if it is active and not
    // hidden. If there is none, display 1 is tried and then the first of the list.
    if ((d.x11.flags & (DISP_ACTIVE | DISP_HIDDEN)) == DISP_ACTIVE && d.is_backfill == 0) {
      current = &d;
      break;
    }
  }
  if (current != nullptr) {
    if (current->state == DISPSTATE_OPEN) disp_activate_window(current, 1);
  } else if (disp_find(qvObjectRef{1, nullptr}, &current) != 0) {
    // Every later step needs a current display: the first of the list.
    current = g.list.first();
    // An empty list ends the start-up with an error, since g.output below needs a display.
    if (current == nullptr) {
      rt_set_error_arg(1);
      return ERR_FINDDISPLAY;
    }
  }
  g.current = current;
  g.output = current->bgpic;
  return disp_services()->brushes.restore_all(L, !initial_text.empty(), 0);
}

// Turns the size and mode requested through the x11 fields into a toggle. DISP_OPEN_EXPLICIT is
// not passed, so the scale switch can still turn a full-screen request into a scaled one.
int disp_layer_open_display(qvVmState *L, qvDisplay *display, int) {
  display->mode.mode = display->x11.requested_mode;
  display->mode.screen_width = display->x11.requested_width;
  display->mode.screen_height = display->x11.requested_height;
  return disp_open(L, display, DISP_OPEN_TOGGLE);
}

int32_t disp_adapter_mode_switch(qvVmState *L, qvDisplay *display) {
  if (gfx_adapter() == nullptr) return 0;
  // Flips the present state, with the display's own size as the screen size for a full screen.
  // Without an adapter the call has no effect.
  display->mode.mode = display->x11.fullscreen != 0 ? kModeWindowed : kModeFullscreen;
  display->mode.screen_width = display->x11.width;
  display->mode.screen_height = display->x11.height;
  return disp_open(L, display, DISP_OPEN_TOGGLE);
}

int disp_layer_resize_display(qvVmState *L, qvDisplay *display, int x, int y, int width, int height, int smooth,
                              int scaled_width, int scaled_height, int flags) {
  return disp_resize(L, display, x, y, width, height, smooth, scaled_width, scaled_height,
                     static_cast<uint32_t>(flags));
}
