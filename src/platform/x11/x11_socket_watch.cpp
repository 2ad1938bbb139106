// The socket watcher's thread and its arming by the pump.
#include "platform/x11/x11_socket_watch.h"

#include "platform/os/os_errors.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_wakeup.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_library.h"

#include <X11/Xproto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kMaxSockets = 63;

struct qvSocketWatch {
  std::mutex lock;           // guards `sockets`
  std::vector<int> sockets;  // what the thread polls while armed
  std::atomic<bool> armed{false};
  std::atomic<bool> stop{false};
  int control = -1;  // an eventfd: the main thread's word to the thread
  qvThreadHandle thread{};
  bool wanted = false;  // asked for; the thread waits for a socket
  bool running = false;
  // The main thread's copy of what it last handed over.
  int given[kMaxSockets];
  size_t given_count = 0;
};

qvSocketWatch watch;

// The converters a connection had before they were wrapped, by event type.
using qvWireToEvent = Bool (*)(Display *display, XEvent *event, xEvent *wire);
constexpr int kEventTypes = 128;
constexpr int kMaxWatchedConnections = 8;
struct qvWrappedQueue {
  Display *display;
  qvWireToEvent previous[kEventTypes];
};
qvWrappedQueue wrapped[kMaxWatchedConnections];

Bool open_gate_on_enqueue(Display *display, XEvent *event, xEvent *wire) {
  for (const qvWrappedQueue &queue : wrapped) {
    if (queue.display != display) continue;
    const qvWireToEvent previous = queue.previous[wire->u.u.type & 0x7F];
    const Bool kept = previous != nullptr ? previous(display, event, wire) : False;
    if (kept) os_line_gate().store(1);
    return kept;
  }
  return False;
}

void nudge(void) {
  const uint64_t one = 1;
  while (write(watch.control, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void *watch_thread(void *) {
  std::vector<pollfd> polled;
  for (;;) {
    // Checked before every wait: a stop whose nudge was drained together
    // with an earlier one (the eventfd adds them up) is seen here.
    if (watch.stop.load()) break;
    polled.clear();
    polled.push_back(pollfd{watch.control, POLLIN, 0});
    const bool armed = watch.armed.load();
    if (armed) {
      std::lock_guard<std::mutex> hold(watch.lock);
      for (int fd : watch.sockets) polled.push_back(pollfd{fd, POLLIN, 0});
    }
    const int n = poll(polled.data(), polled.size(), -1);
    if (watch.stop.load()) break;
    if (n < 0) continue;  // EINTR; the signals are blocked here anyway
    if (polled[0].revents != 0) {
      uint64_t count = 0;
      while (read(watch.control, &count, sizeof count) < 0 && errno == EINTR) {
      }
      continue;  // the sockets or the arming changed
    }
    if (!armed) continue;
    for (size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      watch.armed.store(false);
      os_post_wakeup_message(OS_WAKE_ONLY, 0);
      break;
    }
  }
  return nullptr;
}

}  // namespace

int x11_start_socket_watch(void) {
  watch.wanted = true;
  return 0;
}

namespace {

int start_thread(void) {
  watch.control = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch.control < 0) return ERR_PIPE;
  watch.stop.store(false);
  watch.armed.store(false);
  watch.given_count = 0;
  watch.sockets.clear();
  watch.thread = os_create_thread(watch_thread, nullptr, 0);
  if (watch.thread == 0) {
    close(watch.control);
    watch.control = -1;
    return ERR_THREAD;
  }
  watch.running = true;
  return 0;
}

}  // namespace

void x11_stop_socket_watch(void) {
  watch.wanted = false;
  if (!watch.running) return;
  watch.stop.store(true);
  nudge();
  os_join_thread(watch.thread);
  close(watch.control);
  watch.control = -1;
  watch.running = false;
}

bool x11_socket_watch_running(void) { return watch.running; }

int x11_rearm_socket_watch(void) {
  if (!watch.running && !watch.wanted) return 0;
  int sockets[kMaxSockets];
  size_t count = 0;
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr && count < kMaxSockets;
       connection = connection->next) {
    if (connection->display == nullptr || connection->setup_error != 0 || connection->lost.load()) continue;
    sockets[count++] = connection->fd;
  }
  if (!watch.running) {
    if (count == 0) return 0;
    if (int rc = start_thread()) return rc;
  }
  bool changed = count != watch.given_count;
  for (size_t i = 0; !changed && i < count; ++i) changed = sockets[i] != watch.given[i];
  if (changed) {
    std::lock_guard<std::mutex> hold(watch.lock);
    watch.sockets.assign(sockets, sockets + count);
    std::copy(sockets, sockets + count, watch.given);
    watch.given_count = count;
  }
  if (changed || !watch.armed.load(std::memory_order_relaxed)) {
    watch.armed.store(true);
    nudge();
  }
  return 0;
}

void x11_watch_event_queue(Display *display) {
  for (qvWrappedQueue &queue : wrapped) {
    if (queue.display != nullptr) continue;
    queue.display = display;
    // Types 0 and 1 are replies and errors; GenericEvent goes through its
    // own cookie converters.
    for (int type = KeyPress; type < kEventTypes; ++type) {
      if (type == GenericEvent) continue;
      queue.previous[type] = xlib.XESetWireToEvent(display, type, open_gate_on_enqueue);
    }
    return;
  }
}

void x11_forget_event_queue(Display *display) {
  for (qvWrappedQueue &queue : wrapped) {
    if (queue.display == display) queue = qvWrappedQueue{};
  }
}
