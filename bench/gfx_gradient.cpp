// The gradient renderer and the seed fill at 1920x1080 beside their peers:
// LINEAR and RADIAL gradients in format 10 beside pixman's linear and
// radial gradients composited into an x8r8g8b8 image of the same size, and
// the seed fill of an area with holes beside OpenCV's floodFill
// (4-connected, range 0) on the same 8-bit area. Targets: gradients within
// 1.5x of pixman, the fill within 2x of OpenCV and under 16.7 ms. Each
// peer's row is left out when its library is not installed (`make bench`
// installs them).
#include <benchmark/benchmark.h>

#include "gfx/kernels/gradient.h"
#include "gfx/kernels/seed_fill.h"
#include "gfx/store/gfx_formats.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef QV_HAVE_OPENCV
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

qvGradient gradient(int32_t style, int32_t angle) {
  qvGradient g{};
  g.startcolor = 0x102030;
  g.endcolor = 0xF0E0D0;
  bgpic_init_gradient(&g, 0);
  g.style = style;
  g.angle = angle;
  return g;
}

void pixels(benchmark::State &state) { state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight); }

void BM_Linear(benchmark::State &state) {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  const qvGradient g = gradient(GRADIENT_LINEAR, int32_t(state.range(0)));
  for (auto _ : state) {
    gfx_render_gradient(px.data(), 4, PIXFMT_ARGB32, 0, 0, kWidth, kHeight, kWidth, g);
    benchmark::DoNotOptimize(px.data());
  }
  pixels(state);
}
BENCHMARK(BM_Linear)->Arg(0)->Arg(90)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_Radial(benchmark::State &state) {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  const qvGradient g = gradient(GRADIENT_RADIAL, 0);
  for (auto _ : state) {
    gfx_render_gradient(px.data(), 4, PIXFMT_ARGB32, 0, 0, kWidth, kHeight, kWidth, g);
    benchmark::DoNotOptimize(px.data());
  }
  pixels(state);
}
BENCHMARK(BM_Radial)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_PIXMAN
pixman_color_t colour16(uint32_t c) {
  auto channel = [](uint32_t v) { return static_cast<uint16_t>(v * 257); };
  return {channel((c >> 16) & 0xFF), channel((c >> 8) & 0xFF), channel(c & 0xFF), 0xFFFF};
}

void composite(benchmark::State &state, pixman_image_t *source) {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, px.data(), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(px.data());
  }
  pixman_image_unref(dst);
  pixman_image_unref(source);
  pixels(state);
}

void BM_PixmanLinear(benchmark::State &state) {
  const pixman_gradient_stop_t stops[2] = {{0, colour16(0x102030)}, {pixman_int_to_fixed(1), colour16(0xF0E0D0)}};
  // The angles of BM_Linear: 0 top to bottom, 90 left to right, 30 between.
  const double a = double(state.range(0)) * 3.14159265358979 / 180.0;
  const double length = std::fabs(std::sin(a)) * kWidth + std::fabs(std::cos(a)) * kHeight;
  pixman_point_fixed_t p1 = {0, 0};
  pixman_point_fixed_t p2 = {pixman_double_to_fixed(std::sin(a) * length),
                             pixman_double_to_fixed(std::cos(a) * length)};
  composite(state, pixman_image_create_linear_gradient(&p1, &p2, stops, 2));
}
BENCHMARK(BM_PixmanLinear)->Arg(0)->Arg(90)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_PixmanRadial(benchmark::State &state) {
  const pixman_gradient_stop_t stops[2] = {{0, colour16(0x102030)}, {pixman_int_to_fixed(1), colour16(0xF0E0D0)}};
  const pixman_point_fixed_t centre = {pixman_int_to_fixed(kWidth / 2), pixman_int_to_fixed(kHeight / 2)};
  const double radius = std::sqrt(double(kWidth) * kWidth + double(kHeight) * kHeight) / 2;
  composite(state, pixman_image_create_radial_gradient(&centre, &centre, 0, pixman_double_to_fixed(radius), stops, 2));
}
BENCHMARK(BM_PixmanRadial)->Unit(benchmark::kMillisecond);
#endif

// An open area with square holes on a grid and walls with gaps: the fill
// goes around every hole and through every gap.
std::vector<uint8_t> area_with_holes() {
  std::vector<uint8_t> area(size_t(kWidth) * kHeight, 1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool hole = x % 24 >= 8 && x % 24 < 14 && y % 20 >= 6 && y % 20 < 12;
      const bool wall = x % 240 == 120 && y % 100 > 10;
      if (hole || wall) area[size_t(y) * kWidth + x] = 0;
    }
  return area;
}

void BM_SeedFill(benchmark::State &state) {
  std::vector<uint8_t> area = area_with_holes();
  uint8_t colour = 1;
  for (auto _ : state) {
    // Each round fills the area back from the colour the last one left.
    qvSeedFill f{};
    f.pixels = area.data();
    f.width = kWidth;
    f.height = kHeight;
    f.pitch = kWidth;
    f.bytes_per_pixel = 1;
    f.fill_color = colour == 1 ? 2 : 1;
    f.seed_fill = 1;
    gfx_seed_fill(f, 0, 0);
    colour = static_cast<uint8_t>(f.fill_color);
    benchmark::DoNotOptimize(area.data());
  }
  pixels(state);
}
BENCHMARK(BM_SeedFill)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_OPENCV
void BM_OpenCvFloodFill(benchmark::State &state) {
  std::vector<uint8_t> area = area_with_holes();
  cv::Mat image(kHeight, kWidth, CV_8UC1, area.data());
  cv::setNumThreads(1);
  uint8_t colour = 1;
  for (auto _ : state) {
    colour = colour == 1 ? 2 : 1;
    cv::floodFill(image, cv::Point(0, 0), cv::Scalar(colour), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    benchmark::DoNotOptimize(area.data());
  }
  pixels(state);
}
BENCHMARK(BM_OpenCvFloodFill)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
