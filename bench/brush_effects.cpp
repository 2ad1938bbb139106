// The brush effect commands on a 1024x768 brush beside the graphics-core
// routine each one hands its work to, called directly with the same
// arguments: ScaleBrush beside gfx_scale_image, RotateBrush beside
// gfx_transform_image, BlurBrush beside gfx_convolve (the shell's cost;
// target within 1.1x). PerspectiveDistortBrush without smoothing beside
// OpenCV's warpPerspective with the same matrix and nearest-pixel sampling
// into a new image each time (target within 1.5x), single-threaded. A smoothed barrel distortion with
// a large coefficient, the weighted average's worst case, is reported.
//
// The commands that replace the brush's image work on a fresh copy each
// turn, made outside the timing; the direct calls free what they make
// inside it, as the commands free the brush's old image.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_brush_libs.h"
#include "bench_commands.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/filters/convolve.h"
#include "gfx/filters/convolve_filters.h"
#include "gfx/filters/distort.h"
#include "gfx/image/image.h"
#include "gfx/image/image_scale.h"
#include "gfx/image/image_transform.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "vm/vm.h"

#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 1024, kHeight = 768;
// The perspective's corners: (0, 0), (w, 0), (w, h), (0, h) go to these.
// Kept within half a pixel of the edges, the output keeps the brush's size,
// so that the command can run on the same brush again and again.
constexpr double kCorners[8] = {100.5, 50.5, 923.5, 0.5, 1023.5, 767.5, 0.5, 699.5};

// The libraries and brush 1, a 1024x768 pattern.
struct qvBench {
  qvVmState *L = vm_open();

  qvBench() {
    qv_bench_open_brush_libs(L);
    qv_bench_call(L, "createdisplay", {1});
    qv_bench_call(L, "selectdisplay", {1});
    qv_bench_call(L, "createbrush", {1, kWidth, kHeight});
    qvBitmap *bitmap = brush(1)->image.rgb;
    for (int y = 0; y < kHeight; y += 16)
      for (int x = 0; x < kWidth; x += 16)
        bmp_fill_rect(bitmap, x, y, 16, 16, static_cast<uint32_t>(x * 0x10101 ^ y * 0x3050));
    gfx_init_rotation_presets();
  }
  ~qvBench() { qv_bench_close_brush_libs(L); }
  static qvBrush *brush(int32_t id) {
    qvBrush *b = nullptr;
    brush_get(qvObjectRef{id, nullptr}, 0, &b);
    return b;
  }
  // Runs the command on brush 2, a fresh copy of brush 1.
  template <class Command>
  void on_copy(benchmark::State &state, Command command) {
    for (auto _ : state) {
      state.PauseTiming();
      qv_bench_call(L, "copybrush", {1, 2});
      state.ResumeTiming();
      command();
    }
    state.SetItemsProcessed(state.iterations());
  }
};

void BM_ScaleBrushCommand(benchmark::State &state) {
  qvBench b;
  b.on_copy(state, [&] { qv_bench_call(b.L, "scalebrush", {2, 1280, 960, 1}); });
}

void BM_ScaleImageCore(benchmark::State &state) {
  qvBench b;
  qvBrush *brush = qvBench::brush(1);
  for (auto _ : state) {
    qvImage made{};
    gfx_scale_image(img_of_planes(brush->image.rgb, nullptr, nullptr, nullptr), 0, 0, nullptr, kWidth, kHeight, 1280,
                    960, true, nullptr, &made);
    img_free(&made);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RotateBrushCommand(benchmark::State &state) {
  qvBench b;
  b.on_copy(state, [&] { qv_bench_call(b.L, "rotatebrush", {2, 30}); });
}

void BM_TransformImageCore(benchmark::State &state) {
  qvBench b;
  qvBrush *brush = qvBench::brush(1);
  qvTransform m{};
  gfx_make_transform(&m, 0, 0, 0, 1, 1, 30, 0);
  for (auto _ : state) {
    qvImage made{};
    gfx_transform_image(img_of_planes(brush->image.rgb, nullptr, nullptr, nullptr), 0, 0, kWidth, kHeight, m, false, -1,
                        nullptr, &made);
    img_free(&made);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BlurBrushCommand(benchmark::State &state) {
  qvBench b;
  for (auto _ : state) qv_bench_call(b.L, "blurbrush", {1, 5});
  state.SetItemsProcessed(state.iterations());
}

void BM_ConvolveCore(benchmark::State &state) {
  qvBench b;
  qvBrush *brush = qvBench::brush(1);
  for (auto _ : state) gfx_convolve(CONVOLVE_BLUR, brush->image.rgb, nullptr, kWidth, 5, 5 / 3.0, kHeight, nullptr);
  state.SetItemsProcessed(state.iterations());
}

void BM_PerspectiveDistortBrushCommand(benchmark::State &state) {
  qvBench b;
  for (auto _ : state)
    qv_bench_call(
        b.L, "perspectivedistortbrush",
        {1, kCorners[0], kCorners[1], kCorners[2], kCorners[3], kCorners[4], kCorners[5], kCorners[6], kCorners[7]});
  state.SetItemsProcessed(state.iterations());
  state.counters["width"] = qvBench::brush(1)->image.width;
}

void BM_BarrelDistortBrushSmoothCommand(benchmark::State &state) {
  qvBench b;
  b.on_copy(state, [&] { qv_bench_call(b.L, "barreldistortbrush", {2, 0.8, 0, 0, 0.2, 0, 0, 0, 0, 0, 0, 1}); });
}

#ifdef QV_HAVE_OPENCV
// The engine's reverse mapping as one matrix from output pixel indices to
// source pixel indices (both in corner coordinates).
cv::Mat reverse_matrix(int *out_width, int *out_height) {
  const double w = kWidth, h = kHeight;
  const double args[16] = {0, 0, kCorners[0], kCorners[1], w, 0, kCorners[2], kCorners[3],
                           w, h, kCorners[4], kCorners[5], 0, h, kCorners[6], kCorners[7]};
  qvDistortJob job{};
  job.method = DISTORT_PERSPECTIVE;
  job.arg_count = 16;
  job.args = args;
  job.source.width = kWidth;
  job.source.height = kHeight;
  gfx_distort_coefficients(&job);
  const double *c = job.coeffs;
  const cv::Mat engine = (cv::Mat_<double>(3, 3) << c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 1);
  const cv::Mat to_centre = (cv::Mat_<double>(3, 3) << 1, 0, job.out_x + 0.5, 0, 1, job.out_y + 0.5, 0, 0, 1);
  const cv::Mat to_index = (cv::Mat_<double>(3, 3) << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
  *out_width = job.out_width;
  *out_height = job.out_height;
  return to_index * engine * to_centre;
}

void BM_OpenCvWarpPerspectiveNearest(benchmark::State &state) {
  cv::setNumThreads(1);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
  const cv::Mat src(kHeight, kWidth, CV_8UC4, pixels.data());
  int w = 0, h = 0;
  const cv::Mat m = reverse_matrix(&w, &h);
  for (auto _ : state) {
    // A new image each time, as the command makes one.
    cv::Mat dst;
    cv::warpPerspective(src, dst, m, cv::Size(w, h), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations());
}
#endif

BENCHMARK(BM_ScaleBrushCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleImageCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateBrushCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformImageCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurBrushCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveDistortBrushCommand)->Unit(benchmark::kMillisecond);
#ifdef QV_HAVE_OPENCV
BENCHMARK(BM_OpenCvWarpPerspectiveNearest)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_BarrelDistortBrushSmoothCommand)->Unit(benchmark::kMillisecond);

}  // namespace
