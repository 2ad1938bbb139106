// Keys: the key table, modifier states, raw and translated key events, the
// text typed, Ctrl+C and the Alt+Return full-screen toggle.
#include "platform/os/os_wakeup.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_pump_internal.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include <X11/keysym.h>

#include <cstring>

const qvX11KeyMap x11_key_map[50] = {
    {XK_BackSpace, X11_KEY_BACKSPACE, 0, 1},
    {XK_Tab, X11_KEY_TAB, 0, 1},
    {XK_Return, X11_KEY_RETURN, 0, 1},
    {XK_KP_Enter, X11_KEY_ENTER, 0, 1},
    {XK_Escape, X11_KEY_ESC, 0, 1},
    {XK_Delete, X11_KEY_DEL, 0, 1},
    {XK_Up, X11_KEY_UP, 0, 1},
    {XK_Down, X11_KEY_DOWN, 0, 1},
    {XK_Right, X11_KEY_RIGHT, 0, 1},
    {XK_Left, X11_KEY_LEFT, 0, 1},
    {XK_Help, X11_KEY_HELP, 0, 1},
    {XK_Insert, X11_KEY_INSERT, 0, 1},
    {XK_Prior, X11_KEY_PAGEUP, 0, 1},
    {XK_Next, X11_KEY_PAGEDOWN, 0, 1},
    {XK_Print, X11_KEY_PRINT, 0, 1},
    {XK_Pause, X11_KEY_PAUSE, 0, 1},
    {XK_Home, X11_KEY_HOME, 0, 1},
    {XK_End, X11_KEY_END, 0, 1},
    {XK_F1, X11_KEY_F1, 0, 1},
    {XK_F2, X11_KEY_F1 + 1, 0, 1},
    {XK_F3, X11_KEY_F1 + 2, 0, 1},
    {XK_F4, X11_KEY_F1 + 3, 0, 1},
    {XK_F5, X11_KEY_F1 + 4, 0, 1},
    {XK_F6, X11_KEY_F1 + 5, 0, 1},
    {XK_F7, X11_KEY_F1 + 6, 0, 1},
    {XK_F8, X11_KEY_F1 + 7, 0, 1},
    {XK_F9, X11_KEY_F1 + 8, 0, 1},
    {XK_F10, X11_KEY_F1 + 9, 0, 1},
    {XK_F11, X11_KEY_F11, 0, 1},
    {XK_F12, X11_KEY_F12, 0, 1},
    {XK_F13, X11_KEY_F13, 0, 1},
    {XK_F14, X11_KEY_F13 + 1, 0, 1},
    {XK_F15, X11_KEY_F13 + 2, 0, 1},
    {XK_F16, X11_KEY_F13 + 3, 0, 1},
    {XK_KP_Separator, ',', X11_KEY_NPDEC, 0},
    {XK_KP_Add, '+', X11_KEY_NPADD, 0},
    {XK_KP_Subtract, '-', X11_KEY_NPSUB, 0},
    {XK_KP_Multiply, '*', X11_KEY_NPMUL, 0},
    {XK_KP_Divide, '/', X11_KEY_NPDIV, 0},
    {XK_KP_0, '0', X11_KEY_NP0, 0},
    {XK_KP_1, '1', X11_KEY_NP0 + 1, 0},
    {XK_KP_2, '2', X11_KEY_NP0 + 2, 0},
    {XK_KP_3, '3', X11_KEY_NP0 + 3, 0},
    {XK_KP_4, '4', X11_KEY_NP0 + 4, 0},
    {XK_KP_5, '5', X11_KEY_NP0 + 5, 0},
    {XK_KP_6, '6', X11_KEY_NP0 + 6, 0},
    {XK_KP_7, '7', X11_KEY_NP0 + 7, 0},
    {XK_KP_8, '8', X11_KEY_NP0 + 8, 0},
    {XK_KP_9, '9', X11_KEY_NP0 + 9, 0},
    {-1, 0, 0, 0},
};

namespace {

constexpr int kTextBuffer = 16;

// The modifier a keysym is, with its state word: the key code, or 0.
int modifier_key(long keysym, qvX11Window *window, int32_t **out_state) {
  switch (keysym) {
    case XK_Shift_L:
      *out_state = &window->left_shift;
      return X11_KEY_LSHIFT;
    case XK_Shift_R:
      *out_state = &window->right_shift;
      return X11_KEY_RSHIFT;
    case XK_Control_L:
      *out_state = &window->left_control;
      return X11_KEY_LCONTROL;
    case XK_Control_R:
      *out_state = &window->right_control;
      return X11_KEY_RCONTROL;
    case XK_Alt_L:
      *out_state = &window->left_alt;
      return X11_KEY_LALT;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
      *out_state = &window->right_alt;
      return X11_KEY_RALT;
    case XK_Super_L:
      *out_state = &window->left_command;
      return X11_KEY_LCOMMAND;
    case XK_Super_R:
      *out_state = &window->right_command;
      return X11_KEY_RCOMMAND;
    default:
      return 0;
  }
}

// The raw code of a key: the pad code or key code of its table row, 276 for
// the space bar, the upper-cased unshifted letter or digit of a Latin-1 key;
// -1 for none.
int raw_code(const qvX11KeyMap *row, KeySym keysym, XKeyEvent *event) {
  if (row != nullptr) return row->pad_code != 0 ? row->pad_code : row->key_code;
  if (keysym == XK_space) return X11_KEY_SPACE;
  if (keysym >= 0x100) return -1;
  KeySym base = xlib.XLookupKeysym(event, 0);
  if (base >= 'a' && base <= 'z') base -= 'a' - 'A';
  if ((base >= '0' && base <= '9') || (base >= 'A' && base <= 'Z')) return static_cast<int>(base);
  return -1;
}

int key_code(const qvX11KeyMap *row, KeySym keysym) {
  if (row != nullptr) return row->key_code;
  if (keysym == XK_space) return X11_KEY_SPACE;
  if (keysym < 0x100) return static_cast<int>(keysym);
  return -1;
}

// Whether a key types one ASCII character as it stands: a key whose keysym
// is ASCII or on the keypad, which XLookupString turned into one ASCII byte.
// No compose sequence begins with such a key, so until a composition has
// begun the input method would hand back exactly that byte.
bool types_ascii(KeySym keysym, const char *bytes, int count) {
  const bool ascii_key = keysym < 0x80 || (keysym >= XK_KP_Space && keysym <= XK_KP_Equal);
  return ascii_key && count == 1 && static_cast<unsigned char>(bytes[0]) < 0x80;
}

// Keys without text in the locale leave the input method closed.
bool locale_has_text(void) {
  static const bool supported = xlib.XSupportsLocale() != 0;
  return supported;
}

// The text of a key through the window's input context; none without one.
void post_composed_text(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, XKeyEvent *event) {
  if (x11_window_input_context(fields, window) == nullptr) return;
  if (xlib.XFilterEvent(reinterpret_cast<XEvent *>(event), None)) return;
  wchar_t text[kTextBuffer];
  KeySym ignored = 0;
  Status status = 0;
  int count = xlib.XwcLookupString(window->input_context, event, text, kTextBuffer, &ignored, &status);
  if (status == XBufferOverflow || count < 0) return;
  for (int i = 0; i < count && i < kTextBuffer; ++i) {
    if (static_cast<uint32_t>(text[i]) > 31) x11_post(display, X11_EVENT_VANILLA_KEY, 0, 0, static_cast<int>(text[i]));
  }
}

void post_waiting_text(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window) {
  if (window->key_text_waiting == 0) return;
  window->key_text_waiting = 0;
  post_composed_text(display, fields, window, &window->waiting_key);
}

// The input method opens at the first key that needs it: opening it reads
// the locale's whole compose table, which most runs never use, and a key
// that types ASCII needs nothing of it (bytes and length are what
// XLookupString made of the key). Once it is open, every key goes through
// it, so that a composition begun with one key goes on with the next. The
// first key that needs it keeps its text for the next pass, which opens
// the input method: the key's own events are posted now, so its handlers
// do not wait for the compose table.
void post_text(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, KeySym keysym, XKeyEvent *event,
               const char *bytes, int length) {
  if (keysym == XK_space) {
    x11_post(display, X11_EVENT_VANILLA_KEY, 0, 0, ' ');
    return;
  }
  if (window->input_context == nullptr && !window->connection->input_method_tried) {
    if (window->key_text_waiting == 0 && types_ascii(keysym, bytes, length) && locale_has_text()) {
      if (static_cast<unsigned char>(bytes[0]) > 31) x11_post(display, X11_EVENT_VANILLA_KEY, 0, 0, bytes[0]);
      return;
    }
    if (window->key_text_waiting == 0) {
      window->waiting_key = *event;
      window->key_text_waiting = 1;
      os_line_gate().store(1);  // a script that never waits runs the next pass soon
      return;
    }
  }
  // A second key in one pass: the waiting one goes first.
  post_waiting_text(display, fields, window);
  post_composed_text(display, fields, window, event);
}

}  // namespace

bool x11_post_waiting_key_texts(void) {
  bool any = false;
  X11_FOR_EACH_DISPLAY(display, fields) {
    qvX11Window *window = fields->window;
    if (window == nullptr || window->key_text_waiting == 0) continue;
    any = true;
    if (window->display == nullptr) {
      window->key_text_waiting = 0;
      continue;
    }
    post_waiting_text(display, fields, window);
  }
  return any;
}

const qvX11KeyMap *x11_find_key(long keysym) {
  for (const qvX11KeyMap *row = x11_key_map; row->keysym != -1; ++row) {
    if (row->keysym == keysym) return row;
  }
  return nullptr;
}

void x11_clear_key_state(qvX11DisplayFields *fields, qvX11Window *window) {
  x11_clear_keys(fields);
  // The modifiers too: their releases go to the window that has the focus now.
  window->left_shift = window->right_shift = 0;
  window->left_control = window->right_control = 0;
  window->left_alt = window->right_alt = 0;
  window->left_command = window->right_command = 0;
}

void x11_handle_key(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, XKeyEvent *event,
                    int *result) {
  char buffer[10];
  KeySym keysym = NoSymbol;
  const int bytes = xlib.XLookupString(event, buffer, sizeof buffer, &keysym, nullptr);
  int down = event->type == KeyPress ? 1 : 0;

  int32_t *modifier_state = nullptr;
  if (int modifier = modifier_key(static_cast<long>(keysym), window, &modifier_state)) {
    *modifier_state = down;
    fields->key_state[modifier + X11_RAW_KEY_BASE] = static_cast<uint8_t>(down);
    x11_post(display, X11_EVENT_RAW_KEY, down, 0, modifier);
    return;
  }

  const qvX11KeyMap *row = x11_find_key(static_cast<long>(keysym));
  int raw = raw_code(row, keysym, event);
  if (raw >= 0) {
    fields->key_state[raw + X11_RAW_KEY_BASE] = static_cast<uint8_t>(down);
    x11_post(display, X11_EVENT_RAW_KEY, down, 0, raw);
  }

  int code = key_code(row, keysym);
  if ((window->left_control || window->right_control) && keysym == XK_c && x11_driver.ctrl_c_quit == 1) *result = 1;
  if (code >= 0) {
    bool alt = window->left_alt || window->right_alt;
    if (down && code == X11_KEY_RETURN && alt && x11_display_layer().monitor_is_free(display) &&
        !(fields->flags & X11_DISP_NOMODESWITCH) && !fields->requester_open) {
      window->mode_switch = fields->fullscreen ? 0 : 1;
    }
    window->last_key = code;
    fields->key_state[code] = static_cast<uint8_t>(down);
    x11_post(display, X11_EVENT_KEY, down, 0, code);
  }

  if (down && !(row != nullptr && row->special)) post_text(display, fields, window, keysym, event, buffer, bytes);
}
