// LoadBrush and SaveBrush on real PNG and JPEG files through the built-in
// back end: a brush with an alpha channel saved as PNG and read back by
// pngtopam and by LoadBrush, and a JPEG saved and loaded again.
#include "brush_file_fixture.h"
#include "media/picture_codecs.h"
#include "support/run_process.h"

namespace {

using brush_files::BrushFiles;
using brush_files::plane_at;

class BrushPngJpeg : public BrushFiles {
 protected:
  void SetUp() override { BrushFiles::SetUp(); }
  // Brushes may hold a decoded picture as their bitmap: the codecs that
  // free it stay installed until the brushes are gone.
  void TearDown() override {
    BrushFiles::TearDown();
    gfx_set_picture_codecs(nullptr);
    gfx_set_picture_writers(nullptr);
  }
};

TEST_F(BrushPngJpeg, AlphaBrushRoundTripsThroughPng) {
  ASSERT_EQ(
      cc.call("LoadBrush", 1, timg("alpha.timg", {"argb", "8", "2", "alpha"}), qvCallTable{{"loadalpha", 1}}).code, 0);
  ASSERT_NE(brush(1)->image.alpha, nullptr);
  const std::string out = tmp_.file("out.png");
  ASSERT_EQ(cc.call("SaveBrush", 1, out, qvCallTable{{"format", 1}}).code, 0);
  const qvProcessResult check = qv_run_process({"pngcheck", out});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("RGB+alpha"), std::string::npos) << check.out;
  const std::string pam = qv_run_process({"pngtopam", "-alphapam", out}).out;
  const std::string head = "P7\nWIDTH 8\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  ASSERT_EQ(pam.substr(0, head.size()), head);
  ASSERT_EQ(pam.size(), head.size() + 8 * 2 * 4);
  for (int y = 0; y < 2; y++) {
    for (int x = 0; x < 8; x++) {
      const auto *p = reinterpret_cast<const uint8_t *>(pam.data() + head.size() + 4 * (y * 8 + x));
      EXPECT_EQ(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]), qv_timg_grid(x, y) & 0xFFFFFF);
      EXPECT_EQ(p[3], plane_at(brush(1)->image.alpha, x, y));
    }
  }
  ASSERT_EQ(cc.call("LoadBrush", 2, out, qvCallTable{{"loadalpha", 1}}).code, 0);
  ASSERT_NE(brush(2)->image.alpha, nullptr);
  for (int x = 0; x < 8; x++) EXPECT_EQ(plane_at(brush(2)->image.alpha, x, 1), plane_at(brush(1)->image.alpha, x, 1));
  // Without an alpha channel the file is plain RGB.
  ASSERT_EQ(cc.call("LoadBrush", 3, grid_).code, 0);
  ASSERT_EQ(cc.call("SaveBrush", 3, out, qvCallTable{{"format", 1}}).code, 0);
  EXPECT_NE(qv_run_process({"pngcheck", out}).out.find("24-bit RGB"), std::string::npos);
}

TEST_F(BrushPngJpeg, JpegSavesAndLoads) {
  ASSERT_EQ(cc.call("LoadBrush", 1, grid_).code, 0);
  const std::string out = tmp_.file("out.jpg");
  ASSERT_EQ(cc.call("SaveBrush", 1, out, qvCallTable{{"format", 2}, {"quality", 95}}).code, 0);
  EXPECT_EQ(qv_run_process({"djpeg", out}).status, 0);
  ASSERT_EQ(cc.call("LoadBrush", 2, out).code, 0);
  EXPECT_EQ(brush(2)->image.width, 8);
  EXPECT_EQ(brush(2)->image.height, 6);
  EXPECT_EQ(cc.call("SaveBrush", 1, "/dev/full", qvCallTable{{"format", 2}}).code == 0, false);
}

}  // namespace
