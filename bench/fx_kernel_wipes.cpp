// The kernel-driven transitions' cost per frame, 1920x1080, drawn through
// the off-screen display into an explicit target as the transitions do
// without a window. (a) Frames of DISSOLVE, CLOCKWIPE, SUN and STAR at the
// normal speed (each updates its wipe, then composes the old picture, the
// image through the wipe and the scratch over the dirty box: about four
// passes, one of them masked) beside three memcpys of the frame; target:
// within 2x. (b) A PIXELZOOM1 frame at block 8 beside the bare
// gfx_pixelate32 call on the same image plus one memcpy (the draw);
// target: within 1.3x. (c) ROLLTOP frames beside one memcpy; target:
// within 2x. Every frame under the 16.7 ms of a 60 Hz frame on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_fx.h"
#include "gfx/filters/displace.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

qvImage noise_image(uint32_t seed) { return bench_fx_noise_image(kWidth, kHeight, seed); }

// A record of the effect over the noise image, the old picture and the
// target borrowed (not owned), set up (state 0) and ready for frames.
struct Run : BenchFxScene {
  qvTransition *t = nullptr;
  int32_t effect;

  explicit Run(int32_t id) : BenchFxScene(kWidth, kHeight, 7, 9, 11), effect(id) { start(); }
  ~Run() { end(t); }
  void start() {
    t = bench_fx_record(effect, image, &target);
    t->parameter = 0;
    t->old_image = old;
    t->renderer(t, nullptr);
    t->state = 1;
  }
};

// Frame after frame of whole runs; a run that ends starts again outside
// the timing.
void frames_of(benchmark::State &state, int32_t effect) {
  Run run(effect);
  for (auto _ : state) {
    int32_t done = 0;
    run.t->renderer(run.t, &done);
    if (done != 0) {
      state.PauseTiming();
      Run::end(run.t);
      run.start();
      state.ResumeTiming();
    }
    benchmark::ClobberMemory();
  }
}

void BM_Dissolve(benchmark::State &state) { frames_of(state, 139); }
void BM_ClockWipe(benchmark::State &state) { frames_of(state, 97); }
void BM_Sun(benchmark::State &state) { frames_of(state, 114); }
void BM_Star(benchmark::State &state) { frames_of(state, 98); }
void BM_RollTop(benchmark::State &state) { frames_of(state, 84); }

// The frame of blocks of 8, drawn again and again (a jump to it).
void BM_PixelZoomBlock8(benchmark::State &state) {
  Run run(132);
  for (auto _ : state) {
    run.t->state = 2;
    run.t->frame = 25 - 8;
    int32_t done = 0;
    run.t->renderer(run.t, &done);
    benchmark::ClobberMemory();
  }
}

void BM_Pixelate32Block8PlusMemcpy(benchmark::State &state) {
  qvImage image = noise_image(7), out = noise_image(9);
  std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight), shown(frame.size());
  {
    qvScopedLock in(image.rgb, BMP_LOCK_READ), to(out.rgb, 0);
    qvPixelateJob job{};
    job.src = in.lock.pixels;
    job.src_pitch = in.lock.pitch;
    job.bytes_per_pixel = 4;
    job.dst = to.lock.pixels;
    job.dst_pitch = to.lock.pitch;
    job.format = to.lock.format;
    job.width = kWidth;
    job.height = kHeight;
    job.block = 8;
    job.transparent_pen = -1;
    for (auto _ : state) {
      gfx_pixelate32(job);
      std::memcpy(shown.data(), to.lock.pixels, shown.size() * sizeof(uint32_t));
      benchmark::ClobberMemory();
    }
  }
  img_free(&image);
  img_free(&out);
}

void memcpys(benchmark::State &state, int copies) {
  std::vector<uint32_t> src(static_cast<size_t>(kWidth) * kHeight, 0x123456), dst(src.size());
  for (auto _ : state) {
    for (int i = 0; i < copies; ++i) std::memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
}
void BM_MemcpyFrame(benchmark::State &state) { memcpys(state, 1); }
void BM_ThreeMemcpyFrames(benchmark::State &state) { memcpys(state, 3); }

BENCHMARK(BM_Dissolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockWipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Star)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeMemcpyFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelZoomBlock8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixelate32Block8PlusMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollTop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
