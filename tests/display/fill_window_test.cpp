// A display whose own picture has a gradient or texture fill shows that
// fill in its window: the window is opened and refreshed the way opening a
// display does, and its pixels are read back from the X server.
#include "support/x11_fixture.h"

#include <vector>

#include "command_call.h"
#include "display/bgpic.h"
#include "display/bgpic_display.h"
#include "display/display.h"
#include "display/display_refresh.h"
#include "display/fill_style.h"
#include "display/lib_display.h"
#include "display_fixture.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "quorvanta/error_codes.h"

namespace {

// Creates displays with a gradient or texture fill through the script command, opens their windows
// directly and compares the pixels the X server returns with the expected ones. A case calls
// CreateDisplay first, then open_and_show, which attaches the picture and draws it, and then
// window_pixels, which draws again and reads back. The texture bitmap is shared by the case that
// makes it, the brush lookup that hands it out and TearDown, which frees it last.
qvBitmap *texture = nullptr;

// Knows brush 9 only and lends out the shared bitmap. The 2x2 size given here must match the one
// the texture case allocates.
int32_t texture_lookup(qvObjectRef ref, qvBrushImage *out) {
  if (ref.id != 9) return ERR_FINDBRUSH;
  *out = qvBrushImage{texture, nullptr, nullptr, 2, 2, 24};
  return 0;
}

class FillWindow : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    // A skip or failure in the base SetUp does not end this one by itself. Returning here leaves
    // cc null, which TearDown checks for.
    if (IsSkipped() || HasFatalFailure()) return;
    lock_server_input();
    cc = std::make_unique<qvCommandCall>();
    ASSERT_EQ(cc->add_library(disp_lib_init), 0);
    ASSERT_EQ(cc->add_library(bgpic_lib_init), 0);
  }
  void TearDown() override {
    if (cc != nullptr) {
      // The cleanups need the script state, so they run before cc is released.
      disp_lib_cleanup(cc->state());
      bgpic_lib_cleanup(cc->state());
      disp_reset();
      bgpic_reset();
      cc.reset();
    }
    // The lookup is removed before the bitmap it hands out is freed.
    bgpic_set_brush_lookup(nullptr);
    if (texture != nullptr) bmp_free_rgb(texture);
    texture = nullptr;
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
    // Fills in the driver's pixel format from the connection when none is set yet, before the
    // window is opened.
    if (x11_driver.display_pixel_format == X11_FORMAT_NONE) x11_driver.display_pixel_format = connection->pixel_format;
    EXPECT_EQ(x11_open_display(d, 0, nullptr, nullptr), 0);
    // The window is opened by a direct driver call, so the shown and open states are set by hand
    // before the refresh.
    d->x11.window_state = X11_WINDOW_SHOWN;
    d->state = DISPSTATE_OPEN;
    EXPECT_EQ(bgpic_set_display_background(d, d->bgpic), 0);
    settle();
    EXPECT_EQ(gfx_refresh_display(cc->state(), d, 0), 0);
    // Waits until the server has processed the drawing requests; without it they could still be
    // queued when the pixels are read.
    for (qvX11Connection *c = x11_driver.connections; c != nullptr; c = c->next) XSync(c->display, False);
    return d;
  }

  // Windows of tests running beside this one may cover it: it is raised and
  // drawn again before it is read.
  std::vector<uint32_t> window_pixels(qvDisplay *d) {
    const int w = d->x11.width, h = d->x11.height;
    XRaiseWindow(inspector_, d->x11.window->window);
    // Requests on separate connections have no fixed order, so the raise must be finished before
    // the redraw is sent.
    XSync(inspector_, False);
    EXPECT_EQ(gfx_refresh_display(cc->state(), d, 0), 0);
    for (qvX11Connection *c = x11_driver.connections; c != nullptr; c = c->next) XSync(c->display, False);
    XImage *image = XGetImage(inspector_, d->x11.window->window, 0, 0, w, h, AllPlanes, ZPixmap);
    std::vector<uint32_t> got;
    // A failed read gives an empty vector, which the callers' size checks turn into a test
    // failure.
    if (image == nullptr) return got;
    // Rows are stored top to bottom, so pixel (x, y) is at y * w + x, with the bits above the 24
    // colour bits cut off.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) got.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return got;
  }

  std::unique_ptr<qvCommandCall> cc;
};

TEST_F(FillWindow, GradientFillShowsInTheWindow) {
  ASSERT_EQ(cc->call("CreateDisplay", 1,
                     qvCallTable{{"width", 48},
                                 {"height", 24},
                                 {"fillstyle", 2},
                                 {"gradientstyle", 3},
                                 {"gradientstartcolor", 0xFFFFFF},
                                 {"gradientendcolor", 0x0000FF}})
                .code,
            0);
  // At 48 pixels wide this window ends at x 808, short of the texture case's window at 820, so the
  // two do not cover each other when run side by side.
  qvDisplay *d = open_and_show(760, 360);
  ASSERT_NE(d, nullptr);
  const std::vector<uint32_t> shown = window_pixels(d);
  EXPECT_EQ(shown, pixels_of(d->bgpic->base->rgb, 0xFFFFFF));
  ASSERT_EQ(shown.size(), 48u * 24u);
  // Index 12 * 48 + 24 is column 24 of row 12, the centre. Red tells the two colours apart, since
  // the blue end has none.
  EXPECT_GT(shown[12 * 48 + 24] & 0xFF0000, 0xF00000u);  // white in the middle
  EXPECT_LT(shown[0] & 0xFF0000, 0x200000u);             // blue at the corners
}

TEST_F(FillWindow, TextureFillShowsInTheWindow) {
  // The bitmap must exist before CreateDisplay, as the lookup passes on whatever pointer is set.
  texture = bmp_alloc_rgb(2, 2, 0, nullptr);
  const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  // Fills row by row: i = 2 puts blue at column 0 of row 1.
  for (int i = 0; i < 4; ++i) bmp_write_pixel(texture, i % 2, i / 2, colours[i], false);
  bgpic_set_brush_lookup(texture_lookup);
  ASSERT_EQ(cc->call("CreateDisplay", 1,
                     qvCallTable{{"width", 10}, {"height", 6}, {"fillstyle", 3}, {"texturebrush", 9}, {"texturex", 1}})
                .code,
            0);
  qvDisplay *d = open_and_show(820, 360);
  ASSERT_NE(d, nullptr);
  const std::vector<uint32_t> shown = window_pixels(d);
  // Stops the case before the loop could index past a short or empty result.
  ASSERT_EQ(shown.size(), 60u);
  // The texturex of 1 shifts the pattern by one column: window pixel (0, 0) shows colours[1],
  // green, and (1, 0) shows colours[0], red.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(shown[static_cast<size_t>(y) * 10 + x], colours[(y % 2) * 2 + (x + 1) % 2]) << x << "," << y;
}

}  // namespace
