// The blit core beside what it wraps: bmp_blit of a whole 1920x1080 ARGB32
// bitmap beside memcpy of the same bytes (target: within 1.2x), and 100,000
// blits of 16x16 beside the same kernel calls made directly (the cost of the
// locks, the clipping and the adapter routing; target: within 2x).
#include <benchmark/benchmark.h>

#include "gfx/kernels/blit.h"
#include "gfx/kernels/gfx_copy.h"
#include "gfx/store/bitmap.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kSmall = 16, kSmallBlits = 100000;

struct Pair {
  qvBitmap *src = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  qvBitmap *dst = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  Pair() {
    bmp_fill_rect(src, 0, 0, kWidth, kHeight, 0x123456);
    bmp_fill_rect(dst, 0, 0, kWidth, kHeight, 0);
  }
  ~Pair() {
    bmp_free_rgb(src);
    bmp_free_rgb(dst);
  }
  // The software buffers behind the wrappers.
  static qvPixelBuffer *buffer(qvBitmap *bitmap) { return static_cast<qvPixelBuffer *>(bitmap->handle); }
};

void BM_BlitWhole(benchmark::State &state) {
  Pair pair;
  for (auto _ : state) {
    bmp_blit(pair.src, 0, 0, pair.dst, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_MemcpyWhole(benchmark::State &state) {
  Pair pair;
  qvPixelBuffer *src = Pair::buffer(pair.src), *dst = Pair::buffer(pair.dst);
  size_t bytes = size_t(src->bytes_per_row) * kHeight;
  for (auto _ : state) {
    std::memcpy(dst->pixels, src->pixels, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_Blit16x16(benchmark::State &state) {
  Pair pair;
  for (auto _ : state) {
    for (int i = 0; i < kSmallBlits; ++i) {
      int x = (i * 16) % (kWidth - kSmall);
      bmp_blit(pair.src, x, 0, pair.dst, x, 16, kSmall, kSmall);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSmallBlits);
}

void BM_Kernel16x16(benchmark::State &state) {
  Pair pair;
  qvPixelBuffer *src = Pair::buffer(pair.src), *dst = Pair::buffer(pair.dst);
  const auto *in = reinterpret_cast<const uint32_t *>(src->pixels);
  auto *out = reinterpret_cast<uint32_t *>(dst->pixels);
  int pitch = src->bytes_per_row / 4;
  for (auto _ : state) {
    for (int i = 0; i < kSmallBlits; ++i) {
      int x = (i * 16) % (kWidth - kSmall);
      gfx_copy_rect32(in, x, 0, out, x, 16, kSmall, kSmall, pitch, pitch);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSmallBlits);
}

BENCHMARK(BM_BlitWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blit16x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kernel16x16)->Unit(benchmark::kMillisecond);

}  // namespace
