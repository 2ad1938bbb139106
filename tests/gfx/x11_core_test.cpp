// The graphics core in the X11 driver's table: the driver's blits and window
// shapes lock qvBitmap records. Pixels are read back with XGetImage on the
// fixture's second connection.
#include "gfx/store/x11_core.h"

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "support/x11_fixture.h"

#include <memory>
#include <vector>

namespace {

// Drawing tests hold the server lock and keep to a corner of the screen
// that no other drawing test uses, so no other window covers the pixels.
class X11Core : public qvInputLocked<X11Test> {
 protected:
  void SetUp() override {
    qvInputLocked::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    qvX11Services x11 = qv_x11_services_in_force();
    x11.graphics = gfx_x11_core();
    core_ = std::make_unique<qvX11ServicesScope>(x11);
  }
  void TearDown() override {
    core_.reset();
    qvInputLocked::TearDown();
  }
  std::unique_ptr<qvX11ServicesScope> core_;
};

void sync_driver() {
  for (qvX11Connection *connection = x11_driver.connections; connection != nullptr; connection = connection->next) {
    XSync(connection->display, False);
  }
}

TEST_F(X11Core, ABitmapBlitShowsItsPixels) {
  TestDisplay *display = add_display(700, 320, 32, 32);
  ASSERT_EQ(open_window(display), 0);
  qvBitmap *bitmap = bmp_alloc_rgb(3, 2, 0, nullptr);
  ASSERT_NE(bitmap, nullptr);
  const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x808080};
  for (int i = 0; i < 6; ++i) bmp_write_pixel(bitmap, i % 3, i / 3, colours[i], false);
  x11_blt_bitmap(bitmap, 0, 0, as_display(display), 5, 6, 3, 2, 0, 0, nullptr, nullptr, 0);
  sync_driver();
  XImage *image = XGetImage(inspector_, window_of(display), 5, 6, 3, 2, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  std::vector<uint32_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(static_cast<uint32_t>(XGetPixel(image, i % 3, i / 3)) & 0xFFFFFF);
  XDestroyImage(image);
  EXPECT_EQ(got, colours);
  bmp_free_rgb(bitmap);
}

TEST_F(X11Core, AWindowOpenedWithACoreMaskIsShaped) {
  TestDisplay *display = add_display(0, 0, 8, 3);
  qvBitmap *mask = bmp_alloc_mask(nullptr, 8, 3, 1, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  bmp_mask_fill_rect(mask, 0, 0, 2, 2, 0);
  bmp_mask_fill_rect(mask, 6, 0, 2, 2, 0);
  // The driver sees the mask's own rows through the seam.
  qvX11Plane plane{};
  ASSERT_EQ(x11_graphics_core().lock_plane(mask, X11_PLANE_MASK, &plane), 0);
  EXPECT_EQ(plane.width, 8);
  EXPECT_EQ(plane.height, 3);
  EXPECT_EQ(plane.data[0], 0xC3);
  EXPECT_EQ(plane.data[2 * plane.row_bytes], 0x00);
  x11_graphics_core().unlock_plane(mask, X11_PLANE_MASK);
  ASSERT_EQ(open_window(display, 0, mask), 0);
  EXPECT_NE(display->fields.window->shape_region, 0u);
  EXPECT_EQ(x11_graphics_core().argb_to_pixel(0x80123456, 10), 0x00123456u);
  bmp_free_mask(mask);
}

}  // namespace
