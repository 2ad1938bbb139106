// The window operations of the routing: each goes to the display adapter
// when one is registered, else to the built-in X11 driver, and satellites
// that asked for frame waits and pointer changes are told.
#include <cstring>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_handler_slots.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_state.h"
#include "platform/x11/x11_pump.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/registry.h"

namespace {

// Adapter entry point types of the window operations.
using qvVWaitFn = intptr_t (*)(void *, const qvTagItem *);
using qvBorderSizesFn = intptr_t (*)(uint32_t, int32_t *, int32_t *, int32_t *, int32_t *);
using qvWindowFn = intptr_t (*)(void *);
using qvWindowIntFn = intptr_t (*)(void *, int32_t);
using qvWindowIntsFn = intptr_t (*)(void *, int32_t, int32_t);
using qvShowHideFn = intptr_t (*)(void *, int32_t, int32_t);
using qvSizeMoveFn = intptr_t (*)(void *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using qvTitleFn = intptr_t (*)(void *, const char *);
using qvCreatePointerFn = void *(*)(const uint32_t *, int32_t, int32_t, int32_t, int32_t, intptr_t);
using qvFreePointerFn = void (*)(void *);
using qvSetPointerFn = intptr_t (*)(void *, int32_t, void *);
using qvClsFn = intptr_t (*)(void *, uint32_t, intptr_t);
using qvWindowTagsFn = intptr_t (*)(void *, const qvTagItem *);
using qvQualifiersFn = uint32_t (*)(void *);

// Pairs of a bit in the display's X11 flags and its bit in the word. Together with the bits that
// disp_window_flags sets from separate fields they use all sixteen, so a further flag finds no
// free place.
constexpr uint32_t kFlagBits[][2] = {
    {X11_DISP_BORDERLESS, 0x1},
    {X11_DISP_SIZEABLE, 0x2},
    {X11_DISP_FIXED, 0x4},
    {X11_DISP_NOHIDE, 0x8},
    {X11_DISP_NOCLOSE, 0x10},
    {X11_DISP_DISABLEBLANKER, 0x800},
    {0x400000u, 0x1000},
    {0x20000000u, 0x4000} /* traprmb */,
    {0x8000u, 0x8000} /* keepproportions */,
};

void *window_of(const qvDisplay *display) { return static_cast<void *>(display->x11.window); }

bool open(const qvDisplay *display) { return display->state == DISPSTATE_OPEN; }

}  // namespace

// A sizeable window with autoscale on gives 0x2 | 0x20 = 0x22.
uint32_t disp_window_flags(const qvDisplay *display) {
  uint32_t word = 0;
  for (const auto &bit : kFlagBits)
    if ((display->x11.flags & bit[0]) != 0) word |= bit[1];
  if (display->scale_flags.autoscale != 0) word |= 0x20;
  if (display->scale_flags.layerscale != 0) word |= 0x40;
  if (display->layers_on != 0) word |= 0x80;
  if (display->dbuf_on != 0) word |= 0x100;
  if (display->hard_dbuf != 0) word |= 0x200;
  if (display->x11.fullscreen != 0) word |= 0x400;
  if (display->scale_flags.scalefactor_on != 0) word |= 0x2000;
  return word;
}

qvDisplay *disp_find_by_window(const void *window) {
  qvDisplay *list = disp_globals().list.first();
  // NULL means the first display here, not a failed search, so callers for whom NULL means no
  // display must test for it before the call.
  if (window == nullptr) return list;
  for (qvDisplay &d : rt_objects(list))
    if (window_of(&d) == window) return &d;
  return nullptr;
}

void disp_show_now(void) {
  // Settling comes first because it can draw: boxes settled after the flush would wait in the
  // queue for the next one.
  disp_settle_all_sprite_rects(nullptr);
  x11_flush_queued();
}

void disp_vwait(qvDisplay *display, int32_t value) {
  disp_show_now();
  // The feature bit alone is not enough, because the adapter waits on a window; a display without
  // one falls back to the frame limiter, which paces by the display's own frame_time and takes no
  // notice of value.
  if (gfx_adapter_has(DISP_ADAPTER_VWAIT) && display->x11.window != nullptr) {
    const qvTagItem tags[] = {{1, static_cast<uintptr_t>(value)}, {0, 0}};
    gfx_adapter_invoke<qvVWaitFn>(QVPW_VWait, window_of(display), tags);
  } else {
    gfx_wait_fps_limit(&display->frame_time);
  }
  // Satellites hear of the frame after the wait is over, whichever way it was done, and get no
  // data with this kind.
  disp_notify_listeners(display, DISP_NOTIFY_VWAIT, nullptr);
}

int32_t disp_get_border_sizes(qvDisplay *display) {
  int32_t rc = 0;
  if (gfx_adapter() != nullptr) {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    rc = static_cast<int32_t>(gfx_adapter_invoke<qvBorderSizesFn>(QVPW_DetermineBorderSizes, disp_window_flags(display),
                                                                  &left, &right, &top, &bottom));
    // The adapter answers the four sides separately, while the display keeps left, top and the two
    // sums. Left 4, right 4, top 24 and bottom 4 are stored as 4, 24, 8, 28.
    display->x11.border[0] = left;
    display->x11.border[1] = top;
    display->x11.border[2] = left + right;
    display->x11.border[3] = top + bottom;
  } else {
    rc = x11_determine_border_sizes(display);
  }
  // Set only on success, so a failed query does not mark the sizes as known.
  if (rc == 0) display->borders_known = 1;
  return rc;
}

void disp_show_pointer(qvDisplay *display, int32_t show) {
  if (open(display)) {
    if (gfx_adapter() != nullptr)
      gfx_adapter_invoke<qvWindowIntFn>(QVPW_ShowHidePointer, window_of(display), show);
    else if (show != 0)
      x11_show_pointer(display);
    else
      x11_hide_pointer(display);
  }
  // Sent even when the window is not open: satellites follow the requested state, not what reached
  // the screen.
  const int32_t data[1] = {show};
  disp_notify_listeners(display, DISP_NOTIFY_SHOW_POINTER, data);
}

void disp_move_pointer(qvDisplay *display, int32_t x, int32_t y) {
  if (open(display)) {
    if (gfx_adapter() != nullptr)
      gfx_adapter_invoke<qvWindowIntsFn>(QVPW_MovePointer, window_of(display), x, y);
    else
      x11_move_pointer(display, x, y);
  }
  const int32_t data[2] = {x, y};
  disp_notify_listeners(display, DISP_NOTIFY_MOVE_POINTER, data);
}

// On success out holds a handle of the side that made it, adapter or X11 driver. It starts as
// NULL, so the early error return leaves no stale handle behind.
int32_t disp_create_pointer(const uint32_t *pixels, const void *extra, int32_t width, int32_t height, void **out,
                            int32_t hot_x, int32_t hot_y) {
  *out = nullptr;
  if (gfx_adapter() != nullptr) {
    // The adapter's entry point has no parameter for extra, so such a pointer is refused rather
    // than made without it.
    if (extra != nullptr) return ERR_POINTERIMG;
    *out = reinterpret_cast<void *>(
        gfx_adapter_invoke<qvCreatePointerFn>(QVPW_CreatePointer, pixels, width, height, hot_x, hot_y, intptr_t{0}));
    return *out != nullptr ? 0 : ERR_POINTERIMG;
  }
  qvX11Pointer *pointer = nullptr;
  // The driver takes the hot spot before the size, the reverse of the adapter's order.
  const int32_t rc = x11_create_pointer(pixels, 0, hot_x, hot_y, &pointer, width, height);
  *out = pointer;
  return rc;
}

// The side is chosen by the adapter registered now, not by a mark on the handle, so a pointer has
// to be freed under the same adapter, or lack of one, that it was created under.
void disp_free_pointer(void *pointer) {
  if (pointer == nullptr) return;
  if (gfx_adapter() != nullptr)
    gfx_adapter_invoke<qvFreePointerFn>(QVPW_FreePointer, pointer);
  else
    x11_free_pointer(static_cast<qvX11Pointer *>(pointer));
}

void disp_set_pointer(qvDisplay *display, void *pointer, int32_t kind) {
  if (open(display)) {
    if (gfx_adapter() != nullptr) {
      gfx_adapter_invoke<qvSetPointerFn>(QVPW_SetPointer, window_of(display), kind, pointer);
      // An adapter's new shape is also made visible, so satellites get the show notification
      // before the one for the shape.
      disp_show_pointer(display, 1);
    } else {
      x11_set_pointer(display, static_cast<qvX11Pointer *>(pointer), kind);
    }
  }
  const int32_t data[2] = {kind, static_cast<int32_t>(reinterpret_cast<intptr_t>(pointer))};
  disp_notify_listeners(display, DISP_NOTIFY_SET_POINTER, data);
}

// The title is read from the display's X11 fields, so it must be stored there before the call.
int32_t disp_set_title_native(qvDisplay *display) {
  if (gfx_adapter() != nullptr)
    return static_cast<int32_t>(
        gfx_adapter_invoke<qvTitleFn>(QVPW_SetDisplayTitle, window_of(display), display->x11.title));
  x11_set_display_title(display);
  return 0;
}

int32_t disp_show_hide(qvDisplay *display, int32_t hide) {
  // The adapter's argument says show, the opposite of hide: hide 0 becomes 1, and any other value
  // becomes 0.
  if (gfx_adapter() != nullptr)
    return static_cast<int32_t>(
        gfx_adapter_invoke<qvShowHideFn>(QVPW_ShowHideDisplay, window_of(display), hide == 0 ? 1 : 0, 0));
  x11_show_hide_display(display, hide);
  return 0;
}

// Takes the target from x11.x and x11.y, which the caller sets first. The adapter has one entry
// point for moving and sizing; a plain move passes 0 for width and height where
// disp_size_move_window passes the real ones.
int32_t disp_move_window(qvDisplay *display) {
  if (gfx_adapter() != nullptr)
    return static_cast<int32_t>(gfx_adapter_invoke<qvSizeMoveFn>(QVPW_SizeMoveDisplay, window_of(display),
                                                                 display->x11.x, display->x11.y, 0, 0, 0, 0));
  x11_move_display(display);
  return 0;
}

int32_t disp_size_move_window(qvDisplay *display) {
  const qvX11DisplayFields &f = display->x11;
  if (gfx_adapter() != nullptr)
    return static_cast<int32_t>(
        gfx_adapter_invoke<qvSizeMoveFn>(QVPW_SizeMoveDisplay, window_of(display), f.x, f.y, f.width, f.height, 0, 0));
  x11_size_move_display(display);
  return 0;
}

int32_t disp_notify_handlers(qvVmState *L, qvDisplay *display, bool drop_changed) {
  void *window = window_of(display);
  if (gfx_adapter() == nullptr || display->state == DISPSTATE_CLOSED || window == nullptr) return 0;
  if (drop_changed) {
    // A handler of -1 means none is installed, so removing the handler runs the hooks with 0.
    const bool installed = display->handlers[EVT_SLOT_DROPFILE].handler != -1;
    rt_run_hooks(L, RT_HOOK_DISPLAY, reinterpret_cast<intptr_t>(window), installed ? 1 : 0);
  }
  // The close state goes out on each call that gets this far, whether or not it changed; the drop
  // hooks run before it.
  const qvTagItem tags[] = {{1, static_cast<uintptr_t>(display->x11.close_handled)}, {0, 0}};
  return static_cast<int32_t>(
      gfx_adapter_invoke<qvWindowTagsFn>(QVPW_SetDisplayAttributes, window, static_cast<const qvTagItem *>(tags)));
}

int32_t disp_activate_window(qvDisplay *display, int32_t flag) {
  if (gfx_adapter() != nullptr)
    return static_cast<int32_t>(
        gfx_adapter_invoke<qvWindowIntFn>(QVPW_ActivateDisplay, window_of(display), flag != 0 ? 1 : 0));
  x11_activate_display(display);
  return 0;
}

uint32_t disp_get_qualifiers(qvDisplay *display) {
  // The stored bits are those that disp_satellite_post_input last wrote for a key message, unless
  // other code has set them since.
  if (!open(display)) return display->qualifiers;
  if (gfx_adapter() != nullptr)
    return static_cast<uint32_t>(gfx_adapter_invoke<qvQualifiersFn>(QVPW_GetQualifiers, window_of(display)));
  return x11_get_qualifiers(display);
}

int32_t disp_clear(qvDisplay *display, uint32_t colour) {
  if (gfx_adapter() == nullptr) return 0;
  return static_cast<int32_t>(gfx_adapter_invoke<qvClsFn>(QVPW_Cls, window_of(display), colour, intptr_t{0}));
}

int32_t disp_refresh_by_window(const void *window) {
  // The NULL test must stay, as disp_find_by_window would answer the first display and refresh a
  // window nobody named.
  qvDisplay *display = window != nullptr ? disp_find_by_window(window) : nullptr;
  if (display == nullptr) return ERR_FINDDISPLAY;
  return gfx_refresh_display(nullptr, display, 2);
}

int32_t disp_get_window_attrs(const void *key, const qvTagItem *tags) {
  bool by_satellite = false;
  // A separate first pass, since tag 10 may stand anywhere in the list and decides whether key is
  // a satellite or a window handle before anything can be answered.
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t)
    if (t->tag == 10 && t->value != 0) by_satellite = true;
  qvDisplay *display = by_satellite ? disp_listener_display(static_cast<const qvDisplayListener *>(key))
                                    : (key != nullptr ? disp_find_by_window(key) : nullptr);
  if (display == nullptr) return -1;
  const qvImage *shown = display->bgpic != nullptr ? display->bgpic->shown : nullptr;
  int32_t answered = 0;
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    // Tags 1 to 9 take the address of a 32-bit integer in value and tag 11 that of a double; these
    // must be valid. Tag 10 holds a plain number and is never written through.
    auto *out = reinterpret_cast<int32_t *>(t->value);
    switch (t->tag) {
      case 1:
        *out = display->x11.width;
        break;
      case 2:
        *out = display->x11.height;
        break;
      case 3:
        *out = shown != nullptr ? shown->width : 0;
        break;
      case 4:
        *out = shown != nullptr ? shown->height : 0;
        break;
      case 5:
        *out = static_cast<int32_t>(disp_window_flags(display));
        break;
      case 6:
        *out = display->scale_width;
        break;
      case 7:
        *out = display->scale_height;
        break;
      case 8:
        *out = display->x11.smooth_scale;
        break;
      case 9:
        *out = display->handlers[17].handler != -1 ? 1 : 0;
        break;
      case 10:
        // Tag 10 counts as answered although it writes nothing: a list of tags 10, 1 and 99
        // returns 2, because an unknown tag skips the count.
        break;
      case 11:
        *reinterpret_cast<double *>(t->value) = display->scale_flags.scalefactor_on != 0 ? display->scale_factor : 1.0;
        break;
      default:
        continue;
    }
    ++answered;
  }
  return answered;
}
