// Palette files: the saved IFF bytes, netpbm reading them back, write
// failures, and LoadPalette through the test loader plugin.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "media/pictures/picture_cache.h"
#include "palette_fixture.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/timg_fixture.h"

namespace {

// Runs SavePalette and LoadPalette on files in a temporary directory held by the fixture. save()
// returns the written bytes, which be32() and plain indexing then pick apart, and timg() makes the
// pictures that the plugin loaded in SetUp can read. The plugin, the picture cache, the console's
// quiet flag and the environment variable outlive the fixture object, so TearDown has to put each
// of them back.
class PaletteFiles : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    std::filesystem::create_directories(tmp_.file("markers"));
    // Set before plugin_load, so the variable is already there when the plugin's code first runs.
    setenv("QV_TEST_MARKERS", tmp_.file("markers").c_str(), 1);
    rt_console_set_quiet(1);
    ASSERT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/timg.qvp").c_str(), 0, nullptr), 0);
  }
  void TearDown() override {
    // Palettes go first, since a loaded one can hold a picture as its source; then the cache, and
    // the plugin only after what it supplied.
    PaletteTest::TearDown();
    gfx_cache_free_all();
    plugin_unload_all();
    rt_console_reset();
    unsetenv("QV_TEST_MARKERS");
  }
  std::vector<uint8_t> save(int32_t id, const std::string &name) {
    const std::string path = tmp_.file(name);
    // ASSERT_EQ needs a void function, so a failed save still returns whatever the file holds;
    // callers check the size before indexing.
    EXPECT_EQ(cc.call("SavePalette", id, path).code, 0);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string timg(const std::string &name, const std::vector<std::string> &args) {
    std::string path = tmp_.file(name);
    qv_make_timg(path, args);
    return path;
  }
  static uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
    // Each byte is widened to unsigned first: a plain uint8_t becomes a signed int, and 0x80 or
    // more shifted by 24 would not fit it.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
  }

  qvTempDir tmp_;
};

TEST_F(PaletteFiles, SavedBytes) {
  ASSERT_EQ(cc.call("CreatePalette", 1, -985).code, 0);
  std::vector<uint8_t> b = save(1, "mono.iff");
  // 8 for the FORM header, 4 for ILBM, 8 + 20 for BMHD and 8 + 6 for a CMAP of two colours make
  // 54; the FORM length leaves out its own 8, giving 46.
  ASSERT_EQ(b.size(), 54u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
  EXPECT_EQ(be32(b, 4), 46u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "ILBMBMHD");
  EXPECT_EQ(be32(b, 16), 20u);
  EXPECT_EQ(b[28], 1);  // planes
  EXPECT_EQ(b[29], 0);  // masking
  EXPECT_EQ(b[32] << 8 | b[33], 0);
  EXPECT_EQ(std::string(b.begin() + 40, b.begin() + 44), "CMAP");
  EXPECT_EQ(be32(b, 44), 6u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 48, b.end()), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));

  qvCallTable cycle{{0, qvCallTable{{"low", 1}, {"high", 6}, {"rate", 0x1234}, {"reverse", 1}}},
                    {1, qvCallTable{{"active", 0}, {"low", 2}, {"high", 3}}}};
  ASSERT_EQ(cc.call("CreatePalette", 2, -999, qvCallTable{{"transparentpen", 5}, {"cycle", cycle}}).code, 0);
  b = save(2, "cga.iff");
  // 48 bytes up to the colour data, 16 colours of 3 bytes, then two CRNG chunks of 8 + 8 bytes.
  ASSERT_EQ(b.size(), 48u + 48 + 32);
  EXPECT_EQ(be32(b, 4), 40u + 48 + 32);
  EXPECT_EQ(b[28], 4);
  // Masking 2 marks the transparent colour field as valid, so pen 5 appears in bytes 32 and 33.
  EXPECT_EQ(b[29], 2);
  EXPECT_EQ(b[32] << 8 | b[33], 5);
  const std::vector<uint8_t> crng(b.begin() + 96, b.begin() + 112);
  // After the chunk length come two pad bytes, the rate, the flags, low and high. Flags 3 is
  // active (1) plus reverse (2): a range is active unless the table says otherwise.
  EXPECT_EQ(crng, (std::vector<uint8_t>{'C', 'R', 'N', 'G', 0, 0, 0, 8, 0, 0, 0x12, 0x34, 0, 3, 1, 6}));
  EXPECT_EQ(b[112 + 13], 0);  // the second range is inactive
}

TEST_F(PaletteFiles, NetpbmReadsTheColourMaps) {
  for (int32_t id : {-985, -992, -999, -997, -998, -996}) {
    ASSERT_EQ(cc.call("CreatePalette", 1, id).code, 0);
    const std::string path = tmp_.file("p.iff");
    ASSERT_EQ(cc.call("SavePalette", 1, path).code, 0);
    qvProcessResult r = qv_run_process({"ilbmtoppm", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // A colour map alone comes out as a plain picture of one row.
    std::istringstream ppm(r.out);
    std::string magic;
    int width = 0, height = 0, max = 0;
    ppm >> magic >> width >> height >> max;
    EXPECT_EQ(magic, "P3") << id;
    // One column per pen, so a palette of depth 2 gives 4.
    EXPECT_EQ(width, 1 << palette(1)->depth) << id;
    EXPECT_EQ(height, 1) << id;
    ASSERT_EQ(max, 255) << id;
    for (int i = 0; i < width; ++i) {
      uint32_t red = 0, green = 0, blue = 0;
      ASSERT_TRUE(ppm >> red >> green >> blue) << id << " " << i;
      ASSERT_EQ(red << 16 | green << 8 | blue, palette(1)->colors[i]) << id << " " << i;
    }
  }
}

TEST_F(PaletteFiles, WriteFailuresAreReported) {
  ASSERT_EQ(cc.call("CreatePalette", 1).code, 0);
  const std::string bad = tmp_.file("no/such/dir/p.iff");
  EXPECT_EQ(cc.call("SavePalette", 1, bad).code, ERR_WRITEFILE);
  EXPECT_STREQ(rt_error_args().name, bad.c_str());
  // Writes to /dev/full fail for lack of space, but buffered data may meet that only at closing,
  // so either code is right.
  const int32_t full = cc.call("SavePalette", 1, "/dev/full").code;
  EXPECT_TRUE(full == ERR_WRITE || full == ERR_CLOSEFILE) << full;
  EXPECT_EQ(cc.call("SavePalette", 2, tmp_.file("x.iff")).code, ERR_FINDPALETTE);
}

TEST_F(PaletteFiles, LoadThroughTheLoaderPlugin) {
  const std::string file = timg("x.timg", {"palette", "4", "2", "4", "3"});
  rt_console_set_quiet(0);
  testing::internal::CaptureStdout();
  qvCallResult r = cc.call("LoadPalette", nil, file);
  const std::string line = testing::internal::GetCapturedStdout();
  rt_console_set_quiet(1);
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(line.find("Loading palette "), std::string::npos) << line;
  EXPECT_NE(line.find("x.timg"), std::string::npos) << line;
  EXPECT_NE(line.find("done"), std::string::npos) << line;
  qvPalette *p = nullptr;
  // With nil as the id, the palette is known only by the returned pointer.
  ASSERT_EQ(pal_get(qvObjectRef{0, r.pointer(0)}, &p), 0);
  EXPECT_EQ(p->depth, 4);
  EXPECT_EQ(p->transparentpen, 3);
  EXPECT_NE(p->source, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(p->colors[i], qv_timg_palette(i) & 0xFFFFFF) << i;

  // A copy shares the source through its own reference.
  ASSERT_EQ(cc.call("CopyPalette", r[0], 7).code, 0);
  // p belongs to the palette freed here, so later checks go through palette 7.
  ASSERT_EQ(cc.call("FreePalette", r[0]).code, 0);
  ASSERT_NE(palette(7)->source, nullptr);

  ASSERT_EQ(cc.call("LoadPalette", 2, timg("none.timg", {"palette", "1", "1", "2", "-1"})).code, 0);
  EXPECT_EQ(palette(2)->transparentpen, -1);
  EXPECT_EQ(palette(2)->depth, 2);

  const std::string rgb = timg("rgb.timg", {"argb", "4", "4", "grid"});
  EXPECT_EQ(cc.call("LoadPalette", 3, rgb).code, ERR_NOPALETTE);
  EXPECT_STREQ(rt_error_args().name, rgb.c_str());
  // The third number is the depth: 9 bits would need 512 colours.
  const std::string deep = timg("deep.timg", {"palette", "1", "1", "9", "-1"});
  EXPECT_EQ(cc.call("LoadPalette", 3, deep).code, ERR_NOPALETTE);
  EXPECT_EQ(cc.call("LoadPalette", 3, tmp_.file("missing.timg")).code, ERR_READFILE);
  EXPECT_EQ(cc.call("LoadPalette", 3, file, 5).code, ERR_TABEXPECTED);
  // None of the failed loads above may leave a palette behind under id 3.
  EXPECT_EQ(palette(3), nullptr);
  // Ids 10 to 12 get 100 loads each, all but the first replacing a loaded palette.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(cc.call("LoadPalette", 10 + i % 3, file).code, 0);
}

}  // namespace
