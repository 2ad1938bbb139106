// The clipboard's reader side: asking the owner for its targets, then for
// the chosen one, whole or by incremental transfer, and handing the content
// to the caller. One read is one synchronous call that pumps events until
// the owner has answered, or gives up when the owner stops answering.
#include "platform/x11/x11_selection.h"

#include "platform/platform_services.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"

#include "quorvanta/error_codes.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <cstring>

namespace {

// The longest wait for the connection between two pump passes: short, so
// that the pump also serves timers and other windows while the owner works.
constexpr int kPollSliceMs = 10;
constexpr size_t kMinIncrCapacity = 4096;

// The VM state of the read in progress: the picture loaders get it.
qvVmState *g_reading_state = nullptr;

// The allocation an incremental buffer of `length` bytes lives in: powers of
// two, so appending a chunk copies the buffer only when it outgrows them.
size_t incr_capacity(size_t length) {
  size_t capacity = kMinIncrCapacity;
  while (capacity < length) capacity *= 2;
  return capacity;
}

int append_chunk(qvX11Window *window, const unsigned char *chunk, size_t length) {
  size_t old_length = window->incr_length;
  size_t new_length = old_length + length;
  if (window->incr_buffer == nullptr || incr_capacity(new_length) != incr_capacity(old_length)) {
    // One spare byte for the terminator a text delivery adds.
    auto *grown = static_cast<unsigned char *>(os_alloc(incr_capacity(new_length + 1), 0));
    if (grown == nullptr) return ERR_MEM;
    if (old_length > 0) std::memcpy(grown, window->incr_buffer, old_length);
    os_free(window->incr_buffer);
    window->incr_buffer = grown;
  }
  std::memcpy(static_cast<unsigned char *>(window->incr_buffer) + old_length, chunk, length);
  window->incr_length = new_length;
  return 0;
}

void clear_incr(qvX11Window *window) {
  os_free(window->incr_buffer);
  window->incr_buffer = nullptr;
  window->incr_length = 0;
  window->incr_active = 0;
}

// A new terminated copy of text bytes in the script's encoding.
int deliver_text(qvX11Window *window, const unsigned char *data, size_t length, qvClipboardData *out) {
  char *text = nullptr;
  if (length > 0 && window->clipboard_target == window->utf8_string && os_latin1_mode()) {
    text = os_services()->utf8_to_latin1(reinterpret_cast<const char *>(data), length);
  } else {
    text = static_cast<char *>(os_alloc(length + 1, 0));
    if (text != nullptr) {
      if (length > 0) std::memcpy(text, data, length);
      text[length] = '\0';
    }
  }
  if (text == nullptr) return ERR_MEM;
  out->text = text;
  return 0;
}

int deliver(qvX11Window *window, const unsigned char *data, size_t length) {
  auto *out = static_cast<qvClipboardData *>(window->clipboard_result);
  if (out == nullptr) return 0;
  if (window->clipboard_target == window->image_png) {
    return x11_clipboard_png_to_image(g_reading_state, data, length, out);
  }
  return deliver_text(window, data, length, out);
}

// The first answer: the owner's targets. With a record to fill, the best
// target is asked for next.
void choose_target(qvX11Window *window) {
  size_t length = 0;
  int format = 0;
  unsigned char *data = x11_read_property(window, window->xclip_out, &length, nullptr, &format);
  window->clipboard_target = None;
  // Atoms come as format-32 longs; anything else is no list of targets.
  if (data != nullptr && format != 32) {
    xlib.XFree(data);
    data = nullptr;
  }
  if (data == nullptr) {
    window->clipboard_busy = 0;
    return;
  }
  const long *targets = reinterpret_cast<const long *>(data);
  size_t count = length / 4;
  bool utf8 = false, plain = false, png = false;
  for (size_t i = 0; i < count; ++i) {
    Atom target = static_cast<Atom>(targets[i]);
    if (target != None && target != window->targets) window->clipboard_offered = 1;
    utf8 = utf8 || target == window->utf8_string;
    plain = plain || target == window->text_plain;
    png = png || target == window->image_png;
  }
  xlib.XFree(data);
  if (utf8) {
    window->clipboard_target = window->utf8_string;
  } else if (plain) {
    window->clipboard_target = window->text_plain;
  } else if (png) {
    window->clipboard_target = window->image_png;
  }
  if (window->clipboard_result != nullptr && window->clipboard_target != None) {
    xlib.XConvertSelection(window->display, window->clipboard, window->clipboard_target, window->xclip_out,
                           window->window, CurrentTime);
    xlib.XFlush(window->display);
    return;
  }
  window->clipboard_busy = 0;
}

// Pumps once and waits briefly for the server: 1 when the pump says the run
// ends (its code in *out_code).
int pump_once(qvVmState *state, qvX11Window *window, int *out_code) {
  if (os_services()->event_poll(state, 2, out_code)) return 1;
  if (!window->clipboard_busy || window->display == nullptr) return 0;
  xlib.XFlush(window->display);
  if (QLength(window->display) == 0) {
    pollfd watch{ConnectionNumber(window->display), POLLIN, 0};
    poll(&watch, 1, kPollSliceMs);
  }
  return 0;
}

uint64_t now_ms(void) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  return static_cast<uint64_t>(now.seconds) * 1000u + now.microseconds / 1000u;
}

int read_selection(qvVmState *state, qvClipboardData *data, int *out_kind) {
  *out_kind = X11_CLIPBOARD_EMPTY;
  qvX11Window *window = os_services()->adapter_active() ? nullptr : x11_clipboard_window();
  if (window == nullptr) return ERR_CLIPOPEN;
  xlib.XConvertSelection(window->display, window->clipboard, window->targets, window->xclip_out, window->window,
                         CurrentTime);
  xlib.XFlush(window->display);
  clear_incr(window);
  window->clipboard_error = 0;
  window->clipboard_target = None;
  window->clipboard_offered = 0;
  window->clipboard_result = data;
  window->clipboard_busy = 1;
  g_reading_state = state;

  // The owner is given a time-out that starts again with each of its
  // answers: a large transfer may take long, a silent owner may not.
  uint64_t last_answer = now_ms();
  Atom last_target = None;
  size_t last_length = 0;
  int32_t last_incr = 0;
  int code = 0;
  while (window->clipboard_error == 0 && window->clipboard_busy) {
    if (pump_once(state, window, &code)) break;
    if (window->clipboard_target != last_target || window->incr_length != last_length ||
        window->incr_active != last_incr) {
      last_answer = now_ms();
      last_target = window->clipboard_target;
      last_length = window->incr_length;
      last_incr = window->incr_active;
    }
    if (window->clipboard_busy && now_ms() - last_answer > x11_selection_settings.read_timeout_ms) {
      window->clipboard_error = ERR_CLIPREAD;
    }
  }
  // Whatever ended the wait, later events are no answer to this read.
  window->clipboard_busy = 0;
  window->clipboard_result = nullptr;
  g_reading_state = nullptr;
  if (window->incr_active) clear_incr(window);
  if (code != 0) return code;
  if (window->clipboard_target == window->utf8_string || window->clipboard_target == window->text_plain) {
    *out_kind = X11_CLIPBOARD_TEXT;
  } else if (window->clipboard_target == window->image_png) {
    *out_kind = X11_CLIPBOARD_IMAGE;
  } else if (window->clipboard_offered) {
    *out_kind = X11_CLIPBOARD_UNKNOWN;
  }
  return window->clipboard_error;
}

}  // namespace

unsigned char *x11_read_property(qvX11Window *window, Atom property, size_t *out_length, int *out_incremental,
                                 int *out_format) {
  *out_length = 0;
  if (out_format != nullptr) *out_format = 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, size = 0;
  unsigned char *data = nullptr;
  if (xlib.XGetWindowProperty(window->display, window->window, property, 0, 0, False, AnyPropertyType, &type, &format,
                              &count, &size, &data) != Success) {
    return nullptr;
  }
  if (data != nullptr) xlib.XFree(data);
  data = nullptr;
  // Some owners start an incremental transfer with an empty "INCR"
  // property: the type alone tells.
  if (out_incremental != nullptr && type == window->incr) {
    *out_incremental = 1;
    return nullptr;
  }
  if (type == None || size == 0) return nullptr;
  unsigned long after = 0;
  if (xlib.XGetWindowProperty(window->display, window->window, property, 0, static_cast<long>((size + 3) / 4), False,
                              AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
    return nullptr;
  }
  if (data == nullptr) return nullptr;
  // The property may have shrunk between the two queries: never report
  // more bytes than the second one delivered.
  size_t delivered = static_cast<size_t>(count) * static_cast<size_t>(format > 0 ? format / 8 : 0);
  *out_length = delivered < size ? delivered : size;
  if (out_format != nullptr) *out_format = format;
  if (*out_length == 0) {
    xlib.XFree(data);
    return nullptr;
  }
  return data;
}

void x11_selection_step(qvX11Window *window) {
  if (window->clipboard_target == None) {
    choose_target(window);
    return;
  }
  unsigned char *data = nullptr;
  size_t length = 0;
  int error = 0;
  if (window->incr_active) {
    data = x11_read_property(window, window->xclip_out, &length, nullptr);
    xlib.XDeleteProperty(window->display, window->window, window->xclip_out);
    xlib.XFlush(window->display);
    if (data != nullptr) {
      error = append_chunk(window, data, length);
      xlib.XFree(data);
      if (error != 0) {
        window->clipboard_error = error;
        clear_incr(window);
        window->clipboard_busy = 0;
      }
      return;  // more chunks follow
    }
    error = deliver(window, static_cast<const unsigned char *>(window->incr_buffer), window->incr_length);
    clear_incr(window);
  } else {
    int incremental = 0;
    data = x11_read_property(window, window->xclip_out, &length, &incremental);
    if (incremental) {
      window->incr_active = 1;
      ++window->incr_reads;
      xlib.XDeleteProperty(window->display, window->window, window->xclip_out);
      xlib.XFlush(window->display);
      return;
    }
    if (data == nullptr) {
      window->clipboard_error = ERR_CLIPREAD;
      return;
    }
    error = deliver(window, data, length);
    xlib.XFree(data);
  }
  if (error != 0) window->clipboard_error = error;
  window->clipboard_busy = 0;
}

int x11_read_clipboard(qvVmState *state, qvClipboardData *data, int *out_kind) {
  return read_selection(state, data, out_kind);
}

int x11_peek_clipboard(qvVmState *state, int *out_kind) { return read_selection(state, nullptr, out_kind); }
