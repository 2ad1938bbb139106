// Shapes in a display window under the test X server: the window is
// dumped with xwd and converted by xwdtopnm, and its pixels are compared
// with the rectangles the commands must fill and with the display's
// picture buffer. Cases skip without a server or without the tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "gfx/kernels/blit.h"
#include "libs/brush/brush_window_fixture.h"
#include "libs/draw/lib_draw.h"
#include "shapes/draw_style.h"
#include "support/draw_style_values.h"
#include "support/run_process.h"

namespace {

// The windows' place: the lower right of the 1280 x 1024 test screen.
constexpr int kX = 640, kY = 544;

// A binary PPM (P6, maxval 255) as xwdtopnm writes it.
struct Ppm {
  int width = 0, height = 0;
  std::string bytes;
  uint32_t at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 | static_cast<uint8_t>(bytes[i + 2]);
  }
};

bool parse_ppm(const std::string &data, Ppm *out) {
  int maxval = 0, used = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &out->width, &out->height, &maxval, &used) != 3 || maxval != 255)
    return false;
  const size_t size = static_cast<size_t>(out->width) * out->height * 3;
  if (data.size() < used + 1 + size) return false;
  out->bytes = data.substr(used + 1, size);
  return true;
}

class DrawWindow : public qvBrushWindowTest {
 protected:
  void SetUp() override {
    qvBrushWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!qv_have_program("xwd") || !qv_have_program("xwdtopnm")) GTEST_SKIP() << "xwd or xwdtopnm is missing";
    ASSERT_EQ(libs.add(cc, {"draw"}), 0);
    ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
    // Parallel cases share the server: these wait for each other (and for
    // the input cases) and keep their windows off the corner where other
    // cases open theirs, so nothing covers them while they are dumped.
    lock_server_input();
    ASSERT_EQ(create(1, qvCallTable{{"width", 640}, {"height", 480}, {"x", kX}, {"y", kY}, {"title", title(1)}}), 0);
    ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
    ASSERT_TRUE(pump_until([&] { return (window_ = find_window(title(1).c_str())) != 0; }));
    ASSERT_TRUE(pump_until([&] { return attributes(window_).map_state == IsViewable; }));
    pump();
  }

  // Cases run side by side on one server: each window's title is its own.
  static std::string title(int id) { return "qv-draw-" + std::to_string(getpid()) + "-" + std::to_string(id); }

  // The window as xwd sees it, through xwdtopnm.
  Ppm dump() {
    pump();
    Ppm ppm;
    const qvProcessResult xwd = qv_run_process({"xwd", "-silent", "-display", server_, "-id", std::to_string(window_)});
    EXPECT_EQ(xwd.status, 0) << xwd.err;
    const qvProcessResult pnm = qv_run_process({"xwdtopnm"}, qv_input(xwd.out));
    EXPECT_EQ(pnm.status, 0) << pnm.err;
    EXPECT_TRUE(parse_ppm(pnm.out, &ppm));
    if (const char *keep = std::getenv("QV_DRAW_WINDOW_DUMP")) {
      // Kept for a look at it: the PNG of the window.
      const qvProcessResult png = qv_run_process({"pnmtopng"}, qv_input(pnm.out));
      if (FILE *f = std::fopen(keep, "wb")) {
        std::fwrite(png.out.data(), 1, png.out.size(), f);
        std::fclose(f);
      }
    }
    return ppm;
  }

  // How many pixels of the rectangle hold the colour.
  static int count(const Ppm &p, uint32_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += p.at(x, y) == colour ? 1 : 0;
    return n;
  }

  // Pixels where the window differs from the display's picture buffer.
  int differences(const Ppm &p) {
    qvDisplay *d = display(1);
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) n += p.at(x, y) != (bmp_read_pixel(d->pic.rgb, x, y, false) & 0xFFFFFF);
    return n;
  }

  Window window_ = 0;
};

TEST_F(DrawWindow, ShapesReachTheWindowPixelForPixel) {
  ASSERT_EQ(cc.call("Box", CENTER, CENTER, 100, 50, RED).code, 0);
  ASSERT_EQ(cc.call("Line", 10, 10, 200, 60, BLUE).code, 0);   // straight into the buffer
  ASSERT_EQ(cc.call("Line", -5, 400, 30, 420, LIME).code, 0);  // cut at the left
  ASSERT_EQ(cc.call("Plot", 600, 20, LIME).code, 0);
  ASSERT_EQ(cc.call("Box", 20, 300, 40, 40, 0x80FF0000u).code, 0);  // blended through an image
  ASSERT_EQ(cc.call("SetFillStyle", FILLNONE).code, 0);
  ASSERT_EQ(cc.call("Box", -10, 200, 30, 30, BLUE).code, 0);  // no edge along the border
  ASSERT_EQ(cc.call("SetFormStyle", 16).code, 0);
  ASSERT_EQ(cc.call("SetFillStyle", FILLCOLOR).code, 0);
  ASSERT_EQ(cc.call("Circle", 400, 300, 40, BLUE).code, 0);
  const Ppm p = dump();
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  // The centred box fills exactly (270, 215)-(369, 264).
  EXPECT_EQ(count(p, RED, 270, 215, 369, 264), 100 * 50);
  EXPECT_EQ(count(p, RED, 260, 205, 379, 274), 100 * 50);
  EXPECT_EQ(p.at(600, 20), LIME);
  EXPECT_EQ(p.at(0, 400), 0u);  // the first pixel of the cut line lies at x = 0
  EXPECT_EQ(count(p, LIME, 0, 395, 40, 425), 31);
  // The outline cut at the left: top, bottom and right edges, no left one.
  EXPECT_EQ(count(p, BLUE, 0, 199, 25, 231), 20 + 20 + 28);
  EXPECT_EQ(p.at(0, 210), 0u);
  EXPECT_EQ(p.at(19, 210), BLUE);
  // 128 of transparency over black: 255 x 127 / 256.
  EXPECT_EQ(p.at(40, 320), 0x7E0000u);
  // Everything the window shows is what the picture buffer holds.
  EXPECT_EQ(differences(p), 0);
}

TEST_F(DrawWindow, ClsBringsBackTheBackground) {
  ASSERT_EQ(cc.call("Box", 0, 0, 640, 480, RED).code, 0);
  ASSERT_EQ(count(dump(), RED, 0, 0, 639, 479), 640 * 480);
  ASSERT_EQ(cc.call("Cls", BLUE).code, 0);
  const Ppm p = dump();
  EXPECT_EQ(count(p, 0, 0, 0, 639, 479), 640 * 480);
  EXPECT_EQ(differences(p), 0);
}

// A display that scales its 320 x 240 picture to a 640 x 480 window: the
// drawn boxes reach the window through the second buffer, twice as large.
TEST_F(DrawWindow, AutoscaledDisplayShowsThroughItsSecondBuffer) {
  ASSERT_EQ(cc.call("CloseDisplay", 1).code, 0);
  ASSERT_EQ(create(2, qvCallTable{{"width", 320}, {"height", 240}, {"title", title(2)}, {"scalefactor", 2}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 2).code, 0);
  ASSERT_TRUE(pump_until([&] { return (window_ = find_window(title(2).c_str())) != 0; }));
  ASSERT_TRUE(pump_until([&] { return attributes(window_).map_state == IsViewable; }));
  ASSERT_EQ(cc.call("Box", 10, 10, 20, 20, RED).code, 0);
  ASSERT_EQ(cc.call("Line", 0, 100, 99, 100, BLUE).code, 0);
  ASSERT_EQ(cc.call("Plot", 150, 150, LIME).code, 0);
  const Ppm p = dump();
  ASSERT_EQ(p.width, 640);
  EXPECT_EQ(count(p, RED, 0, 0, 100, 100), 40 * 40);
  EXPECT_EQ(p.at(20, 20), RED);
  EXPECT_EQ(p.at(59, 59), RED);
  EXPECT_EQ(count(p, BLUE, 0, 190, 300, 210), 200 * 2);
  EXPECT_EQ(count(p, LIME, 290, 290, 310, 310), 4);
}

}  // namespace
