// The input state commands: keys, mouse buttons, pointer, joysticks, the
// blocking waits, the quit switches and the event time limit.
#include <strings.h>

#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "display/window/display_open.h"
#include "libs/event/event_commands.h"
#include "libs/event/event_input.h"
#include "platform/os/joystick.h"
#include "platform/x11/x11_pump.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"

namespace {

// Implements the input commands as thin layers over the polling functions: queries push the
// present state, and waits block until a key or button changes. The waits first ask
// `waits_allowed`, then run one or more phases of `evt_wait_while` that share a stop flag. Click
// and key waits finally drop the pending input. Queries without a current display answer 0 instead
// of failing.
constexpr int32_t kAnyKey = -1;
constexpr int32_t kMaxJoyButton = 32;

qvDisplay *current(void) { return disp_globals().current; }

// The key named by argument `idx` ("any" allowed): its code, or kAnyKey;
// an unknown name raises 1055.
int32_t arg_key(qvVmState *L, int idx) {
  const qvTextArg name = rt_arg_text(L, idx, RT_MODE_BYTES);
  // The length check keeps longer names that merely begin with "any" from matching.
  if (name.bytes == 3 && strncasecmp(name.s, "any", 3) == 0) return kAnyKey;
  const int32_t code = evt_key_code(name.s, name.bytes);
  if (code == 0) vm_raise_error(L, ERR_WRONGUSAGE);
  return code;
}

// A missing argument means the plain keys, not the raw ones.
bool arg_raw(qvVmState *L, int idx) { return vm_get_top(L) >= idx && rt_opt_flag(L, idx, false); }

int32_t push_flag(qvVmState *L, bool flag) {
  vm_push_number(L, flag ? 1 : 0);
  return 1;
}

// The waits pass false for the qualifier rule, so they read modifiers from the key flags, whereas
// `event_cmd_is_key_down` passes true and follows the qualifier word.
bool key_held_plain(qvDisplay *display, int32_t code) { return evt_key_held(display, code, false, false); }
bool key_held_raw(qvDisplay *display, int32_t code) { return evt_key_held(display, code, true, false); }
bool button_held(qvDisplay *display, int32_t button) { return evt_button_held(display, button); }

int32_t waits_allowed(void) { return evt_globals().waits_disabled != 0 ? ERR_FORBIDMODAL : 0; }

// WaitLeftMouse and its kin: while up, then while down, then the click's
// input is dropped.
int32_t wait_click(qvVmState *L, int button) {
  rt_check_args(L, 0, 0);
  if (int32_t rc = waits_allowed()) return rc;
  // Both phases share this flag. If the first is stopped without an error it returns 0, and the
  // set flag then makes the second return at once.
  bool stopped = false;
  if (int32_t rc = evt_wait_while(L, button_held, button, false, &stopped)) return rc;
  if (int32_t rc = evt_wait_while(L, button_held, button, true, &stopped)) return rc;
  // Comes after the release, so that both the press and the release are among the dropped events.
  evt_drop_pending_input(L);
  return 0;
}

int32_t while_down(qvVmState *L, int button) {
  rt_check_args(L, 0, 0);
  if (int32_t rc = waits_allowed()) return rc;
  bool stopped = false;
  // A single phase: a button that is already up returns immediately, and no pending input is
  // dropped.
  return evt_wait_while(L, button_held, button, true, &stopped);
}

int32_t is_down(qvVmState *L, int button) {
  rt_check_args(L, 0, 0);
  qvDisplay *display = current();
  // The null test must come first, as the held check reads through the display pointer.
  return push_flag(L, display != nullptr && evt_button_held(display, button));
}

int32_t quit_switch(qvVmState *L, int kind) {
  rt_check_args(L, 1, 1);
  x11_set_quit_flag(0, kind, rt_opt_flag(L, 1, false) ? 1 : 0);
  return 0;
}

int32_t joystick_state(qvVmState *L, int *out_direction, uint32_t *out_buttons) {
  int count = 0;
  // Joysticks are opened here too, so a script need not count them before reading one.
  if (int rc = os_open_joysticks(&count)) return rc;
  // The poll precedes the read so that the state is current. Each caller asks for one output and
  // passes null for the other.
  os_poll_joysticks();
  return os_get_joystick_state(rt_arg_int(L, 1), out_direction, out_buttons);
}

}  // namespace

int32_t event_cmd_wait_left_mouse(qvVmState *L) { return wait_click(L, EVT_LEFT); }
int32_t event_cmd_wait_right_mouse(qvVmState *L) { return wait_click(L, EVT_RIGHT); }
int32_t event_cmd_wait_mid_mouse(qvVmState *L) { return wait_click(L, EVT_MIDDLE); }

int32_t event_cmd_wait_key_down(qvVmState *L) {
  rt_check_args(L, 1, 2);
  if (int32_t rc = waits_allowed()) return rc;
  // The name is resolved before any waiting, so an unknown key fails at once.
  const int32_t code = arg_key(L, 1);
  const qvHeldFn held = arg_raw(L, 2) ? key_held_raw : key_held_plain;
  // A key held at the start must be released first: the wait is for a new
  // press and its release.
  bool stopped = false;
  // The three phases wait for the release of an earlier press, for the new press, and for its
  // release. With the key up at the start, the first one ends immediately.
  if (int32_t rc = evt_wait_while(L, held, code, true, &stopped)) return rc;
  if (int32_t rc = evt_wait_while(L, held, code, false, &stopped)) return rc;
  if (int32_t rc = evt_wait_while(L, held, code, true, &stopped)) return rc;
  evt_drop_pending_input(L);
  return 0;
}

int32_t event_cmd_is_key_down(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const int32_t code = arg_key(L, 1);
  const bool raw = arg_raw(L, 2);
  qvDisplay *display = current();
  return push_flag(L, display != nullptr && evt_key_held(display, code, raw, true));
}

int32_t event_cmd_while_mouse_down(qvVmState *L) { return while_down(L, EVT_LEFT); }
int32_t event_cmd_while_right_mouse_down(qvVmState *L) { return while_down(L, EVT_RIGHT); }

int32_t event_cmd_while_key_down(qvVmState *L) {
  rt_check_args(L, 0, 0);
  if (int32_t rc = waits_allowed()) return rc;
  bool stopped = false;
  // The key is read once at the call, so another key recorded during the wait does not change
  // which one is watched.
  return evt_wait_while(L, key_held_plain, evt_labels().last_key, true, &stopped);
}

int32_t event_cmd_is_left_mouse(qvVmState *L) { return is_down(L, EVT_LEFT); }
int32_t event_cmd_is_right_mouse(qvVmState *L) { return is_down(L, EVT_RIGHT); }
int32_t event_cmd_is_mid_mouse(qvVmState *L) { return is_down(L, EVT_MIDDLE); }

int32_t event_cmd_mouse_x(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *display = current();
  // 0 can mean either the left edge or that there is no display.
  vm_push_number(L, display != nullptr ? evt_mouse_x(display) : 0);
  return 1;
}

int32_t event_cmd_mouse_y(qvVmState *L) {
  rt_check_args(L, 0, 0);
  qvDisplay *display = current();
  vm_push_number(L, display != nullptr ? evt_mouse_y(display) : 0);
  return 1;
}

int32_t event_cmd_reset_key_states(qvVmState *L) {
  rt_check_args(L, 0, 0);
  // Without a display there is nothing to reset, and the command still succeeds.
  if (qvDisplay *display = current()) disp_reset_input_state(display);
  return 0;
}

int32_t event_cmd_set_event_timeout(qvVmState *L) {
  rt_check_args(L, 1, 1);
  rt_set_event_time_limit(rt_arg_int(L, 1));
  return 0;
}

int32_t event_cmd_ctrl_c_quit(qvVmState *L) { return quit_switch(L, 4); }
int32_t event_cmd_left_mouse_quit(qvVmState *L) { return quit_switch(L, 5); }
int32_t event_cmd_escape_quit(qvVmState *L) { return quit_switch(L, 6); }

int32_t event_cmd_joy_dir(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int direction = JOY_NO_DIRECTION;
  if (int32_t rc = joystick_state(L, &direction, nullptr)) return rc;
  vm_push_number(L, direction);
  return 1;
}

int32_t event_cmd_joy_fire(qvVmState *L) {
  rt_check_args(L, 1, 2);
  // The button number is optional and defaults to the first button.
  const int32_t n = rt_opt_int(L, 2, 1);
  // Negative numbers would shift by a negative count.
  if (n < 0 || n > kMaxJoyButton) return ERR_WRONGUSAGE;
  uint32_t buttons = 0;
  if (int32_t rc = joystick_state(L, nullptr, &buttons)) return rc;
  // Number 0 asks for the whole button mask, which a double holds exactly because it has only 32
  // bits.
  if (n == 0) {
    vm_push_number(L, static_cast<double>(buttons));
  } else {
    // Buttons count from 1 and bits from 0. With a mask of 6, button 2 gives (6 >> 1) & 1 = 1 and
    // button 1 gives 0. The limit of 32 keeps the shift at 31 or less.
    vm_push_number(L, (buttons >> static_cast<uint32_t>(n - 1)) & 1u);
  }
  return 1;
}

int32_t event_cmd_count_joysticks(qvVmState *L) {
  rt_check_args(L, 0, 0);
  int32_t count = 0;
  if (int32_t rc = evt_count_joysticks(&count)) return rc;
  vm_push_number(L, count);
  return 1;
}

int32_t event_cmd_show_keyboard(qvVmState *) { return ERR_UNSUPPORTEDFEAT; }
int32_t event_cmd_hide_keyboard(qvVmState *) { return ERR_UNSUPPORTEDFEAT; }
