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

#include "display/bgpic.h"
#include "display/bgpic_display.h"
#include "display/display.h"
#include "display/display_refresh.h"
#include "display/layer.h"
#include "display/layer_compose.h"
#include "display/layer_dirty.h"
#include "display/lib_bgpic.h"
#include "display/lib_display.h"
#include "display/lib_layers.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/draw_tags.h"
#include "gfx/gfx_state.h"
#include "gfx/masks.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kLayers = 20, kSize = 128, kMoves = 1000;

int32_t add_library(qvVmState *L, int32_t (*reg)(qvVmState *)) {
  vm_push_copy(L, VM_GLOBALS_INDEX);
  const int32_t rc = reg(L);
  vm_set_top(L, 0);
  return rc;
}

struct qvBench {
  qvVmState *L = vm_open();
  qvDisplay *display = nullptr;
  qvBGPic *pic = nullptr, *own = nullptr;
  std::vector<qvLayer *> layers;

  qvBench() {
    add_library(L, disp_lib_init);
    add_library(L, bgpic_lib_init);
    add_library(L, layer_lib_init);
    gfx_reset_draw_tag_defaults();
    vm_get_global(L, "createdisplay");
    vm_push_number(L, 1);
    vm_call(L, 1, 0);
    vm_get_global(L, "selectdisplay");
    vm_push_number(L, 1);
    vm_call(L, 1, 0);
    disp_find(qvObjectRef{1, nullptr}, &display);
    qvBitmap *rgb = bmp_alloc_rgb(kWidth, kHeight, 0, nullptr);
    bmp_fill_rect(rgb, 0, 0, kWidth, kHeight, 0x204060);
    bgpic_new(rgb, nullptr, kWidth, kHeight, &pic);
    own = display->bgpic;
    display->bgpic = pic;
    bgpic_set_display_background(display, pic);
    display->layers_on = 1;
    disp_globals().output = pic;
    for (int i = 0; i < kLayers; ++i) layers.push_back(add(90 * i, 60 * (i % 10), 0x101010u * (i + 1)));
  }
  ~qvBench() {
    layer_free_all(L, pic, false, false);
    bgpic_free_display_background(display);
    display->bgpic = own;
    bgpic_free_record(pic);
    layer_lib_cleanup(L);
    disp_lib_cleanup(L);
    bgpic_lib_cleanup(L);
    disp_reset();
    bgpic_reset();
    gfx_reset_state();
    vm_close(L);
  }
  qvLayer *add(int x, int y, uint32_t colour) {
    qvBitmap *rgb = bmp_alloc_rgb(kSize, kSize, 0, nullptr);
    bmp_fill_rect(rgb, 0, 0, kSize, kSize, colour);
    qvBitmap *alpha = bmp_alloc_alpha(kSize, kSize, 0, nullptr, 0);
    bmp_fill_plane_rect(alpha, 0, 0, kSize, kSize, 160);
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *layer = nullptr;
    layer_new(L, LAYER_BRUSH, nullptr, x, y, kSize, kSize, nullptr, nullptr,
              qvLayerImages{rgb, nullptr, alpha, nullptr, nullptr}, p, -1, 0, 0, -1, &layer);
    return layer;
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
