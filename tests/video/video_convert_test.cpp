// A picture kept at its source size and drawn scaled: the one-pass scaled
// conversion gives, byte for byte, what scaling the picture with the
// picture scaler and then converting its rows gives, for every pixel
// format a bitmap takes, at odd sizes, shrinking and growing, and for any
// rectangle of the scaled picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/image/image_scale.h"
#include "gfx/store/gfx_formats.h"
#include "video/video_convert.h"

namespace {

struct Case {
  int32_t source_width, source_height, shown_width, shown_height;
  int32_t x, y, width, height;  // the rectangle of the scaled picture
};

std::vector<uint32_t> picture(int32_t height, int32_t pitch) {
  std::vector<uint32_t> words(static_cast<size_t>(pitch) * height);
  uint32_t seed = 12345;
  for (uint32_t &w : words) w = (seed = seed * 1664525u + 1013904223u);
  return words;
}

}  // namespace

TEST(VideoConvert, AScaledDrawIsTheScalersPickConvertedRowByRow) {
  const Case cases[] = {
      {320, 200, 640, 480, 0, 0, 640, 480},  // the usual doubling of a small video
      {320, 200, 640, 480, 17, 33, 600, 400},
      {5, 3, 7, 11, 0, 0, 7, 11},
      {5, 3, 7, 11, 3, 4, 4, 7},
      {7, 5, 3, 2, 0, 0, 3, 2},  // shrinking
      {40, 6, 9, 3, 0, 0, 9, 3},
      {20, 4, 16, 3, 1, 0, 15, 3},
      {9, 9, 4, 13, 1, 2, 3, 11},
      {1, 1, 4, 4, 0, 0, 4, 4},
      {33, 17, 66, 34, 31, 15, 35, 19},
  };
  const int32_t formats[][2] = {{PIXFMT_ARGB32, 4}, {PIXFMT_ABGR32, 4}, {PIXFMT_BGRA32, 4}, {PIXFMT_RGB565, 2}};
  for (const Case &c : cases) {
    const int32_t pitch = c.source_width + 3;
    const std::vector<uint32_t> source = picture(c.source_height, pitch);
    std::vector<uint32_t> scaled(static_cast<size_t>(c.shown_width) * c.shown_height);
    gfx_scale_pixels(source.data(), 0, 0, c.source_width, c.source_height, scaled.data(), 0, 0, c.shown_width,
                     c.shown_height, pitch, c.shown_width, PIXFMT_ARGB32, false);
    for (const auto &f : formats) {
      SCOPED_TRACE(testing::Message() << c.source_width << "x" << c.source_height << " to " << c.shown_width << "x"
                                      << c.shown_height << " at " << c.x << "," << c.y << " format " << f[0]);
      const size_t row_bytes = static_cast<size_t>(c.width + 2) * f[1];
      std::vector<uint8_t> expected(row_bytes * c.height, 0xEE), got(row_bytes * c.height, 0xEE);
      for (int32_t y = 0; y < c.height; y++)
        video_convert_row(scaled.data() + static_cast<size_t>(c.y + y) * c.shown_width + c.x,
                          expected.data() + y * row_bytes, c.width, f[0]);
      // The plain loop and the AVX2 build (where the processor has it).
      for (int32_t level : {0, 1}) {
        std::fill(got.begin(), got.end(), 0xEE);
        ASSERT_TRUE(video_convert_scaled(source.data(), pitch, c.source_width, c.source_height, c.shown_width,
                                         c.shown_height, c.x, c.y, c.width, c.height, got.data(), row_bytes, f[0], f[1],
                                         level));
        EXPECT_EQ(got, expected) << "level " << level;
      }
    }
  }
}
