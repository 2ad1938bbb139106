// The attribute setter of open and closed displays: a table of display
// options parsed into a working copy, then applied to the record, changing
// the window in place or making a new one.
#include "display/window/display_attributes.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/bgpic_select.h"
#include "display/window/current_scope.h"
#include "display/window/display.h"
#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_open.h"
#include "display/window/display_options.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "display/window/menu.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Flags whose change needs a new window: borderless, sizeable, fixed,
// nohide, usequartz, noclose, keepproportions, fitscale, keepscreenon,
// hidefromtaskbar, hideoptionsmenu, nohardwarescale and maximized.
constexpr uint32_t kRecreateFlags =
    0x1 | 0x2 | 0x4 | 0x20 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x10000000;
constexpr uint32_t kMaximized = 0x10000000;
constexpr int32_t kCenter = -100000;

// The record copies of the setter. The record holds atomics and is copied
// bit for bit: no other thread writes it while `changing` is set.
struct qvRecordCopy {
  qvDisplay *record = static_cast<qvDisplay *>(std::malloc(sizeof(qvDisplay)));
  ~qvRecordCopy() { std::free(record); }
  void take(const qvDisplay *from) { std::memcpy(static_cast<void *>(record), from, sizeof(qvDisplay)); }
  void give(qvDisplay *to) const { std::memcpy(static_cast<void *>(to), record, sizeof(qvDisplay)); }
};

// `changing` is set for the setter's whole run, errors included.
struct qvChangingScope {
  qvDisplay *display;
  explicit qvChangingScope(qvDisplay *d) : display(d) { display->changing = 1; }
  ~qvChangingScope() { display->changing = 0; }
};

bool scales(const qvDisplay *d) { return (d->x11.flags & (DISP_SCALE_AUTO | DISP_SCALE_LAYER)) != 0; }

void derive_scale_flags(qvDisplay *d) {
  const uint32_t flags = d->x11.flags;
  d->scale_flags.autoscale = (flags & DISP_SCALE_AUTO) != 0 && (flags & DISP_SCALE_LAYER) == 0 ? 1 : 0;
  d->scale_flags.layerscale = (flags & DISP_SCALE_LAYER) != 0 ? 1 : 0;
  d->x11.smooth_scale = (flags & DISP_SMOOTHSCALE) != 0 ? 1 : 0;
  if (!scales(d)) {
    d->scale_width = d->scale_height = 0;
    d->margin_left = d->margin_top = d->margin_right = d->margin_bottom = 0;
  }
}

// The new picture becomes what the display shows: double buffering and a
// pending selection, both drawing into the old picture's place, end first.
int32_t show_picture(qvVmState *L, qvDisplay *d, qvBGPic *pic, bool current) {
  if (d->dbuf_on != 0 || d->dbuf_suspended != 0)
    if (int32_t rc = gfx_end_double_buffer(L, d)) return rc;
  if (int32_t rc = bgpic_end_select(d, false)) return rc;
  img_free(&d->shape);
  d->bgpic = pic;
  d->text_x = d->text_y = 0;
  d->text_margin_left = 0;
  d->text_margin_right = pic->shown->width - 1;
  if (current) disp_globals().output = pic;
  if (int32_t rc = bgpic_adapt_to_display(d, pic)) return rc;
  return bgpic_set_display_background(d, pic);
}

// A change of "borderless" alone keeps the content where it was on the
// screen: x and y move by the frame's left and top sizes, those of the
// frame the window had or gets.
int32_t keep_content_place(qvDisplay *d, uint32_t old_flags) {
  const uint32_t flags = d->x11.flags;
  const bool now_borderless = (flags & X11_DISP_BORDERLESS) != 0;
  if (now_borderless) d->x11.flags = old_flags;
  const int32_t rc = disp_get_border_sizes(d);
  d->x11.flags = flags;
  if (rc != 0) return rc;
  const int32_t sign = now_borderless ? 1 : -1;
  d->x11.x += sign * d->x11.border[0];
  d->x11.y += sign * d->x11.border[1];
  return 0;
}

int32_t recreate_window(qvVmState *L, qvDisplay *d, const qvDisplay *old, bool scaled_full) {
  if (d->x11.monitor != 0 && !scaled_full) {
    if (d->x11.x != old->x11.x) d->x_pending = 1;
    if (d->x11.y != old->x11.y) d->y_pending = 1;
  }
  const int32_t fullscreen = d->x11.fullscreen;
  const int32_t activate = d->activate != 0 ? d->activate : 1;
  if (int32_t rc = disp_close_window(L, d, old, DISP_CLOSE_REOPEN | DISP_CLOSE_KEEP_MODE | DISP_CLOSE_MENU_STATES))
    return rc;
  d->x11.fullscreen = fullscreen;
  // The window's position stays where the caller put it: a resolved
  // position is no longer relative to a monitor.
  return disp_open_window(L, d, activate, 1);
}

int32_t change_in_place(qvVmState *L, qvDisplay *d, const qvDisplay *old, bool size_changed, bool no_refresh,
                        bool menu_changed) {
  qvX11DisplayFields &f = d->x11;
  const bool moved = f.x != old->x11.x || f.y != old->x11.y;
  if (f.monitor != old->x11.monitor || moved || size_changed) {
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    if (int32_t rc = disp_get_monitor(d, &mx, &my, &mw, &mh)) return rc;
    if (f.x == kCenter || f.monitor != old->x11.monitor) f.x = disp_window_x(d, mw) + mx;
    if (f.y == kCenter || f.monitor != old->x11.monitor) f.y = disp_window_y(d, mh) + my;
    if (size_changed) {
      if (int32_t rc = disp_apply_window_size(d, false, false)) return rc;
    } else if (int32_t rc = disp_move_window(d)) {
      return rc;
    }
  }
  if (std::strcmp(f.title, old->x11.title) != 0)
    if (int32_t rc = disp_set_title_native(d)) return rc;
  if (!no_refresh)
    if (int32_t rc = gfx_refresh_display(L, d, 0)) return rc;
  if (menu_changed && !disp_is_fullscreen(d)) {
    if (int32_t rc = menu_set_bar(d)) return rc;
    std::free(d->menu_states);
    d->menu_states = nullptr;
  }
  d->x_pending = d->y_pending = 0;
  return 0;
}

}  // namespace

int32_t disp_set_attributes(qvVmState *L, int idx, qvDisplay *display, bool no_refresh) {
  qvChangingScope changing(display);
  qvCurrentScope current_scope;
  qvRecordCopy work, old;
  if (work.record == nullptr || old.record == nullptr) return ERR_MEM;
  old.take(display);
  work.take(display);
  qvDisplay *w = work.record;
  qvX11DisplayFields &wf = w->x11;
  qvBGPic *old_pic = display->bgpic;
  int32_t full_scale = 0;
  int scale_given = 0;
  rt_get_option_int(L, idx, "__fullscreenscale", &full_scale, &scale_given);
  if (scale_given != 0) w->fullscreen_scale = full_scale;
  // The window size and the picture's size: what a given size is told
  // against.
  const int32_t old_width = wf.width, old_height = wf.height;
  wf.width = old_pic->sized->width;
  wf.height = old_pic->sized->height;
  qvDisplayParsed parsed{};
  if (int32_t rc = disp_parse_options(L, idx, w, false, &parsed)) return rc;
  if (parsed.monitor_given != 0) {
    const int32_t count = disp_count_monitors(display);
    if (count > 0 && wf.monitor >= count) return ERR_MONITORRANGE;
    if (parsed.x_given == 0) {
      wf.x = kCenter;
      w->x_pending = 1;
    }
    if (parsed.y_given == 0) {
      wf.y = kCenter;
      w->y_pending = 1;
    }
  }
  if (scale_given == 0) disp_scale_coords(w, &wf.x, &wf.y, parsed.x_given != 0, parsed.y_given != 0);
  qvBGPic *pic = w->bgpic;
  const bool new_pic = parsed.bgpic_given != 0;
  const bool was_scaled = scales(display), now_scaled = scales(w);
  derive_scale_flags(w);

  // The picture's size against the window size.
  const bool resize_pic = !new_pic && (wf.width != old_pic->sized->width || wf.height != old_pic->sized->height);
  const int32_t pic_width = wf.width, pic_height = wf.height;
  const bool scaled_changed = w->scale_width != display->scale_width || w->scale_height != display->scale_height;
  if (now_scaled && w->scale_width > 0 && w->scale_height > 0) {
    wf.width = w->scale_width;
    wf.height = w->scale_height;
  } else if (now_scaled) {
    wf.width = old_width;
    wf.height = old_height;
  }
  work.give(display);
  qvX11DisplayFields &f = display->x11;
  const qvDisplay *was = old.record;

  const bool layer_scaled = display->scale_flags.layerscale != 0;
  // New frame sizes leave the layers as they are: they are transformed by
  // the display's scale factors, which the resize below sets again.
  if (((f.flags ^ was->x11.flags) & X11_DISP_BORDERLESS) != 0) display->borders_known = 0;
  if (new_pic) {
    display->bgpic = old_pic;
    const qvBGPic *old_output = current_scope.output;
    const bool drew_into_old =
        old_output == old_pic ||
        (old_output != nullptr && (old_output == display->dbuf_bgpic || old_output == display->target_wrapper));
    if (int32_t rc = show_picture(L, display, pic, current_scope.current == display)) return rc;
    if (current_scope.current == display && drew_into_old) current_scope.output = pic;
    // The new picture's layers start at scale 1; the resize below scales
    // them again when the display still scales.
    if (layer_scaled && pic != old_output)
      if (int32_t rc = layer_unscale_bgpic(display)) return rc;
  }
  // Sizes; the window follows below.
  const bool scale_off = was_scaled && !now_scaled;
  if (scale_off) {
    display->scale_flags.scalefactor_on = 0;
    display->scale_factor = display->user_scale_factor = 1.0;
    display->scale_x = display->scale_y = 1.0;
    f.width = pic->sized->width;
    f.height = pic->sized->height;
    if (int32_t rc = bgpic_adapt_to_display(display, pic)) return rc;
    if (int32_t rc = bgpic_set_display_background(display, pic)) return rc;
  } else if (resize_pic) {
    const int32_t x = parsed.x_given == 0 && f.x == was->x11.x ? kCenter : f.x;
    const int32_t y = parsed.y_given == 0 && f.y == was->x11.y ? kCenter : f.y;
    if (int32_t rc = disp_resize(L, display, x, y, pic_width, pic_height, f.smooth_scale, 0, 0,
                                 DISP_RESIZE_CLOSED | DISP_RESIZE_ATTRIBUTE | DISP_RESIZE_SCRIPT))
      return rc;
  } else if (scaled_changed && now_scaled && w->scale_width > 0 && w->scale_height > 0) {
    if (int32_t rc = disp_resize(L, display, 0, 0, w->scale_width, w->scale_height, f.smooth_scale, 0, 0,
                                 DISP_RESIZE_CLOSED | DISP_RESIZE_ATTRIBUTE))
      return rc;
  }
  const bool size_changed = f.width != was->x11.width || f.height != was->x11.height;
  if (f.x == DISP_NOT_GIVEN) f.x = size_changed ? kCenter : was->x11.x;
  if (f.y == DISP_NOT_GIVEN) f.y = size_changed ? kCenter : was->x11.y;
  const bool menu_changed = parsed.menu_given != 0 && display->menu != was->menu;

  int32_t rc = 0;
  if (display->state != DISPSTATE_CLOSED) {
    const uint32_t changed = f.flags ^ was->x11.flags;
    const bool transparent = bgpic_has_transparency(pic) || bgpic_has_transparency(old_pic);
    const bool recreate = (changed & kRecreateFlags) != 0 || (transparent && (size_changed || new_pic)) ||
                          std::strcmp(f.server_name, was->x11.server_name) != 0 || scale_given != 0;
    const bool position_kept = f.x == was->x11.x && f.y == was->x11.y;
    if ((changed & X11_DISP_BORDERLESS) != 0 && position_kept && scale_given == 0)
      rc = keep_content_place(display, was->x11.flags);
    if (rc == 0 && recreate) {
      rc = recreate_window(L, display, was, scale_given != 0);
      if (rc == 0 && menu_changed) rc = menu_set_bar(display);
    } else if (rc == 0) {
      rc = change_in_place(L, display, was, size_changed || (changed & kMaximized) != 0, no_refresh, menu_changed);
    }
  } else {
    if (f.monitor != 0) {
      if (f.x != was->x11.x) display->x_pending = 1;
      if (f.y != was->x11.y) display->y_pending = 1;
    }
    if (display->listeners != nullptr && size_changed) {
      disp_notify_size(display, f.width, f.height);
      if (!no_refresh) rc = gfx_refresh_display(L, display, 0);
    }
  }
  if (new_pic) {
    bgpic_collect_detached();
    display->owns_bgpic = 0;
  }
  return rc;
}
