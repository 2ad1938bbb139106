// DrawPath of a filled and stroked path of 1,000 segments (a wavy ring
// across most of the picture, filled, with a border of size 1: the
// outline 2 pixels wide) on a 1024x768 display (not opened), anti-aliased,
// through the command; beside cairo filling and stroking the same path
// with the same width into an image surface of the same size (target:
// within 2x). Each pair runs in one process.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_drawing.h"
#include "vm/vm.h"

#ifdef QV_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int kWidth = 1024, kHeight = 768, kSegments = 1000;
constexpr int kFillColor = 1, kAntialias = 16, kBorder = 64;

std::vector<double> ring() {
  std::vector<double> points;
  for (int i = 0; i < kSegments; i++) {
    const double a = 2 * M_PI * i / kSegments, r = 340 + 12 * std::sin(24 * a);
    points.push_back(512 + r * std::cos(a));
    points.push_back(384 + 0.95 * r * std::sin(a));
  }
  return points;
}

// Draws the ring, moved by `step` pixels to the right and back before
// each draw when `step` is not 0.
void draw_loop(benchmark::State &state, double step) {
  qvDrawingBench b(kWidth, kHeight);
  qvVmState *L = b.L;
  qv_bench_call(L, "setfillstyle", {kFillColor});
  // A border's colour and size come with the border style alone; the
  // anti-aliasing bit is added after it (the bits accumulate).
  qv_bench_call(L, "setformstyle", {kBorder, 0x202020, 1});
  qv_bench_call(L, "setformstyle", {kAntialias});
  qv_bench_call(L, "startpath", {1});
  const std::vector<double> p = ring();
  for (int i = 0; i < kSegments; i++) qv_bench_call(L, i == 0 ? "moveto" : "lineto", {1, p[2 * i], p[2 * i + 1]});
  qv_bench_call(L, "closepath", {1});
  for (auto _ : state) {
    if (step != 0) {
      qv_bench_call(L, "translatepath", {1, step, 0});
      step = -step;
    }
    qv_bench_call(L, "drawpath", {1, 0, 0, 0x3366CC});
    benchmark::ClobberMemory();
  }
}

void BM_DrawPath(benchmark::State &state) { draw_loop(state, 0); }
BENCHMARK(BM_DrawPath)->Unit(benchmark::kMillisecond);

// The same path moved by a quarter pixel before each draw, back and forth:
// a path changed since it was last drawn, built anew.
void BM_DrawPathChanged(benchmark::State &state) { draw_loop(state, 0.25); }
BENCHMARK(BM_DrawPathChanged)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_CAIRO
void BM_CairoFillAndStroke(benchmark::State &state) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_line_width(cr, 2);
  const std::vector<double> p = ring();
  for (auto _ : state) {
    cairo_new_path(cr);
    cairo_move_to(cr, p[0], p[1]);
    for (int i = 1; i < kSegments; i++) cairo_line_to(cr, p[2 * i], p[2 * i + 1]);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.125, 0.125, 0.125);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFillAndStroke)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
