// Buttons of background pictures: their list, hit order and hit test, and
// the press and hover rules of the pump.
#include "display/events/event_buttons.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "display/events/event.h"
#include "display/window/bgpic_select.h"
#include "display/window/display_route.h"
#include "runtime/commands.h"

namespace {

// What the hover rule needs of a picture's buttons on every pointer motion,
// kept beside the list: the rectangles in list order (newest first) in one
// array, and the buttons that may carry a held or hover flag. Only the
// press and hover rules set those flags, and both note the button here;
// entries whose flags were cleared elsewhere are dropped when next read.
struct qvHitEntry {
  int32_t x1, y1, x2, y2;
  qvBGPicButton *button;
  int32_t simple;
};
struct qvPictureButtons {
  std::vector<qvHitEntry> index;
  std::vector<qvBGPicButton *> flagged;
};
std::unordered_map<const qvBGPic *, qvPictureButtons> g_pictures;

void note_flagged(const qvBGPic *pic, qvBGPicButton *button) {
  std::vector<qvBGPicButton *> &flagged = g_pictures[pic].flagged;
  if (std::find(flagged.begin(), flagged.end(), button) == flagged.end()) flagged.push_back(button);
}

// A mouse button input kind and its button index, edges and names.
struct qvPressRule {
  int32_t kind;
  int down;
  int up;
  const char *down_name;
  const char *up_name;
};

constexpr qvPressRule kPressRules[] = {
    {1, EVT_BTN_DOWN, EVT_BTN_UP, "OnMouseDown", "OnMouseUp"},
    {2, EVT_BTN_RIGHTDOWN, EVT_BTN_RIGHTUP, "OnRightMouseDown", "OnRightMouseUp"},
    {16, EVT_BTN_MIDDOWN, EVT_BTN_MIDUP, "OnMidMouseDown", "OnMidMouseUp"},
};

int32_t to_int(double value) { return static_cast<int32_t>(value); }
double scale_or_one(double scale) { return scale != 0 ? scale : 1.0; }

qvVmState *state_or_main(qvVmState *L) { return L != nullptr ? L : rt_main_state(); }

void unref(qvVmState *L, int32_t *ref) {
  if (*ref != -1 && L != nullptr) vm_unref_value(L, VM_REGISTRY_INDEX, *ref);
  *ref = -1;
}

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

// A window position in the two spaces buttons are tested in: picture
// pixels for simple buttons, and the layers' space (scaled only when the
// display scales automatically). Worked out once per walk.
struct qvHitPoint {
  int32_t simple_x, simple_y;
  int32_t layer_x, layer_y;
};

qvHitPoint hit_point(const qvDisplay *display, int32_t x, int32_t y) {
  const int32_t dx = x - display->margin_left;
  const int32_t dy = y - display->margin_top;
  qvHitPoint p{to_int(dx / scale_or_one(display->scale_x)), to_int(dy / scale_or_one(display->scale_y)), dx, dy};
  if (display->scale_flags.autoscale.load() != 0) {
    p.layer_x = p.simple_x;
    p.layer_y = p.simple_y;
  }
  return p;
}

bool hit_at(const qvHitPoint &p, const qvBGPicButton *button) {
  if (button->kind == EVT_SIMPLEBUTTON) {
    return p.simple_x >= button->x1 && p.simple_x <= button->x2 && p.simple_y >= button->y1 && p.simple_y <= button->y2;
  }
  return evt_button_layer_ops().hit(button->layer, p.layer_x, p.layer_y, button->pixelexact != 0);
}

bool is_active(const qvBGPicButton *button) {
  if (button->enabled == 0) return false;
  if (button->kind != EVT_LAYERBUTTON || button->noautohide != 0) return true;
  return !evt_button_layer_ops().hidden(button->layer);
}

bool zorder_button(const qvBGPicButton *button) { return button->kind == EVT_LAYERBUTTON && button->zorder != 0; }

// The zorder layer buttons from the topmost layer down.
template <class Fn>
void for_zorder_buttons(qvBGPic *pic, Fn fn) {
  for (int n = 0; void *layer = evt_button_layer_ops().layer_from_top(pic, n); ++n) {
    qvBGPicButton *b = *evt_button_layer_ops().button_of(layer);
    if (b != nullptr && zorder_button(b)) fn(b);
  }
}

// Every button of the picture in hit order (see evt_next_button).
template <class Fn>
void for_each_in_hit_order(qvBGPic *pic, Fn fn) {
  const auto found = g_pictures.find(pic);
  if (found != g_pictures.end()) {
    for (const qvHitEntry &e : found->second.index) {
      if (!zorder_button(e.button)) fn(e.button);
    }
  }
  for_zorder_buttons(pic, fn);
}

bool any_held(const qvBGPicButton *button) {
  return button->held[0] != 0 || button->held[1] != 0 || button->held[2] != 0;
}

}  // namespace

const char *const evt_button_handler_names[EVT_BTN_HANDLERS] = {
    "onmouseover",      "onmouseout",     "onmousedown",    "onmouseup",
    "onrightmousedown", "onrightmouseup", "onmidmousedown", "onmidmouseup",
};

const qvButtonLayerOps &evt_button_layer_ops(void) { return disp_services()->button_layers; }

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

void evt_add_button(qvBGPic *pic, qvBGPicButton *button) {
  button->next = pic->buttons;
  pic->buttons = button;
  std::vector<qvHitEntry> &index = g_pictures[pic].index;
  index.insert(index.begin(), qvHitEntry{button->x1, button->y1, button->x2, button->y2, button,
                                         button->kind == EVT_SIMPLEBUTTON ? 1 : 0});
  if (button->layer != nullptr) *evt_button_layer_ops().button_of(button->layer) = button;
}

void evt_free_button(qvVmState *L, qvBGPic *pic, qvBGPicButton *button) {
  L = state_or_main(L);
  for (int32_t &handler : button->handlers) unref(L, &handler);
  unref(L, &button->userdata_ref);
  if (button->layer != nullptr) *evt_button_layer_ops().button_of(button->layer) = nullptr;
  if (L != nullptr) evt_purge_queue(L, EVT_BUTTON, button);
  for (qvBGPicButton **at = &pic->buttons; *at != nullptr; at = &(*at)->next) {
    if (*at == button) {
      *at = button->next;
      break;
    }
  }
  const auto found = g_pictures.find(pic);
  if (found != g_pictures.end()) {
    std::erase_if(found->second.index, [button](const qvHitEntry &e) { return e.button == button; });
    std::erase(found->second.flagged, button);
    if (found->second.index.empty()) g_pictures.erase(found);
  }
  std::free(button);
}

void evt_free_buttons(qvVmState *L, qvBGPic *pic) {
  while (pic->buttons != nullptr) evt_free_button(L, pic, pic->buttons);
  g_pictures.erase(pic);
}

void evt_clear_button_states(qvBGPic *pic) {
  if (pic == nullptr) return;
  for (qvBGPicButton *b = pic->buttons; b != nullptr; b = b->next) b->held[0] = b->held[1] = b->held[2] = 0;
}

bool evt_button_active(const qvBGPicButton *button) { return is_active(button); }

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
    it->at = b->next;
    if (b->kind == EVT_LAYERBUTTON && b->zorder != 0) continue;
    if (it->active_only && !evt_button_active(b)) continue;
    return b;
  }
  while (void *layer = evt_button_layer_ops().layer_from_top(it->pic, it->layer)) {
    ++it->layer;
    qvBGPicButton *b = *evt_button_layer_ops().button_of(layer);
    if (b == nullptr || b->kind != EVT_LAYERBUTTON || b->zorder == 0) continue;
    if (it->active_only && !evt_button_active(b)) continue;
    return b;
  }
  return nullptr;
}

bool evt_button_hit(qvDisplay *display, int32_t x, int32_t y, const qvBGPicButton *button) {
  return hit_at(hit_point(display, x, y), button);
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
  const qvHitPoint point = hit_point(display, input.x, input.y);
  qvButtonIter it = evt_button_iter(pic, true);
  while (qvBGPicButton *b = evt_next_button(&it)) {
    if (!hit_at(point, b)) continue;
    if (press) {
      b->held[index] = 1;
      note_flagged(pic, b);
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

namespace {

// The first active button under the pointer in hit order: the rectangles
// of simple buttons are compared in the array before their record is read.
qvBGPicButton *hovered_button(qvBGPic *pic, const qvPictureButtons &buttons, const qvHitPoint &p) {
  for (const qvHitEntry &e : buttons.index) {
    if (e.simple != 0) {
      if (p.simple_x < e.x1 || p.simple_x > e.x2 || p.simple_y < e.y1 || p.simple_y > e.y2) continue;
    } else if (zorder_button(e.button) || !hit_at(p, e.button)) {
      continue;
    }
    if (is_active(e.button)) return e.button;
  }
  qvBGPicButton *found = nullptr;
  for_zorder_buttons(pic, [&](qvBGPicButton *b) {
    if (found == nullptr && is_active(b) && hit_at(p, b)) found = b;
  });
  return found;
}

// The flagged buttons that still carry a flag, in hit order.
std::vector<qvBGPicButton *> flagged_in_hit_order(qvBGPic *pic, qvPictureButtons &buttons) {
  std::erase_if(buttons.flagged, [](const qvBGPicButton *b) { return !any_held(b) && b->over == 0; });
  if (buttons.flagged.size() <= 1) return buttons.flagged;
  std::vector<qvBGPicButton *> ordered;
  for_each_in_hit_order(pic, [&](qvBGPicButton *b) {
    if (std::find(buttons.flagged.begin(), buttons.flagged.end(), b) != buttons.flagged.end()) ordered.push_back(b);
  });
  return ordered;
}

}  // namespace

int32_t evt_hover_buttons(qvDisplay *display) {
  qvBGPic *pic = display->bgpic;
  if (pic == nullptr || pic->buttons == nullptr) return 0;
  const auto found = g_pictures.find(pic);
  if (found == g_pictures.end()) return 0;
  int32_t x = 0, y = 0;
  disp_get_mouse_pos(display, &x, &y);
  // The first active button under the pointer (H), the first active button
  // a mouse button is held on (P), and the buttons that count as hovered.
  qvBGPicButton *hovered = hovered_button(pic, found->second, hit_point(display, x, y));
  qvBGPicButton *held = nullptr;
  std::vector<std::pair<qvBGPicButton *, bool>> overs;
  for (qvBGPicButton *b : flagged_in_hit_order(pic, found->second)) {
    const bool active = is_active(b);
    if (active && held == nullptr && any_held(b)) held = b;
    if (b->over != 0) overs.emplace_back(b, active);
  }
  if (held != nullptr) {
    // While a mouse button is held on a button, only that one hovers.
    if (held == hovered && held->over == 0) {
      held->over = 1;
      return queue_button_event(display, pic, held, EVT_BTN_OVER, "OnMouseOver");
    }
    if (held != hovered && held->over != 0) {
      held->over = 0;
      return queue_button_event(display, pic, held, EVT_BTN_OUT, "OnMouseOut");
    }
    return 0;
  }
  // Leaving buttons comes before entering one; a newly entered button also
  // clears the hover of inactive ones (silently).
  const bool entering = hovered != nullptr && hovered->over == 0;
  for (const auto &[b, active] : overs) {
    if (b == hovered || (!active && !entering)) continue;
    b->over = 0;
    if (!active) continue;
    if (int32_t rc = queue_button_event(display, pic, b, EVT_BTN_OUT, "OnMouseOut")) return rc;
  }
  if (!entering) return 0;
  hovered->over = 1;
  note_flagged(pic, hovered);
  return queue_button_event(display, pic, hovered, EVT_BTN_OVER, "OnMouseOver");
}
