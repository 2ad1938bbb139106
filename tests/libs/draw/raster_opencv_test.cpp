// The rasteriser's OpenCV module, opened on the first drawing that needs
// it: drawings fail with "Cannot open library!" when it cannot be opened,
// reported once, and draw again once it can.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "libs/brush/brush_fixture.h"
#include "libs/draw/lib_draw.h"
#include "quorvanta/error_codes.h"
#include "shapes/draw_style.h"
#include "shapes/fixed_point.h"
#include "shapes/raster.h"
#include "shapes/raster_opencv.h"
#include "temp_dir.h"

namespace {

// Fixed-point corners, each pixel coordinate multiplied by ONE, that fit inside the 16 x 16 images
// used below.
const std::vector<qvPointD> kTriangle = {{1 * ONE, 1 * ONE}, {14 * ONE, 2 * ONE}, {6 * ONE, 13 * ONE}};

// The three ways the rasteriser reaches OpenCV: a coverage image, a thick
// line, and a polygon filled straight into the target.
std::vector<int32_t> draw_each_way() {
  std::vector<int32_t> results;
  qvCoverage coverage;
  results.push_back(draw_fill_coverage(kTriangle.data(), 3, 16, 16, true, &coverage));
  qvBitmap *alpha = bmp_alloc_alpha(16, 16, 1, nullptr, 0);
  // The braces zero every field, so only what is set below takes part. The same job is used again
  // for the polygon once points, their count and the filled flag are added.
  qvRasterJob job{};
  job.width = 16, job.height = 16;
  job.target.alpha = alpha;
  job.x1 = 1, job.y1 = 1, job.x2 = 12, job.y2 = 9;
  job.thickness = 3;
  results.push_back(draw_rasterize(job));
  job.points = kTriangle.data();
  job.point_count = 3;
  job.filled = true;
  results.push_back(draw_rasterize(job));
  bmp_free_alpha(alpha);
  return results;
}

class RasterModule : public ::testing::Test {
 protected:
  // The module choice outlives a test; nullptr goes back to the module of the build.
  void TearDown() override { draw_opencv_use_module(nullptr); }
  qvTempDir tmp_;
};

TEST_F(RasterModule, DrawsThroughTheModuleOfTheBuild) {
  const qvDrawCvTable *table = nullptr;
  ASSERT_EQ(draw_opencv(&table), 0);
  ASSERT_NE(table, nullptr);
  // A module may offer a larger table than this build knows, but a smaller one would lack entries
  // that callers reach for.
  EXPECT_GE(table->size, sizeof(qvDrawCvTable));
  EXPECT_EQ(draw_each_way(), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(RasterModule, AModuleThatCannotBeOpenedFailsEveryDrawingReportedOnce) {
  // Missing, not a shared object, and a shared object without the entry.
  const std::vector<std::string> modules = {tmp_.file("missing.so"), tmp_.write("text.so", "not a module\n"),
                                            "libm.so.6"};
  for (const std::string &module : modules) {
    SCOPED_TRACE(module);
    // Choosing a module also starts the reporting afresh, so each of the three gets its own
    // message.
    draw_opencv_use_module(module.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(draw_each_way(), (std::vector<int32_t>{ERR_OPENLIB, ERR_OPENLIB, ERR_OPENLIB}));
    const qvDrawCvTable *table = nullptr;
    // The fourth failed attempt after the three drawings; all four together may print one report.
    EXPECT_EQ(draw_opencv(&table), ERR_OPENLIB);
    EXPECT_EQ(table, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string report = "Cannot open library qv_draw_opencv.so: ";
    // The report must open the output, and the search from position 1 then finds no second copy.
    ASSERT_EQ(err.rfind(report, 0), 0u) << err;
    EXPECT_EQ(err.find(report, 1), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
  }
  // A failure is not final: with the build's module chosen again, the same process draws.
  draw_opencv_use_module(nullptr);
  EXPECT_EQ(draw_each_way(), (std::vector<int32_t>{0, 0, 0}));
}

class RasterModuleCommands : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    ASSERT_EQ(libs.add(cc, {"draw"}), 0);
  }
  // The module is put back before the fixture below is taken down.
  void TearDown() override {
    draw_opencv_use_module(nullptr);
    qvBrushTestOf<>::TearDown();
  }
};

TEST_F(RasterModuleCommands, APolygonWithoutTheModuleRaisesTheError) {
  qvCallTable points;
  // Gives the values 0, 7, 14, 1, 8, 15, read as the corners (0, 7), (14, 1) and (8, 15), which
  // enclose an area that can be filled.
  for (int i = 0; i < 6; ++i) points.entries.push_back({i, static_cast<double>((i * 7) % 20)});
  draw_opencv_use_module("/nonexistent/qv_draw_opencv.so");
  // Keeps the expected report out of the test's output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cc.call("Polygon", 10, 10, points, 3, 0xFF0000).code, ERR_OPENLIB);
  EXPECT_EQ(cc.call("Polygon", 10, 10, points, 3, 0xFF0000).code, ERR_OPENLIB);
  testing::internal::GetCapturedStderr();
  // The failed calls must leave no pixel of the colour behind, so the count after the last call
  // comes from that call alone.
  EXPECT_EQ(count(0xFF0000, 0, 0, 639, 479), 0);
  draw_opencv_use_module(nullptr);
  EXPECT_EQ(cc.call("Polygon", 10, 10, points, 3, 0xFF0000).code, 0);
  EXPECT_GT(count(0xFF0000, 0, 0, 639, 479), 0);
}

}  // namespace
