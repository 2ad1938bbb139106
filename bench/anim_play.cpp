// Anim playback without layers on a 640x480 display, beside DisplayBrush of
// a brush of the same pixels (the brush display path the playback's drawing
// must keep up with):
// - one asynchronous frame step of an opaque 640x480 anim next to
//   DisplayBrush of an opaque 640x480 brush; target within 1.1x;
// - one step of a masked anim (the frame laid over the saved ground in the
//   work buffer, which then goes to the display) next to DisplayBrush of
//   the masked brush plus one memcpy of the frame; target within 1.3x;
// - the synchronous loop at FASTSPEED, with the frame wait off: its time
//   per frame beyond one asynchronous step of the same frame is reported
//   as the counter overhead_us (target under 50 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_play.h"
#include "bench_brush_libs.h"
#include "bench_commands.h"
#include "display/layers/async_draw_step.h"
#include "display/window/async_draw.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "libs/anim/lib_anim.h"
#include "libs/brush/brush.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 2;
constexpr int32_t kOpaque = 1, kMasked = 2;  // anims and brushes alike

// A frame of noise; masked: every other 8-pixel column band hidden.
qvImage frame_image(uint32_t seed, bool masked) {
  qvImage image{};
  image.width = kWidth;
  image.height = kHeight;
  image.rgb = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
  {
    qvScopedLock lock(image.rgb, 0);
    auto *pixels = static_cast<uint32_t *>(lock.lock.pixels);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        pixels[static_cast<size_t>(y) * lock.lock.pitch + x] = seed >> 8;
      }
  }
  image.depth = 24;
  if (masked) {
    image.mask = bmp_alloc_mask(image.rgb, kWidth, kHeight, 1, nullptr, 0);
    for (int x = 0; x < kWidth; x += 16) bmp_mask_fill_rect(image.mask, x, 0, 8, kHeight, MASKVISIBLE);
    image.depth = 32;
  }
  return image;
}

void make_anim(qvVmState *L, int32_t id, bool masked) {
  qvAnimFrame *frames = anim_alloc_frames(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    frames[i].image = frame_image(static_cast<uint32_t>(id * 10 + i), masked);
    frames[i].depth = frames[i].image.depth;
    frames[i].transparent = masked ? 0 : -1;
  }
  qvAnimFields fields{};
  fields.width = kWidth;
  fields.height = kHeight;
  fields.frames = frames;
  fields.count = kFrames;
  qvObjectRef ref{id, nullptr};
  if (anim_insert(L, &ref, fields, nullptr) != 0) std::abort();
}

// A brush of the anim's first frame's pixels.
void make_brush(int32_t id, bool masked) {
  qvBrushParts parts{};
  parts.image = frame_image(static_cast<uint32_t>(id * 10), masked);
  parts.transparent = masked ? 0 : BRUSH_NO_TRANSPARENT;
  qvObjectRef ref{id, nullptr};
  if (brush_insert(&ref, parts, nullptr) != 0) std::abort();
}

struct qvBench {
  qvVmState *L = vm_open();
  qvBench() {
    qv_bench_open_brush_libs(L);
    qv_bench_add_library(L, anim_register);
    qv_bench_display(L, kWidth, kHeight);
    make_anim(L, kOpaque, false);
    make_anim(L, kMasked, true);
    make_brush(kOpaque, false);
    make_brush(kMasked, true);
  }
  ~qvBench() {
    anim_free_all(L);
    qv_bench_close_brush_libs(L);
  }
  // An asynchronous job of the anim at FASTSPEED, played for ever.
  qvAsyncDraw *start(int32_t id) const {
    qvAnimPlayRequest r{};
    r.ref = qvObjectRef{id, nullptr};
    r.speed = ANIM_FASTSPEED;
    r.times = 0;
    r.async = true;
    qvAsyncDraw *job = nullptr;
    if (anim_play(L, r, &job) != 0) std::abort();
    return job;
  }
  // One frame of the job: a frame of delay 0 is due at once.
  void step(qvAsyncDraw *job) const {
    if (disp_step_async_draw(L, job, false) != 0) std::abort();
  }
};

// The display's picture pixel at (x, y).
uint32_t shown_pixel(int x, int y) {
  qvDisplay *d = disp_globals().current;
  return bmp_read_pixel(d->pic.rgb, x, y, false) & 0xFFFFFF;
}

void async_frames(benchmark::State &state, int32_t id) {
  qvBench b;
  qvAsyncDraw *job = b.start(id);
  // A step that drew nothing would time nothing.
  b.step(job);
  qvAnim *anim = nullptr;
  anim_get(b.L, qvObjectRef{id, nullptr}, &anim, 0);
  if (shown_pixel(1, 1) != (bmp_read_pixel(anim->frames[0].image.rgb, 1, 1, false) & 0xFFFFFF)) {
    std::fprintf(stderr, "the first frame was not drawn\n");
    std::abort();
  }
  // A step in the microsecond its frame was shown finds no frame due and
  // draws nothing: each step comes a few microseconds after the one before
  // and is timed alone.
  auto last = std::chrono::steady_clock::now();
  for (auto _ : state) {
    while (std::chrono::steady_clock::now() - last < std::chrono::microseconds(3)) {
    }
    const auto begin = std::chrono::steady_clock::now();
    b.step(job);
    benchmark::ClobberMemory();
    last = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(last - begin).count());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AnimAsyncFrameOpaque(benchmark::State &state) { async_frames(state, kOpaque); }
void BM_AnimAsyncFrameMasked(benchmark::State &state) { async_frames(state, kMasked); }

void BM_DisplayBrushOpaque(benchmark::State &state) {
  qvBench b;
  for (auto _ : state) {
    qv_bench_call(b.L, "displaybrush", {kOpaque, 0, 0});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// The masked brush, and the copy of the saved ground that playback makes
// for every transparent frame.
void BM_DisplayBrushMaskedPlusMemcpy(benchmark::State &state) {
  qvBench b;
  std::vector<uint32_t> ground(static_cast<size_t>(kWidth) * kHeight, 0x336699), work(ground.size());
  for (auto _ : state) {
    qv_bench_call(b.L, "displaybrush", {kMasked, 0, 0});
    std::memcpy(work.data(), ground.data(), work.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// The synchronous loop: PlayAnim of the opaque anim, 100 frames a call,
// with the frame wait off; then the same frames as asynchronous steps, so
// that the loop's own time per frame comes out beside its drawing.
void BM_AnimSyncLoopFastSpeed(benchmark::State &state) {
  qvBench b;
  constexpr int kTimes = 50;
  gfx_state().vwait_off = 1;
  int64_t frames = 0;
  double loop_us = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    qv_bench_call(b.L, "playanim", {kOpaque, 0, 0, ANIM_FASTSPEED, kTimes});
    loop_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    frames += kTimes * kFrames;
  }
  state.SetItemsProcessed(frames);
  // Each step timed alone, a few microseconds after the one before: a step
  // in the microsecond its frame was shown finds no frame due and draws
  // nothing, and steps called back to back would time such empty ones.
  qvAsyncDraw *job = b.start(kOpaque);
  double steps_us = 0;
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < kTimes * kFrames; ++i) {
    while (std::chrono::steady_clock::now() - last < std::chrono::microseconds(3)) {
    }
    const auto begin = std::chrono::steady_clock::now();
    b.step(job);
    last = std::chrono::steady_clock::now();
    steps_us += std::chrono::duration<double, std::micro>(last - begin).count();
  }
  const double step_us = steps_us / (kTimes * kFrames);
  const double frame_us = frames > 0 ? loop_us / static_cast<double>(frames) : 0;
  state.counters["frame_us"] = frame_us;
  state.counters["step_us"] = step_us;
  state.counters["overhead_us"] = frame_us - step_us;
  gfx_state().vwait_off = 0;
}

BENCHMARK(BM_AnimAsyncFrameOpaque)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayBrushOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimAsyncFrameMasked)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayBrushMaskedPlusMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimSyncLoopFastSpeed)->Unit(benchmark::kMillisecond);

}  // namespace
