// The event library on a real X server: the X fixture's driver and
// inspection connection, the system, display and event libraries
// registered, and display 1 current; the tests open its window
// (`open_window_of_display`).
#pragma once

#include "support/x11_fixture.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "command_call.h"
#include "display/events/event.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/event/lib_event.h"
#include "libs/system/lib_system.h"
#include "platform/os/os_worker_queue.h"
#include "platform/x11/x11_socket_watch.h"
#include "runtime/startup/startup.h"
#include "support/asm/qvasm.h"
#include "support/library_stack.h"

class qvEventX11Test : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (!started_) return;
    ASSERT_EQ(os_init_worker_queue(), 0);
    ASSERT_EQ(libs.add(cc, {"system", "display", "bgpic", "event"}), 0);
    ASSERT_EQ(cc.call("CreateDisplay", 1).code, 0);
    ASSERT_EQ(cc.call("SelectDisplay", 1).code, 0);
    d = disp_globals().current;
    ASSERT_NE(d, nullptr);
    libraries_ = true;
    // A window manager makes these atoms; the driver offers the close
    // protocol only when they exist.
    XInternAtom(inspector_, "WM_PROTOCOLS", False);
    XInternAtom(inspector_, "WM_DELETE_WINDOW", False);
    XSync(inspector_, False);
  }

  void TearDown() override {
    if (libraries_) {
      libs.free_all();
      disp_reset();
      bgpic_reset();
      os_free_worker_queue();
    }
    vm_words.abort.store(0);
    X11Test::TearDown();
  }

  // Opens display 1's window (and waits until the server has mapped it);
  // `activate` gives it the input focus as well.
  int open_window_of_display(qvDisplay *, int activate) {
    int error = cc.call("OpenDisplay", 1).code;
    if (error == 0 && activate != 0) error = cc.call("ActivateDisplay", 1).code;
    if (error != 0) return error;
    XSync(inspector_, False);
    drain(100);
    return 0;
  }

  // Runs passes for a while and drops what they posted.
  void drain(int ms) {
    qvTimeVal start;
    os_get_monotonic_time(&start);
    while (ms_since(start) < ms) {
      int code = 0;
      x11_handle_events(cc.state(), &code);
      usleep(2000);
    }
    rt_drop_events(cc.state(), -1, 1);
    evt_purge_queue(cc.state(), EVT_PURGE_ALL, nullptr);
  }

  Window window() const { return d->x11.window->window; }

  // Sends WM_DELETE_WINDOW to the window from a connection of its own.
  void send_close_request() const {
    Display *other = XOpenDisplay(server_.c_str());
    ASSERT_NE(other, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window();
    event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
    XSendEvent(other, window(), False, NoEventMask, &event);
    XSync(other, False);
    XCloseDisplay(other);
  }

  // Presses Ctrl+C through XTest on a connection of its own.
  // Ctrl+C through XTest on `other`, a connection of its own that the
  // caller opened (so that a timed send does not time the connecting).
  static void send_ctrl_c(Display *other) {
    const KeyCode control = XKeysymToKeycode(other, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(other, XK_c);
    XTestFakeKeyEvent(other, control, True, CurrentTime);
    XTestFakeKeyEvent(other, c, True, CurrentTime);
    XTestFakeKeyEvent(other, c, False, CurrentTime);
    XTestFakeKeyEvent(other, control, False, CurrentTime);
    XSync(other, False);
  }

  // What the VM's gated per-line hook does at a new line.
  int32_t line_hook_pass() {
    int32_t error = 0;
    if (os_line_gate().exchange(0) != 0) evt_line_hook(cc.state(), nullptr, &error);
    return error;
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  qvDisplay *d = nullptr;
  bool libraries_ = false;
};

inline int32_t count_x11_call(qvVmState *) { return 0; }
