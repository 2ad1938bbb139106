// The layer style setter's own cost. 1,000 moves of one 128x128 layer with
// an alpha channel among 20 such layers on a 1920x1080 picture, each by
// SetLayerStyle({x = ...}) through the VM, beside the compositor doing the
// same work directly: the old and the new bounds collected and recomposed
// onto the display. Target: within 1.3x. Then a 1-degree rotation step per
// call (new transformed placements each time), reported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/layers/layer_compose.h"
#include "display/layers/layer_dirty.h"
#include "layers_bench_env.h"
#include "vm/vm_api.h"

namespace {

constexpr int kLayers = 20, kSize = 128, kMoves = 1000;

struct qvBench : qvLayersBench {
  std::vector<qvLayer *> layers;

  qvBench() {
    for (int i = 0; i < kLayers; ++i)
      layers.push_back(add(90 * i, 60 * (i % 10), kSize, kSize, 0x101010u * (i + 1), 160));
  }
  // SetLayerStyle(10, {key = value}).
  void style(const char *key, double value) {
    vm_get_global(L, "setlayerstyle");
    vm_push_number(L, 10);
    vm_new_table(L);
    vm_push_string(L, key);
    vm_push_number(L, value);
    vm_set_table(L, -3);
    vm_call(L, 2, 0);
  }
};

void BM_LayerStyleMove(benchmark::State &state) {
  qvBench b;
  for (auto _ : state) {
    for (int i = 0; i < kMoves; ++i) b.style("x", 400 + (i & 63));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
}

void BM_LayerStyleMove_PeerComposeBoxes(benchmark::State &state) {
  qvBench b;
  qvLayer *l = b.layers[9];
  qvBoxList *boxes = layer_library_boxes();
  for (auto _ : state) {
    for (int i = 0; i < kMoves; ++i) {
      boxes->count = 0;
      layer_add_dirty_bounds(b.L, boxes, l, l->shown);
      layer_place_at(l, l->base, 400 + (i & 63), l->base->y);
      layer_add_dirty_bounds(b.L, boxes, l, l->shown);
      layer_flush_dirty_rects(b.L, boxes);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
}

void BM_LayerStyleRotateStep(benchmark::State &state) {
  qvBench b;
  int angle = 0;
  for (auto _ : state) {
    b.style("rotate", ++angle % 360);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_LayerStyleMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerStyleMove_PeerComposeBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerStyleRotateStep)->Unit(benchmark::kMicrosecond);
