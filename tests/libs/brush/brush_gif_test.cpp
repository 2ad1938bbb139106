// LoadBrush and SaveBrush on GIF files through the built-in back end: a
// PIL-made GIF with a transparent index loaded with "loadtransparency" and
// drawn, palette brushes saved as GIF and read back by gifsicle, giftext,
// PIL and the reader, and write failures.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brush_fixture.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_save.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 9, kHeight = 5;
constexpr int kTransparentIndex = 2;

class BrushGif : public qvBrushTest {
 protected:
  void SetUp() override {
    qvBrushTest::SetUp();
    rt_console_set_quiet(1);
    // Pens (x + 2y) % 6 over six colours, none of them black (the
    // display's picture starts black); index 2 is the transparent one, and
    // the frame is disposed to the background: the reader's canvas starts
    // as the transparent index (palette pixels) or its colour at alpha 0.
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.new('P', (9, 5))\n"
        "im.putpalette([250, 10, 20, 30, 240, 40, 255, 0, 255, 70, 80, 90, 1, 2, 200, 128, 128, 0])\n"
        "im.putdata([(x + 2 * y) % 6 for y in range(5) for x in range(9)])\n"
        "im.save(sys.argv[1], transparency=2, disposal=2, optimize=False)\n";
    file_ = tmp_.file("pil.gif");
    const qvProcessResult r = qv_run_process({"/usr/bin/python3", "-c", script, file_});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void TearDown() override {
    qvBrushTest::TearDown();
    gfx_cache_free_all();
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
    rt_console_reset();
  }
  static std::string tool(const std::vector<std::string> &args) {
    const qvProcessResult r = qv_run_process(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.out;
  }
  // PIL's pens of the file's first frame, and its RGBA bytes.
  static std::string pil(const std::string &file, const char *what) {
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "out = bytes(im.getdata()) if sys.argv[2] == 'pens' else im.convert('RGBA').tobytes()\n"
        "sys.stdout.buffer.write(out)\n";
    return tool({"/usr/bin/python3", "-c", script, file, what});
  }
  static uint32_t pen(int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 6); }
  // A palette brush's pens, row by row.
  static std::string pens_of(int32_t id) {
    qvScopedPlane plane(brush(id)->image.pixels, false);
    std::string pens;
    for (int y = 0; plane.data != nullptr && y < kHeight; ++y)
      pens.append(reinterpret_cast<const char *>(plane.data) + y * plane.row_bytes, kWidth);
    return pens;
  }

  qvTempDir tmp_;
  std::string file_;
};

TEST_F(BrushGif, LoadTransparencyLeavesTheTransparentIndexOut) {
  const std::string rgba = pil(file_, "rgba");
  ASSERT_EQ(rgba.size(), static_cast<size_t>(kWidth * kHeight * 4));
  ASSERT_EQ(cc.call("LoadBrush", 1, file_, qvCallTable{{"loadtransparency", 1}}).code, 0);
  // The reader hands the transparency over in the alpha bytes.
  EXPECT_NE(brush(1)->image.alpha, nullptr);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 0, 0).code, 0);
  int see_through = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto *p = reinterpret_cast<const uint8_t *>(rgba.data()) + (y * kWidth + x) * 4;
      // PIL shows the transparent index with alpha 0: there the display's
      // black stays.
      const uint32_t expected = p[3] == 0 ? 0u : uint32_t{p[0]} << 16 | p[1] << 8 | p[2];
      EXPECT_EQ(p[3] == 0, pen(x, y) == kTransparentIndex) << x << "," << y;
      see_through += p[3] == 0 ? 1 : 0;
      ASSERT_EQ(at(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_GT(see_through, 0);
  // Without the option the transparent index shows its colour.
  ASSERT_EQ(cc.call("LoadBrush", 2, file_).code, 0);
  EXPECT_EQ(brush(2)->image.mask, nullptr);
  EXPECT_EQ(brush(2)->image.alpha, nullptr);
  EXPECT_EQ(pixel(2, 2, 0), 0xFF00FFu);
}

TEST_F(BrushGif, PaletteBrushesSaveAsGif) {
  ASSERT_EQ(cc.call("LoadBrush", 1, file_, qvCallTable{{"loadpalette", 1}}).code, 0);
  ASSERT_EQ(cc.call("LoadBrush", 2, file_, qvCallTable{{"loadpalette", 1}, {"loadtransparency", 1}}).code, 0);
  ASSERT_EQ(brush(2)->transparent, static_cast<uint32_t>(kTransparentIndex));
  for (int id : {1, 2}) {
    std::string pens;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pens += static_cast<char>(pen(x, y));
    EXPECT_EQ(pens_of(id), pens) << id;
    const std::string out = tmp_.file("saved" + std::to_string(id) + ".gif");
    ASSERT_EQ(cc.call("SaveBrush", id, out, qvCallTable{{"format", IMGFMT_GIF}}).code, 0);
    const std::string info = tool({"gifsicle", "--info", out});
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    if (id == 1) {
      EXPECT_EQ(info.find("transparent"), std::string::npos) << info;
      EXPECT_NE(info.find("disposal asis"), std::string::npos) << info;
    } else {
      EXPECT_NE(info.find("transparent 2"), std::string::npos) << info;
      EXPECT_NE(info.find("disposal background"), std::string::npos) << info;
    }
    const std::string text = tool({"giftext", "-c", "-e", out});
    const int depth = brush(id)->image.depth;
    EXPECT_NE(text.find("BitsPerPixel = " + std::to_string(depth)), std::string::npos) << text;
    EXPECT_EQ(pil(out, "pens"), pens) << id;
    // Read back, the brush has the same pens and colours.
    qvCallTable options{{"loadpalette", 1}};
    if (id == 2) options.entries.push_back({qvCallValue("loadtransparency"), qvCallValue(1)});
    ASSERT_EQ(cc.call("LoadBrush", 10 + id, out, options).code, 0);
    EXPECT_EQ(brush(10 + id)->image.depth, depth);
    for (int i = 0; i < (1 << depth); ++i)
      ASSERT_EQ(brush(10 + id)->image.palette[i], brush(id)->image.palette[i]) << i;
    EXPECT_EQ(pens_of(10 + id), pens) << id;
  }
}

TEST_F(BrushGif, SavingFailuresAreReported) {
  ASSERT_EQ(cc.call("LoadBrush", 1, file_, qvCallTable{{"loadpalette", 1}}).code, 0);
  const int32_t full = cc.call("SaveBrush", 1, "/dev/full", qvCallTable{{"format", IMGFMT_GIF}}).code;
  EXPECT_TRUE(full == ERR_WRITE || full == ERR_CLOSEFILE) << full;
}

}  // namespace
