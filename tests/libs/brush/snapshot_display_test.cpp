// SaveSnapshot of the display's picture under the test X server, as PNG and
// BMP files read back by PIL and netpbm: what was drawn on the display and
// its layers are in the file, and while double buffering the file shows
// what the last Flip showed.
#include "brush_window_fixture.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "libs/layers/lib_layers.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_save.h"
#include "runtime/console.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kBack = 0x336699, kRed = 0xFF0000, kGreen = 0x00FF00;

// A picture file as an independent reader sees it.
struct qvReadBack {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// PIL for every format it knows.
qvReadBack read_with_pil(const std::string &file) {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
      "print(im.width, im.height)\nprint(' '.join('%d' % (r << 16 | g << 8 | b) for r, g, b in im.getdata()))\n";
  const qvProcessResult r = qv_run_process({"/usr/bin/python3", "-c", script, file});
  EXPECT_EQ(r.status, 0) << r.err;
  qvReadBack out;
  std::istringstream in(r.out);
  in >> out.width >> out.height;
  for (uint32_t v; in >> v;) out.rgb.push_back(v);
  EXPECT_EQ(out.rgb.size(), static_cast<size_t>(out.width) * out.height);
  return out;
}

// netpbm's BMP reader, as plain PPM text.
qvReadBack read_bmp_with_netpbm(const std::string &file) {
  const qvProcessResult pnm = qv_run_process({"bmptopnm", file});
  EXPECT_EQ(pnm.status, 0) << pnm.err;
  const qvProcessResult plain = qv_run_process({"pnmtoplainpnm"}, qv_input(pnm.out));
  EXPECT_EQ(plain.status, 0) << plain.err;
  qvReadBack out;
  std::istringstream in(plain.out);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  EXPECT_EQ(magic, "P3");
  EXPECT_EQ(maxval, 255);
  for (uint32_t r, g, b; in >> r >> g >> b;) out.rgb.push_back(r << 16 | g << 8 | b);
  EXPECT_EQ(out.rgb.size(), static_cast<size_t>(out.width) * out.height);
  return out;
}

class SnapshotDisplay : public qvBrushWindowTest {
 protected:
  void SetUp() override {
    qvBrushWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt_console_set_quiet(1);
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
    ASSERT_EQ(create(1, qvCallTable{{"title", "qv-snap-display"}, {"width", 40}, {"height", 30}, {"color", kBack}}), 0);
    ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
    ASSERT_EQ(cc.call("CreateBrush", 1, 6, 5, kRed).code, 0);
    ASSERT_EQ(cc.call("CreateBrush", 2, 7, 4, kGreen).code, 0);
  }
  void TearDown() override {
    const bool was_started = started;
    qvBrushWindowTest::TearDown();
    if (!was_started) return;
    gfx_cache_free_all();
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
    rt_console_reset();
  }

  // The display saved as PNG (read by PIL) and as BMP (read by netpbm):
  // both files hold the same picture, which is returned.
  qvReadBack snapshot() {
    const std::string png = files_.file("snap.png"), bmp = files_.file("snap.bmp");
    EXPECT_EQ(cc.call("SaveSnapshot", png, kSnapDisplay, IMGFMT_PNG).code, 0);
    EXPECT_EQ(cc.call("SaveSnapshot", bmp, kSnapDisplay, IMGFMT_BMP).code, 0);
    const qvReadBack from_png = read_with_pil(png), from_bmp = read_bmp_with_netpbm(bmp);
    EXPECT_EQ(from_png.width, 40);
    EXPECT_EQ(from_png.height, 30);
    EXPECT_EQ(from_bmp.width, from_png.width);
    EXPECT_EQ(from_bmp.height, from_png.height);
    EXPECT_TRUE(from_bmp.rgb == from_png.rgb) << "the BMP and the PNG differ";
    return from_png;
  }

  // Counts the pixels of a colour in a rectangle (inclusive corners).
  static int count(const qvReadBack &pic, uint32_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += pic.at(x, y) == colour;
    return n;
  }

  qvTempDir files_;
};

TEST_F(SnapshotDisplay, DrawnBrushesAndLayersAreInTheFile) {
  // Layers off: the brush is drawn into the display's picture.
  ASSERT_EQ(cc.call("DisplayBrush", 1, 2, 3).code, 0);
  qvReadBack pic = snapshot();
  ASSERT_EQ(pic.width, 40);
  EXPECT_EQ(count(pic, kRed, 2, 3, 7, 7), 6 * 5);
  EXPECT_EQ(count(pic, kBack, 0, 0, 39, 29), 40 * 30 - 6 * 5);

  // Layers on: a second brush becomes a layer over the drawn one.
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 5, 6).code, 0);
  pic = snapshot();
  ASSERT_EQ(pic.width, 40);
  EXPECT_EQ(count(pic, kGreen, 5, 6, 11, 9), 7 * 4);
  EXPECT_EQ(pic.at(2, 3), kRed);
  EXPECT_EQ(pic.at(4, 7), kRed);
  EXPECT_EQ(pic.at(5, 7), kGreen);  // the layer covers the drawn brush
  EXPECT_EQ(count(pic, kRed, 2, 3, 7, 7), 6 * 5 - 3 * 2);
  EXPECT_EQ(count(pic, kBack, 0, 0, 39, 29), 40 * 30 - (6 * 5 - 3 * 2) - 7 * 4);
}

// A display whose layers are rebuilt at the window's size saves its picture
// at the script's size, composed afresh.
TEST_F(SnapshotDisplay, LayerScaledDisplaySavesItsScriptSize) {
  ASSERT_EQ(create(2, qvCallTable{{"title", "qv-snap-scaled"},
                                  {"width", 40},
                                  {"height", 30},
                                  {"color", kBack},
                                  {"scalemode", 2},
                                  {"scalewidth", 80},
                                  {"scaleheight", 60}}),
            0);
  ASSERT_EQ(cc.call("CloseDisplay", 1).code, 0);
  ASSERT_EQ(cc.call("OpenDisplay", 2).code, 0);
  ASSERT_EQ(cc.call("SelectDisplay", 2).code, 0);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 5, 6).code, 0);
  const qvReadBack pic = snapshot();
  ASSERT_EQ(pic.width, 40);
  EXPECT_EQ(count(pic, kGreen, 5, 6, 11, 9), 7 * 4);
  EXPECT_EQ(count(pic, kBack, 0, 0, 39, 29), 40 * 30 - 7 * 4);
}

TEST_F(SnapshotDisplay, DoubleBufferedFileShowsTheLastFlip) {
  ASSERT_EQ(cc.call("BeginDoubleBuffer").code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 2, 3).code, 0);  // into the back buffer
  qvReadBack pic = snapshot();
  ASSERT_EQ(pic.width, 40);
  EXPECT_EQ(count(pic, kRed, 0, 0, 39, 29), 0);
  ASSERT_EQ(cc.call("Flip").code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 2, 20, 20).code, 0);  // not flipped
  pic = snapshot();
  ASSERT_EQ(pic.width, 40);
  EXPECT_EQ(count(pic, kRed, 2, 3, 7, 7), 6 * 5);
  EXPECT_EQ(count(pic, kGreen, 0, 0, 39, 29), 0);
  // A selected brush suspends double buffering; the file still shows the
  // front buffer.
  ASSERT_EQ(cc.call("SelectBrush", 2).code, 0);
  pic = snapshot();
  ASSERT_EQ(pic.width, 40);
  EXPECT_EQ(count(pic, kRed, 2, 3, 7, 7), 6 * 5);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  ASSERT_EQ(cc.call("EndDoubleBuffer").code, 0);
}

}  // namespace
