// The transitions core at 1920x1080, each row beside its peer in one run.
//
// (a) Through the harness (the renderer and the copy helper drawing into an
//     explicit target, no window): whole runs of HSTRIPES64 at the normal
//     speed (72 frames) and of HSTRIPES2 at speed 1 (1,920 frames, about a
//     million one-column rectangles), each beside the same rectangles drawn
//     by the draw-picture routine in a plain loop: what the renderer and the
//     copy helper add; target within 1.2x. The normal-speed run also beside
//     one memcpy of the frame, the floor of copying every pixel once; target
//     within 3x.
// (b) Under an X server (DISPLAY; run as `scripts/with-xvfb
//     build/release/bench/bench_fx_core`): the synchronous loop of
//     DisplayTransitionFX(2, #HSTRIPES64) on an open window with vertical
//     waiting off, beside a loop that only presents the same rectangles of
//     each frame with gfx_blit_to_display; frames per second, target at
//     least 0.8x.
//
// (c) One layer-mode frame of a full-size layer with another layer over it:
//     the whole image copied into the work set (fx_layer_blit, not shown
//     by itself) and shown once through the compositor (fx_layer_present),
//     as a frame whose end presents it does, beside what any frame of that
//     layer must do: layer_compose_rect of the same rectangle and
//     gfx_blit_to_display of it. Target within 1.3x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_commands.h"
#include "bench_fx.h"
#include "display/layers/layer_compose.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "display/window/draw_image.h"
#include "fx/effect_table.h"
#include "fx/finish_transition.h"
#include "fx/fx_draw.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "layers_bench_env.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/transitionfx/lib_transitionfx.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int32_t kHStripes2 = 1, kHStripes64 = 6;

// One rectangle a frame copied, and the frame it belongs to.
struct Rect {
  int32_t frame, sx, sy, width, height;
};
std::vector<Rect> recorded;
void record_rect(const qvTransition *t, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  recorded.push_back(Rect{t->frame, sx, sy, width, height});
}

// ---------------------------------------------------------------------------
// (a) The harness: an explicit target through the off-screen display.

struct Harness : qvBenchFxHarness {
  Harness() : qvBenchFxHarness(kWidth, kHeight) {}

  // The rectangles of one run, drawn as the copy helper draws them.
  void draw(const std::vector<Rect> &rects) {
    qvDrawImage d{};
    d.src = image;
    d.dst = target;
    d.flags = kFlags;
    d.transparent_pen = -1;
    d.palette_mode = -1;
    d.pen = -1;
    d.dither_mode = -1;
    for (const Rect &r : rects) {
      if (r.width <= 0 || r.height <= 0) continue;
      d.src_x = d.x = r.sx;
      d.src_y = d.y = r.sy;
      d.width = r.width;
      d.height = r.height;
      disp_draw_image(d);
    }
  }
};

void harness_run(benchmark::State &state, int32_t effect, int32_t speed) {
  Harness h;
  int64_t frames = 0;
  for (auto _ : state) {
    frames += h.run(effect, speed);
    benchmark::ClobberMemory();
  }
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void plain_loop(benchmark::State &state, int32_t effect, int32_t speed) {
  Harness h;
  recorded.clear();
  fx_set_rect_hook(record_rect);
  h.run(effect, speed);
  fx_set_rect_hook(nullptr);
  const std::vector<Rect> rects = std::move(recorded);
  for (auto _ : state) {
    h.draw(rects);
    benchmark::ClobberMemory();
  }
  state.counters["rects"] = static_cast<double>(rects.size());
}

void BM_HStripes64Normal(benchmark::State &state) { harness_run(state, kHStripes64, FX_NORMALSPEED); }
void BM_HStripes64Normal_PlainDrawLoop(benchmark::State &state) { plain_loop(state, kHStripes64, FX_NORMALSPEED); }
void BM_HStripes2Speed1(benchmark::State &state) { harness_run(state, kHStripes2, 1); }
void BM_HStripes2Speed1_PlainDrawLoop(benchmark::State &state) { plain_loop(state, kHStripes2, 1); }

void BM_MemcpyFrame(benchmark::State &state) { qv_bench_memcpy_frame(state, kWidth, kHeight); }

BENCHMARK(BM_HStripes64Normal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HStripes64Normal_PlainDrawLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HStripes2Speed1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HStripes2Speed1_PlainDrawLoop)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// (b) On a window: the libraries through the VM, display 1 open at
// 1920x1080, pictures 2 and 3 of noise to switch between.

struct Window {
  qvVmState *L = nullptr;
  qvDisplay *display = nullptr;
};

// Once a process; NULL display without an X server.
Window &window() {
  static Window w = [] {
    Window made;
    if (std::getenv("DISPLAY") == nullptr) return made;
    made.L = vm_open();
    for (auto reg : {display_register, bgpic_register, graphics_register, transitionfx_register})
      if (qv_bench_add_library(made.L, reg) != 0) return made;
    qv_bench_display(made.L, kWidth, kHeight);
    qv_bench_call(made.L, "opendisplay", {1});
    qv_bench_call(made.L, "disablevwait", {});
    for (double id : {2.0, 3.0}) {
      qv_bench_call(made.L, "createbgpic", {id, kWidth, kHeight, 0});
      qvBGPic *pic = nullptr;
      bgpic_get(qvObjectRef{static_cast<int32_t>(id), nullptr}, 0, &pic);
      qvImage noise = bench_fx_noise_image(kWidth, kHeight, static_cast<uint32_t>(id));
      img_blit_colour(noise, 0, 0, *pic->shown, 0, 0, kWidth, kHeight);
      img_free(&noise);
    }
    made.display = disp_globals().current;
    return made;
  }();
  return w;
}

void BM_DisplayTransitionFXLoop(benchmark::State &state) {
  Window &w = window();
  if (w.display == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  int64_t frames = 0;
  double picture = 2;
  for (auto _ : state) {
    qv_bench_call(w.L, "displaytransitionfx", {picture, kHStripes64});
    picture = picture == 2 ? 3 : 2;
    frames += 72;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The same rectangles, frame by frame, straight into the window.
void BM_DisplayTransitionFXLoop_PresentOnly(benchmark::State &state) {
  Window &w = window();
  if (w.display == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  recorded.clear();
  fx_set_rect_hook(record_rect);
  qv_bench_call(w.L, "displaytransitionfx", {2, kHStripes64});
  fx_set_rect_hook(nullptr);
  const std::vector<Rect> rects = std::move(recorded);
  qvBGPic *pic = nullptr;
  bgpic_get(qvObjectRef{3, nullptr}, 0, &pic);
  int64_t frames = 0;
  for (auto _ : state) {
    int32_t frame = -1;
    for (const Rect &r : rects) {
      if (r.frame != frame) {
        frame = r.frame;
        ++frames;
      }
      gfx_blit_to_display(pic->shown->rgb, r.sx, r.sy, w.display, r.sx, r.sy, r.width, r.height, nullptr, nullptr, 0);
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DisplayTransitionFXLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayTransitionFXLoop_PresentOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// ---------------------------------------------------------------- (c) layer mode

namespace {

struct LayerModeFrame {
  qvLayersBench env;
  qvLayer *layer = nullptr;
  qvTransition t{};

  LayerModeFrame() {
    layer = env.add(0, 0, kBenchWidth, kBenchHeight, 0x808080, 255, true);
    env.add(600, 300, 200, 200, 0x40C040, 128);
    t.vm = env.L;
    t.layer = layer;
    t.kind = FXKIND_LAYER;
    t.effect = 0;
    t.layer_mode = 1;
    t.layer_prepared = 1;
    t.image.rgb = bmp_alloc_rgb(kBenchWidth, kBenchHeight, 0, nullptr);
    t.image.width = kBenchWidth;
    t.image.height = kBenchHeight;
    t.image.depth = 24;
    t.owns_source = 1;
    bmp_fill_rect(t.image.rgb, 0, 0, kBenchWidth, kBenchHeight, 0xC08040);
    t.frames = 1;
    fx_prepare_layer_work(&t, 1);
  }
  ~LayerModeFrame() {
    fx_free_layer_cache_sets(layer);
    fx_free_sources(&t);
  }
};

void BM_FxLayerModeFrame(benchmark::State &state) {
  LayerModeFrame f;
  qvImage &work = fx_work_set(&f.t);
  for (auto _ : state) {
    if (fx_layer_blit(f.t.image, 0, 0, work, 0, 0, kBenchWidth, kBenchHeight, &f.t, FXBLIT_NO_PRESENT) != 0 ||
        fx_layer_present(&f.t, work, 0, 0, 0, 0, kBenchWidth, kBenchHeight, 0x20) != 0)
      state.SkipWithError("layer-mode frame failed");
  }
}

void BM_FxLayerModeFrame_PeerComposeAndBlit(benchmark::State &state) {
  LayerModeFrame f;
  qvDisplay *d = f.env.display;
  // The layer as the frame leaves it (the whole image shown), so that both
  // compose the same stack.
  fx_layer_blit(f.t.image, 0, 0, fx_work_set(&f.t), 0, 0, kBenchWidth, kBenchHeight, &f.t, FXBLIT_NO_PRESENT);
  for (auto _ : state) {
    layer_compose_rect(f.env.L, d, f.env.pic, nullptr, 0, 0, kBenchWidth, kBenchHeight, 0);
    gfx_blit_to_display(d->pic2.rgb, 0, 0, d, 0, 0, kBenchWidth, kBenchHeight, d->pic2.pixels, f.env.pic->palette,
                        GFX_BLIT_WHOLE_WHEN_SCALED);
  }
}

}  // namespace

BENCHMARK(BM_FxLayerModeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxLayerModeFrame_PeerComposeAndBlit)->Unit(benchmark::kMillisecond);
