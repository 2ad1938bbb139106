// Double buffering in a real window of the test X server: what is drawn
// into the back buffer reaches the window only when the flip copies it to
// the front buffer and presents it.
#include <vector>

#include "command_call.h"
#include "display/display_window_show.h"
#include "display/layers/layer_dirty.h"
#include "display/window/double_buffer.h"
#include "gfx/kernels/blit.h"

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
  bmp_fill_rect(d->back.rgb, 10, 5, 8, 6, 0xFF0000);
  disp_add_dirty_rect(10, 5, 8, 6);
  EXPECT_EQ(window_pixel(d, 12, 7), 0u);  // the black front buffer
  ASSERT_EQ(gfx_flip_copy(d), 0);
  ASSERT_EQ(gfx_present_buffer(d, false, 0), 0);
  EXPECT_EQ(window_pixel(d, 12, 7), 0xFF0000u);
  EXPECT_EQ(window_pixel(d, 9, 7), 0u);
  ASSERT_EQ(gfx_end_double_buffer(cc->state(), d), 0);
}

}  // namespace

#include "display/display_window_fixture.h"
#include "gfx/kernels/blit.h"

namespace {

// Double buffering across the display's own changes: a new scaled size, a
// new picture and the window closing.
// Their windows take the focus and are read back: they wait for the other
// tests that send input or read windows back.
using DoubleBufferDisplay = qvInputLocked<qvDisplayWindowTest>;

TEST_F(DoubleBufferDisplay, ANewScaledSizeGivesTheFrontBufferThatSize) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-dbuf-scale"},
                                  {"width", 100},
                                  {"height", 100},
                                  {"scalemode", 1},
                                  {"scalewidth", 200},
                                  {"scaleheight", 200}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  qvDisplay *d = display(1);
  ASSERT_EQ(gfx_begin_double_buffer(cc.state(), d, false), 0);
  ASSERT_NE(d->back2.rgb, nullptr);
  EXPECT_EQ(d->back2.rgb->width, 200);
  ASSERT_EQ(cc.call("SetDisplayAttributes", qvCallTable{{"scalewidth", 300}, {"scaleheight", 240}}).code, 0);
  ASSERT_NE(d->back2.rgb, nullptr);
  EXPECT_EQ(d->back2.rgb->width, 300);
  EXPECT_EQ(d->back2.rgb->height, 240);
  // The flip scales the whole back buffer into the front buffer's new size.
  bmp_fill_rect(d->back.rgb, 0, 0, 100, 100, 0xFF0000);
  ASSERT_EQ(gfx_flip_copy(d), 0);
  EXPECT_EQ(bmp_read_pixel(d->back2.rgb, 299, 239, false) & 0xFFFFFF, 0xFF0000u);
  ASSERT_EQ(gfx_end_double_buffer(cc.state(), d), 0);
}

TEST_F(DoubleBufferDisplay, ClosingTheDisplayEndsDoubleBufferingAndKeepsWhatWasDrawn) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-dbuf-close"}, {"width", 60}, {"height", 40}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  qvDisplay *d = display(1);
  ASSERT_EQ(gfx_begin_double_buffer(cc.state(), d, false), 0);
  ASSERT_EQ(disp_globals().output, d->dbuf_bgpic);
  bmp_fill_rect(d->back.rgb, 0, 0, 60, 40, 0x00FF00);
  ASSERT_EQ(cc.call("CloseDisplay", 1).code, 0);
  EXPECT_EQ(d->dbuf_on, 0);
  EXPECT_EQ(d->back.rgb, nullptr);
  EXPECT_EQ(d->back2.rgb, nullptr);
  EXPECT_EQ(disp_globals().output, d->bgpic);
  EXPECT_EQ(bmp_read_pixel(d->pic.rgb, 30, 20, false) & 0xFFFFFF, 0x00FF00u);
  // Reopened, the window shows the picture as the back buffer left it.
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-dbuf-close")) != 0; }));
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 30, 20) == 0x00FF00; }));
}

TEST_F(DoubleBufferDisplay, ANewPictureEndsDoubleBuffering) {
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-dbuf-pic"}, {"width", 60}, {"height", 40}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  ASSERT_EQ(cc.call("CreateBGPic", 2, 60, 40, 0x0000FF).code, 0);
  qvDisplay *d = display(1);
  ASSERT_EQ(gfx_begin_double_buffer(cc.state(), d, false), 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 2).code, 0);
  EXPECT_EQ(d->dbuf_on, 0);
  EXPECT_EQ(d->back.rgb, nullptr);
  qvBGPic *shown = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{2, nullptr}, 0, &shown), 0);
  EXPECT_EQ(d->bgpic, shown);
  EXPECT_EQ(disp_globals().output, d->bgpic);
  Window window = 0;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("qv-dbuf-pic")) != 0; }));
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 30, 20) == 0x0000FF; }));
}

}  // namespace
