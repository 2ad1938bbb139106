// The layer benchmarks' display: display 1 current with layers on, showing
// a 1920x1080 picture, and layers that show their own images with an alpha
// channel.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "bench_commands.h"
#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_display.h"
#include "display/window/display.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/layers/lib_layers.h"
#include "vm/vm.h"

constexpr int kBenchWidth = 1920, kBenchHeight = 1080;

struct qvLayersBench {
  // A display id of its own: a benchmark may keep display 1 open in another
  // state of the same process, and the display list is the process's.
  static constexpr double kDisplay = 2;
  qvVmState *L = vm_open();
  qvDisplay *display = nullptr;
  qvBGPic *pic = nullptr, *own = nullptr;

  qvLayersBench() {
    qv_bench_add_library(L, display_register);
    qv_bench_add_library(L, bgpic_register);
    qv_bench_add_library(L, layers_register);
    gfx_reset_draw_tag_defaults();  // layers made without options are untransformed
    qv_bench_call(L, "createdisplay", {kDisplay});
    qv_bench_call(L, "selectdisplay", {kDisplay});
    disp_find(qvObjectRef{static_cast<int32_t>(kDisplay), nullptr}, &display);
    qvBitmap *rgb = bmp_alloc_rgb(kBenchWidth, kBenchHeight, 0, nullptr);
    bmp_fill_rect(rgb, 0, 0, kBenchWidth, kBenchHeight, 0x204060);
    bgpic_new(rgb, nullptr, kBenchWidth, kBenchHeight, &pic);
    own = display->bgpic;
    display->bgpic = pic;
    bgpic_set_display_background(display, pic);
    display->layers_on = 1;
    disp_globals().output = pic;
  }
  ~qvLayersBench() {
    layer_free_all(L, pic, false, false);
    bgpic_free_display_background(display);
    display->bgpic = own;
    bgpic_free_record(pic);
    layers_free_all(L);
    display_free_all(L);
    bgpic_free_pictures(L);
    disp_reset();
    bgpic_reset();
    gfx_reset_state();
    vm_close(L);
  }
  qvLayersBench(const qvLayersBench &) = delete;
  qvLayersBench &operator=(const qvLayersBench &) = delete;

  // A layer of its own w x h image with an alpha channel at `level`, or
  // none (an opaque layer) when `opaque`.
  qvLayer *add(int x, int y, int w, int h, uint32_t colour, uint8_t level, bool opaque = false) {
    qvBitmap *rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    bmp_fill_rect(rgb, 0, 0, w, h, colour);
    qvBitmap *alpha = nullptr;
    if (!opaque) {
      alpha = bmp_alloc_alpha(w, h, 0, nullptr, 0);
      bmp_fill_plane_rect(alpha, 0, 0, w, h, level);
    }
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *layer = nullptr;
    layer_new(L, LAYER_BRUSH, nullptr, x, y, w, h, nullptr, nullptr, img_of_planes(rgb, nullptr, nullptr, alpha), p, -1,
              0, 0, -1, &layer);
    return layer;
  }
};
