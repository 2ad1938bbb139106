// Clickable areas of a background picture (simple rectangles and layer
// buttons) and the older label bindings that make input jump to script
// labels. The pump runs their four stages: the label scan over queued
// input, the press rule, the hover-label scan and the hover rule.
//
// Main thread only; the label scan runs under the input-queue mutex.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "runtime/events/input_queue.h"
#include "vm/vm.h"

enum : int32_t {
  EVT_SIMPLEBUTTON = 0,
  EVT_LAYERBUTTON = 1,
};

// The handler references of a button, in table order.
enum : int {
  EVT_BTN_OVER = 0,
  EVT_BTN_OUT,
  EVT_BTN_DOWN,
  EVT_BTN_UP,
  EVT_BTN_RIGHTDOWN,
  EVT_BTN_RIGHTUP,
  EVT_BTN_MIDDOWN,
  EVT_BTN_MIDUP,
  EVT_BTN_HANDLERS,
};
extern const char *const evt_button_handler_names[EVT_BTN_HANDLERS];

struct qvBGPicButton {
  qvBGPicButton *next;  // newest first
  qvObjectRef id;       // handle = the record for a Nil id
  int32_t kind;
  int32_t x1, y1, x2, y2;  // picture pixels, inclusive
  int32_t enabled;
  int32_t held[3];  // left, right, middle
  int32_t over;
  int32_t handlers[EVT_BTN_HANDLERS];
  void *layer;
  int32_t pixelexact;
  int32_t noautohide;
  int32_t zorder;
  int32_t userdata_ref;
};

// The layers' part of the display services in force.
const qvButtonLayerOps &evt_button_layer_ops(void);

// The picture whose buttons the button commands edit: the output picture,
// or the display's own while it double-buffers. 0 or ERR_BGPICBUTTON.
int32_t evt_button_picture(qvBGPic **out);
int32_t evt_find_button(qvBGPic *pic, qvObjectRef ref, qvBGPicButton **out);
// Puts a new button at the head (a layer button is linked to its layer).
void evt_add_button(qvBGPic *pic, qvBGPicButton *button);
// Releases the references, detaches the layer, purges its events, unlinks
// and frees it. `L` may be NULL (the main state, rt_main_state, is then
// used): a picture's free passes none, as it runs from the object list's
// free, and the button's handler references live in the main state.
void evt_free_button(qvVmState *L, qvBGPic *pic, qvBGPicButton *button);
void evt_free_buttons(qvVmState *L, qvBGPic *pic);
void evt_clear_button_states(qvBGPic *pic);
bool evt_button_active(const qvBGPicButton *button);
int evt_count_buttons(const qvBGPic *pic);

// Hit order: simple (and non-zorder layer) buttons newest first, then the
// zorder layer buttons from the topmost layer down.
struct qvButtonIter {
  qvBGPic *pic;
  qvBGPicButton *at;
  int layer;
  int phase;
  bool active_only;
};
qvButtonIter evt_button_iter(qvBGPic *pic, bool active_only);
qvBGPicButton *evt_next_button(qvButtonIter *it);
// Whether a window position hits a button of the display.
bool evt_button_hit(qvDisplay *display, int32_t x, int32_t y, const qvBGPicButton *button);

// Pump stages: the press rule for a mouse button input (kind 1, 2 or 16),
// and the hover rule of a display whose pointer moved. 0 or ERR_MEM.
int32_t evt_press_buttons(qvDisplay *display, const qvInputEvent &input);
int32_t evt_hover_buttons(qvDisplay *display);

// ---------------------------------------------------------------- labels

enum : int32_t {
  EVT_LABEL_OVER = 1,
  EVT_LABEL_CLICK = 2,
  EVT_LABEL_KEY = 3,
  EVT_LABEL_RIGHTCLICK = 5,
};

struct qvLabelButton {
  qvLabelButton *next;
  int32_t kind;
  int32_t number;
  int32_t x1, y1, x2, y2;  // display coordinates, inclusive
  char *key;               // key bindings only, owned
  int32_t enabled;
};

struct qvLabelState {
  qvLabelButton *first = nullptr;
  int32_t all_click = 0;
  int32_t all_rightclick = 0;
  int32_t all_over = 0;
  int32_t all_keydown = 0;
  int32_t event_code = 0;
  int32_t last_key = 0;
  qvLabelButton *hover = nullptr;
};
qvLabelState &evt_labels(void);

int32_t evt_add_label(int32_t kind, int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char *key);
// The first label of that kind and number: 0, or 1 when there is none.
int32_t evt_modify_label(int32_t kind, int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char *key);
void evt_remove_label(int32_t kind, int32_t number);
void evt_free_labels(void);
// EnableEvent / DisableEvent.
void evt_set_event_enabled(int32_t kind, int32_t number, int32_t state);

// Pump step 7 (the caller holds the input-queue mutex) and step 9. 0 or
// ERR_MEM.
int32_t evt_scan_labels(qvVmState *L);
int32_t evt_scan_over_labels(qvVmState *L);
// Whether the pointer lies inside the hover label's rectangle.
bool evt_pointer_on_hover_label(void);
