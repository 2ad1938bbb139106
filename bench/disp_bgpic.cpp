// DisplayBGPic alternating two 1920x1080 pictures on display 1 (current,
// not opened): each call runs the attribute setter, which rebuilds the
// display's two buffers from the new picture. Beside it, in the same run,
// what that work needs at least: a memcpy of the picture into both buffers
// and the present of the whole picture.
// Target: DisplayBGPic within 1.5x of the peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_commands.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_present.h"
#include "gfx/store/bitmap.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

qvBitmap *filled_bitmap(uint32_t seed) {
  qvBitmap *b = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  qvScopedLock lock(b, 0);
  auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
  uint32_t x = seed;
  for (int y = 0; y < kHeight; ++y)
    for (int i = 0; i < kWidth; ++i)
      pixels[static_cast<size_t>(y) * lock.lock.pitch + i] = (x = x * 1664525u + 1013904223u);
  return b;
}

void BM_DisplayBGPicAlternating(benchmark::State &state) {
  qvVmState *L = vm_open();
  qv_bench_add_library(L, display_register);
  qv_bench_add_library(L, bgpic_register);
  qv_bench_display(L, kWidth, kHeight);
  for (int id : {5, 6}) {
    qvBGPic *pic = nullptr;
    bgpic_new(filled_bitmap(static_cast<uint32_t>(id)), nullptr, kWidth, kHeight, &pic);
    bgpic_insert(L, pic, id, false);
  }
  int i = 0;
  for (auto _ : state) {
    qv_bench_call(L, "displaybgpic", {i % 2 == 0 ? 5.0 : 6.0});
    ++i;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  display_free_all(L);
  bgpic_free_all(L);
  disp_reset();
  bgpic_reset();
  vm_close(L);
}

void BM_CopyBothBuffersAndPresent(benchmark::State &state) {
  disp_init();
  qvDisplay *display = nullptr;
  disp_new(&display);
  qvBitmap *pictures[2] = {filled_bitmap(5), filled_bitmap(6)};
  std::vector<uint32_t> first(static_cast<size_t>(kWidth) * kHeight), second(first.size());
  int i = 0;
  for (auto _ : state) {
    qvBitmap *picture = pictures[i % 2];
    ++i;
    {
      qvScopedLock lock(picture, BMP_LOCK_READ);
      const size_t bytes = first.size() * sizeof(uint32_t);
      std::memcpy(first.data(), lock.lock.pixels, bytes);
      std::memcpy(second.data(), lock.lock.pixels, bytes);
    }
    disp_present(picture, 0, 0, display, 0, 0, kWidth, kHeight, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, -1,
                 nullptr);
    benchmark::DoNotOptimize(first.data());
    benchmark::DoNotOptimize(second.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  for (qvBitmap *b : pictures) bmp_free_rgb(b);
  disp_free_scaled_cache();
  disp_free_record(display);
}

BENCHMARK(BM_DisplayBGPicAlternating)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBothBuffersAndPresent)->Unit(benchmark::kMillisecond);

}  // namespace
