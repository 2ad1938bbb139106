// Buttons of background pictures: their list, hit order and hit test, and
// the press and hover rules of the pump.
#include "display/event_buttons.h"

#include <cstdlib>
#include <cstring>

#include "display/bgpic_select.h"
#include "display/display_route.h"
#include "display/event.h"
#include "runtime/commands.h"

namespace {

// Starts with every slot NULL, and evt_set_button_layer_ops does not fill gaps, so each use tests
// its slot first.
qvButtonLayerOps g_layer_ops{};

// A mouse button input kind and its button index, edges and names.
struct qvPressRule {
  int32_t kind;
  int down;
  int up;
  const char *down_name;
  const char *up_name;
};

// A rule's position is also the index into a button's held flags: input kind 16 is the third entry
// and uses held[2]. Reordering or adding entries therefore affects any_held and
// evt_clear_button_states, which name the three flags.
constexpr qvPressRule kPressRules[] = {
    {1, EVT_BTN_DOWN, EVT_BTN_UP, "OnMouseDown", "OnMouseUp"},
    {2, EVT_BTN_RIGHTDOWN, EVT_BTN_RIGHTUP, "OnRightMouseDown", "OnRightMouseUp"},
    {16, EVT_BTN_MIDDOWN, EVT_BTN_MIDUP, "OnMidMouseDown", "OnMidMouseUp"},
};

// Cuts the fraction off toward zero, so 7.9 becomes 7.
int32_t to_int(double value) { return static_cast<int32_t>(value); }
// A scale of 0 counts as unscaled, which keeps the hit test from dividing by zero.
double scale_or_one(double scale) { return scale != 0 ? scale : 1.0; }

qvVmState *state_or_main(qvVmState *L) { return L != nullptr ? L : rt_main_state(); }

// -1 stands for no reference. It is set even without a state, so a second call on the same field
// releases nothing twice.
void unref(qvVmState *L, int32_t *ref) {
  if (*ref != -1 && L != nullptr) vm_unref_value(L, VM_REGISTRY_INDEX, *ref);
  *ref = -1;
}

// A button without this handler queues nothing and counts as success. The handler reference is
// copied now, but the button goes in as a bare pointer, which is why evt_free_button has to purge
// the queue.
int32_t queue_button_event(qvDisplay *display, qvBGPic *pic, qvBGPicButton *button, int handler, const char *action) {
  if (button->handlers[handler] == -1) return 0;
  qvEvent event;
  evt_clear(&event);
  event.type = EVT_BUTTON;
  event.display = display;
  event.object = button;
  event.object2 = pic;
  event.handler_ref = button->handlers[handler];
  event.userdata_ref = button->userdata_ref;
  std::snprintf(event.action, sizeof event.action, "%s", action);
  return evt_queue_append(&event, 1);
}

bool any_held(const qvBGPicButton *button) {
  return button->held[0] != 0 || button->held[1] != 0 || button->held[2] != 0;
}

}  // namespace

const char *const evt_button_handler_names[EVT_BTN_HANDLERS] = {
    "onmouseover",      "onmouseout",     "onmousedown",    "onmouseup",
    "onrightmousedown", "onrightmouseup", "onmidmousedown", "onmidmouseup",
};

void evt_set_button_layer_ops(const qvButtonLayerOps *ops) { g_layer_ops = ops != nullptr ? *ops : qvButtonLayerOps{}; }

const qvButtonLayerOps &evt_button_layer_ops(void) { return g_layer_ops; }

// Double buffering comes first and picks the display's own picture, whatever the target is.
// Otherwise a display or picture target prefers the current output picture; with any other target,
// or no display, the result is NULL and ERR_BGPICBUTTON.
int32_t evt_button_picture(qvBGPic **out) {
  *out = nullptr;
  qvDisplay *display = disp_globals().current;
  if (display != nullptr && display->dbuf_on != 0) {
    *out = display->bgpic;
  } else if (display != nullptr && (display->target_type == TARGET_DISPLAY || display->target_type == TARGET_PICTURE)) {
    *out = disp_globals().output != nullptr ? disp_globals().output : display->bgpic;
  }
  return *out != nullptr ? 0 : ERR_BGPICBUTTON;
}

int32_t evt_find_button(qvBGPic *pic, qvObjectRef ref, qvBGPicButton **out) {
  for (qvBGPicButton *b = pic->buttons; b != nullptr; b = b->next) {
    // Both parts must match, so buttons with equal ids but different handles stay distinct.
    if (b->id.id == ref.id && b->id.handle == ref.handle) {
      *out = b;
      return 0;
    }
  }
  *out = nullptr;
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDBUTTON;
}

// The button goes to the head of the list, so of two overlapping simple buttons the newer one is
// found first. Duplicate ids are not checked here, and evt_find_button would then return the
// newer.
void evt_add_button(qvBGPic *pic, qvBGPicButton *button) {
  button->next = pic->buttons;
  pic->buttons = button;
  if (button->layer != nullptr && g_layer_ops.button_of != nullptr) *g_layer_ops.button_of(button->layer) = button;
}

// Everything that points to the button, meaning its layer's back link, queued events and the
// picture's list, is undone before the memory goes. The button must come from the malloc family,
// as it ends in std::free.
void evt_free_button(qvVmState *L, qvBGPic *pic, qvBGPicButton *button) {
  L = state_or_main(L);
  for (int32_t &handler : button->handlers) unref(L, &handler);
  unref(L, &button->userdata_ref);
  if (button->layer != nullptr && g_layer_ops.button_of != nullptr) *g_layer_ops.button_of(button->layer) = nullptr;
  if (L != nullptr) evt_purge_queue(L, EVT_BUTTON, button);
  // Walking the links instead of the buttons lets the head be removed like any other entry.
  for (qvBGPicButton **at = &pic->buttons; *at != nullptr; at = &(*at)->next) {
    if (*at == button) {
      *at = button->next;
      break;
    }
  }
  std::free(button);
}

void evt_free_buttons(qvVmState *L, qvBGPic *pic) {
  while (pic->buttons != nullptr) evt_free_button(L, pic, pic->buttons);
}

// Only the held flags are cleared; the hover flag stays, so the next hover check can still report
// the pointer leaving.
void evt_clear_button_states(qvBGPic *pic) {
  if (pic == nullptr) return;
  for (qvBGPicButton *b = pic->buttons; b != nullptr; b = b->next) b->held[0] = b->held[1] = b->held[2] = 0;
}

// A layer button follows its layer's visibility unless noautohide is set. Without a hidden
// function the layer counts as visible.
bool evt_button_active(const qvBGPicButton *button) {
  if (button->enabled == 0) return false;
  if (button->kind != EVT_LAYERBUTTON || button->noautohide != 0) return true;
  return g_layer_ops.hidden == nullptr || !g_layer_ops.hidden(button->layer);
}

int evt_count_buttons(const qvBGPic *pic) {
  int n = 0;
  for (const qvBGPicButton *b = pic->buttons; b != nullptr; b = b->next) ++n;
  return n;
}

qvButtonIter evt_button_iter(qvBGPic *pic, bool active_only) {
  return qvButtonIter{pic, pic != nullptr ? pic->buttons : nullptr, 0, 1, active_only};
}

// Every simple button comes before every zorder layer button, so a simple
// button over a zorder layer button wins presses and hover even when that
// layer is the topmost: the stacking order only ranks layer buttons among
// themselves.
qvBGPicButton *evt_next_button(qvButtonIter *it) {
  if (it->pic == nullptr) return nullptr;
  while (it->phase == 1) {
    qvBGPicButton *b = it->at;
    if (b == nullptr) {
      it->phase = 2;
      break;
    }
    // The position moves on before the filters, so a skipped button is not read again and the
    // caller holds one the iterator no longer needs.
    it->at = b->next;
    // These are left to the second phase, which finds them through their layers; otherwise they
    // would be returned twice.
    if (b->kind == EVT_LAYERBUTTON && b->zorder != 0) continue;
    if (it->active_only && !evt_button_active(b)) continue;
    return b;
  }
  if (g_layer_ops.layer_from_top == nullptr || g_layer_ops.button_of == nullptr) return nullptr;
  while (void *layer = g_layer_ops.layer_from_top(it->pic, it->layer)) {
    ++it->layer;
    qvBGPicButton *b = *g_layer_ops.button_of(layer);
    if (b == nullptr || b->kind != EVT_LAYERBUTTON || b->zorder == 0) continue;
    if (it->active_only && !evt_button_active(b)) continue;
    return b;
  }
  return nullptr;
}

// Takes window coordinates, removes the margins and tests in picture units. Both edges of a simple
// button belong to it: with margin 5, scale 2 and x2 = 19, window x 44 gives 39 / 2, cut to 19,
// and hits, while 45 gives 20 and misses.
bool evt_button_hit(qvDisplay *display, int32_t x, int32_t y, const qvBGPicButton *button) {
  const int32_t dx = x - display->margin_left;
  const int32_t dy = y - display->margin_top;
  if (button->kind == EVT_SIMPLEBUTTON) {
    const int32_t px = to_int(dx / scale_or_one(display->scale_x));
    const int32_t py = to_int(dy / scale_or_one(display->scale_y));
    return px >= button->x1 && px <= button->x2 && py >= button->y1 && py <= button->y2;
  }
  if (g_layer_ops.hit == nullptr) return false;
  int32_t px = dx, py = dy;
  // Layers get unscaled picture coordinates only under autoscale; otherwise they are tested at the
  // window position less the margins.
  if (display->scale_flags.autoscale.load() != 0) {
    px = to_int(dx / scale_or_one(display->scale_x));
    py = to_int(dy / scale_or_one(display->scale_y));
  }
  return g_layer_ops.hit(button->layer, px, py, button->pixelexact != 0);
}

int32_t evt_press_buttons(qvDisplay *display, const qvInputEvent &input) {
  qvBGPic *pic = display->bgpic;
  if (pic == nullptr || pic->buttons == nullptr) return 0;
  const qvPressRule *rule = nullptr;
  for (const qvPressRule &r : kPressRules) {
    if (r.kind == input.type) rule = &r;
  }
  if (rule == nullptr) return 0;
  const int index = static_cast<int>(rule - kPressRules);
  const bool press = input.pressed != 0;
  qvButtonIter it = evt_button_iter(pic, true);
  while (qvBGPicButton *b = evt_next_button(&it)) {
    if (!evt_button_hit(display, input.x, input.y, b)) continue;
    if (press) {
      b->held[index] = 1;
      // The topmost active button under the pointer takes the press even without a handler, so
      // buttons beneath it do not see the press.
      return queue_button_event(display, pic, b, rule->down, rule->down_name);
    }
    // A release belongs to the button that saw the press.
    if (b->held[index] == 0) continue;
    b->held[index] = 0;
    return queue_button_event(display, pic, b, rule->up, rule->up_name);
  }
  if (!press) {
    // Released outside the button that was pressed.
    qvButtonIter all = evt_button_iter(pic, true);
    while (qvBGPicButton *b = evt_next_button(&all)) b->held[index] = 0;
  }
  return 0;
}

// Compares the pointer position with each button's over flag and queues the changes, leaving
// before entering. If A is left for B and A comes first in the order, A's turn clears it; if B
// comes first, the inner loop below does.
int32_t evt_hover_buttons(qvDisplay *display) {
  qvBGPic *pic = display->bgpic;
  if (pic == nullptr || pic->buttons == nullptr) return 0;
  int32_t x = 0, y = 0;
  disp_get_mouse_pos(display, &x, &y);
  qvBGPicButton *hovered = nullptr, *held = nullptr;
  qvButtonIter first = evt_button_iter(pic, true);
  while (qvBGPicButton *b = evt_next_button(&first)) {
    if (hovered == nullptr && evt_button_hit(display, x, y, b)) hovered = b;
    if (held == nullptr && any_held(b)) held = b;
    if (hovered != nullptr && held != nullptr) break;
  }
// Each jump back here follows the clearing of one over flag, so the repeats end once no other
// button is marked.
restart:
  qvButtonIter second = evt_button_iter(pic, true);
  while (qvBGPicButton *b = evt_next_button(&second)) {
    // While a mouse button is held on a button, only that one hovers.
    if (held != nullptr && b != held) continue;
    if (b == hovered) {
      if (b->over != 0) continue;
      if (held == nullptr) {
        // Leaving another button comes first.
        qvButtonIter others = evt_button_iter(pic, false);
        // This walk includes inactive buttons, so one that was disabled or hidden under the
        // pointer loses its flag too, though without an event.
        while (qvBGPicButton *o = evt_next_button(&others)) {
          if (o == hovered || o->over == 0) continue;
          // Cleared before queueing, so a failed append is not tried again at the next hover
          // check.
          o->over = 0;
          if (o->handlers[EVT_BTN_OUT] != -1 && evt_button_active(o)) {
            if (int32_t rc = queue_button_event(display, pic, o, EVT_BTN_OUT, "OnMouseOut")) return rc;
            goto restart;
          }
        }
      }
      b->over = 1;
      if (int32_t rc = queue_button_event(display, pic, b, EVT_BTN_OVER, "OnMouseOver")) return rc;
    } else if (b->over != 0) {
      b->over = 0;
      if (int32_t rc = queue_button_event(display, pic, b, EVT_BTN_OUT, "OnMouseOut")) return rc;
    }
  }
  return 0;
}
