// The picture-moving effects' cost, 1920x1080, each beside its peer in one
// run. (a) One frame of a whole PUSHLEFT run at the normal speed (the
// image and the old picture, cut to the area, write every pixel once)
// beside one memcpy of the frame; target: within 1.5x. (b) One frame of
// TURNDOWNTOP and VFLIPCOIN a quarter into their runs (both halves, or the
// whole old picture, scaled large) and of CRUSHLEFT at its middle frame,
// beside pixman's nearest-neighbour scaling of the same sources to the same
// sizes; target: within 2x (the renderer scales and then draws the copy,
// two passes to pixman's one). Without pixman the (b) peers are left out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_fx.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "fx/effect_table.h"
#include "fx/transition.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The effect over two noise pictures, drawn through the off-screen display
// into an explicit target as the transitions do without a window.
struct Setup : BenchFxScene {
  Setup() : BenchFxScene(kWidth, kHeight, 7, 8, 9) {}
  // State 0 done; the record borrows the pictures.
  qvTransition *start(int32_t effect) {
    qvTransition *t = BenchFxScene::start(effect);
    t->state = 1;
    return t;
  }
};

// Every frame of PUSHLEFT runs, one a benchmark iteration.
void BM_PushLeftFrame(benchmark::State &state) {
  Setup s;
  qvTransition *t = s.start(78);
  for (auto _ : state) {
    int32_t done = 0;
    t->renderer(t, &done);
    if (done != 0) {
      state.PauseTiming();
      Setup::end(t);
      t = s.start(78);
      state.ResumeTiming();
    }
    benchmark::ClobberMemory();
  }
  Setup::end(t);
}

void BM_MemcpyFrame(benchmark::State &state) {
  std::vector<uint32_t> src(static_cast<size_t>(kWidth) * kHeight, 0x123456), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
}

// The frame k of the effect, again and again: a jump to k frames sets the
// renderer's progress outside the timing, then the frame is drawn.
void frame_of(benchmark::State &state, int32_t effect, int32_t part) {
  Setup s;
  qvTransition *t = s.start(effect);
  const int32_t k = t->frames / part;
  for (auto _ : state) {
    state.PauseTiming();
    int32_t done = 0;
    t->frame = k;
    t->state = 2;
    t->renderer(t, &done);
    t->state = 1;
    state.ResumeTiming();
    t->renderer(t, &done);
    benchmark::ClobberMemory();
  }
  state.counters["frame"] = k;
  Setup::end(t);
}

void BM_TurnDownTopFrame(benchmark::State &state) { frame_of(state, 128, 4); }
void BM_VFlipCoinFrame(benchmark::State &state) { frame_of(state, 124, 4); }
void BM_CrushLeftFrame(benchmark::State &state) { frame_of(state, 120, 2); }

BENCHMARK(BM_PushLeftFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TurnDownTopFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VFlipCoinFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrushLeftFrame)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_PIXMAN
struct Scale {
  int sx, sy, sw, sh, nw, nh;
};

// pixman's nearest scaling of each source rectangle into a buffer of the
// new size, as the frame's scaled copies are made.
void pixman_scales(benchmark::State &state, std::vector<Scale> scales) {
  std::vector<uint32_t> src(static_cast<size_t>(kWidth) * kHeight), dst(src.size());
  uint32_t seed = 3;
  for (uint32_t &v : src) v = bench_fx_random(&seed) | 0xFF000000u;
  for (auto _ : state) {
    for (const Scale &c : scales) {
      pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.sw, c.sh,
                                                   src.data() + static_cast<size_t>(c.sy) * kWidth + c.sx, kWidth * 4);
      pixman_image_t *d = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.nw, c.nh, dst.data(), c.nw * 4);
      pixman_transform_t t;
      pixman_transform_init_scale(&t, pixman_double_to_fixed(double(c.sw) / c.nw),
                                  pixman_double_to_fixed(double(c.sh) / c.nh));
      pixman_image_set_transform(s, &t);
      pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
      pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, c.nw, c.nh);
      pixman_image_unref(s);
      pixman_image_unref(d);
    }
    benchmark::ClobberMemory();
  }
}

// TURNDOWNTOP at a quarter: step 18, 60 frames, frame 15 has p = 288: the
// image's upper half into 288 rows, the old one's into the other 252.
void BM_PixmanTurnDownTop(benchmark::State &state) {
  pixman_scales(state, {{0, 0, kWidth, 540, kWidth, 288}, {0, 0, kWidth, 540, kWidth, 252}});
}
// VFLIPCOIN at a quarter: step 18, 120 frames, frame 30 has c = 558: the
// old picture into 522 rows.
void BM_PixmanVFlipCoin(benchmark::State &state) { pixman_scales(state, {{0, 0, kWidth, kHeight, kWidth, 522}}); }
// CRUSHLEFT at the middle: step 32, 60 frames, frame 30 has c = 992.
void BM_PixmanCrushLeft(benchmark::State &state) {
  pixman_scales(state, {{0, 0, kWidth, kHeight, 992, kHeight}, {0, 0, kWidth, kHeight, kWidth - 992, kHeight}});
}

BENCHMARK(BM_PixmanTurnDownTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanVFlipCoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanCrushLeft)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
