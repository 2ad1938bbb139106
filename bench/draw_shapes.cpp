// The draw library's shapes through their commands on a 1920x1080 display
// (not opened): Box filling the whole picture buffer through the direct
// box path beside memset of the same bytes (target: within 1.2x), and
// filled anti-aliased circles of radius 100 through the vector engine
// beside cairo filling the same circles into a surface of the same size
// (target: within 2x). Each pair runs in one process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench_drawing.h"
#include "gfx/store/bitmap.h"
#include "vm/vm.h"

#ifdef QV_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRadius = 100, kCircles = 20;

// Circle centres spread over the picture, the same for both contenders.
std::vector<std::pair<int, int>> centres() {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < kCircles; ++i)
    out.emplace_back(kRadius + (i * 397) % (kWidth - 2 * kRadius), kRadius + (i * 211) % (kHeight - 2 * kRadius));
  return out;
}

void BM_BoxDirect(benchmark::State &state) {
  qvDrawingBench b(kWidth, kHeight);
  for (auto _ : state) {
    qv_bench_call(b.L, "box", {0, 0, kWidth, kHeight, 0xFF0000});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

void BM_Memset(benchmark::State &state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    std::memset(pixels.data(), 0x7F, pixels.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

void BM_AntialiasedCircles(benchmark::State &state) {
  qvDrawingBench b(kWidth, kHeight);
  qv_bench_call(b.L, "setformstyle", {16});
  const auto list = centres();
  for (auto _ : state) {
    for (const auto &[x, y] : list)
      qv_bench_call(b.L, "circle", {double(x - kRadius), double(y - kRadius), kRadius, 0x3366CC});
  }
  state.SetItemsProcessed(state.iterations() * kCircles);
}

#ifdef QV_HAVE_CAIRO
void BM_CairoCircles(benchmark::State &state) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  const auto list = centres();
  for (auto _ : state) {
    for (const auto &[x, y] : list) {
      cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
      cairo_new_path(cr);
      cairo_arc(cr, x + 0.5, y + 0.5, kRadius, 0, 6.283185307179586);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kCircles);
}
BENCHMARK(BM_CairoCircles)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_BoxDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AntialiasedCircles)->Unit(benchmark::kMillisecond);
