// Monitors: the connected outputs' CRTCs from XRandR, or the whole screen
// as one monitor.
#include "platform/x11/x11_modes.h"

#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_thread.h"

namespace {

// Writes `*tail` only on success, so after a failure the list still ends where it did and the
// caller can free what it holds.
bool append(qvMonitorInfo **tail, int x, int y, int width, int height) {
  auto *node = static_cast<qvMonitorInfo *>(os_alloc(sizeof(qvMonitorInfo), 1));
  if (node == nullptr) return false;
  node->x = x;
  node->y = y;
  node->width = width;
  node->height = height;
  *tail = node;
  return true;
}

// The CRTC of every output that is not disconnected; NULL for none, and on
// a memory failure (`*failed` set).
qvMonitorInfo *randr_monitors(qvX11Connection *connection, bool *failed) {
  const qvXrandrApi &api = dynlib_optional.xrandr_api;
  Display *display = connection->display;
  // The current resources: no new probe of the outputs.
  XRRScreenResources *resources = api.XRRGetScreenResourcesCurrent(display, connection->root);
  if (resources == nullptr) return nullptr;
  qvMonitorInfo *list = nullptr;
  qvMonitorInfo **tail = &list;
  for (int i = 0; i < resources->noutput && !*failed; ++i) {
    XRROutputInfo *output = api.XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (output == nullptr) continue;
    // An output whose state is unknown passes this test. A zero CRTC means the output shows
    // nothing, so it has no rectangle. Two outputs that share a CRTC give two nodes with the same
    // rectangle.
    if (output->connection != RR_Disconnected && output->crtc != 0) {
      XRRCrtcInfo *crtc = api.XRRGetCrtcInfo(display, resources, output->crtc);
      if (crtc != nullptr) {
        if (append(tail, crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height))) {
          // Moving on to the new node's link keeps the nodes in output order, which is the order
          // x11_monitor_rect counts in.
          tail = &(*tail)->next;
        } else {
          *failed = true;
        }
        api.XRRFreeCrtcInfo(crtc);
      }
    }
    api.XRRFreeOutputInfo(output);
  }
  api.XRRFreeScreenResources(resources);
  if (*failed) {
    // The list may still be NULL here, when the first append failed; the free loop then does
    // nothing.
    x11_free_monitors(list);
    return nullptr;
  }
  return list;
}

}  // namespace

qvMonitorInfo *x11_connection_monitors(qvX11Connection *connection) {
  // The binding comes first because the version check and the calls in randr_monitors go through
  // the XRandR library.
  if (os_ensure_xrandr_bound() && x11_has_xrandr13(connection->display, &connection->randr13_available)) {
    bool failed = false;
    qvMonitorInfo *list = randr_monitors(connection, &failed);
    // Running out of memory gives NULL, not the whole-screen monitor; only an empty result falls
    // through to that.
    if (failed) return nullptr;
    if (list != nullptr) return list;
  }
  qvMonitorInfo *whole = nullptr;
  // When this append fails, `whole` stays NULL and the caller gets that.
  append(&whole, 0, 0, DisplayWidth(connection->display, connection->screen),
         DisplayHeight(connection->display, connection->screen));
  return whole;
}

namespace {

// The start-up thread's list serves the first look-up; monitors can change,
// so later ones ask the server.
qvMonitorInfo *monitors_of(qvX11Connection *connection) {
  qvMonitorInfo *list = nullptr;
  if (x11_take_startup_monitors(connection, &list)) return list;
  return x11_connection_monitors(connection);
}

}  // namespace

qvMonitorInfo *x11_get_monitors(qvDisplay *display) {
  qvX11Connection *connection = nullptr;
  if (x11_mode_connection(display, &connection) != 0 || connection == nullptr) return nullptr;
  return monitors_of(connection);
}

void x11_free_monitors(qvMonitorInfo *list) {
  while (list != nullptr) {
    // The link is read before the node that holds it is freed.
    qvMonitorInfo *next = list->next;
    os_free(list);
    list = next;
  }
}

// Returns 0 with the outputs untouched when there is no connection or no list.
int x11_monitor_rect(qvX11Connection *connection, int monitor, int *x, int *y, int *width, int *height) {
  if (connection == nullptr || connection->display == nullptr) return 0;
  qvMonitorInfo *list = monitors_of(connection);
  if (list == nullptr) return 0;
  const qvMonitorInfo *chosen = list;
  int index = 0;
  for (const qvMonitorInfo *node = list; node != nullptr; node = node->next, ++index) {
    // An index outside the list keeps the first monitor: with two monitors, 5 or -1 gives monitor
    // 0.
    if (index == monitor) chosen = node;
  }
  *x = chosen->x;
  *y = chosen->y;
  *width = chosen->width;
  *height = chosen->height;
  x11_free_monitors(list);
  return 1;
}
