// Key, button and pointer state of a display, and the waits on it.
#include "libs/event/event_input.h"

#include <strings.h>

#include <cstring>

#include "display/events/event.h"
#include "display/window/display_route.h"
#include "platform/os/joystick.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_pump.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"

namespace {

// Answers whether keys and mouse buttons are held by reading flags in the display's X11 fields,
// and builds blocking waits on those answers. Plain and raw keys share one array, the raw ones
// starting at `X11_RAW_KEY_BASE`. Modifier keys can instead be judged by the display's qualifier
// word. A wait looks up the current display anew in every round, so it keeps no pointer to one
// that has closed.
constexpr int32_t kFirstModifier = 306;  // LSHIFT
constexpr int32_t kLastModifier = 313;   // RCONTROL

// The qualifier bits of LSHIFT ... RCONTROL, in code order.
constexpr uint32_t kModifierMasks[] = {
    X11_QUALIFIER_ALWAYS | X11_QUALIFIER_LSHIFT,   X11_QUALIFIER_ALWAYS | X11_QUALIFIER_RSHIFT,
    X11_QUALIFIER_ALWAYS | X11_QUALIFIER_LALT,     X11_QUALIFIER_ALWAYS | X11_QUALIFIER_RALT,
    X11_QUALIFIER_ALWAYS | X11_QUALIFIER_LCOMMAND, X11_QUALIFIER_ALWAYS | X11_QUALIFIER_RCOMMAND,
    X11_QUALIFIER_ALWAYS | X11_QUALIFIER_LCONTROL, X11_QUALIFIER_ALWAYS | X11_QUALIFIER_RCONTROL,
};

bool any_held(const qvX11DisplayFields &f, int offset) {
  for (int i = 0; i < X11_RAW_KEY_BASE; ++i) {
    if (f.key_state[offset + i].load(std::memory_order_relaxed) != 0) return true;
  }
  return false;
}

}  // namespace

int32_t evt_key_code(const char *name, size_t bytes) {
  if (bytes == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    // A single character never reaches the name table: `A` gives 65, while a space or a control
    // character gives 0.
    return c > ' ' && c < 0x7F ? c : 0;
  }
  for (const qvKeyName &key : evt_key_names) {
    // The length must match too, or a short name such as `F1` would match the start of `F10`.
    if (std::strlen(key.name) == bytes && strncasecmp(key.name, name, bytes) == 0) return key.code;
  }
  return 0;
}

bool evt_key_held(qvDisplay *display, int32_t code, bool raw, bool qualifier_rule) {
  const qvX11DisplayFields &f = display->x11;
  const int offset = raw ? X11_RAW_KEY_BASE : 0;
  if (code == -1) return any_held(f, offset);
  // The bound keeps a plain code from reading into the raw half of the array, and a raw one from
  // reading past it.
  if (code < 0 || code >= X11_RAW_KEY_BASE) return false;
  if (!raw && qualifier_rule && code >= kFirstModifier && code <= kLastModifier) {
    // The table begins at LSHIFT, so code 308 uses entry 2, the left Alt mask.
    const uint32_t mask = kModifierMasks[code - kFirstModifier];
    return (disp_get_qualifiers(display) & mask) == mask;
  }
  return f.key_state[offset + code].load(std::memory_order_relaxed) != 0;
}

bool evt_button_held(qvDisplay *display, int button) {
  const qvX11DisplayFields &f = display->x11;
  switch (button) {
    case EVT_LEFT:
      return f.left_button.load() != 0;
    case EVT_RIGHT:
      return f.right_button.load() != 0;
    default:
      return f.middle_button.load() != 0;
  }
}

int32_t evt_wait_while(qvVmState *L, qvHeldFn held, int32_t which, bool want, bool *stopped) {
  // A stop flag already set on entry ends the wait at once, so waits sharing one flag can be
  // chained.
  while (!*stopped) {
    // The display may go while we wait (a handler of the poll closes it).
    qvDisplay *display = disp_globals().current;
    if (display == nullptr || held(display, which) != want) return 0;
    if (int32_t rc = evt_wait(L, 1)) return rc;
    int error = 0;
    if (evt_poll(L, 2, &error)) {
      *stopped = true;
      return error;
    }
  }
  return 0;
}

void evt_drop_pending_input(qvVmState *L) {
  qvMutex *mutex = rt_input_queue_mutex();
  // The queue's mutex, when there is one, is held across the whole removal.
  if (mutex != nullptr) os_lock_mutex(mutex);
  rt_drop_events(L, -1, 1);
  if (mutex != nullptr) os_unlock_mutex(mutex);
}

int32_t evt_count_joysticks(int32_t *out_count) {
  int count = 0;
  // On failure `out_count` keeps its old value.
  if (int rc = os_open_joysticks(&count)) return rc;
  *out_count = count;
  return 0;
}
