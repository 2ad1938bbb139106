// What the transition benchmarks share: a frame of noise to reveal and the
// floor every whole run is held against, one memcpy of the frame.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <cstdlib>

#include "display/pictures/draw_image.h"
#include "display/window/display.h"
#include "fx/effect_table.h"
#include "fx/transition.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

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

// Whole runs of an effect as the test harness makes them: a noise image
// drawn through the renderer and the copy helper into an explicit target of
// its size, by way of an off-screen display, without a window.
struct qvBenchFxHarness {
  static constexpr uint32_t kFlags = DRAWF_OFFSCREEN | DRAWF_NOSPRITES | DRAWF_NOCLIPREGION;
  qvDisplay *offscreen = nullptr;
  qvImage image{}, target{};

  qvBenchFxHarness(int width, int height) {
    offscreen = static_cast<qvDisplay *>(std::calloc(1, sizeof(qvDisplay)));
    offscreen->target_type = 3;
    gfx_state().offscreen = offscreen;
    image = qv_bench_noise_image(width, height, 7);
    target = qv_bench_noise_image(width, height, 11);
  }
  ~qvBenchFxHarness() {
    img_free(&image);
    img_free(&target);
    gfx_state().offscreen = nullptr;
    std::free(offscreen);
  }
  qvBenchFxHarness(const qvBenchFxHarness &) = delete;
  qvBenchFxHarness &operator=(const qvBenchFxHarness &) = delete;

  // One whole run of the effect; its frame count.
  int64_t run(int32_t effect, int32_t speed) {
    auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
    t->effect = effect;
    t->step = t->speed = speed;
    t->parameter = FX_RANDOMPARAMETER;
    t->renderer = fx_effect_renderer(effect);
    t->free_private = fx_effect(effect)->free_private;
    t->image = image;
    t->target_bitmap = &target;
    t->display_width = image.width;
    t->display_height = image.height;
    t->draw_flags = kFlags;
    int64_t frames = 0;
    t->renderer(t, nullptr);
    t->state = 1;
    for (int32_t done = 0; done == 0; ++frames) t->renderer(t, &done);
    t->image = qvImage{};
    fx_free_transition(t, 1);
    return frames;
  }
};
