// The clipboard's pictures as PNG bytes under the test X server: a picture
// with alpha set on the clipboard reaches xclip as a PNG with the same
// ARGB words, and an RGBA PNG that xclip offers comes back with its alpha.
#include "support/x11_clipboard_fixture.h"

#include <memory>
#include <string>
#include <vector>

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "media/pictures/clipboard_pictures.h"
#include "media_fixture.h"
#include "runtime/console.h"

namespace {

class ClipboardPng : public X11ClipboardTest {
 protected:
  void SetUp() override {
    X11ClipboardTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!qv_have_program("xclip")) GTEST_SKIP() << "xclip is not installed";
    rt_console_set_quiet(1);
    const qvX11Services fixture = qv_x11_services_in_force();
    // The wiring's picture codecs, in the clipboard's slots among others;
    // the driver keeps walking the fixture's display list (whose records
    // are no displays the display core could refresh).
    qvLibraryStack::install_wiring();
    qvX11Services x11 = qv_x11_services_in_force();
    x11.display = fixture.display;
    x11.graphics = fixture.graphics;
    fixture_displays_ = std::make_unique<qvX11ServicesScope>(x11);
  }
  void TearDown() override {
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
    rt_console_reset();
    // The fixture frees its windows through its own display list first.
    X11ClipboardTest::TearDown();
    fixture_displays_.reset();
  }
  std::unique_ptr<qvX11ServicesScope> fixture_displays_;
};

TEST_F(ClipboardPng, OwnPictureWithAlphaReachesXclipAsPng) {
  const int w = 6, h = 4;
  std::vector<uint32_t> argb(w * h);
  for (int i = 0; i < w * h; i++) argb[i] = static_cast<uint32_t>(i * 10 + 5) << 24 | 0x102030u * (i % 7);
  qvBitmap *rgb = nullptr;
  ASSERT_EQ(bmp_from_argb(argb.data(), -1, w, h, w, false, 0, nullptr, &rgb, nullptr, nullptr), 0);
  qvBitmap *alpha = bmp_alpha_from_argb(argb.data(), w, h, w);
  ASSERT_NE(alpha, nullptr);
  qvClipboardData image{nullptr, w, h, rgb, nullptr, alpha};
  ASSERT_EQ(x11_set_clipboard(X11_CLIPBOARD_IMAGE, &image), 0);
  qvBackgroundProcess reader = qv_start_process({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
  ASSERT_GT(reader.pid, 0);
  std::string png;
  ASSERT_EQ(finish_client(&reader, &png), 0);
  const std::string file = files_.write("clip.png", png);
  const qvNetpbm ref = qv_netpbm_of({"pngtopam", "-alphapam", file});
  ASSERT_EQ(ref.depth, 4);
  ASSERT_EQ(ref.samples.size(), argb.size() * 4);
  for (size_t i = 0; i < argb.size(); i++) {
    const uint32_t word =
        ref.samples[4 * i + 3] << 24 | ref.samples[4 * i] << 16 | ref.samples[4 * i + 1] << 8 | ref.samples[4 * i + 2];
    EXPECT_EQ(word, argb[i]) << i;
  }
  bmp_free_rgb(rgb);
  bmp_free_alpha(alpha);
}

TEST_F(ClipboardPng, OfferedRgbaPngComesBackWithAlpha) {
  const std::string file = media_fixture("rgba8.png");
  offer_file("image/png", file);
  if (HasFatalFailure()) return;
  qvClipboardData data{};
  int kind = -1;
  ASSERT_EQ(x11_read_clipboard(nullptr, &data, &kind), 0);
  ASSERT_EQ(kind, X11_CLIPBOARD_IMAGE);
  const qvNetpbm ref = qv_netpbm_of({"pngtopam", "-alphapam", file});
  ASSERT_EQ(data.width, ref.width);
  ASSERT_EQ(data.height, ref.height);
  ASSERT_NE(data.alpha, nullptr);
  auto *rgb = static_cast<qvBitmap *>(data.bitmap);
  auto *alpha = static_cast<qvBitmap *>(data.alpha);
  {
    qvScopedPlane plane(alpha, false);
    ASSERT_TRUE(plane);
    for (int y = 0; y < ref.height; y++) {
      for (int x = 0; x < ref.width; x++) {
        const size_t s = 4 * (static_cast<size_t>(y) * ref.width + x);
        EXPECT_EQ(bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF,
                  ref.samples[s] << 16 | ref.samples[s + 1] << 8 | ref.samples[s + 2]);
        EXPECT_EQ(plane.data[y * plane.row_bytes + x], ref.samples[s + 3]);
      }
    }
  }
  bmp_free_rgb(rgb);
  bmp_free_alpha(alpha);
}

}  // namespace
