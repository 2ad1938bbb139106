// Stand-in window managers of the tests, each a client on its own
// connection that handles its events in a thread of the caller. Header-only:
// the connection and display tests and the start-up benchmark (which has no
// test support library) share it. Run them on a private server: a manager on
// a shared one makes every other client's first window wait for it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

// A client of a server that handles the events of its own connection in a
// thread of the caller until it is destroyed: the base of the stand-in
// window managers of the tests. A derived class starts the thread once its
// own fields are set, and stops it first thing in its destructor, before
// its fields go.
class qvXEventThread {
 public:
  explicit qvXEventThread(const std::string &server) : display_(XOpenDisplay(server.c_str())) {}
  qvXEventThread(const qvXEventThread &) = delete;
  qvXEventThread &operator=(const qvXEventThread &) = delete;
  virtual ~qvXEventThread() {
    stop();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool running() const { return display_ != nullptr; }

 protected:
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // One event of the connection; the connection is flushed after it.
  virtual void handle(const XEvent &event) = 0;

  Display *display_;

 private:
  void run() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
        XFlush(display_);
      }
      usleep(1000);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A manager that announces itself as asked (owner of the "WM_S0" selection,
// the root's "_NET_SUPPORTING_WM_CHECK" naming its window, or that property
// left behind naming a window that is gone) and answers each frame-extents
// request with `extents` (left, right, top, bottom), or never.
class qvStubWindowManager : public qvXEventThread {
 public:
  struct Shape {
    bool selection;
    bool check;
    bool stale_check;
    bool answers;
  };
  qvStubWindowManager(const std::string &server, const Shape &shape, const long extents[4])
      : qvXEventThread(server), answers_(shape.answers) {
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
    start();
  }
  ~qvStubWindowManager() override {
    stop();
    if (display_ == nullptr) return;
    // The root's property outlives this connection: the next case starts bare.
    XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
  }
  int requests() const { return requests_.load(); }

 private:
  void handle(const XEvent &event) override {
    if (event.type != ClientMessage || event.xclient.message_type != request_) return;
    ++requests_;
    if (!answers_) return;
    XChangeProperty(display_, event.xclient.window, frame_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(extents_), 4);
  }

  bool answers_;
  long extents_[4] = {};
  Atom request_ = None;
  Atom frame_ = None;
  std::atomic<int> requests_{0};
};
