// The rectangle wipes' cost, 1920x1080. (a) Whole runs of SPIRAL,
// RECTCENTER, HOPENCURTAIN and DIAGONAL at the normal speed, drawn through
// the transitions' copy helper into an explicit target, beside one memcpy
// of the frame. These effects copy each pixel about once, but in many
// small rectangles; target: a whole run within 3x the memcpy plus 1
// microsecond per rectangle copied (the fixed cost of one draw-picture
// call); the counters give the frames and rectangles of a run. (b) The
// puzzle's tile order for 4000x4000 at speed 5 (641,601 tiles) beside
// std::sort of as many random 32-bit numbers; target: within 3x, and under
// 200 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_fx.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "fx/effect_table.h"
#include "fx/effects/effects.h"
#include "fx/fx_draw.h"
#include "fx/transition.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

int64_t rects_copied;
void count_rect(const qvTransition *, int32_t, int32_t, int32_t, int32_t) { ++rects_copied; }

// One whole run of the effect per iteration, drawn through the off-screen
// display into an explicit target as the transitions do without a window.
void whole_run(benchmark::State &state, int32_t effect) {
  qvBenchFxHarness harness(kWidth, kHeight);
  int64_t frames = 0;
  rects_copied = 0;
  fx_set_rect_hook(count_rect);
  for (auto _ : state) {
    frames += harness.run(effect, FX_NORMALSPEED);
    benchmark::ClobberMemory();
  }
  fx_set_rect_hook(nullptr);
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["rects"] = static_cast<double>(rects_copied) / static_cast<double>(state.iterations());
}

void BM_Spiral(benchmark::State &state) { whole_run(state, 105); }
void BM_RectCenter(benchmark::State &state) { whole_run(state, 38); }
void BM_HOpenCurtain(benchmark::State &state) { whole_run(state, 26); }
void BM_Diagonal(benchmark::State &state) { whole_run(state, 83); }

void BM_MemcpyFrame(benchmark::State &state) { qv_bench_memcpy_frame(state, kWidth, kHeight); }

constexpr int32_t kTiles = 801 * 801;  // 4000x4000 in tiles of 5, one extra column and row

void BM_PuzzleOrder(benchmark::State &state) {
  std::vector<int32_t> order(kTiles);
  srand48(1);
  for (auto _ : state) {
    fx_puzzle_order(order.data(), kTiles);
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(state.iterations() * kTiles);
}

void BM_SortRandom(benchmark::State &state) {
  std::vector<uint32_t> values(kTiles);
  uint32_t x = 11;
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t &v : values) v = bench_fx_random(&x);
    state.ResumeTiming();
    std::sort(values.begin(), values.end());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kTiles);
}

BENCHMARK(BM_Spiral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectCenter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HOpenCurtain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diagonal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PuzzleOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRandom)->Unit(benchmark::kMillisecond);

}  // namespace
