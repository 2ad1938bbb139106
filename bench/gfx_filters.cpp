// The colour and convolution filters and the YUV kernel beside their peers
// at 1920x1080: the blur beside OpenCV's GaussianBlur with the same kernel
// width and sigma on one thread, solarize, gamma and contrast in GB/s beside memcpy of the
// same bytes, YUV 4:2:0 to ARGB32 beside swscale's conversion of the same
// frame. Each peer's row is left out when its library is not installed
// (`make bench` installs them).
#include <benchmark/benchmark.h>

#include "gfx/filters/convolve.h"
#include "gfx/kernels/colour_kernels.h"
#include "gfx/kernels/yuv.h"
#include "gfx/store/gfx_formats.h"

#ifdef QV_HAVE_OPENCV
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef QV_HAVE_SWSCALE
#include "bench_swscale.h"
#endif

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::vector<uint32_t> picture(uint32_t seed) {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  for (auto &p : px) p = (seed = seed * 1664525u + 1013904223u) >> 8;
  return px;
}

void bytes(benchmark::State &state, size_t per_iteration) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(per_iteration));
}

// Radius r: a kernel of 2r + 1 taps with sigma r / 2.
void BM_Blur(benchmark::State &state) {
  std::vector<uint32_t> px = picture(1);
  double radius = double(state.range(0));
  for (auto _ : state) {
    qvConvolveJob job{px.data(), kWidth, kHeight, kWidth, PIXFMT_ARGB32, 4, nullptr, 0, radius, radius / 2, 'b'};
    gfx_convolve_kernel(job);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_Blur)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_OPENCV
void BM_OpenCvGaussianBlur(benchmark::State &state) {
  std::vector<uint32_t> px = picture(1);
  cv::Mat image(kHeight, kWidth, CV_8UC4, px.data());
  int radius = int(state.range(0));
  // One core, as the kernel uses: OpenCV would otherwise spread the rows
  // over every processor.
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::GaussianBlur(image, image, cv::Size(2 * radius + 1, 2 * radius + 1), radius / 2.0, radius / 2.0,
                     cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_OpenCvGaussianBlur)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
#endif

void BM_Memcpy(benchmark::State &state) {
  std::vector<uint32_t> src = picture(1), dst = picture(2);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  bytes(state, src.size() * 4);
}
BENCHMARK(BM_Memcpy);

// A point filter over the whole picture, in GB/s of its pixels.
template <typename F>
void point_filter(benchmark::State &state, F filter) {
  std::vector<uint32_t> px = picture(1);
  for (auto _ : state) {
    filter(px.data());
    benchmark::DoNotOptimize(px.data());
  }
  bytes(state, px.size() * 4);
}

void BM_Solarize(benchmark::State &state) {
  point_filter(state, [](uint32_t *p) { gfx_solarize32(p, kWidth, kHeight, kWidth, PIXFMT_ARGB32, 127); });
}
BENCHMARK(BM_Solarize);

void BM_Gamma(benchmark::State &state) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  point_filter(
      state, [&table](uint32_t *p) { gfx_gamma32(p, kWidth, kHeight, kWidth, PIXFMT_ARGB32, table, table, table, 7); });
}
BENCHMARK(BM_Gamma);

void BM_Contrast(benchmark::State &state) {
  point_filter(state, [](uint32_t *p) { gfx_contrast32(p, kWidth, kHeight, kWidth, PIXFMT_ARGB32, 1); });
}
BENCHMARK(BM_Contrast);

// Oil paint clears its histogram for every pixel: the cost grows with the
// window, measured at radius 1 and 3 on a 640x480 picture.
void BM_OilPaint(benchmark::State &state) {
  std::vector<uint32_t> px = picture(3);
  px.resize(640 * 480);
  for (auto _ : state) {
    gfx_oil_paint32(px.data(), 640, 480, 640, PIXFMT_ARGB32, double(state.range(0)));
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_OilPaint)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

struct Yuv {
  std::vector<uint8_t> y, u, v;
  Yuv() : y(size_t(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4) {
    uint32_t x = 7;
    for (auto *plane : {&y, &u, &v})
      for (auto &b : *plane) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  }
};

void BM_Yuv420ToArgb(benchmark::State &state) {
  Yuv frame;
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  qvYuvPlanes planes{frame.y.data(), frame.u.data(), frame.v.data(), kWidth, kWidth / 2, kWidth / 2};
  for (auto _ : state) {
    gfx_yuv420_to_rgb(planes, out.data(), kWidth, PIXFMT_ARGB32, 4, kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Yuv420ToArgb)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_SWSCALE
void BM_SwsScaleYuv420ToBgra(benchmark::State &state) {
  Yuv frame;
  bench_sws_yuv420(state, frame.y.data(), frame.u.data(), frame.v.data(), kWidth, kHeight, AV_PIX_FMT_BGRA);
}
BENCHMARK(BM_SwsScaleYuv420ToBgra)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
