// The polling side of the event library: key, button, pointer and joystick
// state of the current display, and the waits that block until an input
// condition holds while keeping input flowing (without running handlers).
#pragma once

#include <cstdint>

#include "display/window/display.h"
#include "vm/vm.h"

// The key code of a name: a printable, non-space ASCII character gives its
// own code, any other name is looked up (no case) in the key table; 0 when
// unknown.
int32_t evt_key_code(const char *name, size_t bytes);
// Whether a key is held: `raw` reads the raw keys; otherwise modifiers
// (LSHIFT ... RCONTROL) follow the display's qualifier word when
// `qualifier_rule` is set. Code -1 means any key.
bool evt_key_held(qvDisplay *display, int32_t code, bool raw, bool qualifier_rule);

// A mouse button's held flag: 0 left, 1 right, 2 middle.
enum : int {
  EVT_LEFT = 0,
  EVT_RIGHT = 1,
  EVT_MIDDLE = 2,
};
bool evt_button_held(qvDisplay *display, int button);

// Waits and polls while `held()` answers `want`: 0, the error that ended
// it, or 0 after a stop request without error (then *stopped is set).
using qvHeldFn = bool (*)(qvDisplay *display, int32_t which);
int32_t evt_wait_while(qvVmState *L, qvHeldFn held, int32_t which, bool want, bool *stopped);
// Drops every pending input event, so that the input a wait consumed does
// not also reach handlers.
void evt_drop_pending_input(qvVmState *L);

// The joysticks: their count (opened on first use), a direction, buttons.
int32_t evt_count_joysticks(int32_t *out_count);
