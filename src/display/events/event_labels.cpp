// Label bindings: input that makes the running wait jump to a script label
// ("ONBUTTONCLICK%d", "ONKEYDOWN%d", ...) like a Gosub.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "runtime/commands.h"

namespace {

// Turns clicks, key presses and the pointer position into jumps to script labels. Bindings sit in
// one linked list in the order they were added, together with the flags that replace numbered
// labels by a common one. evt_scan_labels matches waiting input against the list and
// evt_scan_over_labels matches the pointer; both build a label name, look up its position in the
// script and queue a label event. Running the event queue then turns that event into the jump.
constexpr int32_t kTabCode = 272;
constexpr int32_t kFirstModifier = 306;  // LSHIFT ends the named keys of a label

qvLabelState g_labels;

// When several bindings share a kind and number, the one added first is returned.
qvLabelButton *find_label(int32_t kind, int32_t number) {
  for (qvLabelButton *l = g_labels.first; l != nullptr; l = l->next) {
    if (l->kind == kind && l->number == number) return l;
  }
  return nullptr;
}

// Does not unlink the label, so callers take it out of the list beforehand.
void free_label(qvLabelButton *label) {
  std::free(label->key);
  std::free(label);
}

// All four edges count as inside: x1 of 10 and x2 of 19 cover ten columns.
bool inside(const qvLabelButton *label, int32_t x, int32_t y) {
  return x >= label->x1 && x <= label->x2 && y >= label->y1 && y <= label->y2;
}

// A window position in display coordinates of the current display.
void to_display(int32_t *x, int32_t *y) {
  const qvDisplay *display = disp_globals().current;
  // Without a current display the position stays as it came. Otherwise x of 120 with a margin of
  // 20 and a scale of 2 becomes 50, and a scale of 0 counts as 1.
  if (display == nullptr) return;
  *x = static_cast<int32_t>((*x - display->margin_left) / (display->scale_x != 0 ? display->scale_x : 1.0));
  *y = static_cast<int32_t>((*y - display->margin_top) / (display->scale_y != 0 ? display->scale_y : 1.0));
}

// The name a key press gives a key label: "TAB", a table name before the
// modifiers, or the character itself.
void key_name(int32_t code, char *out, size_t size) {
  if (code == kTabCode) {
    std::snprintf(out, size, "TAB");
    return;
  }
  for (const qvKeyName &key : evt_key_names) {
    // The search relies on the order of the table: names from this code onward are not considered,
    // and such keys fall through to the character conversion.
    if (key.code == kFirstModifier) break;
    if (key.code == code) {
      std::snprintf(out, size, "%s", key.name);
      return;
    }
  }
  rt_char_to_str(out, static_cast<uint32_t>(code));
}

// The label name an input makes, or false.
bool label_for(const qvInputEvent &input, char *name, size_t size) {
  char key[16] = {};
  // The key name is worked out once, ahead of the loop, and stays empty for other input.
  if (input.type == 3 && input.pressed != 0) key_name(input.key_code, key, sizeof key);
  int32_t x = input.x, y = input.y;
  to_display(&x, &y);
  // The first enabled binding that matches decides, so of two overlapping buttons the one added
  // earlier wins.
  for (qvLabelButton *l = g_labels.first; l != nullptr; l = l->next) {
    if (l->enabled == 0) continue;
    const char *all = nullptr;
    const char *each = nullptr;
    if (l->kind == EVT_LABEL_CLICK && input.type == 1 && input.pressed != 0 && inside(l, x, y)) {
      all = g_labels.all_click != 0 ? "ONBUTTONCLICKALL" : nullptr;
      each = "ONBUTTONCLICK%d";
    } else if (l->kind == EVT_LABEL_RIGHTCLICK && input.type == 2 && input.pressed != 0 && inside(l, x, y)) {
      all = g_labels.all_rightclick != 0 ? "ONBUTTONRIGHTCLICKALL" : nullptr;
      each = "ONBUTTONRIGHTCLICK%d";
    } else if (l->kind == EVT_LABEL_KEY && input.type == 3 && input.pressed != 0 && l->key != nullptr &&
               strcasecmp(l->key, key) == 0) {
      all = g_labels.all_keydown != 0 ? "ONKEYDOWNALL" : nullptr;
      each = "ONKEYDOWN%d";
      g_labels.last_key = input.key_code;
    } else {
      continue;
    }
    // Button 3 gives ONBUTTONCLICK3, or ONBUTTONCLICKALL with event_code set to 3 so that the
    // common label can still tell which button it was.
    if (all != nullptr) {
      g_labels.event_code = l->number;
      std::snprintf(name, size, "%s", all);
    } else {
      std::snprintf(name, size, each, l->number);
    }
    return true;
  }
  return false;
}

// The script position travels in value1, where evt_run_queued reads it to compute the jump.
int32_t queue_label(int32_t pc) {
  qvEvent event;
  evt_clear(&event);
  event.type = EVT_LABEL;
  event.value1 = pc;
  return evt_queue_append(&event, 1);
}

}  // namespace

qvLabelState &evt_labels(void) { return g_labels; }

int32_t evt_add_label(int32_t kind, int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char *key) {
  auto *label = static_cast<qvLabelButton *>(std::calloc(1, sizeof(qvLabelButton)));
  if (label == nullptr) return ERR_MEM;
  *label = qvLabelButton{nullptr, kind, number, x1, y1, x2, y2, nullptr, 1};
  // The label keeps its own copy of the key, which free_label releases later. Running out of
  // memory here leaves the list unchanged.
  if (key != nullptr && (label->key = strdup(key)) == nullptr) {
    std::free(label);
    return ERR_MEM;
  }
  qvLabelButton **at = &g_labels.first;
  while (*at != nullptr) at = &(*at)->next;
  *at = label;
  return 0;
}

// Returns 1 when there is no such label. With a key, just the key is replaced and the coordinates
// are ignored; without one, the rectangle is set.
int32_t evt_modify_label(int32_t kind, int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const char *key) {
  qvLabelButton *label = find_label(kind, number);
  if (label == nullptr) return 1;
  if (key != nullptr) {
    // Copying before freeing means that a failed allocation leaves the old key in place.
    char *copy = strdup(key);
    if (copy == nullptr) return ERR_MEM;
    std::free(label->key);
    label->key = copy;
    return 0;
  }
  label->x1 = x1;
  label->y1 = y1;
  label->x2 = x2;
  label->y2 = y2;
  return 0;
}

void evt_remove_label(int32_t kind, int32_t number) {
  for (qvLabelButton **at = &g_labels.first; *at != nullptr; at = &(*at)->next) {
    qvLabelButton *label = *at;
    if (label->kind != kind || label->number != number) continue;
    *at = label->next;
    // evt_pointer_on_hover_label reads through this pointer, so it must not outlive the label.
    if (g_labels.hover == label) g_labels.hover = nullptr;
    free_label(label);
    return;
  }
}

void evt_free_labels(void) {
  while (qvLabelButton *label = g_labels.first) {
    g_labels.first = label->next;
    free_label(label);
  }
  // Resets the flags, the hover pointer and the stored codes as well as the list.
  g_labels = qvLabelState{};
}

void evt_set_event_enabled(int32_t kind, int32_t number, int32_t state) {
  switch (kind) {
    case 10:
      if (qvDisplay *display = disp_globals().current) {
        display->close_label_on = state;
        // Switching the label off does not hide the close request from the script while a
        // closewindow handler is installed.
        display->x11.close_handled = state != 0 || display->handlers[EVT_SLOT_CLOSEWINDOW].handler != -1 ? 1 : 0;
      }
      break;
    case 11:
      g_labels.all_click = state;
      break;
    case 12:
      g_labels.all_rightclick = state;
      break;
    case 13:
      g_labels.all_over = state;
      break;
    case 14:
      g_labels.all_keydown = state;
      break;
    default:
      break;
  }
  // Reached for all kinds, so a binding with this kind and number is switched in addition to any
  // flag set above.
  if (qvLabelButton *label = find_label(kind, number)) label->enabled = state;
}

int32_t evt_scan_labels(qvVmState *L) {
  if (g_labels.first == nullptr) return 0;
  // n is the index of the input being looked at. Input that matches nothing is stepped over and
  // stays queued for the ordinary handlers.
  int n = 0;
  qvInputEvent input{};
  while (rt_read_event(L, n, &input, 0) != 0) {
    char name[48];
    if (input.display == nullptr || !label_for(input, name, sizeof name)) {
      ++n;
      continue;
    }
    const int32_t pc = vm_find_label(L, name);
    // The script has no such label, so the input is left in the queue as if nothing had matched.
    if (pc < 0) {
      ++n;
      continue;
    }
    // The input up to this one is consumed: its handlers do not run.
    rt_drop_events(L, n, 1);
    // The remaining input has moved to the front: after a match at index 2, inputs 0 to 2 are gone
    // and reading starts again at 0.
    n = 0;
    if (int32_t rc = queue_label(pc)) return rc;
  }
  return 0;
}

int32_t evt_scan_over_labels(qvVmState *L) {
  qvDisplay *display = disp_globals().current;
  if (g_labels.first == nullptr || display == nullptr || display->x11.window == nullptr) return 0;
  const int32_t x = evt_mouse_x(display);
  const int32_t y = evt_mouse_y(display);
  // The loop does not stop at the first hit, so overlapping bindings can each queue a jump, and
  // hover ends up at the last one under the pointer.
  for (qvLabelButton *l = g_labels.first; l != nullptr; l = l->next) {
    if (l->enabled == 0 || l->kind != EVT_LABEL_OVER || !inside(l, x, y)) continue;
    char name[48];
    if (g_labels.all_over != 0) {
      g_labels.event_code = l->number;
      std::snprintf(name, sizeof name, "ONBUTTONOVERALL");
    } else {
      std::snprintf(name, sizeof name, "ONBUTTONOVER%d", l->number);
    }
    // Set before the lookup, so hover is tracked even when the script has no label of that name.
    g_labels.hover = l;
    const int32_t pc = vm_find_label(L, name);
    if (pc < 0) continue;
    if (int32_t rc = queue_label(pc)) return rc;
  }
  return 0;
}

bool evt_pointer_on_hover_label(void) {
  const qvLabelButton *label = g_labels.hover;
  qvDisplay *display = disp_globals().current;
  if (label == nullptr || display == nullptr) return false;
  // The scan does not clear hover when the pointer leaves, so the position is tested again here.
  return inside(label, evt_mouse_x(display), evt_mouse_y(display));
}
