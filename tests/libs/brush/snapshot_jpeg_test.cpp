// SaveSnapshot as JPEG through the built-in back end under the test X
// server: a display showing a noise picture saved at quality 50 and 90,
// both decoded by djpeg.
#include "brush_window_fixture.h"

#include <filesystem>
#include <string>

#include "media/picture_codecs.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_save.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Saves one display twice as JPEG and compares the two files: PIL makes the noise picture,
// LoadBGPic and the display show it, SaveSnapshot writes it and djpeg reads it back. TearDown
// empties the picture cache and takes out the codecs and writers, but only if the fixture had
// started.
class SnapshotJpeg : public qvBrushWindowTest {
 protected:
  void SetUp() override {
    qvBrushWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt_console_set_quiet(1);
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
  qvTempDir files_;
};

TEST_F(SnapshotJpeg, QualityChangesTheSizeAndBothDecode) {
  const std::string noise = files_.file("noise.png");
  // The fixed seed gives the same noise in each run. Noise is hard to compress, so the quality
  // setting shows clearly in the file size.
  const std::string script =
      "import random, sys\nfrom PIL import Image\nrandom.seed(55)\nim = Image.new('RGB', (96, 64))\n"
      "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(96 * 64)])\n"
      "im.save(sys.argv[1])\n";
  const qvProcessResult made = qv_run_process({"/usr/bin/python3", "-c", script, noise});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(cc.call("LoadBGPic", 1, noise).code, 0);
  ASSERT_EQ(create(1, qvCallTable{{"title", "qv-snap-jpeg"}, {"bgpic", 1}}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  uintmax_t sizes[2] = {};
  const int qualities[2] = {50, 90};
  for (int i = 0; i < 2; ++i) {
    const std::string out = files_.file("snap" + std::to_string(qualities[i]) + ".jpg");
    ASSERT_EQ(cc.call("SaveSnapshot", out, kSnapDisplay, IMGFMT_JPEG, qualities[i]).code, 0);
    sizes[i] = std::filesystem::file_size(out);
    const qvProcessResult ppm = qv_run_process({"djpeg", out});
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: a
    // binary PPM of 96 by 64, the picture's own size. Pixels are not compared, as JPEG is lossy.
    EXPECT_EQ(ppm.out.rfind("P6\n96 64\n255\n", 0), 0u) << ppm.out.substr(0, 16);
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

}  // namespace
