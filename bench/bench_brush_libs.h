// A benchmark VM with the display, picture, graphics and brush libraries:
// registering them, and at the end their objects freed, their state reset,
// the VM closed.
#pragma once

#include "bench_commands.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "vm/vm.h"

// The display, picture, graphics and brush libraries, registered in the
// program's order.
inline void qv_bench_open_brush_libs(qvVmState *L) {
  qv_bench_add_library(L, display_register);
  qv_bench_add_library(L, bgpic_register);
  qv_bench_add_library(L, graphics_register);
  qv_bench_add_library(L, brush_register);
}

inline void qv_bench_close_brush_libs(qvVmState *L) {
  brush_free_all(L);
  graphics_free_all(L);
  display_free_all(L);
  bgpic_free_all(L);
  disp_reset();
  bgpic_reset();
  brush_reset();
  gfx_reset_state();
  vm_close(L);
}
