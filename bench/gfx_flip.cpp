// Flip(False) of a 1920x1080 software double buffer presenting to a
// display satellite: with 10 dirty 128x128 boxes and with a full frame
// (the dirty list full). Beside each, memcpy of the same rectangles from
// one 1920x1080 buffer to another: the copy that a flip cannot avoid.
// Target: each flip within 1.2x of its memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_commands.h"
#include "display/layers/layer_dirty.h"
#include "display/window/display.h"
#include "display/window/display_route.h"
#include "display/window/double_buffer.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/graphics_commands.h"
#include "libs/graphics/lib_graphics.h"
#include "vm/vm.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBoxes = 10, kBox = 128;

// Box i of the ten: spread over the picture, never touching another.
void box_at(int i, int *x, int *y) {
  *x = (i % 5) * 380 + 20;
  *y = (i / 5) * 500 + 40;
}

// Keeps what a satellite keeps of a present: its block.
void record_block(qvDisplayListener *, int32_t, const void *data, void *user) {
  *static_cast<qvSatellitePresent *>(user) = *static_cast<const qvSatellitePresent *>(data);
}

// Display 1 (1920x1080) current and double-buffered, a satellite on it.
struct qvFlipBench {
  qvVmState *L = vm_open();
  qvDisplay *display = nullptr;
  qvSatellitePresent last{};
  qvDisplayListener *satellite = nullptr;

  qvFlipBench() {
    qv_bench_add_library(L, display_register);
    qv_bench_add_library(L, bgpic_register);
    qv_bench_add_library(L, graphics_register);
    qv_bench_display(L, kWidth, kHeight);
    disp_find(qvObjectRef{1, nullptr}, &display);
    satellite = disp_add_listener(display, record_block, &last, nullptr, 0);
    gfx_begin_double_buffer(L, display, false);
    bmp_fill_rect(display->back.rgb, 0, 0, kWidth, kHeight, 0x204060);
  }
  ~qvFlipBench() {
    gfx_end_double_buffer(L, display);
    disp_remove_listener(satellite);
    graphics_free_all(L);
    display_free_all(L);
    bgpic_free_all(L);
    disp_reset();
    gfx_reset_state();
    vm_close(L);
  }
};

void BM_FlipTenBoxes(benchmark::State &state) {
  qvFlipBench b;
  for (auto _ : state) {
    for (int i = 0; i < kBoxes; ++i) {
      int x = 0, y = 0;
      box_at(i, &x, &y);
      disp_add_dirty_rect(x, y, kBox, kBox);
    }
    graphics_flip(b.L, b.display, false);
    benchmark::DoNotOptimize(b.last);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FlipFullFrame(benchmark::State &state) {
  qvFlipBench b;
  for (auto _ : state) {
    disp_add_dirty_rect(0, 0, kWidth, kHeight);
    graphics_flip(b.L, b.display, false);
    benchmark::DoNotOptimize(b.last);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MemcpyTenBoxes(benchmark::State &state) {
  std::vector<uint32_t> from(static_cast<size_t>(kWidth) * kHeight, 0x204060), to(from.size());
  for (auto _ : state) {
    for (int i = 0; i < kBoxes; ++i) {
      int x = 0, y = 0;
      box_at(i, &x, &y);
      for (int row = y; row < y + kBox; ++row) {
        const size_t at = static_cast<size_t>(row) * kWidth + x;
        std::memcpy(&to[at], &from[at], kBox * sizeof(uint32_t));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MemcpyFullFrame(benchmark::State &state) {
  std::vector<uint32_t> from(static_cast<size_t>(kWidth) * kHeight, 0x204060), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FlipTenBoxes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyTenBoxes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlipFullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
