// The whole DisplayBrush command (the call through the VM, the argument
// reads, the brush lookup, the draw tags, the draw into the display's
// picture and the present to a satellite) for a 64x64 brush on a 640x480
// display, beside the bare draw-picture routine on the same pixels and
// memcpy of the brush's rows (the floor). Target: the command within 1.5x
// of the bare draw. The same command with 10,000 brushes in the list
// (the brush shown last in it) is reported: lookups walk the list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_brush_libs.h"
#include "bench_commands.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_route.h"
#include "display/window/draw_image.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "vm/vm.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSize = 64, kDraws = 1000;

// Spread positions, the same for every contender.
const std::vector<std::pair<int, int>> &positions() {
  static const std::vector<std::pair<int, int>> list = [] {
    std::vector<std::pair<int, int>> out;
    uint32_t x = 3;
    for (int i = 0; i < kDraws; ++i) {
      x = x * 1664525u + 1013904223u;
      const int px = static_cast<int>(x % (kWidth - kSize));
      x = x * 1664525u + 1013904223u;
      out.emplace_back(px, static_cast<int>(x % (kHeight - kSize)));
    }
    return out;
  }();
  return list;
}

void keep_present(qvDisplayListener *, int32_t, const void *, void *user) { ++*static_cast<int64_t *>(user); }

// The libraries, display 1 current with a satellite, brush `shown` of
// 64x64 and `fillers` tiny brushes listed before it.
struct qvBench {
  qvVmState *L = vm_open();
  qvDisplay *display = nullptr;
  qvDisplayListener *satellite = nullptr;
  int64_t presents = 0;

  qvBench(int fillers, int32_t shown) {
    qv_bench_open_brush_libs(L);
    qv_bench_call(L, "createdisplay", {1});
    qv_bench_call(L, "selectdisplay", {1});
    disp_find(qvObjectRef{1, nullptr}, &display);
    satellite = disp_add_listener(display, keep_present, &presents, nullptr, 0);
    for (int i = 0; i < fillers; ++i) qv_bench_call(L, "createbrush", {static_cast<double>(i + 2), 1, 1});
    qv_bench_call(L, "createbrush", {static_cast<double>(shown), kSize, kSize, 0x336699});
  }
  ~qvBench() {
    disp_remove_listener(satellite);
    qv_bench_close_brush_libs(L);
  }
};

void command_loop(benchmark::State &state, int fillers) {
  const int32_t shown = fillers + 2;
  qvBench b(fillers, shown);
  for (auto _ : state) {
    for (const auto &[x, y] : positions())
      qv_bench_call(b.L, "displaybrush", {static_cast<double>(shown), double(x), double(y)});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
  state.counters["presents"] = static_cast<double>(b.presents);
}

void BM_DisplayBrushCommand(benchmark::State &state) { command_loop(state, 0); }
void BM_DisplayBrushCommand10000Brushes(benchmark::State &state) { command_loop(state, 9999); }

// The routine alone, with the arguments the command hands it.
void BM_BareDrawImage(benchmark::State &state) {
  qvBench b(0, 2);
  qvBrush *brush = brush_first();
  qvDrawImage a{};
  a.src.rgb = brush->image.rgb;
  a.width = a.height = a.src.width = a.src.height = kSize;
  a.dst.width = kWidth;
  a.dst.height = kHeight;
  a.flags = DRAWF_BACKGROUND | DRAWF_COMPOSELAYERS | DRAWF_DIRECT;
  a.transparent_pen = -1;
  a.palette_mode = a.pen = a.dither_mode = -1;
  for (auto _ : state) {
    for (const auto &[x, y] : positions()) {
      a.x = x;
      a.y = y;
      disp_draw_image(a);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_MemcpyRows(benchmark::State &state) {
  std::vector<uint32_t> dst(static_cast<size_t>(kWidth) * kHeight), src(static_cast<size_t>(kSize) * kSize, 0x336699);
  for (auto _ : state) {
    for (const auto &[x, y] : positions())
      for (int row = 0; row < kSize; ++row)
        std::memcpy(&dst[static_cast<size_t>(y + row) * kWidth + x], &src[static_cast<size_t>(row) * kSize],
                    kSize * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}

BENCHMARK(BM_DisplayBrushCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayBrushCommand10000Brushes)->Unit(benchmark::kMillisecond);

}  // namespace
