// Display 1's picture shown in a real window of the test X server and read
// back from it: the display and picture libraries on a fresh X11 driver
// (x11_fixture.h), the window opened and refreshed the way opening a
// display does. Cases skip when there is no test X server.
#pragma once

#include "support/x11_fixture.h"

#include <memory>
#include <vector>

#include "command_call.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "support/library_stack.h"

class qvDisplayWindowShowTest : public qvInputLocked<X11Test> {
 protected:
  void SetUp() override {
    qvInputLocked::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cc = std::make_unique<qvCommandCall>();
    ASSERT_EQ(libs.add(*cc, {"display", "bgpic"}), 0);
  }
  void TearDown() override {
    if (cc != nullptr) {
      libs.free_all();
      disp_reset();
      bgpic_reset();
      cc.reset();
    }
    X11Test::TearDown();
  }

  // Opens display 1's window at (x, y) and puts its picture into it.
  qvDisplay *open_and_show(int x, int y) {
    qvDisplay *d = nullptr;
    EXPECT_EQ(disp_find(qvObjectRef{1, nullptr}, &d), 0);
    if (d == nullptr) return nullptr;
    d->x11.x = x;
    d->x11.y = y;
    qvX11Connection *connection = nullptr;
    EXPECT_EQ(x11_get_connection(d->x11.server_name, &connection), 0);
    if (x11_driver.display_pixel_format == X11_FORMAT_NONE) x11_driver.display_pixel_format = connection->pixel_format;
    EXPECT_EQ(x11_open_display(d, 0, nullptr, nullptr), 0);
    d->x11.window_state = X11_WINDOW_SHOWN;
    d->state = DISPSTATE_OPEN;
    EXPECT_EQ(bgpic_set_display_background(d, d->bgpic), 0);
    settle();
    EXPECT_EQ(gfx_refresh_display(cc->state(), d, 0), 0);
    for (qvX11Connection *c = x11_driver.connections; c != nullptr; c = c->next) XSync(c->display, False);
    return d;
  }

  // Windows of tests running beside this one may cover it: it is raised and
  // drawn again before it is read, unless the case reads what the code under
  // test put there itself (`redraw` false): then what the window shows after
  // a wait, with the updates still held (sprite moves) sent.
  std::vector<uint32_t> window_pixels(qvDisplay *d, bool redraw = true) {
    const int w = d->x11.width, h = d->x11.height;
    XRaiseWindow(inspector_, d->x11.window->window);
    XSync(inspector_, False);
    if (redraw) {
      EXPECT_EQ(gfx_refresh_display(cc->state(), d, 0), 0);
    }
    disp_show_now();
    for (qvX11Connection *c = x11_driver.connections; c != nullptr; c = c->next) XSync(c->display, False);
    XImage *image = XGetImage(inspector_, d->x11.window->window, 0, 0, w, h, AllPlanes, ZPixmap);
    std::vector<uint32_t> got;
    if (image == nullptr) return got;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) got.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return got;
  }

  std::unique_ptr<qvCommandCall> cc;
  qvLibraryStack libs;
};
