// A stand-in window manager on its own connection, in a thread of the
// caller: it announces itself as asked (owner of the "WM_S0" selection, the
// root's "_NET_SUPPORTING_WM_CHECK" naming its window, or that property left
// behind naming a window that is gone) and answers each frame-extents
// request with `extents` (left, right, top, bottom), or never. Header-only:
// the connection tests and the start-up benchmark (which has no test support
// library) share it. Run it on a private server: a manager on a shared one
// makes every other client's first window wait for its answer.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class qvStubWindowManager {
 public:
  struct Shape {
    bool selection;
    bool check;
    bool stale_check;
    bool answers;
  };
  qvStubWindowManager(const std::string &server, const Shape &shape, const long extents[4])
      : display_(XOpenDisplay(server.c_str())), answers_(shape.answers) {
    if (display_ == nullptr) return;
    for (int i = 0; i < 4; ++i) extents_[i] = extents[i];
    Window root = DefaultRootWindow(display_);
    request_ = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    frame_ = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Window own = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
    if (shape.check || shape.stale_check) {
      XChangeProperty(display_, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&own),
                      1);
      XChangeProperty(display_, own, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&own), 1);
    }
    if (shape.stale_check) XDestroyWindow(display_, own);
    if (shape.selection) XSetSelectionOwner(display_, XInternAtom(display_, "WM_S0", False), own, CurrentTime);
    XSelectInput(display_, root, SubstructureNotifyMask);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  qvStubWindowManager(const qvStubWindowManager &) = delete;
  qvStubWindowManager &operator=(const qvStubWindowManager &) = delete;
  ~qvStubWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ == nullptr) return;
    // The root's property outlives this connection: the next case starts bare.
    XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XCloseDisplay(display_);
  }
  bool running() const { return display_ != nullptr; }
  int requests() const { return requests_.load(); }

 private:
  void run() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.message_type != request_) continue;
        ++requests_;
        if (!answers_) continue;
        XChangeProperty(display_, event.xclient.window, frame_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(extents_), 4);
        XFlush(display_);
      }
      usleep(1000);
    }
  }

  Display *display_;
  bool answers_;
  long extents_[4] = {};
  Atom request_ = None;
  Atom frame_ = None;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};
