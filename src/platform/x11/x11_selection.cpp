// The clipboard's owner side: taking the selection with content, serving
// other clients' requests for it, losing it, and the routing of the
// selection events that the pump hands over.
#include "platform/x11/x11_selection.h"

#include "platform/platform_services.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include "quorvanta/error_codes.h"

#include <X11/Xatom.h>

#include <cstring>

namespace {

constexpr uint32_t kDefaultReadTimeoutMs = 5000;

// Without a display adapter and with a display window: the window.
qvX11Window *usable_window(void) {
  if (os_services()->adapter_active()) return nullptr;
  return x11_clipboard_window();
}

// The content to own, ready before the clipboard is taken: a failure leaves
// the clipboard as it was.
int prepare_content(int kind, const qvClipboardData *data, void **out_data, size_t *out_length) {
  *out_data = nullptr;
  *out_length = 0;
  if (kind == X11_CLIPBOARD_TEXT) {
    const char *text = data != nullptr && data->text != nullptr ? data->text : "";
    char *utf8 = nullptr;
    if (os_latin1_mode()) {
      utf8 = os_services()->latin1_to_utf8(text, 0);
    } else {
      size_t length = std::strlen(text);
      utf8 = static_cast<char *>(os_alloc(length + 1, 0));
      if (utf8 != nullptr) std::memcpy(utf8, text, length + 1);
    }
    if (utf8 == nullptr) return ERR_MEM;
    *out_data = utf8;
    *out_length = std::strlen(utf8);
    return 0;
  }
  if (kind == X11_CLIPBOARD_IMAGE) {
    if (data == nullptr) return ERR_SAVEPNG;
    return x11_clipboard_image_to_png(data, out_data, out_length);
  }
  return 0;
}

void take_ownership(qvX11Window *window, int kind, void *data, size_t length) {
  x11_drop_clipboard(window);
  xlib.XSetSelectionOwner(window->display, window->clipboard, window->window, CurrentTime);
  window->clipboard_kind = kind;
  window->clipboard_data = data;
  window->clipboard_length = length;
  // Asking for the owner, as clients are told to after taking a selection,
  // is a round trip: once it returns the server has made this window the
  // owner, so no other client's later request can still see the old one.
  xlib.XGetSelectionOwner(window->display, window->clipboard);
}

// Answers another client's request for the clipboard: the list of targets,
// or the owned data under its own type whatever target was asked.
void serve_request(qvX11Window *window, const XSelectionRequestEvent &request) {
  Atom type = None;
  if (window->clipboard_kind == X11_CLIPBOARD_TEXT) type = window->utf8_string;
  if (window->clipboard_kind == X11_CLIPBOARD_IMAGE) type = window->image_png;
  // Clients from before the selection conventions name no property.
  Atom property = request.property != None ? request.property : request.target;
  if (request.selection != window->clipboard) {
    property = None;
  } else if (request.target == window->targets) {
    const long targets[2] = {static_cast<long>(window->targets), static_cast<long>(type)};
    xlib.XChangeProperty(window->display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char *>(targets), 2);
  } else if (type != None) {
    xlib.XChangeProperty(window->display, request.requestor, property, type, 8, PropModeReplace,
                         static_cast<const unsigned char *>(window->clipboard_data),
                         static_cast<int>(window->clipboard_length));
  } else {
    // Nothing stored: the requestor is told so instead of reading nothing.
    property = None;
  }
  XEvent answer{};
  answer.xselection.type = SelectionNotify;
  answer.xselection.display = window->display;
  answer.xselection.requestor = request.requestor;
  answer.xselection.selection = request.selection;
  answer.xselection.target = request.target;
  answer.xselection.property = property;
  answer.xselection.time = request.time;
  xlib.XSendEvent(window->display, request.requestor, False, 0, &answer);
  xlib.XFlush(window->display);
}

// The owner's answer to a read: a refusal (no property) ends the read
// without data; otherwise the step reads what was stored.
void clipboard_notify(qvX11Window *window, const XSelectionEvent &event) {
  if (event.property != None) {
    x11_selection_step(window);
    return;
  }
  if (window->clipboard_target != None) window->clipboard_error = ERR_CLIPREAD;
  window->clipboard_busy = 0;
}

}  // namespace

qvX11SelectionSettings x11_selection_settings = {kDefaultReadTimeoutMs};

void x11_reset_selection_settings(void) { x11_selection_settings = {kDefaultReadTimeoutMs}; }

qvX11Window *x11_clipboard_window(void) {
  X11_FOR_EACH_DISPLAY(display, fields) {
    if (qvX11Window *window = x11_open_window_of(display)) return window;
  }
  return nullptr;
}

int x11_set_clipboard(int kind, const qvClipboardData *data) {
  qvX11Window *window = usable_window();
  if (window == nullptr) return ERR_CLIPOPEN;
  void *content = nullptr;
  size_t length = 0;
  int error = prepare_content(kind, data, &content, &length);
  if (error != 0) return error;
  take_ownership(window, kind, content, length);
  return 0;
}

int x11_clear_clipboard(void) {
  qvX11Window *window = usable_window();
  if (window == nullptr) return ERR_CLIPOPEN;
  take_ownership(window, X11_CLIPBOARD_EMPTY, nullptr, 0);
  return 0;
}

void x11_drop_clipboard(qvX11Window *window) {
  os_free(window->clipboard_data);
  window->clipboard_data = nullptr;
  window->clipboard_length = 0;
  os_free(window->incr_buffer);
  window->incr_buffer = nullptr;
  window->incr_length = 0;
  window->clipboard_kind = X11_CLIPBOARD_EMPTY;
}

void x11_selection_event(qvDisplay *display, XEvent *event) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  switch (event->type) {
    case PropertyNotify: {
      const XPropertyEvent &change = event->xproperty;
      if (window->incr_active && window->clipboard_busy && change.state == PropertyNewValue &&
          change.atom == window->xclip_out) {
        x11_selection_step(window);
      }
      break;
    }
    case SelectionClear:
      if (event->xselectionclear.selection == window->clipboard) x11_drop_clipboard(window);
      break;
    case SelectionRequest:
      serve_request(window, event->xselectionrequest);
      break;
    case SelectionNotify: {
      const XSelectionEvent &notify = event->xselection;
      if (window->clipboard_busy && notify.selection == window->clipboard) {
        clipboard_notify(window, notify);
      } else if (!window->clipboard_busy && window->accepted_drop_type != None &&
                 notify.target == window->accepted_drop_type) {
        x11_dnd_selection_notify(display, window, notify);
      }
      break;
    }
    case ClientMessage:
      x11_dnd_client_message(display, window, event->xclient);
      break;
    default:
      break;
  }
}
