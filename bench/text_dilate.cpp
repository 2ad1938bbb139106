// The accumulation of text_dilate_plane on a 512x128 coverage plane at
// n = 1, 8 and 64, beside OpenCV's unnormalised boxFilter into 32-bit sums
// over the same plane (padded by 2n so that both produce the grown area):
// target within 1.5x at n = 8. Each pair is measured in one run.
#include <benchmark/benchmark.h>

#if QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <random>
#include <vector>

#include "text/render/text_planes.h"

namespace {

constexpr int kW = 512, kH = 128;

std::vector<uint8_t> coverage() {
  std::vector<uint8_t> v(kW * kH);
  std::mt19937 rng(8);
  for (uint8_t &b : v) b = rng() % 4 == 0 ? 0 : static_cast<uint8_t>(rng());
  return v;
}

void BM_DilateAccumulate(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<uint8_t> cov = coverage();
  const int aw = kW + 2 * n, ah = kH + 2 * n;
  std::vector<uint32_t> cells(static_cast<size_t>(aw) * ah);
  qvTextPlane plane = {cov.data(), kW, kW, kH};
  qvTextAccumulator acc = {cells.data(), nullptr, aw, aw, ah};
  for (auto _ : state) {
    text_accumulate_box(plane, kW, kH, n, acc, false);
    benchmark::DoNotOptimize(cells.data());
  }
}

#if QV_HAVE_OPENCV
void BM_OpenCvBoxFilter(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<uint8_t> cov = coverage();
  cv::Mat src(kH, kW, CV_8U, cov.data()), padded, dst;
  cv::copyMakeBorder(src, padded, 2 * n, 2 * n, 2 * n, 2 * n, cv::BORDER_CONSTANT, 0);
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::boxFilter(padded, dst, CV_32S, cv::Size(2 * n + 1, 2 * n + 1), cv::Point(2 * n, 2 * n), false,
                  cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(dst.data);
  }
}

BENCHMARK(BM_OpenCvBoxFilter)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_DilateAccumulate)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
