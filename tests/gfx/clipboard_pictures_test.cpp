// The clipboard's picture half under the test X server: a picture another
// client offers as "image/png" is read through the picture loader (here the
// test loader plugin, which knows TIMG whatever the offered type says), and
// the clipboard's own pictures wait for a PNG writer.
#include "support/x11_clipboard_fixture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "media/pictures/clipboard_pictures.h"

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "support/timg_fixture.h"

namespace {

class ClipboardPictures : public X11ClipboardTest {
 protected:
  void SetUp() override {
    X11ClipboardTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
    rt_console_set_quiet(1);
    ASSERT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/timg.qvp").c_str(), 0, nullptr), 0);
    qvX11Services x11 = qv_x11_services_in_force();
    x11.clipboard = {gfx_clipboard_save_png, gfx_clipboard_load_picture};
    pictures_ = std::make_unique<qvX11ServicesScope>(x11);
  }
  void TearDown() override {
    pictures_.reset();
    plugin_unload_all();
    rt_console_reset();
    X11ClipboardTest::TearDown();
  }
  std::unique_ptr<qvX11ServicesScope> pictures_;
};

TEST_F(ClipboardPictures, OfferedPicturesLoadThroughTheLoaderAndOwnOnesWaitForPNG) {
  const std::string file = files_.file("offer.timg");
  qv_make_timg(file, {"argb", "5", "3", "grid"});
  offer_file("image/png", file);
  if (HasFatalFailure()) return;
  qvClipboardData data{};
  int kind = -1;
  ASSERT_EQ(x11_read_clipboard(nullptr, &data, &kind), 0);
  ASSERT_EQ(kind, X11_CLIPBOARD_IMAGE);
  EXPECT_EQ(data.width, 5);
  EXPECT_EQ(data.height, 3);
  ASSERT_NE(data.bitmap, nullptr);
  EXPECT_EQ(data.alpha, nullptr);
  auto *rgb = static_cast<qvBitmap *>(data.bitmap);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF, qv_timg_grid(x, y) & 0xFFFFFF);
  bmp_free_rgb(rgb);

  qvBitmap *own = bmp_alloc_rgb(4, 4, 0, nullptr);
  qvClipboardData image{nullptr, 4, 4, own, nullptr, nullptr};
  EXPECT_EQ(x11_set_clipboard(X11_CLIPBOARD_IMAGE, &image), ERR_SAVEPNG);
  bmp_free_rgb(own);
}

}  // namespace
