/*
 * Sends fills, pixels, lines and mouse queries to the registered display adapter or, without one,
 * to the built-in X11 driver, and keeps the satellites attached to each display. A drawing call
 * settles the waiting sprite boxes, converts the colour, draws if the window can take it, and last
 * tells the satellites. Input runs the other way: disp_satellite_post_input updates the display's
 * stored state, queues an event and wakes the event loop. Attaching, detaching and looking up a
 * satellite take the shared list mutex.
 */
#include "display/window/display_route.h"

#include <cstdlib>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/gfx_state.h"
#include "platform/os/os_time.h"
#include "platform/os/os_wakeup.h"
#include "platform/x11/x11_draw.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"
#include "runtime/events/input_queue.h"
#include "runtime/startup/shutdown.h"

namespace {

qvPluginBase *requester_adapter = nullptr;

// Adapter entry point types of the routing (the window is the adapter's).
using qvAdapterWakeFn = intptr_t (*)(intptr_t);
using qvAdapterSleepFn = intptr_t (*)(qvVmState *, uint32_t);
using qvAdapterMousePosFn = intptr_t (*)(void *, int32_t *, int32_t *);

// A busy satellite is picked by identity alone, so while listener_busy is set it gets even the
// kinds it did not ask for, and the others get nothing. The mark is tested first, so one pass
// calls a satellite once at most.
bool eligible(const qvDisplay *display, const qvDisplayListener *l, int32_t kind) {
  if (l->mark != 0) return false;
  if (display->listener_busy != nullptr) return l == display->listener_busy;
  if (kind == DISP_NOTIFY_VWAIT) return l->want_vwait != 0;
  if (kind >= DISP_NOTIFY_SET_POINTER && kind <= DISP_NOTIFY_MOVE_POINTER) return l->want_pointer != 0;
  return true;
}

}  // namespace

void disp_call_listener(qvDisplayListener *l, int32_t kind, const void *data) {
  if (l->bridged != 0) {
    // The bridge takes a count and then that many pointer-sized integers, which is why the 32-bit
    // kind is widened like the pointers.
    os_call_foreign_plugin_fn(reinterpret_cast<void *>(l->callback), 4, reinterpret_cast<intptr_t>(l),
                              static_cast<intptr_t>(kind), reinterpret_cast<intptr_t>(data),
                              reinterpret_cast<intptr_t>(l->user_data));
    return;
  }
  l->callback(l, kind, data, l->user_data);
}

namespace {

// The drawing goes to the adapter when the window is open, or exists and
// the adapter may draw into a closed one.
bool adapter_draws(const qvDisplay *display) {
  if (gfx_adapter() == nullptr) return false;
  if (display->state == DISPSTATE_OPEN) return true;
  return gfx_adapter_has(DISP_ADAPTER_DRAWS_CLOSED) && display->x11.window != nullptr;
}

// In this state the drawing calls below leave the window alone, because their X11 branch needs
// hard_dbuf to be 0; the satellites are still told, with a converted colour.
bool software_dbuf(const qvDisplay *display) {
  return gfx_adapter() == nullptr && display->hard_dbuf != 0 && display->state == DISPSTATE_OPEN;
}

// The colour as the satellites and the adapter get it.
// Sprite boxes still to be shown go out before the window is drawn on, so
// that it takes its updates in the order they were made.
void settle_sprites(qvDisplay *display) {
  if (display->sprite_boxes.count != 0) disp_settle_sprite_rects(nullptr, display);
}

uint32_t handed_colour(const qvDisplay *display, uint32_t colour) {
  if (gfx_adapter() != nullptr || software_dbuf(display)) return gfx_adapter_color(colour, software_dbuf(display));
  return colour;
}

void store_key(qvDisplay *display, int32_t code, int32_t down, int32_t base) {
  // The code comes from a plugin: outside the table it writes nothing.
  if (code < 0 || code >= X11_RAW_KEY_BASE) return;
  // The table holds two ranges: base 0 for ordinary keys and base X11_RAW_KEY_BASE for raw ones.
  // The bound above keeps a code from base 0 out of the raw range.
  display->x11.key_state[base + code] = static_cast<uint8_t>(down != 0);
}

}  // namespace

// Walks by marks instead of by saved next pointers, since a callback may free any satellite. All
// marks are cleared, then each round starts at the head, takes the first eligible unmarked
// satellite and marks it before the call. A satellite attached by a callback has mark 0 and so is
// still reached in the same pass.
void disp_notify_each(qvDisplay *display, int32_t kind, const qvNotifyData &data) {
  for (qvDisplayListener *l = display->listeners; l != nullptr; l = l->next) l->mark = 0;
  for (;;) {
    qvDisplayListener *l = display->listeners;
    while (l != nullptr && !eligible(display, l, kind)) l = l->next;
    if (l == nullptr) return;
    l->mark = 1;
    const void *words = data.make(l, data.context);
    // The callback may detach satellites, this one included: rescan.
    disp_call_listener(l, kind, words);
    // Release gets only the context: the callback may have freed the satellite, so l must not be
    // used after the call.
    if (data.release != nullptr) data.release(data.context);
  }
}

void disp_notify_listeners(qvDisplay *display, int32_t kind, const void *data) {
  // The lambda hands the context straight back, so all satellites see the same words. The
  // const_cast only carries the pointer through the context field.
  const qvNotifyData same{[](qvDisplayListener *, void *context) -> const void * { return context; }, nullptr,
                          const_cast<void *>(data)};
  disp_notify_each(display, kind, same);
}

// Answers NULL while recording, for a NULL or hard double-buffered display, for a background
// picture with transparency, and when memory runs out; the size tags are then left unwritten.
qvDisplayListener *disp_add_listener(qvDisplay *display, qvDisplayListenerFn callback, void *user_data,
                                     const qvTagItem *tags, int32_t bridged) {
  if (disp_globals().recording != 0 || display == nullptr || display->hard_dbuf != 0) return nullptr;
  if (display->bgpic != nullptr && bgpic_has_transparency(display->bgpic)) return nullptr;
  // Zeroed memory makes the want flags default to off: without tags 3 and 9 the satellite gets no
  // frame-wait or pointer kinds.
  auto *l = static_cast<qvDisplayListener *>(std::calloc(1, sizeof(qvDisplayListener)));
  if (l == nullptr) return nullptr;
  l->callback = callback;
  l->user_data = user_data;
  l->bridged = bridged;
  l->display = display;
  // With scaling on and a scale size of 1280x720 over a 640x360 picture, tags 1 and 2 answer 1280
  // and 720 while tags 6 and 7 answer 640 and 360. With scaling off both pairs answer 640 and 360.
  const bool scaled = (display->scale_flags.autoscale != 0 || display->scale_flags.layerscale != 0) &&
                      display->scale_width > 0 && display->scale_height > 0;
  const qvImage *shown = display->bgpic != nullptr ? display->bgpic->shown : nullptr;
  const int32_t shown_w = shown != nullptr ? shown->width : 0;
  const int32_t shown_h = shown != nullptr ? shown->height : 0;
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    auto *out = reinterpret_cast<int32_t *>(t->value);
    switch (t->tag) {
      case 1:
        if (out != nullptr) *out = scaled ? display->scale_width : shown_w;
        break;
      case 2:
        if (out != nullptr) *out = scaled ? display->scale_height : shown_h;
        break;
      case 6:
        if (out != nullptr) *out = shown_w;
        break;
      case 7:
        if (out != nullptr) *out = shown_h;
        break;
      case 3:
        l->want_vwait = static_cast<int32_t>(t->value);
        break;
      case 4:
        l->tag4 = static_cast<int32_t>(t->value);
        break;
      case 5:
        l->want_unscaled = static_cast<int32_t>(t->value);
        break;
      case 8:
        l->want_pixels = static_cast<int32_t>(t->value);
        break;
      case 9:
        l->want_pointer = static_cast<int32_t>(t->value);
        break;
      default:
        break;
    }
  }
  // The satellite is linked only once its fields are filled, so a thread that searches the list
  // under the mutex finds it complete. Adding at the tail keeps notifications in the order of
  // attachment.
  os_lock_mutex(disp_globals().list_mutex);
  qvDisplayListener **tail = &display->listeners;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = l;
  os_unlock_mutex(disp_globals().list_mutex);
  return l;
}

// Searches by address and reads the satellite only after a match, so a pointer that no display
// holds is ignored.
void disp_remove_listener(qvDisplayListener *listener) {
  os_lock_mutex(disp_globals().list_mutex);
  for (qvDisplay &d : disp_globals().list) {
    for (qvDisplayListener **p = &d.listeners; *p != nullptr; p = &(*p)->next) {
      if (*p != listener) continue;
      *p = listener->next;
      // Left set, listener_busy would keep pointing at freed memory, and eligible would turn away
      // the display's other satellites.
      if (d.listener_busy == listener) d.listener_busy = nullptr;
      std::free(listener);
      os_unlock_mutex(disp_globals().list_mutex);
      return;
    }
  }
  os_unlock_mutex(disp_globals().list_mutex);
}

qvDisplay *disp_listener_display(const qvDisplayListener *listener) {
  os_lock_mutex(disp_globals().list_mutex);
  qvDisplay *found = nullptr;
  for (qvDisplay &d : disp_globals().list) {
    for (const qvDisplayListener *l = d.listeners; l != nullptr; l = l->next)
      if (l == listener) found = &d;
    if (found != nullptr) break;
  }
  os_unlock_mutex(disp_globals().list_mutex);
  return found;
}

// The layout of data depends on the kind. Kinds 0 to 4 carry x, y and, after kind 0, a button or
// direction word; kind 5 carries code, down and qualifiers; kind 8 carries code and down; kind 6 a
// single word.
void disp_satellite_post_input(qvDisplayListener *listener, int32_t kind, const int32_t *data) {
  if (rt_shutting_down()) return;
  qvDisplay *display = listener == nullptr ? disp_globals().list.first() : disp_listener_display(listener);
  if (display == nullptr) return;
  if (kind >= 0 && kind <= 4) {
    display->mouse_x = data[0];
    display->mouse_y = data[1];
  }
  switch (kind) {
    case 0:
      x11_note_motion(&display->x11);
      break;
    case 1:
      display->x11.left_button = data[2];
      rt_post_event(display, 1, data[0], data[1], data[2], nullptr);
      break;
    case 2:
      display->x11.right_button = data[2];
      rt_post_event(display, 2, data[0], data[1], data[2], nullptr);
      break;
    case 3:
      display->x11.middle_button = data[2];
      rt_post_event(display, 16, data[0], data[1], data[2], nullptr);
      break;
    case 4:
      rt_post_event(display, data[2] != 0 ? 12 : 11, data[0], data[1], 0, nullptr);
      break;
    case 5:
      // Stored before the code is looked at, so a message with code 0 changes the qualifiers
      // without making a key event.
      display->qualifiers = static_cast<uint32_t>(data[2]);
      if (data[0] != 0) {
        store_key(display, data[0], data[1], 0);
        // The words change places on the way: {65, 1, 0} is queued as 1, 0, 65. A code outside the
        // key table is not stored, but its event is still posted.
        rt_post_event(display, 3, data[1], data[2], data[0], nullptr);
      }
      break;
    case 6:
      rt_post_event(display, 28, 0, 0, data[0], nullptr);
      break;
    case 8:
      store_key(display, data[0], data[1], X11_RAW_KEY_BASE);
      rt_post_event(display, 29, data[1], 0, data[0], nullptr);
      break;
    default:
      // Unknown kinds leave without waking the loop, as nothing was queued.
      return;
  }
  os_wake_event_loop();
}

int32_t disp_set_adapter(qvPluginBase *record, uint32_t features, const qvTagItem *tags) {
  if ((record->w[QVPW_CAPABILITIES] & PLUGINCAPS_DISPLAYADAPTER) == 0) return ERR_WRONGUSAGE;
  // An adapter registered with the fixed bit shuts out later ones; otherwise a new registration is
  // let through while start-up is open.
  if (!rt_plugin_startup_open() || gfx_adapter_has(DISP_ADAPTER_FIXED)) return ERR_SETADAPTER;
  record->w[QVPW_DISPLAY_ADAPTER_FLAGS] = features;
  // Format 10 holds unless tag 1 replaces it. Tags 2 and 3 have no default here, so without them
  // the record keeps the words it had.
  record->w[QVPW_ADAPTER_PIXEL_FORMAT] = 10;
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1) record->w[QVPW_ADAPTER_PIXEL_FORMAT] = t->value;
    if (t->tag == 2) record->w[QVPW_ADAPTER_OPERATIONS] = t->value;
    if (t->tag == 3) record->w[QVPW_ADAPTER_BITMAP_FEATURES] = t->value;
  }
  disp_set_adapter(record);
  return 0;
}

int32_t req_set_adapter(qvPluginBase *record, uint32_t flags) {
  if ((record->w[QVPW_CAPABILITIES] & PLUGINCAPS_REQUESTERADAPTER) == 0) return ERR_WRONGUSAGE;
  if (!rt_plugin_startup_open()) return ERR_SETADAPTER;
  // Bit 0x1 in the current adapter's own flags locks the place, even against the same plugin
  // registering again; without it the last registration wins. The new record's flags are written
  // only after this test.
  if (requester_adapter != nullptr && (requester_adapter->w[QVPW_REQUESTER_ADAPTER_FLAGS] & 0x1) != 0)
    return ERR_SETADAPTER;
  record->w[QVPW_REQUESTER_ADAPTER_FLAGS] = flags;
  requester_adapter = record;
  return 0;
}

qvPluginBase *req_adapter(void) { return requester_adapter; }

void req_reset_adapter(void) { requester_adapter = nullptr; }

int disp_has_adapter(void) { return gfx_adapter() != nullptr ? 1 : 0; }

int disp_adapter_wake(void) {
  if (gfx_adapter() == nullptr) return 0;
  gfx_adapter_invoke<qvAdapterWakeFn>(QVPW_ForceEventLoopIteration, intptr_t{0});
  return 1;
}

int32_t disp_delay(qvVmState *state, uint32_t milliseconds) {
  if (gfx_adapter_has(DISP_ADAPTER_SLEEP))
    return static_cast<int32_t>(gfx_adapter_invoke<qvAdapterSleepFn>(QVPW_Sleep, state, milliseconds));
  return os_wait_ms(state, milliseconds);
}

void disp_fill_rect(qvDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                    int32_t option) {
  (void)option;
  settle_sprites(display);
  const uint32_t handed = handed_colour(display, colour);
  if (gfx_adapter() != nullptr) {
    // An adapter that cannot draw now gets no call, and the X11 driver does not step in for it.
    if (adapter_draws(display))
      gfx_adapter_invoke<qvRectFillFn>(QVPW_RectFill, static_cast<void *>(display->x11.window), x, y, width, height,
                                       handed, 0u, intptr_t{0});
  } else if (display->state == DISPSTATE_OPEN && display->hard_dbuf == 0) {
    x11_rect_fill(display, x, y, width, height, colour);
  }
  // The words live on the stack, so a satellite that needs them later has to copy them during its
  // callback.
  const int32_t data[5] = {x, y, width, height, static_cast<int32_t>(handed)};
  disp_notify_listeners(display, DISP_NOTIFY_FILL, data);
}

void disp_plot(qvDisplay *display, int32_t x, int32_t y, uint32_t colour) {
  settle_sprites(display);
  const uint32_t handed = handed_colour(display, colour);
  if (gfx_adapter() != nullptr) {
    if (adapter_draws(display))
      gfx_adapter_invoke<qvWritePixelFn>(QVPW_WritePixel, static_cast<void *>(display->x11.window), x, y, handed, 0u,
                                         intptr_t{0});
  } else if (display->state == DISPSTATE_OPEN && display->hard_dbuf == 0) {
    // The X11 driver gets the caller's colour, not the handed one, which is for the adapter and
    // the satellites.
    x11_write_pixel(display, x, y, colour);
  }
  const int32_t data[3] = {x, y, static_cast<int32_t>(handed)};
  disp_notify_listeners(display, DISP_NOTIFY_PIXEL, data);
}

void disp_draw_line(qvDisplay *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  settle_sprites(display);
  const uint32_t handed = handed_colour(display, colour);
  if (gfx_adapter() != nullptr) {
    if (adapter_draws(display))
      gfx_adapter_invoke<qvLineFn>(QVPW_Line, static_cast<void *>(display->x11.window), x1, y1, x2, y2, handed, 0u,
                                   intptr_t{0});
  } else if (display->state == DISPSTATE_OPEN && display->hard_dbuf == 0) {
    x11_draw_line(display, x1, y1, x2, y2, colour);
  }
  const int32_t data[5] = {x1, y1, x2, y2, static_cast<int32_t>(handed)};
  disp_notify_listeners(display, DISP_NOTIFY_LINE, data);
}

int32_t disp_get_mouse_pos(qvDisplay *display, int32_t *x, int32_t *y) {
  // The adapter fills x and y itself, and its answer does not refresh the stored position that is
  // used once the window closes.
  if (display->state == DISPSTATE_OPEN && gfx_adapter() != nullptr)
    return static_cast<int32_t>(
        gfx_adapter_invoke<qvAdapterMousePosFn>(QVPW_GetMousePos, static_cast<void *>(display->x11.window), x, y));
  // The built-in driver asks the server; the answer is the last known
  // position once the window closes.
  int32_t wx = 0, wy = 0;
  if (display->state == DISPSTATE_OPEN && gfx_adapter() == nullptr && x11_get_pointer_position(display, &wx, &wy)) {
    display->mouse_x = wx;
    display->mouse_y = wy;
  }
  *x = display->mouse_x;
  *y = display->mouse_y;
  return 0;
}

void disp_frame_wait(int32_t flags) {
  if (gfx_state().vwait_off != 0) return;
  if (qvDisplay *display = disp_globals().current) disp_vwait(display, flags);
}
