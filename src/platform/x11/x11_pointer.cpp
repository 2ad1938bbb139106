// Custom mouse pointers: one Xcursor image, and a cursor per X connection
// made the first time the pointer is shown on a window of that connection.
#include "platform/dynlib/desktop_libs.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"

#include "quorvanta/error_codes.h"

#include <cstring>
#include <new>

// The first node holds the image; each further node a connection's cursor.
struct qvX11Pointer {
  qvX11Pointer *next;
  qvX11Connection *connection;  // NULL in the first node
  XcursorImage *image;          // first node only
  Cursor cursor;
};

namespace {

// The cursor of a pointer on a connection, made on first use; None when the
// node cannot be had.
Cursor cursor_for(qvX11Pointer *pointer, qvX11Connection *connection) {
  qvX11Pointer **tail = &pointer->next;
  for (qvX11Pointer *node = pointer->next; node != nullptr; node = node->next) {
    if (node->connection == connection) return node->cursor;
    tail = &node->next;
  }
  auto *node = new (std::nothrow) qvX11Pointer{};
  if (node == nullptr) return None;
  node->connection = connection;
  node->cursor = dynlib_optional.xcursor_api.XcursorImageLoadCursor(connection->display, pointer->image);
  *tail = node;
  return node->cursor;
}

}  // namespace

int x11_create_pointer(const uint32_t *argb, int, int hot_x, int hot_y, qvX11Pointer **out, int width, int height) {
  *out = nullptr;
  if (!os_ensure_xcursor_bound()) return ERR_XCURSOR;
  if (argb == nullptr || width <= 0 || height <= 0) return ERR_POINTERIMG;
  auto *pointer = new (std::nothrow) qvX11Pointer{};
  if (pointer == nullptr) return ERR_MEM;
  pointer->image = dynlib_optional.xcursor_api.XcursorImageCreate(width, height);
  if (pointer->image == nullptr) {
    delete pointer;
    return ERR_MEM;
  }
  std::memcpy(pointer->image->pixels, argb, static_cast<size_t>(width) * height * sizeof(uint32_t));
  pointer->image->xhot = static_cast<XcursorDim>(hot_x);
  pointer->image->yhot = static_cast<XcursorDim>(hot_y);
  *out = pointer;
  return 0;
}

void x11_free_pointer(qvX11Pointer *pointer) {
  if (pointer == nullptr) return;
  if (pointer->image != nullptr && dynlib_optional.xcursor != nullptr) {
    dynlib_optional.xcursor_api.XcursorImageDestroy(pointer->image);
  }
  qvX11Pointer *node = pointer->next;
  delete pointer;
  while (node != nullptr) {
    qvX11Pointer *next = node->next;
    if (node->cursor != None && node->connection->display != nullptr) {
      xlib.XFreeCursor(node->connection->display, node->cursor);
    }
    delete node;
    node = next;
  }
}

void x11_set_pointer(qvDisplay *display, qvX11Pointer *pointer, int kind) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  Cursor cursor = None;
  if (kind == X11_POINTER_BUSY) {
    cursor = x11_connection_cursor(window->connection, X11_CURSOR_BUSY);
  } else if (kind != X11_POINTER_DEFAULT) {
    if (pointer == nullptr || dynlib_optional.xcursor == nullptr) return;
    cursor = cursor_for(pointer, window->connection);
    if (cursor == None) return;  // the node could not be had: the pointer stays
  }
  xlib.XDefineCursor(window->display, window->window, cursor);
  window->shown_pointer = cursor;
  xlib.XFlush(window->display);
}

void x11_show_pointer(qvDisplay *display) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  xlib.XDefineCursor(window->display, window->window, window->shown_pointer);
  xlib.XFlush(window->display);
}

void x11_hide_pointer(qvDisplay *display) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  xlib.XDefineCursor(window->display, window->window, x11_connection_cursor(window->connection, X11_CURSOR_INVISIBLE));
  xlib.XFlush(window->display);
}

void x11_move_pointer(qvDisplay *display, int x, int y) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return;
  xlib.XWarpPointer(window->display, None, window->window, 0, 0, 0, 0, x, y);
  xlib.XFlush(window->display);
}

int x11_get_pointer_position(qvDisplay *display, int *x, int *y) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return 0;
  Window root, child;
  int root_x, root_y;
  unsigned int buttons = 0;
  const Bool same_screen =
      xlib.XQueryPointer(window->display, window->window, &root, &child, &root_x, &root_y, x, y, &buttons);
  // On another screen the window-relative position is of no use.
  return same_screen ? 1 : 0;
}

int x11_pointer_cursor_count(const qvX11Pointer *pointer) {
  int count = 0;
  for (const qvX11Pointer *node = pointer != nullptr ? pointer->next : nullptr; node != nullptr; node = node->next) {
    ++count;
  }
  return count;
}
