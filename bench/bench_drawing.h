// The drawing libraries (display, pictures, graphics, draw, vector
// graphics) on a fresh VM with the shared FreeType instance, display 1 of
// the given size current (not opened) and shapes filled.
#pragma once

#include "bench_commands.h"
#include "display/window/display.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/draw/lib_draw.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/vectorgraphics/lib_vectorgraphics.h"
#include "text/fonts/font_tt.h"

struct qvDrawingBench {
  qvVmState *L = nullptr;
  qvDisplay *display = nullptr;
  qvDrawingBench(int32_t width, int32_t height) {
    font_tt_init();
    L = vm_open();
    qv_bench_add_library(L, display_register);
    qv_bench_add_library(L, bgpic_register);
    qv_bench_add_library(L, graphics_register);
    qv_bench_add_library(L, draw_register);
    qv_bench_add_library(L, vectorgraphics_register);
    qv_bench_display(L, width, height);
    disp_find(qvObjectRef{1, nullptr}, &display);
    qv_bench_call(L, "setfillstyle", {1});
  }
  ~qvDrawingBench() {
    vectorgraphics_free_all(L);
    draw_free_all(L);
    graphics_free_all(L);
    display_free_all(L);
    bgpic_free_all(L);
    vm_close(L);
    font_tt_done();
  }
  qvDrawingBench(const qvDrawingBench &) = delete;
  qvDrawingBench &operator=(const qvDrawingBench &) = delete;
};
