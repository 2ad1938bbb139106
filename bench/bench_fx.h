// What the transition benchmarks share: a frame of noise to reveal and the
// floor every whole run is held against, one memcpy of the frame.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"

inline uint32_t qv_bench_next_random(uint32_t *x) { return *x = *x * 1664525u + 1013904223u; }

// An opaque RGB image of noise from the seed.
inline qvImage qv_bench_noise_image(int width, int height, uint32_t seed) {
  qvImage image{};
  image.rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  image.width = width;
  image.height = height;
  image.depth = 24;
  qvScopedLock lock(image.rgb, 0);
  auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width; ++i)
      pixels[static_cast<size_t>(y) * lock.lock.pitch + i] = qv_bench_next_random(&seed) | 0xFF000000u;
  return image;
}

// One memcpy of a frame of 32-bit pixels per iteration.
inline void qv_bench_memcpy_frame(benchmark::State &state, int width, int height) {
  std::vector<uint32_t> src(static_cast<size_t>(width) * height, 0x123456), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
}
