// The transitions' layer mode, 1920x1080. (c) One layer-mode frame of a
// full-size layer with another layer over it: the whole image copied into
// the work set (fx_layer_blit) and shown through the compositor
// (fx_layer_present), beside what any frame of that layer must do:
// layer_compose_rect of the same rectangle and gfx_blit_to_display of it.
// Target: within 1.3x of the peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "display/layers/layer_compose.h"
#include "display/window/display_refresh.h"
#include "fx/layer_mode.h"
#include "fx/transition.h"
#include "layers_bench_env.h"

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
    if (fx_layer_blit(f.t.image, 0, 0, work, 0, 0, kBenchWidth, kBenchHeight, &f.t, 0) != 0)
      state.SkipWithError("layer blit failed");
  }
}

void BM_FxLayerModeFrame_PeerComposeAndBlit(benchmark::State &state) {
  LayerModeFrame f;
  qvDisplay *d = f.env.display;
  for (auto _ : state) {
    layer_compose_rect(f.env.L, d, f.env.pic, nullptr, 0, 0, kBenchWidth, kBenchHeight, 0);
    gfx_blit_to_display(d->pic2.rgb, 0, 0, d, 0, 0, kBenchWidth, kBenchHeight, d->pic2.pixels, f.env.pic->palette,
                        GFX_BLIT_WHOLE_WHEN_SCALED);
  }
}

}  // namespace

BENCHMARK(BM_FxLayerModeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxLayerModeFrame_PeerComposeAndBlit)->Unit(benchmark::kMillisecond);
