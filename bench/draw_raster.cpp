// The draw library's rasteriser beside OpenCV, which it wraps: a filled
// 100-vertex polygon into a 512x512 coverage image through
// draw_fill_coverage and through draw_rasterize (which also plots the
// coverage into an alpha plane) beside cv::fillPoly on a cleared image
// (target: the wrapper within 1.2x), and 10,000 one-pixel anti-aliased
// lines through draw_rasterize, that is the line kernels, beside cv::line
// with LINE_AA on the same 8-bit plane (target within 1.5x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "shapes/raster.h"

namespace {

constexpr int kSide = 512;
constexpr int kLines = 10000;

// A star-like polygon of 100 vertices around the centre, in 16.16.
std::vector<qvPointD> polygon() {
  std::vector<qvPointD> points;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> radius(60, 250);
  for (int i = 0; i < 100; ++i) {
    const double a = 2 * std::numbers::pi * i / 100, r = radius(random);
    points.push_back({(256 + r * std::cos(a)) * 65536, (256 + r * std::sin(a)) * 65536});
  }
  return points;
}

struct Line {
  int x1, y1, x2, y2;
};

std::vector<Line> lines() {
  std::vector<Line> out;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> at(0, kSide - 1);
  for (int i = 0; i < kLines; ++i) out.push_back({at(random), at(random), at(random), at(random)});
  return out;
}

// A job over a caller-locked 8-bit plane of kSide x kSide.
qvRasterJob plane_job(std::vector<uint8_t> *plane, qvRasterLocked *locked) {
  plane->assign(size_t(kSide) * kSide, 0);
  *locked = qvRasterLocked{};
  locked->width = locked->height = kSide;
  locked->alpha = plane->data(), locked->alpha_pitch = kSide;
  qvRasterJob job{};
  job.locked = locked;
  return job;
}

void BM_FillCoverage(benchmark::State &state) {
  const std::vector<qvPointD> points = polygon();
  for (auto _ : state) {
    qvCoverage coverage;
    draw_fill_coverage(points.data(), 100, kSide, kSide, false, &coverage);
    benchmark::DoNotOptimize(coverage.bytes.data());
  }
}
BENCHMARK(BM_FillCoverage)->Unit(benchmark::kMicrosecond);

void BM_RasterizePolygon(benchmark::State &state) {
  const std::vector<qvPointD> points = polygon();
  std::vector<uint8_t> plane;
  qvRasterLocked locked;
  qvRasterJob job = plane_job(&plane, &locked);
  job.width = job.height = kSide;
  job.points = points.data(), job.point_count = 100, job.filled = true;
  job.locked = &locked;
  for (auto _ : state) {
    draw_rasterize(job);
    benchmark::DoNotOptimize(plane.data());
  }
}
BENCHMARK(BM_RasterizePolygon)->Unit(benchmark::kMicrosecond);

void BM_OpenCvFillPoly(benchmark::State &state) {
  const std::vector<qvPointD> points = polygon();
  std::vector<std::vector<cv::Point>> polygon(1);
  for (const qvPointD &p : points) polygon[0].emplace_back(int(p.x), int(p.y));
  for (auto _ : state) {
    cv::Mat image(kSide, kSide, CV_8UC1, cv::Scalar(0));
    cv::fillPoly(image, polygon, cv::Scalar(255), cv::LINE_8, 16);
    benchmark::DoNotOptimize(image.data);
  }
}
BENCHMARK(BM_OpenCvFillPoly)->Unit(benchmark::kMicrosecond);

void BM_RasterizeAaLines(benchmark::State &state) {
  const std::vector<Line> all = lines();
  std::vector<uint8_t> plane;
  qvRasterLocked locked;
  qvRasterJob job = plane_job(&plane, &locked);
  job.thickness = 1, job.antialias = true;
  for (auto _ : state) {
    for (const Line &l : all) {
      job.x1 = l.x1, job.y1 = l.y1, job.x2 = l.x2, job.y2 = l.y2;
      draw_rasterize(job);
    }
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_RasterizeAaLines)->Unit(benchmark::kMillisecond);

void BM_OpenCvAaLines(benchmark::State &state) {
  const std::vector<Line> all = lines();
  std::vector<uint8_t> plane(size_t(kSide) * kSide);
  cv::Mat image(kSide, kSide, CV_8UC1, plane.data(), kSide);
  for (auto _ : state) {
    for (const Line &l : all) cv::line(image, {l.x1, l.y1}, {l.x2, l.y2}, cv::Scalar(255), 1, cv::LINE_AA);
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_OpenCvAaLines)->Unit(benchmark::kMillisecond);

}  // namespace
