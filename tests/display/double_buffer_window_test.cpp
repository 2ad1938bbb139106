// Double buffering in a real window of the test X server: what is drawn
// into the back buffer reaches the window only when the flip copies it to
// the front buffer and presents it.
#include <vector>

#include "command_call.h"
#include "display/display_window_show.h"
#include "display/double_buffer.h"
#include "display/layer_dirty.h"
#include "gfx/blit.h"

namespace {

class DoubleBufferWindow : public qvDisplayWindowShowTest {
 protected:
  // The window as the server has it now (no refresh first).
  uint32_t window_pixel(qvDisplay *d, int x, int y) {
    XRaiseWindow(inspector_, d->x11.window->window);
    for (qvX11Connection *c = x11_driver.connections; c != nullptr; c = c->next) XSync(c->display, False);
    XSync(inspector_, False);
    XImage *image = XGetImage(inspector_, d->x11.window->window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xDEAD;
    const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
};

TEST_F(DoubleBufferWindow, DrawingReachesTheWindowOnlyWithTheFlip) {
  ASSERT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", 40}, {"height", 30}}).code, 0);
  ASSERT_EQ(cc->call("SelectDisplay", 1).code, 0);
  qvDisplay *d = open_and_show(820, 420);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(gfx_begin_double_buffer(cc->state(), d, false), 0);
  ASSERT_EQ(gfx_present_buffer(d, true, 0), 0);
  bmp_fill_rect(d->back_rgb, 10, 5, 8, 6, 0xFF0000);
  disp_add_dirty_rect(10, 5, 8, 6);
  EXPECT_EQ(window_pixel(d, 12, 7), 0u);  // the black front buffer
  ASSERT_EQ(gfx_flip_copy(d), 0);
  ASSERT_EQ(gfx_present_buffer(d, false, 0), 0);
  EXPECT_EQ(window_pixel(d, 12, 7), 0xFF0000u);
  EXPECT_EQ(window_pixel(d, 9, 7), 0u);
  ASSERT_EQ(gfx_end_double_buffer(cc->state(), d), 0);
}

}  // namespace
