// A display whose own picture has a gradient or texture fill shows that
// fill in its window: the window is opened and refreshed the way opening a
// display does, and its pixels are read back from the X server.
#include <vector>

#include "command_call.h"
#include "display/display_window_show.h"
#include "display/pictures/fill_style.h"
#include "display_fixture.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"

namespace {

qvBitmap *texture = nullptr;

// Brush 9 of a brush type the test registers: the 2 x 2 texture.
int32_t texture_image(qvObjectHeader *, int32_t, int32_t, qvShownImage *shown) {
  qvImage *out = &shown->image;
  out->rgb = texture;
  out->width = out->height = 2;
  out->depth = 24;
  return 0;
}

class FillWindow : public qvDisplayWindowShowTest {
 protected:
  void TearDown() override {
    qvDisplayWindowShowTest::TearDown();
    qv_install_test_brush(nullptr);
    if (texture != nullptr) bmp_free_rgb(texture);
    texture = nullptr;
  }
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
  qvDisplay *d = open_and_show(760, 360);
  ASSERT_NE(d, nullptr);
  const std::vector<uint32_t> shown = window_pixels(d);
  EXPECT_EQ(shown, pixels_of(d->bgpic->base->rgb, 0xFFFFFF));
  ASSERT_EQ(shown.size(), 48u * 24u);
  EXPECT_GT(shown[12 * 48 + 24] & 0xFF0000, 0xF00000u);  // white in the middle
  EXPECT_LT(shown[0] & 0xFF0000, 0x200000u);             // blue at the corners
}

TEST_F(FillWindow, TextureFillShowsInTheWindow) {
  texture = bmp_alloc_rgb(2, 2, 0, nullptr);
  const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  for (int i = 0; i < 4; ++i) bmp_write_pixel(texture, i % 2, i / 2, colours[i], false);
  qv_install_test_brush(texture_image);
  ASSERT_EQ(cc->call("CreateDisplay", 1,
                     qvCallTable{{"width", 10}, {"height", 6}, {"fillstyle", 3}, {"texturebrush", 9}, {"texturex", 1}})
                .code,
            0);
  qvDisplay *d = open_and_show(820, 360);
  ASSERT_NE(d, nullptr);
  const std::vector<uint32_t> shown = window_pixels(d);
  ASSERT_EQ(shown.size(), 60u);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(shown[static_cast<size_t>(y) * 10 + x], colours[(y % 2) * 2 + (x + 1) % 2]) << x << "," << y;
}

}  // namespace
