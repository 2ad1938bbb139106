/*
 * Computes where a display's window sits and how large it and its picture are, and carries a size
 * change through to the window, the picture and the listeners. The callers disp_change_size,
 * disp_satellite_resize and disp_fit_after_open turn their request into a size and option bits,
 * and disp_resize does the work. They share the display's fields: x11 holds the window,
 * scale_width and scale_height the part the picture fills, the margins the bars around it, and
 * scale_x and scale_y the ratio between that part and the picture. An error code ends a function
 * at once, and steps already done are not undone.
 */
#include "display/window/display_geometry.h"

#include <cmath>
#include <cstdio>

#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_monitors.h"
#include "display/window/display_open.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "platform/x11/x11_modes.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"

namespace {

constexpr uint32_t kKeepProportions = 0x8000;
constexpr int32_t kBoxRegion = 14;
constexpr int32_t kNotifySize = 4;

bool scaling(const qvDisplay *d) { return d->scale_flags.autoscale != 0 || d->scale_flags.layerscale != 0; }
bool has_scaled_size(const qvDisplay *d) { return d->scale_width > 0 && d->scale_height > 0; }

// Halves round away from zero (2.5 gives 3, -2.5 gives -3), unlike the plain casts used for
// picture sizes, which cut the fraction off.
int32_t nearest(double v) { return static_cast<int32_t>(std::lround(v)); }

// A position as given: KEEPPOSITION keeps, 95001 to 104999 moves by the
// difference; `absolute` tells the caller that no origin is to be added.
int32_t keep_or_given(int32_t value, int32_t current, bool *absolute) {
  *absolute = value > 95000 && value < 105000;
  // KEEPPOSITION is 100000, so with a current 50 a value of 100010 gives 60 and 99990 gives 40.
  // DISP_NOT_GIVEN (200000) lies outside the range and comes back unchanged.
  return *absolute ? current + (value - KEEPPOSITION) : value;
}

// Replaces the whole list: entry 0 is overwritten and the count drops to 1, whatever was there
// before.
void default_region(qvX11Region *regions, int32_t *count, int32_t x, int32_t y, int32_t w, int32_t h) {
  regions[0] = qvX11Region{kBoxRegion, x, y, w, h};
  *count = 1;
}

// The text cursor and margins of the display, or of its saved state while
// something else is the drawing target.
void reset_text_state(qvDisplay *d, int32_t picture_width) {
  if (d->draw_saved != 0) {
    d->saved_text_x = d->saved_text_y = d->saved_text_margin_left = 0;
    // The right margin is the last column inside the picture: 639 for a width of 640.
    d->saved_text_margin_right = picture_width - 1;
    return;
  }
  d->text_x = d->text_y = d->text_margin_left = 0;
  d->text_margin_right = picture_width - 1;
}

}  // namespace

// The frame's share, border[2], is added to the width so that the whole framed window is placed,
// not just its contents. The answer is relative to the monitor; disp_place_window adds the
// monitor's origin.
int32_t disp_window_x(const qvDisplay *display, int32_t monitor_width) {
  return gfx_resolve_x(display->x11.x, display->x11.width + display->x11.border[2], monitor_width, 0);
}

int32_t disp_window_y(const qvDisplay *display, int32_t monitor_height) {
  return gfx_resolve_y(display->x11.y, display->x11.height + display->x11.border[3], monitor_height, 0);
}

// Zero, negative values and the two markers pass through unscaled. With a factor of 1.5, 100
// becomes 150 and 33 becomes 49, since the fraction is dropped. A pointer is read only when its
// do_ flag is set.
void disp_scale_coords(const qvDisplay *display, int32_t *x, int32_t *y, bool do_x, bool do_y) {
  if (display->scale_flags.scalefactor_on == 0) return;
  auto scale = [&](int32_t *v) {
    if (*v > 0 && *v != DISP_NOT_GIVEN && *v != KEEPPOSITION)
      *v = static_cast<int32_t>(std::trunc(*v * display->scale_factor));
  };
  if (do_x) scale(x);
  if (do_y) scale(y);
}

// Sets the scaled size and all four margins together. A 200 x 100 picture in a 300 x 400 window
// becomes 300 x 150 with 125 rows above and below; in a 500 x 200 window it becomes 400 x 200 with
// 50 columns on each side.
void disp_fit_picture(qvDisplay *d, int32_t pw, int32_t ph, bool transparent, int32_t width, int32_t height) {
  d->margin_left = d->margin_top = d->margin_right = d->margin_bottom = 0;
  // An empty picture has no proportions and would divide by zero below, so it fills the window
  // like a transparent one, with the margins left at zero.
  if ((d->x11.flags & kKeepProportions) == 0 || transparent || pw <= 0 || ph <= 0) {
    d->scale_width = width;
    d->scale_height = height;
    return;
  }
  // The full width is tried first; only when the height that follows from it does not fit does the
  // height decide instead.
  d->scale_width = width;
  d->scale_height = static_cast<int32_t>(static_cast<double>(ph) / pw * width);
  if (height < d->scale_height) {
    d->scale_height = height;
    d->scale_width = static_cast<int32_t>(static_cast<double>(pw) / ph * height);
    d->margin_left = (width - d->scale_width) / 2;
    // The right margin takes the rest, so an odd gap still adds up to the window: 101 spare
    // columns split into 50 and 51.
    d->margin_right = width - d->scale_width - d->margin_left;
  } else {
    d->margin_top = (height - d->scale_height) / 2;
    d->margin_bottom = height - d->scale_height - d->margin_top;
  }
}

// Works from the given regions each time, so rounding errors don't pile up over repeated resizes.
// `working` must have room for `count` entries.
void disp_scale_regions(double sx, double sy, const qvX11Region *given, qvX11Region *working, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const qvX11Region &g = given[i];
    qvX11Region &w = working[i];
    w.kind = g.kind;
    w.x = nearest(g.x * sx);
    w.y = nearest(g.y * sy);
    // The last pixel is scaled and the width taken from the two ends: x 10 and width 20 at 1.5
    // give x 15, last pixel 29 to 44, and so width 30.
    w.width = nearest((g.x + g.width - 1) * sx) - w.x + 1;
    w.height = nearest((g.y + g.height - 1) * sy) - w.y + 1;
  }
}

// Keeps each region at least one pixel large and starting before the right and bottom edges. In a
// width of 100, x 90 with width 20 is cut to width 10; x 120 with width 10 first gets width -20,
// then x 99 and width 1. Negative positions are left alone.
void disp_clamp_regions(int32_t width, int32_t height, qvX11Region *regions, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    qvX11Region &r = regions[i];
    if (r.x + r.width > width) r.width = width - r.x;
    if (r.y + r.height > height) r.height = height - r.y;
    if (r.x >= width) r.x = width - 1;
    if (r.y >= height) r.y = height - 1;
    if (r.width <= 0) r.width = 1;
    if (r.height <= 0) r.height = 1;
  }
}

// Reads the size from the x11 fields, so the new size must be stored there first. A closed display
// has no window to move but still gets its default regions.
int32_t disp_apply_window_size(qvDisplay *d, bool skip_window, bool skip_regions) {
  qvX11DisplayFields &f = d->x11;
  if (!skip_window && d->state != DISPSTATE_CLOSED)
    if (int32_t rc = disp_size_move_window(d)) return rc;
  if (!skip_regions) {
    // Regions are made anew only while drag_set and size_set are zero, so ones set elsewhere
    // survive a resize. The defaults are the top 15 rows and the lower right 10 x 10 corner: at
    // 290, 190 in a 300 x 200 window.
    if (d->drag_set == 0) default_region(f.drag_regions, &f.drag_region_count, 0, 0, f.width, 15);
    if (d->size_set == 0) default_region(f.size_regions, &f.size_region_count, f.width - 10, f.height - 10, 10, 10);
  }
  if (gfx_adapter() == nullptr) x11_adjust_display_size(d);
  return 0;
}

void disp_notify_size(qvDisplay *display, int32_t width, int32_t height) {
  const int32_t data[2] = {width, height};
  for (qvDisplayListener *l = display->listeners; l != nullptr;) {
    // The next link is read before the call, so a listener may go away while it is being told.
    qvDisplayListener *next = l->next;
    disp_call_listener(l, kNotifySize, data);
    l = next;
  }
}

int32_t disp_place_window(qvDisplay *d, int32_t x, int32_t y) {
  int32_t mx = 0, my = 0, mw = 0, mh = 0;
  // Asked before anything is stored, so without a monitor the position and the pending flags stay
  // as they were.
  if (int32_t rc = disp_get_monitor(d, &mx, &my, &mw, &mh)) return rc;
  qvX11DisplayFields &f = d->x11;
  bool keep_x = false, keep_y = false;
  // The raw value is stored first because disp_window_x and disp_window_y read it from the
  // display.
  f.x = keep_or_given(x, f.x, &keep_x);
  f.y = keep_or_given(y, f.y, &keep_y);
  // A kept position is already a desktop coordinate; only a freshly resolved one still needs the
  // monitor's origin added.
  if (!keep_x) f.x = disp_window_x(d, mw) + mx;
  if (!keep_y) f.y = disp_window_y(d, mh) + my;
  d->x_pending = d->y_pending = 0;
  return 0;
}

// Takes one of two routes: either only the picture gets new pixels while the window stays, or a
// target size is worked out, stored, checked and then followed by window, picture, background,
// front buffer and text state in that order. Both end by showing the result and telling the
// listeners.
int32_t disp_resize(qvVmState *L, qvDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth,
                    int32_t sw, int32_t sh, uint32_t options) {
  qvX11DisplayFields &f = d->x11;
  qvBGPic *pic = d->bgpic;
  // Kept for the comparison at the end, which decides whether the listeners are told.
  const int32_t old_width = f.width, old_height = f.height;
  const bool autos = d->scale_flags.autoscale != 0, layers = d->scale_flags.layerscale != 0;
  const bool keep = (f.flags & kKeepProportions) != 0;
  const bool transparent = bgpic_has_transparency(pic);
  const bool closed = (options & DISP_RESIZE_CLOSED) != 0;
  if (int32_t rc = bgpic_layers_copy_on_write(pic)) return rc;

  if (layers && (options & DISP_RESIZE_SCRIPT) != 0 && has_scaled_size(d) && !keep) {
    // The picture itself takes the new size and the layers follow it.
    if (pic->sized->width != width || pic->sized->height != height) {
      qvImage *set = nullptr;
      if (int32_t rc = bgpic_build_scaled(pic, width, height, smooth != 0, &set)) return rc;
      bgpic_replace_sized(pic, set);
      // The area on screen stays and only the ratio changes: a scaled width of 800 with a new
      // picture width of 400 gives 2.0. The layers are transformed again after this because they
      // depend on it.
      d->scale_x = static_cast<double>(d->scale_width) / width;
      d->scale_y = static_cast<double>(d->scale_height) / height;
      if (int32_t rc = layer_retransform_all(d)) return rc;
      if (!closed)
        if (int32_t rc = gfx_refresh_display(L, d, GFX_BLIT_FORCE)) return rc;
    }
  } else {
    // The target size.
    uint32_t opts = options;
    // Folded into DISP_RESIZE_FACTOR, so the tests below need to look at one bit only; while the
    // factor is off, the request counts as unscaled.
    if ((opts & DISP_RESIZE_FACTOR_ON) != 0 && d->scale_flags.scalefactor_on != 0) opts |= DISP_RESIZE_FACTOR;
    const bool by_factor = (opts & DISP_RESIZE_FACTOR) != 0;
    const double factor = d->scale_factor;
    const bool given = sw > 0 && sh > 0;
    int32_t tw = width, th = height;
    bool pic_resized = false;
    if (by_factor && factor != 1.0) {
      // With DISP_RESIZE_FACTOR_ON the size is already multiplied and is divided back for the
      // picture: 900 at 1.5 gives a picture of 600 and a window of 900. Both steps truncate, so
      // 1000 gives 666 and then 999.
      const bool divide = (opts & DISP_RESIZE_FACTOR_ON) != 0;
      const int32_t pw = divide ? static_cast<int32_t>(width / factor) : width;
      const int32_t ph = divide ? static_cast<int32_t>(height / factor) : height;
      if (int32_t rc = bgpic_resize(pic, pw, ph, smooth != 0)) return rc;
      pic_resized = true;
      tw = given ? sw : static_cast<int32_t>(pw * factor);
      th = given ? sh : static_cast<int32_t>(ph * factor);
    } else if (by_factor && given) {
      tw = sw;
      th = sh;
    }
    // Keeping both coordinates needs no placement, which also leaves the pending flags alone.
    const bool moves = by_factor && factor != 1.0 && !(x == KEEPPOSITION && y == KEEPPOSITION);

    // Apply it.
    bool move_window = moves, size_window = by_factor && factor != 1.0;
    // Without the script bit the window takes the target and a scaled picture is fitted into it.
    if ((opts & DISP_RESIZE_SCRIPT) == 0) {
      f.width = tw;
      f.height = th;
      if (autos || layers) disp_fit_picture(d, pic->sized->width, pic->sized->height, transparent, tw, th);
    } else if (!(autos || layers) || !has_scaled_size(d)) {
      f.width = tw;
      f.height = th;
      move_window = size_window = true;
    } else if (keep) {
      // Here the script's size is the picture's: the window keeps its size and the new proportions
      // are fitted into it again.
      if (pic->sized->width != tw || pic->sized->height != th) {
        if (int32_t rc = bgpic_resize(pic, tw, th, smooth != 0)) return rc;
        pic_resized = true;
      }
      disp_fit_picture(d, pic->sized->width, pic->sized->height, transparent, f.width, f.height);
    }
    if (move_window)
      if (int32_t rc = disp_place_window(d, x, y)) return rc;

    // The driver must take the size (this one takes any).
    const bool scaled_auto = autos && has_scaled_size(d);
    // The new size is in the x11 fields by now, and its text goes into the error message.
    if (!transparent && d->state != DISPSTATE_CLOSED &&
        (((opts & DISP_RESIZE_SCRIPT) != 0 && gfx_adapter() == nullptr && !scaled_auto) || by_factor) &&
        x11_is_mode_available() == 0) {
      char size[32];
      std::snprintf(size, sizeof size, "%dx%d", f.width, f.height);
      rt_set_error_name(size);
      return ERR_DISPLAYSIZE;
    }

    // The picture follows.
    if (autos && !layers && (pic_resized || (opts & DISP_RESIZE_SCRIPT) == 0)) {
      img_free(&d->shape);
      // The ratio is taken from the stored picture, not from the one shown: 800 over 400 gives
      // 2.0.
      d->scale_x = static_cast<double>(d->scale_width) / pic->sized->width;
      d->scale_y = static_cast<double>(d->scale_height) / pic->sized->height;
      if (d->scale_x != 1.0 || d->scale_y != 1.0)
        if (int32_t rc = bgpic_scale_to_display(pic, d)) return rc;
    } else if (!(autos || layers) || ((opts & DISP_RESIZE_SCRIPT) != 0 && !pic_resized)) {
      if (int32_t rc = bgpic_resize(pic, tw, th, smooth != 0)) return rc;
      if (autos && has_scaled_size(d)) {
        d->scale_x = static_cast<double>(d->scale_width) / tw;
        d->scale_y = static_cast<double>(d->scale_height) / th;
      }
    } else if (layers) {
      if (pic->shown->width != d->scale_width || pic->shown->height != d->scale_height) {
        if (int32_t rc = bgpic_fit_to_display(d, pic, false)) return rc;
        // The picture a running transition draws into follows, and is
        // composed again when the transition next refreshes it.
        auto *target = static_cast<qvBGPic *>(disp_async_fx_target());
        if (target != nullptr && target != pic &&
            (target->shown->width != d->scale_width || target->shown->height != d->scale_height)) {
          if (int32_t rc = bgpic_fit_to_display(d, target, false)) return rc;
          target->modified = 1;
        }
      } else {
        if (int32_t rc = layer_unscale_bgpic(d)) return rc;
        d->scale_x = d->scale_y = 1.0;
      }
    }

    // A transparent display is left out here because its window is closed and opened again below.
    if (!transparent && !closed)
      if (int32_t rc = disp_apply_window_size(d, !(move_window || size_window), false)) return rc;

    if (!autos || (opts & (DISP_RESIZE_SCRIPT | DISP_RESIZE_FACTOR)) != 0)
      if (int32_t rc = bgpic_set_display_background(d, pic)) return rc;
    // A flip scales into the front buffer: it takes the window's new size
    // (an adapter scales itself and gets the picture's).
    if ((d->dbuf_on != 0 || d->dbuf_suspended != 0) && autos) {
      const bool adapter = gfx_adapter() != nullptr;
      if (int32_t rc = gfx_resize_front_buffer(d, adapter ? pic->sized->width : d->scale_width,
                                               adapter ? pic->sized->height : d->scale_height))
        return rc;
    }
    // Text positions count in picture pixels. A scaled display that merely follows its window
    // keeps its picture's size, so its cursor and margins stay valid.
    if ((opts & (DISP_RESIZE_SCRIPT | DISP_RESIZE_FACTOR)) != 0 || !(autos || layers))
      reset_text_state(d, pic->shown->width);
  }

  if (!closed && d->state != DISPSTATE_CLOSED) {
    if (transparent) {
      // The shape follows the new size only through a new window.
      if (int32_t rc = disp_close_window(L, d, nullptr, 0x21)) return rc;
      if (int32_t rc = disp_open_window(L, d, d->activate, 1)) return rc;
    } else {
      // The videos playing on a display that scales them follow its new
      // scale before the picture is shown again.
      if (layers || (autos && gfx_adapter() == nullptr))
        if (int32_t rc = disp_services()->media.videos_changed(L, d, GFX_BLIT_FORCE, false)) return rc;
      if (int32_t rc = gfx_refresh_display(L, d, GFX_BLIT_FORCE)) return rc;
    }
  }
  // Told once and last, when every field holds its final value, and only if the window's size
  // really changed.
  if ((options & DISP_RESIZE_QUIET) == 0 && (f.width != old_width || f.height != old_height))
    disp_notify_size(d, f.width, f.height);
  return 0;
}

int32_t disp_fit_after_open(qvVmState *L, qvDisplay *d) {
  qvBGPic *pic = d->bgpic;
  if (int32_t rc = bgpic_set_display_background(d, pic)) return rc;
  if (!scaling(d)) return 0;
  qvX11DisplayFields &f = d->x11;
  const bool keep = (f.flags & kKeepProportions) != 0;
  // With proportions kept, the window's size must be passed, as disp_resize fits the picture into
  // it: a 400 x 200 picture in a 500 x 200 window would otherwise shrink the window to 400 and
  // lose the bars.
  int32_t width = keep ? f.width : d->scale_width, height = keep ? f.height : d->scale_height;
  if ((f.flags & DISP_FITSCALE) != 0) {
    if (int32_t rc = disp_get_monitor(d, &f.x, &f.y, &f.width, &f.height)) return rc;
    d->x_pending = d->y_pending = 0;
    // The frame has to fit on the monitor too, so its share comes off the size: 1920 less a border
    // of 10 leaves 1910.
    f.width -= f.border[2];
    f.height -= f.border[3];
    disp_fit_picture(d, pic->sized->width, pic->sized->height, bgpic_has_transparency(pic), f.width, f.height);
    width = keep ? f.width : d->scale_width;
    height = keep ? f.height : d->scale_height;
  }
  if (!has_scaled_size(d)) return 0;
  // The position 0, 0 is not used, since without the script or factor bits disp_resize places
  // nothing.
  return disp_resize(L, d, 0, 0, width, height, f.smooth_scale, 0, 0, DISP_RESIZE_CLOSED | DISP_RESIZE_ATTRIBUTE);
}

int32_t disp_change_size(qvVmState *L, qvDisplay *d, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t smooth) {
  // Resolved for each side on its own and before the aspect step, which then sees real sizes.
  if (width == DISP_MONITOR_SIZE || height == DISP_MONITOR_SIZE) {
    int32_t mw = 0, mh = 0;
    if (int32_t rc = disp_get_monitor(d, nullptr, nullptr, &mw, &mh)) return rc;
    if (width == DISP_MONITOR_SIZE) width = mw;
    if (height == DISP_MONITOR_SIZE) height = mh;
  }
  const qvImage *shown = d->bgpic->shown;
  if (int rc = gfx_apply_keep_aspect(shown->width, shown->height, &width, &height)) return rc;
  // While the factor is on, the size means the picture's and the window gets the multiple: 320 x
  // 200 at 2.0 opens up to 640 x 400.
  uint32_t options = d->scale_flags.scalefactor_on != 0 ? DISP_RESIZE_FACTOR : DISP_RESIZE_SCRIPT;
  if (d->state == DISPSTATE_CLOSED) options |= DISP_RESIZE_CLOSED;
  return disp_resize(L, d, x, y, width, height, smooth, 0, 0, options);
}

int32_t disp_satellite_resize(qvDisplayListener *listener, int32_t width, int32_t height, const qvTagItem *tags) {
  qvDisplay *d = disp_listener_display(listener);
  if (d == nullptr) return ERR_FINDDISPLAY;
  int32_t sw = 0, sh = 0;
  // The list ends at tag 0 and may be NULL. disp_resize uses the scaled size only if both values
  // are above zero.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1) sw = static_cast<int32_t>(t->value);
    if (t->tag == 2) sh = static_cast<int32_t>(t->value);
  }
  // Quiet, so the satellite that asked is not told about its own change. Every state but open
  // counts as closed.
  uint32_t options = d->state == DISPSTATE_OPEN ? DISP_RESIZE_QUIET : DISP_RESIZE_QUIET | DISP_RESIZE_CLOSED;
  if (d->scale_flags.scalefactor_on != 0) options |= DISP_RESIZE_FACTOR;
  if (int32_t rc =
          disp_resize(nullptr, d, KEEPPOSITION, KEEPPOSITION, width, height, d->x11.smooth_scale, sw, sh, options))
    return rc;
  // A display that is only scaled posts nothing, as its picture keeps its own size.
  if (!scaling(d) || d->scale_flags.scalefactor_on != 0) rt_post_event(d, 5, 0, 0, 0, nullptr);
  return 0;
}
