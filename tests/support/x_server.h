// What every test against an X server needs, whatever it drives: the
// server's name, a second connection to inspect windows the way another
// client sees them, input injection through XTest, and file locks that keep
// parallel test processes from stealing each other's keys, focus or
// clipboard on the shared server. The driver's fixture (x11_fixture.h) and
// the display tests build on it.
//
// The servers of scripts/with-xvfb redirect their top-level windows
// (x_redirect.c) where the Composite extension exists (depth 24 and 16):
// there XGetImage on a window reads its own pixels even while another
// process's window lies over it; reading the root still reads the screen as
// everyone sees it.
#pragma once

// gtest comes before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/run_process.h"

// A format-32 property as the longs Xlib hands out; empty when missing.
inline std::vector<long> long_property(Display *display, Window window, const char *name, Atom *out_type = nullptr) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::vector<long> values;
  Atom property = XInternAtom(display, name, False);
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      format == 32 && data != nullptr) {
    const long *longs = reinterpret_cast<const long *>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  if (out_type != nullptr) *out_type = type;
  return values;
}

// A private Xvfb for a case that changes what every client of a server
// sees (a window manager, the root's resources): done on the shared test
// servers, it would change the runs of the test processes beside it. The
// server lives as long as `process`; the result is its name (":N"), or
// empty when Xvfb is missing or gave no display number within 5 s. The
// extra arguments go to Xvfb after the usual ones.
inline std::string qv_start_private_xvfb(std::unique_ptr<qvPeerProcess> &process, const char *screen = "640x480x24",
                                         const std::vector<std::string> &extra = {}) {
  if (!qv_have_program("Xvfb")) return "";
  // -noreset: the server stays up between cases, while no client is on it.
  std::vector<std::string> arguments{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  process = std::make_unique<qvPeerProcess>(arguments);
  for (int i = 0; i < 500 && process->output().find('\n') == std::string::npos; ++i) usleep(10000);
  const std::string number = process->output();
  if (number.find('\n') == std::string::npos) return "";
  return ":" + number.substr(0, number.find('\n'));
}

class qvXServerTest : public ::testing::Test {
 protected:
  // Takes the server name from the environment variable: false when unset.
  bool find_server(const char *variable = "DISPLAY") {
    const char *name = std::getenv(variable);
    if (name == nullptr || *name == '\0') return false;
    server_ = name;
    return true;
  }
  bool open_inspector() {
    inspector_ = XOpenDisplay(server_.c_str());
    return inspector_ != nullptr;
  }
  // Closes the inspector and drops the locks.
  void release_server() {
    if (inspector_ != nullptr) XCloseDisplay(inspector_);
    inspector_ = nullptr;
    if (lock_fd_ >= 0) close(lock_fd_);
    if (clipboard_fd_ >= 0) close(clipboard_fd_);
    lock_fd_ = clipboard_fd_ = -1;
  }

  // Parallel test processes share the server: input and focus changes wait
  // for each other.
  void lock_server_input() { lock_server("input", &lock_fd_); }
  // The clipboard is one per server: its cases wait for each other.
  void lock_clipboard() { lock_server("clipboard", &clipboard_fd_); }

  void lock_server(const char *what, int *fd) {
    std::string path = "/tmp/quorvanta-x11-" + std::string(what) + server_ + ".lock";
    for (char &c : path) {
      if (c == ':') c = '_';
    }
    *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(*fd, 0);
    ASSERT_EQ(flock(*fd, LOCK_EX), 0);
  }

  void fake_key(KeySym keysym, bool down) {
    KeyCode code = XKeysymToKeycode(inspector_, keysym);
    ASSERT_NE(code, 0) << "no keycode for keysym " << keysym;
    XTestFakeKeyEvent(inspector_, code, down ? True : False, CurrentTime);
    XSync(inspector_, False);
  }

  void tap_key(KeySym keysym) {
    fake_key(keysym, true);
    fake_key(keysym, false);
  }

  // A window title no other window of the server has had: the process id
  // and a count, as a window closed by the case before may still be listed
  // when the next case looks for its own of the same name.
  static std::string unique_title(const std::string &prefix) {
    static int made = 0;
    return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++made);
  }

  // The top-level window of that name (WM_NAME), or 0.
  // Other clients' windows may go between the tree query and the name
  // query: their BadWindow errors on the inspector are no failure, while
  // errors of other connections still reach the handler in force.
  Window find_window(const char *name) {
    Window root = DefaultRootWindow(inspector_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    XSync(inspector_, False);
    inspected() = inspector_;
    previous_handler() = XSetErrorHandler(ignore_inspector_errors);
    if (XQueryTree(inspector_, root, &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && found == 0; ++i) {
        char *title = nullptr;
        if (XFetchName(inspector_, children[i], &title) != 0 && title != nullptr) {
          if (std::string(title) == name) found = children[i];
          XFree(title);
        }
      }
    }
    if (children != nullptr) XFree(children);
    XSync(inspector_, False);
    XSetErrorHandler(previous_handler());
    inspected() = nullptr;
    return found;
  }

  static Display *&inspected() {
    static Display *display = nullptr;
    return display;
  }
  static XErrorHandler &previous_handler() {
    static XErrorHandler handler = nullptr;
    return handler;
  }
  static int ignore_inspector_errors(Display *display, XErrorEvent *event) {
    if (display == inspected()) return 0;
    XErrorHandler previous = previous_handler();
    return previous != nullptr ? previous(display, event) : 0;
  }

  std::string server_;
  Display *inspector_ = nullptr;
  int lock_fd_ = -1;
  int clipboard_fd_ = -1;
};

// The fixture with the input lock held from its SetUp on, for cases that
// send input, take the focus, cover the screen or read their windows back
// while parallel test processes share the server. A fixture that prepares
// more builds on this one rather than on `Fixture`.
template <class Fixture>
class qvInputLocked : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    this->lock_server_input();
  }
};
