// Files dropped onto display windows by the XDND protocol (version 5; every
// display window carries "XdndAware"). Only "text/uri-list" drops are taken;
// their "file://" URIs become a list of names posted as one "OnDropFile"
// event. The list comes from another client, so decoding trusts none of it.
#include "platform/x11/x11_selection.h"

#include "platform/os/os_chars.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_bitmap.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_pump.h"
#include "platform/x11/x11_services.h"

#include <X11/Xatom.h>

#include <cstring>

namespace {

constexpr char kFileScheme[] = "file://";
constexpr size_t kFileSchemeLength = sizeof kFileScheme - 1;

void send_to_source(qvX11Window *window, Atom type, const long words[5]) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.display = window->display;
  message.xclient.window = window->drag_source;
  message.xclient.message_type = type;
  message.xclient.format = 32;
  for (int i = 0; i < 5; ++i) message.xclient.data.l[i] = words[i];
  xlib.XSendEvent(window->display, window->drag_source, False, NoEventMask, &message);
  xlib.XFlush(window->display);
}

void send_finished(qvX11Window *window, bool accepted) {
  const long words[5] = {static_cast<long>(window->window), accepted ? 1 : 0,
                         accepted ? static_cast<long>(window->xdnd_action_copy) : 0, 0, 0};
  send_to_source(window, window->xdnd_finished, words);
}

// "XdndEnter": the first three types are in the message, more in the
// source's "XdndTypeList".
void enter(qvX11Window *window, const XClientMessageEvent &message) {
  window->accepted_drop_type = None;
  window->drag_source = static_cast<Window>(message.data.l[0]);
  if (message.data.l[1] & 1) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (xlib.XGetWindowProperty(window->display, window->drag_source, window->xdnd_type_list, 0, 0x8000000L, False,
                                XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      const long *types = reinterpret_cast<const long *>(data);
      for (unsigned long i = 0; format == 32 && i < count; ++i) {
        if (static_cast<Atom>(types[i]) == window->uri_list) window->accepted_drop_type = window->uri_list;
      }
    }
    if (data != nullptr) xlib.XFree(data);
    return;
  }
  for (int i = 2; i <= 4; ++i) {
    if (static_cast<Atom>(message.data.l[i]) == window->uri_list) window->accepted_drop_type = window->uri_list;
  }
}

// "XdndPosition": accepted when the display handles drops and the drag
// offers a list of URIs. The target's window goes into every answer, as
// sources match answers by it.
void position(qvDisplay *display, qvX11Window *window, const XClientMessageEvent &message) {
  window->drag_source = static_cast<Window>(message.data.l[0]);
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  bool accept = fields != nullptr && fields->drop_handler != -1 && window->accepted_drop_type != None;
  const long words[5] = {static_cast<long>(window->window), accept ? 1 : 0, 0, 0,
                         accept ? static_cast<long>(window->xdnd_action_copy) : 0};
  send_to_source(window, window->xdnd_status, words);
}

// "XdndDrop": the data is asked for into "PRIMARY" on the window. A drop of
// nothing acceptable is finished at once, so the source does not wait.
void drop(qvX11Window *window, const XClientMessageEvent &message) {
  window->drag_source = static_cast<Window>(message.data.l[0]);
  if (window->accepted_drop_type == None) {
    send_finished(window, false);
    return;
  }
  xlib.XConvertSelection(window->display, window->xdnd_selection, window->accepted_drop_type, window->primary,
                         window->window, static_cast<Time>(message.data.l[2]));
  xlib.XFlush(window->display);
}

}  // namespace

char *x11_decode_uri_list(const char *data, size_t length, bool latin1) {
  auto *list = static_cast<char *>(os_alloc(length + 2, 0));
  if (list == nullptr) return nullptr;
  size_t out = 0;
  size_t name_start = 0;
  bool line_start = true;
  bool skip_line = false;  // a decoded NUL ended the name: the rest of the line goes
  auto finish_name = [&]() {
    if (out == name_start) return;  // empty names would end the list early
    list[out] = '\0';
    if (latin1) {
      // UTF-8 never grows in ISO-8859-1: the name is converted in place.
      char *converted = os_services()->utf8_to_latin1(list + name_start, out - name_start);
      if (converted != nullptr) {
        size_t converted_length = std::strlen(converted);
        std::memcpy(list + name_start, converted, converted_length + 1);
        out = name_start + converted_length;
        os_free(converted);
      }
    }
    ++out;
    name_start = out;
  };
  size_t i = 0;
  while (i < length) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\n') {
      finish_name();
      line_start = true;
      skip_line = false;
      ++i;
      continue;
    }
    if (skip_line) {
      ++i;
      continue;
    }
    if (line_start && length - i >= kFileSchemeLength && std::memcmp(data + i, kFileScheme, kFileSchemeLength) == 0) {
      i += kFileSchemeLength;
      line_start = false;
      continue;
    }
    line_start = false;
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c == '%' && length - i >= 3 && os_hex_digit(data[i + 1]) >= 0 && os_hex_digit(data[i + 2]) >= 0) {
      int byte = os_hex_digit(data[i + 1]) * 16 + os_hex_digit(data[i + 2]);
      i += 3;
      if (byte == 0) {
        finish_name();
        skip_line = true;
        continue;
      }
      list[out++] = static_cast<char>(byte);
      continue;
    }
    if (c == '\0') {  // a raw NUL ends the name like a decoded one
      finish_name();
      skip_line = true;
      ++i;
      continue;
    }
    list[out++] = static_cast<char>(c);
    ++i;
  }
  finish_name();
  list[out] = '\0';
  return list;
}

bool x11_dnd_client_message(qvDisplay *display, qvX11Window *window, const XClientMessageEvent &message) {
  if (message.format != 32) return false;
  if (message.message_type == window->xdnd_enter) {
    enter(window, message);
  } else if (message.message_type == window->xdnd_position) {
    position(display, window, message);
  } else if (message.message_type == window->xdnd_leave) {
    // Nothing to undo: the next drag starts with its own "XdndEnter".
  } else if (message.message_type == window->xdnd_drop) {
    drop(window, message);
  } else {
    return false;
  }
  return true;
}

void x11_dnd_selection_notify(qvDisplay *display, qvX11Window *window, const XSelectionEvent &event) {
  size_t length = 0;
  unsigned char *data = event.property != None ? x11_read_property(window, window->primary, &length, nullptr) : nullptr;
  bool posted = false;
  if (data != nullptr) {
    char *names = x11_decode_uri_list(reinterpret_cast<const char *>(data), length, os_latin1_mode());
    xlib.XFree(data);
    if (names != nullptr) {
      int x = static_cast<int>(x11_get_bitmap_attr(display, 2));
      int y = static_cast<int>(x11_get_bitmap_attr(display, 3));
      // The queue owns the list once it is queued; otherwise it stays here.
      posted = os_services()->post_event(display, X11_EVENT_DROP_FILE, x, y, 0, names) == 1;
      if (!posted) os_free(names);
    }
  }
  send_finished(window, posted);
  window->accepted_drop_type = None;
}
