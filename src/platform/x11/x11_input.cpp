// Pointer input: buttons, wheel, motion, and moving and sizing borderless
// windows by their drag and size regions.
#include "platform/dynlib/desktop_libs.h"
#include "platform/x11/x11_library.h"
#include "platform/x11/x11_pump_internal.h"
#include "platform/x11/x11_services.h"

#include <X11/extensions/shapeconst.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Turns X button and motion events into posted display events, or into moving and sizing when a
// borderless display is pressed on one of its regions. A press that hits a region stores its
// starting geometry in the window, later motion computes the new geometry from it, and the release
// clears the mode. Hovering runs the same region tests, in the same order, to choose the cursor.
// The mask below lists what the pointer grab reports while a button is held.
constexpr unsigned int kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask;
// While a shaped window is sized it takes every pointer event in reach.
constexpr unsigned short kUnshapedSide = 16000;

// The far sides are exclusive: x 10 with width 5 covers 10 to 14, and a width or height of zero
// contains nothing.
bool region_contains(const qvX11Region &region, int x, int y) {
  return x >= region.x && x < region.x + region.width && y >= region.y && y < region.y + region.height;
}

// Edge codes: 0 top left, 1 bottom left, 2 top right, 3 bottom right, 4 left, 5 right, 6 top, 7
// bottom. A corner satisfies two of these tests, so it moves two sides.
bool is_left_edge(int edge) { return edge == 0 || edge == 1 || edge == 4; }
bool is_right_edge(int edge) { return edge == 2 || edge == 3 || edge == 5; }
bool is_top_edge(int edge) { return edge == 0 || edge == 2 || edge == 6; }
bool is_bottom_edge(int edge) { return edge == 1 || edge == 3 || edge == 7; }

// Replaces both the visible and the input shape with one large rectangle, so the old outline does
// not clip the window as it grows. The region can be destroyed at once because the server keeps
// its own copy.
void unshape_for_sizing(qvX11Window *window) {
  if (window->shape_region == 0 || dynlib_optional.xfixes == nullptr) return;
  XRectangle whole{0, 0, kUnshapedSide, kUnshapedSide};
  XserverRegion region = dynlib_optional.xfixes_api.XFixesCreateRegion(window->display, &whole, 1);
  dynlib_optional.xfixes_api.XFixesSetWindowShapeRegion(window->display, window->window, ShapeBounding, 0, 0, region);
  dynlib_optional.xfixes_api.XFixesSetWindowShapeRegion(window->display, window->window, ShapeInput, 0, 0, region);
  dynlib_optional.xfixes_api.XFixesDestroyRegion(window->display, region);
}

// A left press on a borderless display: 1 when it starts sizing or moving.
bool start_move_or_size(qvX11DisplayFields *fields, qvX11Window *window, const XButtonEvent &event) {
  // Root coordinates, because window coordinates would shift along with the window being moved.
  window->start_pointer_x = event.x_root;
  window->start_pointer_y = event.y_root;
  if (fields->flags & X11_DISP_SIZEABLE) {
    int count = std::min(fields->size_region_count, X11_MAX_REGIONS);
    for (int i = 0; i < count; ++i) {
      const qvX11Region &region = fields->size_regions[i];
      if (!region_contains(region, event.x, event.y)) continue;
      window->sizing_edge = x11_size_region_edge(fields->width, fields->height, event.x, event.y, &region,
                                                 &window->grip_x, &window->grip_y);
      // Both corners are inclusive: x 100 with width 300 is stored as 100 and 399.
      window->sizing_x1 = fields->x;
      window->sizing_y1 = fields->y;
      window->sizing_x2 = fields->x + fields->width - 1;
      window->sizing_y2 = fields->y + fields->height - 1;
      window->sizing = 1;
      window->resize_pending = 1;
      unshape_for_sizing(window);
      return true;
    }
  }
  // The fixed flag blocks only moving. Size regions were tested first, so they also win where they
  // overlap a drag region.
  if (fields->flags & X11_DISP_FIXED) return false;
  int count = std::min(fields->drag_region_count, X11_MAX_REGIONS);
  for (int i = 0; i < count; ++i) {
    if (!region_contains(fields->drag_regions[i], event.x, event.y)) continue;
    window->start_window_x = fields->x;
    window->start_window_y = fields->y;
    window->moving = 1;
    return true;
  }
  return false;
}

void follow_pointer(qvX11Window *window) {
  Display *display = window->display;
  XEvent skipped;
  // Drops the queued motion events, so a backlog costs one window request; the query below
  // supplies the current position.
  while (xlib.XCheckTypedEvent(display, MotionNotify, &skipped)) {
  }
  Window root, child;
  int root_x = 0, root_y = 0, x, y;
  unsigned int buttons;
  xlib.XQueryPointer(display, window->root, &root, &child, &root_x, &root_y, &x, &y, &buttons);
  if (window->moving) {
    // Window start plus pointer travel: a window at 200 with the pointer gone from 500 to 530
    // lands at 230.
    xlib.XMoveWindow(display, window->window, window->start_window_x + root_x - window->start_pointer_x,
                     window->start_window_y + root_y - window->start_pointer_y);
    return;
  }
  int edge = window->sizing_edge;
  // Only the dragged sides change. The grip keeps the pointer's offset from the side: grip 4 with
  // the pointer at root x 104 puts the left side at 100.
  if (is_left_edge(edge)) window->sizing_x1 = root_x - window->grip_x;
  if (is_right_edge(edge)) window->sizing_x2 = root_x + window->grip_x;
  if (is_top_edge(edge)) window->sizing_y1 = root_y - window->grip_y;
  if (is_bottom_edge(edge)) window->sizing_y2 = root_y + window->grip_y;
  // A side may be dragged past its opposite: x1 450 and x2 399 give left 399 and width 52. The
  // added 1 also keeps the size from reaching zero, which X rejects.
  int left = std::min(window->sizing_x1, window->sizing_x2);
  int top = std::min(window->sizing_y1, window->sizing_y2);
  auto width = static_cast<unsigned>(std::abs(window->sizing_x2 - window->sizing_x1) + 1);
  auto height = static_cast<unsigned>(std::abs(window->sizing_y2 - window->sizing_y1) + 1);
  xlib.XMoveResizeWindow(display, window->window, left, top, width, height);
}

// Hovering a borderless display shows what a press there would do.
void show_region_pointer(qvX11DisplayFields *fields, qvX11Window *window, int x, int y) {
  qvX11Connection *connection = window->connection;
  Cursor cursor = None;
  bool hit = false;
  if (fields->flags & X11_DISP_SIZEABLE) {
    int count = std::min(fields->size_region_count, X11_MAX_REGIONS);
    for (int i = 0; i < count && !hit; ++i) {
      if (!region_contains(fields->size_regions[i], x, y)) continue;
      int grip_x, grip_y;
      int edge = x11_size_region_edge(fields->width, fields->height, x, y, &fields->size_regions[i], &grip_x, &grip_y);
      // The edge cursors must be numbered consecutively from X11_CURSOR_EDGE, in edge code order.
      cursor = x11_connection_cursor(connection, X11_CURSOR_EDGE + edge);
      hit = true;
    }
  }
  if (!hit && !(fields->flags & X11_DISP_FIXED)) {
    int count = std::min(fields->drag_region_count, X11_MAX_REGIONS);
    for (int i = 0; i < count && !hit; ++i) {
      if (!region_contains(fields->drag_regions[i], x, y)) continue;
      cursor = x11_connection_cursor(connection, X11_CURSOR_MOVE);
      hit = true;
    }
  }
  // The flag limits the reset to the first motion after leaving a region; None restores the parent
  // window's cursor.
  if (hit) {
    xlib.XDefineCursor(window->display, window->window, cursor);
    connection->pointer_shape_changed = 1;
  } else if (connection->pointer_shape_changed) {
    xlib.XDefineCursor(window->display, window->window, None);
    connection->pointer_shape_changed = 0;
  }
}

}  // namespace

// The region's rectangle picks the edge; x and y only set the grips. On a 400 by 300 display, a 10
// by 10 region at 390, 290 gives edge 3, and a press at 395, 297 gives grips 4 and 2.
int x11_size_region_edge(int display_width, int display_height, int x, int y, const qvX11Region *region,
                         int *out_grip_x, int *out_grip_y) {
  int right = region->x + region->width - 1;
  int bottom = region->y + region->height - 1;
  bool top = region->y <= 9 && bottom >= 0;
  bool low = bottom >= display_height - 10 && region->y < display_height;
  bool left = region->x <= 9 && right >= 0;
  bool left_low = region->x <= 10 && right >= 0;
  bool high_right = right >= display_width - 10 && region->x < display_width;
  bool rows = region->y < display_height && bottom >= 0;
  bool columns = region->x < display_width && right >= 0;
  int edge;
  // Corners come before single sides, since a corner region passes the side tests too.
  if (top && left) {
    edge = 0;
  } else if (low && left_low) {
    edge = 1;
  } else if (top && high_right) {
    edge = 2;
  } else if (low && high_right) {
    edge = 3;
  } else if (left && rows) {
    edge = 4;
  } else if (high_right && rows) {
    edge = 5;
  } else if (top && columns) {
    edge = 6;
  } else if (low && columns) {
    edge = 7;
  } else {
    // A region near no side sizes from the bottom right corner.
    edge = 3;
  }
  *out_grip_x = is_left_edge(edge) ? x : is_right_edge(edge) ? right - x : 0;
  *out_grip_y = is_top_edge(edge) ? y : is_bottom_edge(edge) ? bottom - y : 0;
  return edge;
}

void x11_handle_button(qvDisplay *display, qvX11DisplayFields *fields, qvX11Window *window, XButtonEvent *event) {
  bool press = event->type == ButtonPress;
  // The release must arrive even when the pointer leaves the window first.
  if (!window->grabbed) {
    if (press) {
      xlib.XGrabPointer(window->display, window->window, False, kPointerEvents, GrabModeAsync, GrabModeAsync, None,
                        None, CurrentTime);
    } else {
      xlib.XUngrabPointer(window->display, CurrentTime);
    }
  }
  // A press that starts a move or sizing is consumed: no button state is set and no event is
  // posted.
  if (press && event->button == Button1 && (fields->flags & X11_DISP_BORDERLESS) &&
      start_move_or_size(fields, window, *event)) {
    return;
  }
  // The matching release is swallowed as well, so no release is posted without its press.
  if (!press && (window->moving || window->sizing)) {
    if (window->moving) {
      window->moving = 0;
      window->refresh_needed = 1;
    } else {
      window->sizing = 0;
    }
    return;
  }
  int state = press ? 1 : 0;
  switch (event->button) {
    case Button1:
      fields->left_button = state;
      x11_post(display, X11_EVENT_LEFT_BUTTON, event->x, event->y, state);
      break;
    case Button3:
      fields->right_button = state;
      x11_post(display, X11_EVENT_RIGHT_BUTTON, event->x, event->y, state);
      break;
    case Button2:
      fields->middle_button = state;
      x11_post(display, X11_EVENT_MIDDLE_BUTTON, event->x, event->y, state);
      break;
    // X reports a wheel step as a press and release of button 4 or 5; counting only the press
    // gives one event per step.
    case Button4:
      if (press) x11_post(display, X11_EVENT_WHEEL_UP, event->x, event->y, 0);
      break;
    case Button5:
      if (press) x11_post(display, X11_EVENT_WHEEL_DOWN, event->x, event->y, 0);
      break;
    default:
      break;
  }
}

// Motion is noted even during a drag, when the event's own coordinates go unused and the hover
// cursor is left alone.
void x11_handle_motion(qvDisplay *, qvX11DisplayFields *fields, qvX11Window *window, XMotionEvent *event) {
  x11_note_motion(fields);
  if (window->moving || window->sizing) {
    follow_pointer(window);
    return;
  }
  if (fields->flags & X11_DISP_BORDERLESS) show_region_pointer(fields, window, event->x, event->y);
}
