// InKeyStr: the line input with its editing keys, paste and echo.
#include "libs/text/text_input.h"
#include "libs/text/text_commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display/events/event.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_position.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "libs/system/system_api.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_selection.h"
#include "platform/x11/x11_window.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/events/input_queue.h"
#include "shapes/cursor_box.h"
#include "text/fonts/font.h"
#include "text/layout/text_state.h"
#include "text/render/text_print.h"
#include "vm/vm.h"

namespace {

// Event kinds of the input queue and the key codes the input reads.
constexpr int32_t kEventKey = 3, kEventChar = 28, kEventRawKey = 29;
constexpr int32_t kKeyRight = 258, kKeyLeft = 259, kKeyBackspace = 271, kKeyTab = 272, kKeyEnter = 273,
                  kKeyReturn = 274, kKeyDel = 277, kKeyLControl = 312, kKeyRControl = 313, kKeyV = 86;
// The qualifier bits of a held left or right control key.
constexpr uint32_t kLeftControl = 0x80400000u, kRightControl = 0x80800000u;
// The right margin while a cursor is shown, so that typed text never wraps.
constexpr int32_t kNoWrapMargin = 32768;

// One character's place: the layer that shows it and the cursor position
// at which it was printed. The entry after the last character holds the
// end position.
struct qvInputSlot {
  qvLayer *layer;
  int32_t x, y;
};

// The text in the active encoding, the echo line of password mode and the
// position table; allocated once per input.
struct qvInputBuffers {
  char text[TEXT_INPUT_MAX_BYTES + 1];
  char echo[TEXT_INPUT_MAX_BYTES + 1];
  qvInputSlot slots[TEXT_INPUT_MAX_CHARS + 1];
};

// One keyboard event read from the queue, with its place there.
struct qvInputKey {
  int index;
  int32_t type;
  int32_t pressed;
  int32_t code;
};

struct qvLineInput {
  qvVmState *L;
  qvDisplay *display;
  qvInputBuffers *b;
  int32_t kind;
  int32_t max_length;
  bool password;
  bool show_cursor;
  bool utf8;
  int32_t count;  // characters
  int32_t bytes;  // of the text
  int32_t edit;   // 0..count
  qvLayer *cursor;
  int32_t cursor_x, cursor_y;  // where the cursor layer stands
  bool ended;
  // The control keys as the queued modifier events tell them: a Ctrl+V
  // read in the same pass as the control key's release still pastes.
  bool left_control, right_control;
};

// ---------------------------------------------------------------- layers

qvLayer *top_layer(void) {
  const qvBGPic *pic = disp_globals().output;
  const int32_t n = layer_count(pic);
  return n > 0 ? layer_get_nth(pic, n) : nullptr;
}

void grow(qvLayerRect *area, const int32_t bounds[4]) {
  layer_rect_union(&area->x, &area->y, &area->width, &area->height, bounds[0], bounds[1], bounds[2], bounds[3]);
}

int32_t refresh(qvVmState *L, const qvLayerRect &area) {
  if (area.width <= 0 || area.height <= 0) return 0;
  return layer_refresh_rect(L, area.x, area.y, area.width, area.height);
}

// Moves a layer by (dx, dy); its damage grows `area`, or is redrawn at once
// without one.
void shift_layer(qvVmState *L, qvLayer *layer, int32_t dx, int32_t dy, qvLayerRect *area) {
  if (layer == nullptr || (dx == 0 && dy == 0)) return;
  layer_set_position(L, layer, area, dx, dy, LAYER_MOVE_RELATIVE_X | LAYER_MOVE_RELATIVE_Y, nullptr);
}

// Removes a layer without redrawing; what it covered grows `area`. The
// input's layers go by their own records, not by kind and object: printed
// text layers show no object, so a script's own PRINT layers would match
// as well.
void remove_layer(qvVmState *L, qvLayer *layer, qvLayerRect *area) {
  if (layer == nullptr) return;
  int32_t bounds[4] = {0, 0, 0, 0};
  layer_remove(L, layer, true, bounds, nullptr, false);
  grow(area, bounds);
}

// The cursor layer and the display's text cursor go to (x, y).
void place_cursor(qvLineInput &in, int32_t x, int32_t y, qvLayerRect *area) {
  shift_layer(in.L, in.cursor, x - in.cursor_x, y - in.cursor_y, area);
  in.cursor_x = x;
  in.cursor_y = y;
  in.display->text_x = x;
  in.display->text_y = y;
}

// ---------------------------------------------------------------- editing

size_t byte_offset(const qvLineInput &in, int32_t index) {
  return in.utf8 ? rt_utf8_offset_of(in.b->text, static_cast<size_t>(index)) : static_cast<size_t>(index);
}

int32_t insert_char(qvLineInput &in, uint32_t c) {
  if (in.max_length > 0 && in.count >= in.max_length) return 0;
  if (!text_input_accepts(in.kind, c, in.utf8)) return 0;
  char encoded[5] = {0, 0, 0, 0, 0};
  const int n = in.utf8 ? rt_utf8_encode(encoded, c) : (encoded[0] = static_cast<char>(c), 1);
  if (in.count >= TEXT_INPUT_MAX_CHARS || in.bytes + n > TEXT_INPUT_MAX_BYTES) {
    in.ended = true;
    return 0;
  }
  qvInputBuffers &b = *in.b;
  const size_t at = byte_offset(in, in.edit);
  std::memmove(b.text + at + n, b.text + at, static_cast<size_t>(in.bytes) - at + 1);
  std::memcpy(b.text + at, encoded, static_cast<size_t>(n));
  in.bytes += n;
  const bool before_end = in.edit < in.count;
  std::memmove(&b.slots[in.edit + 1], &b.slots[in.edit],
               static_cast<size_t>(in.count - in.edit + 1) * sizeof(qvInputSlot));
  qvInputSlot &slot = b.slots[in.edit];
  slot = qvInputSlot{nullptr, in.display->text_x, in.display->text_y};
  in.count++;

  const int32_t layers_before = layer_count(disp_globals().output);
  const int32_t rc = text_print_string(in.L, in.password ? "*" : encoded, before_end ? 1 : 0);
  if (layer_count(disp_globals().output) > layers_before) slot.layer = top_layer();
  if (rc != 0) return rc;
  const int32_t dx = in.display->text_x - slot.x, dy = in.display->text_y - slot.y;
  in.edit++;
  if (!before_end) {
    b.slots[in.edit] = qvInputSlot{nullptr, in.display->text_x, in.display->text_y};
    place_cursor(in, in.display->text_x, in.display->text_y, nullptr);
    return 0;
  }
  // Everything after the new character moves on by its advance.
  qvLayerRect area{};
  for (int32_t i = in.edit; i <= in.count; i++) {
    b.slots[i].x += dx;
    b.slots[i].y += dy;
    shift_layer(in.L, b.slots[i].layer, dx, dy, &area);
  }
  place_cursor(in, b.slots[in.edit].x, b.slots[in.edit].y, &area);
  return refresh(in.L, area);
}

// Removes character `index`; the ones after it move left by its width.
int32_t delete_char(qvLineInput &in, int32_t index, bool backspace) {
  qvInputBuffers &b = *in.b;
  qvLayerRect area{};
  remove_layer(in.L, b.slots[index].layer, &area);
  // What the character moved the cursor by: its width, or the step to the
  // next line where it wrapped at the right margin.
  const int32_t dx = b.slots[index + 1].x - b.slots[index].x, dy = b.slots[index + 1].y - b.slots[index].y;
  for (int32_t i = index + 1; i <= in.count; i++) {
    b.slots[i].x -= dx;
    b.slots[i].y -= dy;
    shift_layer(in.L, b.slots[i].layer, -dx, -dy, &area);
  }
  std::memmove(&b.slots[index], &b.slots[index + 1], static_cast<size_t>(in.count - index) * sizeof(qvInputSlot));
  const size_t at = byte_offset(in, index), end = byte_offset(in, index + 1);
  std::memmove(b.text + at, b.text + end, static_cast<size_t>(in.bytes) - end + 1);
  in.bytes -= static_cast<int32_t>(end - at);
  in.count--;
  if (backspace) in.edit--;
  place_cursor(in, b.slots[in.edit].x, b.slots[in.edit].y, &area);
  return refresh(in.L, area);
}

void free_clipboard(qvClipboardData *data) {
  os_free(data->text);
  bmp_free_rgb(static_cast<qvBitmap *>(data->bitmap));
  bmp_free_mask(static_cast<qvBitmap *>(data->mask));
  bmp_free_alpha(static_cast<qvBitmap *>(data->alpha));
  *data = qvClipboardData{};
}

// The clipboard's text in the input's encoding, sanitised in UTF-8 mode:
// a new allocation (os_free), or NULL when memory runs out.
char *pasted_text(const qvLineInput &in, const char *text) {
  // The clipboard delivers UTF-8 text, converted to ISO-8859-1 in that
  // text mode.
  const bool delivered_utf8 = !os_latin1_mode();
  const size_t length = std::strlen(text);
  if (!in.utf8) {
    if (delivered_utf8) return rt_utf8_to_latin1_dup(text, length);
    auto *copy = static_cast<char *>(os_alloc(length + 1, 0));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
  }
  char *utf8 = delivered_utf8 ? nullptr : rt_latin1_to_utf8_dup(text, length);
  const char *source = delivered_utf8 ? text : utf8;
  if (source == nullptr) return nullptr;
  auto *clean = static_cast<char *>(os_alloc(std::strlen(source) + 1, 0));
  if (clean != nullptr) rt_utf8_sanitize(source, clean);
  os_free(utf8);
  return clean;
}

int32_t paste(qvLineInput &in) {
  qvClipboardData data{};
  int kind = X11_CLIPBOARD_EMPTY;
  if (int rc = lib_services()->line_input.read_clipboard(in.L, &data, &kind)) {
    free_clipboard(&data);
    lib_services()->line_input.beep();
    return rc;
  }
  if (kind != X11_CLIPBOARD_TEXT || data.text == nullptr || data.text[0] == '\0') {
    free_clipboard(&data);
    lib_services()->line_input.beep();
    return 0;
  }
  char *text = pasted_text(in, data.text);
  free_clipboard(&data);
  if (text == nullptr) return ERR_MEM;
  const char *end = text + std::strlen(text);
  int32_t rc = 0;
  for (const char *p = text; p < end && rc == 0 && !in.ended;) {
    uint32_t c = static_cast<unsigned char>(*p);
    p += in.utf8 ? rt_utf8_decode(p, end, &c) : 1;
    rc = insert_char(in, c);
  }
  os_free(text);
  return rc;
}

bool control_held(const qvLineInput &in) {
  if (in.left_control || in.right_control) return true;
  const uint32_t q = disp_get_qualifiers(in.display);
  return (q & kLeftControl) == kLeftControl || (q & kRightControl) == kRightControl;
}

int32_t handle_key(qvLineInput &in, const qvInputKey &key) {
  if (key.type == kEventChar) return insert_char(in, static_cast<uint32_t>(key.code));
  if (key.type == kEventRawKey) {
    if (key.code == kKeyLControl) in.left_control = key.pressed != 0;
    if (key.code == kKeyRControl) in.right_control = key.pressed != 0;
    if (key.code == kKeyV && key.pressed != 0 && control_held(in)) return paste(in);
    return 0;
  }
  if (key.pressed == 0) return 0;
  qvInputSlot *slots = in.b->slots;
  switch (key.code) {
    case kKeyLeft:
    case kKeyRight: {
      if (!in.show_cursor) return 0;
      const int32_t edit = in.edit + (key.code == kKeyLeft ? -1 : 1);
      if (edit < 0 || edit > in.count) return 0;
      in.edit = edit;
      place_cursor(in, slots[edit].x, slots[edit].y, nullptr);
      return 0;
    }
    case kKeyBackspace:
      return in.edit > 0 ? delete_char(in, in.edit - 1, true) : 0;
    case kKeyDel:
      return in.edit < in.count ? delete_char(in, in.edit, false) : 0;
    case kKeyTab:
      return insert_char(in, ' ');
    case kKeyEnter:
    case kKeyReturn: {
      const qvFont *font = text_current_font();
      in.display->text_x = in.display->text_margin_left;
      in.display->text_y += font != nullptr ? font->height : 0;
      in.ended = true;
      return 0;
    }
    default:
      return 0;
  }
}

// One pass over the queue: the display's keyboard events are read under the
// queue's mutex and handled after it, in order, until the input ends. The
// ones handled are cancelled in the queue; the others stay for the script.
int32_t take_keys(qvLineInput &in) {
  qvMutex *mutex = rt_input_queue_mutex();
  if (mutex == nullptr) return 0;
  std::vector<qvInputKey> keys;
  os_lock_mutex(mutex);
  qvInputEvent e{};
  for (int n = 0; rt_read_event(in.L, n, &e, 0) != 0; n++) {
    if (e.display != in.display) continue;
    if (e.type == kEventKey || e.type == kEventChar || e.type == kEventRawKey)
      keys.push_back(qvInputKey{n, e.type, e.pressed, e.key_code});
  }
  os_unlock_mutex(mutex);

  int32_t rc = 0;
  size_t consumed = 0;
  while (consumed < keys.size() && rc == 0 && !in.ended) rc = handle_key(in, keys[consumed++]);

  // Nothing but this thread takes events out of the queue, so the places
  // read above still hold.
  os_lock_mutex(mutex);
  for (size_t i = 0; i < consumed; i++) rt_cancel_event(keys[i].index);
  int leading = 0;
  while (rt_read_event(in.L, leading, &e, 0) != 0 && e.type == RT_EVENT_CANCELLED) leading++;
  if (leading > 0) rt_drop_events(in.L, leading - 1, 1);
  os_unlock_mutex(mutex);
  return rc;
}

// The refusals of the drawing target and the display's modes.
int32_t refuse(const qvDisplay *d) {
  switch (d->target_type) {
    case TARGET_PICTURE:
      return ERR_SELECTBG;
    case TARGET_BITMAP:
      return gfx_refuse_selected_target(d);
    case TARGET_MASK:
      return ERR_SELECTMASK;
    case TARGET_ALPHACHANNEL:
      return ERR_SELECTALPHACHANNEL;
    default:
      break;
  }
  if (evt_waits_forbidden()) return ERR_FORBIDMODAL;
  if (d->refresh_mode != 0) return ERR_BEGINREFRESH;
  return 0;
}

// The loop of passes until the input ends: 0 or the error that ended it.
int32_t read_line(qvLineInput &in) {
  for (;;) {
    int error = 0;
    if (evt_poll(in.L, 0, &error)) return error != 0 ? error : ERR_USERABORT;
    if (int32_t rc = take_keys(in)) return rc;
    if (in.ended) return 0;
    if (int rc = evt_wait(in.L, 0)) return rc;
  }
}

// Removes the input's layers and puts the display's layer state and margin
// back; after a successful input the line is printed once at its start.
int32_t finish(qvLineInput &in, bool layers_were_on, int32_t margin, int32_t error) {
  qvInputBuffers &b = *in.b;
  qvLayerRect area{};
  for (int32_t i = 0; i < in.count; i++) remove_layer(in.L, b.slots[i].layer, &area);
  remove_layer(in.L, in.cursor, &area);
  int32_t rc = error;
  if (!layers_were_on) {
    const int32_t refreshed = refresh(in.L, area);
    if (rc == 0) rc = refreshed;
    const int32_t off = layer_disable(in.display);
    if (rc == 0) rc = off;
  }
  if (rc == 0 && in.count > 0) {
    in.display->text_x = b.slots[0].x;
    in.display->text_y = b.slots[0].y;
    const char *line = b.text;
    if (in.password) {
      std::memset(b.echo, '*', static_cast<size_t>(in.count));
      b.echo[in.count] = '\0';
      line = b.echo;
    }
    rc = text_print_string(in.L, line, 0);
  }
  if (layers_were_on) {
    const int32_t refreshed = refresh(in.L, area);
    if (rc == 0) rc = refreshed;
  }
  in.display->text_margin_right = margin;
  return rc;
}

}  // namespace

bool text_input_accepts(int32_t kind, uint32_t c, bool utf8) {
  if (c == 0 || (utf8 ? (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) : c > 255)) return false;
  const int i = static_cast<int>(c);
  switch (kind) {
    case TEXT_INPUT_ALL:
      return c == ' ' || (utf8 ? rt_uni_isgraph(c) : rt_latin1_isgraph(i)) != 0;
    case TEXT_INPUT_ALPHANUMERICAL:
      return c == ' ' || (utf8 ? rt_uni_isalnum(c) : rt_latin1_isalnum(i)) != 0;
    case TEXT_INPUT_ALPHABETICAL:
      return c == ' ' || (utf8 ? rt_uni_isalpha(c) : rt_latin1_isalpha(i)) != 0;
    case TEXT_INPUT_NUMERICAL:
      return c >= '0' && c <= '9';
    case TEXT_INPUT_HEXNUMERICAL:
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
      return false;
  }
}

int32_t text_cmd_in_key_str(qvVmState *L) {
  rt_check_args(L, 1, 4);
  qvLineInput in{};
  in.L = L;
  in.kind = rt_arg_int(L, 1);
  in.max_length = rt_opt_int(L, 2, 0);
  in.password = rt_opt_flag(L, 3, false);
  in.show_cursor = rt_opt_flag(L, 4, false);
  in.utf8 = rt_text_encoding() == RT_ENCODING_UTF8;
  in.display = disp_globals().current;
  if (in.display == nullptr) return ERR_WRONGUSAGE;
  if (int32_t rc = refuse(in.display)) return rc;

  std::unique_ptr<qvInputBuffers> buffers(new (std::nothrow) qvInputBuffers);
  if (buffers == nullptr) return ERR_MEM;
  in.b = buffers.get();
  in.b->text[0] = '\0';
  const bool layers_were_on = in.display->layers_on != 0;
  const int32_t margin = in.display->text_margin_right;
  if (int32_t rc = layer_enable(in.display)) return rc;
  in.b->slots[0] = qvInputSlot{nullptr, in.display->text_x, in.display->text_y};

  int32_t rc = 0;
  if (in.show_cursor) {
    // As wide as the display's density factor in whole pixels.
    const double density = x11_get_system_scale();
    const int32_t width = std::max(1, static_cast<int32_t>(density));
    const qvFont *font = text_current_font();
    const qvTextStyle &s = text_state()->s;
    in.cursor_x = in.display->text_x;
    in.cursor_y = in.display->text_y;
    const int32_t layers_before = layer_count(disp_globals().output);
    rc = draw_cursor_box(L, in.cursor_x, in.cursor_y, width, font != nullptr ? font->height : 1, s.color, s.pen);
    if (layer_count(disp_globals().output) > layers_before) in.cursor = top_layer();
    in.display->text_margin_right = kNoWrapMargin;
  }
  if (rc == 0) rc = read_line(in);
  rc = finish(in, layers_were_on, margin, rc);
  if (rc != 0) return rc;
  vm_push_string(L, in.b->text);
  return 1;
}
