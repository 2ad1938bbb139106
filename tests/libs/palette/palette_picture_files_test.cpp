// LoadPalette and SavePalette on real picture files through the built-in
// picture back end: IFF files written by SavePalette and by netpbm's
// ppmtoilbm, an 8-bit BMP from ppmtobmp, a GIF from PIL, and pictures that
// have no palette to give.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "media/picture_codecs.h"
#include "media/pictures/picture_cache.h"
#include "palette_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

class PalettePictureFiles : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    rt_console_set_quiet(1);
  }
  void TearDown() override {
    PaletteTest::TearDown();
    gfx_cache_free_all();
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
    rt_console_reset();
  }
  // A file of the case holding what the tool writes when fed `input`.
  std::string make(const std::string &name, const std::vector<std::string> &args, const std::string &input = {}) {
    const qvProcessResult r = qv_run_process(args, qv_input(input));
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    const std::string path = tmp_.file(name);
    std::ofstream(path, std::ios::binary) << r.out;
    return path;
  }
  static std::vector<uint8_t> bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The palette's load fails with 1643 naming the file, and makes nothing.
  void expect_no_palette(const std::string &file) {
    EXPECT_EQ(cc.call("LoadPalette", 9, file).code, ERR_NOPALETTE) << file;
    EXPECT_STREQ(rt_error_args().name, file.c_str());
    EXPECT_EQ(palette(9), nullptr);
  }

  qvTempDir tmp_;
};

// A plain PPM of the colours in one row, one pixel each.
std::string ppm_row(const std::vector<uint32_t> &colours) {
  std::ostringstream s;
  s << "P3\n" << colours.size() << " 1\n255\n";
  for (uint32_t c : colours) s << (c >> 16 & 255) << ' ' << (c >> 8 & 255) << ' ' << (c & 255) << '\n';
  return s.str();
}

// The colours of a plain PPM's pixels in order.
std::vector<uint32_t> ppm_colours(const std::string &text) {
  std::istringstream ppm(text);
  std::string magic;
  int width = 0, height = 0, max = 0;
  ppm >> magic >> width >> height >> max;
  std::vector<uint32_t> colours;
  for (uint32_t r, g, b; ppm >> r >> g >> b;) colours.push_back(r << 16 | g << 8 | b);
  EXPECT_EQ(colours.size(), static_cast<size_t>(width) * height);
  return colours;
}

TEST_F(PalettePictureFiles, SavedPaletteLoadsBackWhole) {
  qvCallTable colours;
  for (int i = 0; i < 8; ++i) colours.entries.push_back({i, static_cast<int32_t>(0x112233 * (i + 1) & 0xFFFFFF)});
  qvCallTable cycle{{0, qvCallTable{{"low", 1}, {"high", 6}, {"rate", 0x1234}, {"reverse", 1}}},
                    {1, qvCallTable{{"active", 0}, {"low", 2}, {"high", 3}, {"rate", 77}}}};
  ASSERT_EQ(
      cc.call("CreatePalette", 1, colours, qvCallTable{{"depth", 3}, {"transparentpen", 5}, {"cycle", cycle}}).code, 0);
  const std::string file = tmp_.file("saved.iff");
  ASSERT_EQ(cc.call("SavePalette", 1, file).code, 0);
  ASSERT_EQ(cc.call("LoadPalette", 2, file).code, 0);
  const qvPalette *saved = palette(1), *loaded = palette(2);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->depth, 3);
  EXPECT_EQ(loaded->transparentpen, 5);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(loaded->colors[i], i < 8 ? saved->colors[i] : 0u) << i;
  ASSERT_EQ(loaded->cyclecount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded->cycles[i].rate, saved->cycles[i].rate) << i;
    EXPECT_EQ(loaded->cycles[i].flags, saved->cycles[i].flags) << i;
    EXPECT_EQ(loaded->cycles[i].low, saved->cycles[i].low) << i;
    EXPECT_EQ(loaded->cycles[i].high, saved->cycles[i].high) << i;
  }
}

TEST_F(PalettePictureFiles, NetpbmIlbmFiles) {
  // A colour map alone (0 planes): the smallest depth that covers it.
  const std::vector<uint32_t> five{0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA};
  const std::string cmap = make("cmap.iff", {"ppmtoilbm", "-cmaponly"}, ppm_row(five));
  const qvProcessResult ref = qv_run_process({"ilbmtoppm", "-plain", cmap});
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::vector<uint32_t> entries = ppm_colours(ref.out);
  ASSERT_GE(entries.size(), five.size());
  ASSERT_LE(entries.size(), 8u);
  ASSERT_EQ(cc.call("LoadPalette", 1, cmap).code, 0);
  EXPECT_EQ(palette(1)->depth, 3);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(palette(1)->colors[i], i < entries.size() ? entries[i] : 0u) << i;

  // A picture of 24 planes has no colour map to take.
  expect_no_palette(make("deep.iff", {"ppmtoilbm", "-24force"}, ppm_row(five)));
}

TEST_F(PalettePictureFiles, EightBitBmpGivesItsColourTable) {
  const std::string file =
      make("eight.bmp", {"ppmtobmp", "-bpp", "8"}, ppm_row({0x102030, 0xA0B0C0, 0x102030, 0xFFFFFF}));
  const std::vector<uint8_t> b = bytes_of(file);
  // The colour table: blue, green, red, 0 for each entry after the
  // 14-byte file header and the 40-byte information header.
  ASSERT_GE(b.size(), 54u + 256 * 4);
  ASSERT_EQ(cc.call("LoadPalette", 1, file).code, 0);
  EXPECT_EQ(palette(1)->depth, 8);
  EXPECT_EQ(palette(1)->transparentpen, -1);
  int used = 0;
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t *q = b.data() + 54 + i * 4;
    const uint32_t colour = uint32_t{q[2]} << 16 | q[1] << 8 | q[0];
    used += colour != 0 ? 1 : 0;
    ASSERT_EQ(palette(1)->colors[i], colour) << i;
  }
  EXPECT_EQ(used, 3);
}

TEST_F(PalettePictureFiles, GifGivesItsGlobalTable) {
  const std::string file = tmp_.file("pil.gif");
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.new('P', (6, 3))\n"
      "im.putpalette([0, 0, 0, 250, 10, 20, 30, 240, 40, 50, 60, 230, 70, 80, 90, 1, 2, 3])\n"
      "im.putdata([(x * 7) % 6 for x in range(18)])\nim.save(sys.argv[1])\n"
      "print(' '.join(str(v) for v in Image.open(sys.argv[1]).getpalette()))\n";
  const qvProcessResult pil = qv_run_process({"/usr/bin/python3", "-c", script, file});
  ASSERT_EQ(pil.status, 0) << pil.err;
  std::istringstream values(pil.out);
  std::vector<uint32_t> reference;
  for (uint32_t r, g, bl; values >> r >> g >> bl;) reference.push_back(r << 16 | g << 8 | bl);
  const std::vector<uint8_t> b = bytes_of(file);
  ASSERT_GT(b.size(), 13u);
  ASSERT_NE(b[10] & 0x80, 0) << "a global colour table";
  const int depth = (b[10] & 7) + 1;
  ASSERT_EQ(cc.call("LoadPalette", 1, file).code, 0);
  EXPECT_EQ(palette(1)->depth, depth);
  ASSERT_GE(reference.size(), 6u);
  for (int i = 0; i < (1 << depth) && i < static_cast<int>(reference.size()); ++i)
    ASSERT_EQ(palette(1)->colors[i], reference[i]) << i;
}

TEST_F(PalettePictureFiles, PicturesWithoutPalette) {
  const std::string ppm = ppm_row({0x102030, 0xA0B0C0, 0x405060});
  expect_no_palette(make("rgb.jpg", {"cjpeg"}, ppm));
  expect_no_palette(make("rgb.bmp", {"ppmtobmp", "-bpp", "24"}, ppm));
}

}  // namespace
