// Display windows under the test X server: the display library registered
// over a fresh X11 driver (x11_fixture.h), and the shared X server side
// (x_server.h) to
// look at the windows from a second connection. Cases skip when the
// server's variable is unset.
#pragma once

#include "support/x11_fixture.h"

#include <X11/Xutil.h>

#include <string>

#include "command_call.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_pump.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"
#include "runtime/events/input_queue.h"
#include "support/library_stack.h"

class qvDisplayWindowTest : public qvXServerTest {
 protected:
  // The server of the case: DISPLAY (depth 24) unless a case says
  // otherwise before SetUp.
  const char *server_variable = "DISPLAY";

  void SetUp() override {
    if (!find_server(server_variable)) GTEST_SKIP() << server_variable << " is not set: no test X server";
    qv_x11_driver_reset();
    ASSERT_EQ(qv_x11_driver_start(), 0);
    ASSERT_TRUE(open_inspector());
    ASSERT_EQ(libs.add(cc, {"display", "bgpic"}), 0);
    started = true;
  }

  void TearDown() override {
    if (!started) return;
    libs.free_all();
    disp_reset();
    bgpic_reset();
    qv_x11_driver_stop();
    release_server();
  }

  // Creates a display on this case's server: the options with "xserver".
  int32_t create(int32_t id, qvCallTable options) {
    options.entries.push_back({qvCallValue("xserver"), qvCallValue(server_.c_str())});
    return cc.call("CreateDisplay", id, options).code;
  }

  static qvDisplay *display(int32_t id) {
    qvDisplay *found = nullptr;
    disp_find(qvObjectRef{id, nullptr}, &found);
    return found;
  }

  // Pumps the driver (exposes become refreshes) for a while.
  void pump(int passes = 20) {
    for (int i = 0; i < passes; ++i) {
      XSync(inspector_, False);
      int code = 0;
      x11_handle_events(cc.state(), &code);
      usleep(5000);
    }
  }

  // Pumps until the condition holds, at most about three seconds.
  template <typename Done>
  bool pump_until(Done done) {
    for (int i = 0; i < 300; ++i) {
      if (done()) return true;
      pump(1);
    }
    return done();
  }

  XWindowAttributes attributes(Window window) {
    XWindowAttributes a{};
    XGetWindowAttributes(inspector_, window, &a);
    return a;
  }

  // The pixel value the server holds at a window position.
  unsigned long pixel_at(Window window, int x, int y) {
    XImage *image = XGetImage(inspector_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return value;
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  bool started = false;
};
