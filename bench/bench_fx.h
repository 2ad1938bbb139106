// What the transition benchmarks share: noise pictures, each pixel its own
// colour, so that no kernel can take a shortcut over runs of one colour, and
// records of effects drawing them through the off-screen display.
#pragma once

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "fx/effect_table.h"
#include "fx/finish_transition.h"
#include "fx/transition.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
// The test pictures' maker (the benchmarks draw what the tests draw).
#include "../tests/support/rgb_image.h"

inline uint32_t bench_fx_random(uint32_t *x) { return *x = *x * 1664525u + 1013904223u; }

// An RGB picture of the size, its pixels a linear congruential sequence
// from `seed`.
inline qvImage bench_fx_noise_image(int width, int height, uint32_t seed) {
  return qv_test_rgb_image(width, height, [&seed](int32_t, int32_t) { return bench_fx_random(&seed) & 0xFFFFFF; });
}

// A record of the effect at the normal speed over the borrowed image, drawn
// through the off-screen display into the explicit target (the renderer
// not yet started); free it with fx_free_transition after clearing the
// borrowed images.
inline qvTransition *bench_fx_record(int32_t effect, const qvImage &image, qvImage *target) {
  auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
  t->effect = effect;
  t->step = t->speed = FX_NORMALSPEED;
  t->parameter = FX_RANDOMPARAMETER;
  t->renderer = fx_effect_renderer(effect);
  t->free_private = fx_effect(effect)->free_private;
  t->image = image;
  t->target_bitmap = target;
  t->display_width = target->width;
  t->display_height = target->height;
  t->draw_flags = DRAWF_OFFSCREEN | DRAWF_NOSPRITES | DRAWF_NOCLIPREGION;
  return t;
}

// The new picture, the old one and an explicit target, noise pictures of
// the size, drawn through an off-screen display (set up here and taken
// away again) as the transitions do without a window.
struct BenchFxScene {
  qvDisplay *offscreen;
  qvImage image, old, target;
  BenchFxScene(int width, int height, uint32_t image_seed, uint32_t old_seed, uint32_t target_seed)
      : offscreen(static_cast<qvDisplay *>(std::calloc(1, sizeof(qvDisplay)))) {
    offscreen->target_type = 3;
    gfx_state().offscreen = offscreen;
    image = bench_fx_noise_image(width, height, image_seed);
    old = bench_fx_noise_image(width, height, old_seed);
    target = bench_fx_noise_image(width, height, target_seed);
  }
  ~BenchFxScene() {
    img_free(&image);
    img_free(&old);
    img_free(&target);
    gfx_state().offscreen = nullptr;
    std::free(offscreen);
  }
  BenchFxScene(const BenchFxScene &) = delete;
  BenchFxScene &operator=(const BenchFxScene &) = delete;

  // A record of the effect at its state 0, the pictures borrowed.
  qvTransition *start(int32_t effect) {
    qvTransition *t = bench_fx_record(effect, image, &target);
    t->old_image = old;
    t->renderer(t, nullptr);
    return t;
  }
  static void end(qvTransition *t) {
    t->image = qvImage{};
    t->old_image = qvImage{};
    fx_free_transition(t, 1);
  }
};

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
    image = bench_fx_noise_image(width, height, 7);
    target = bench_fx_noise_image(width, height, 11);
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
