// A benchmark VM with the display, picture, graphics and brush libraries:
// registering them, and at the end their objects freed, their state reset,
// the VM closed.
#pragma once

#include "bench_commands.h"
#include "display/bgpic.h"
#include "display/display.h"
#include "display/lib_bgpic.h"
#include "display/lib_display.h"
#include "gfx/gfx_state.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/graphics/lib_graphics.h"
#include "vm/vm.h"

// The display, picture, graphics and brush libraries, registered in the
// program's order.
inline void qv_bench_open_brush_libs(qvVmState *L) {
  qv_bench_add_library(L, disp_lib_init);
  qv_bench_add_library(L, bgpic_lib_init);
  qv_bench_add_library(L, graphics_register);
  qv_bench_add_library(L, brush_register);
}

inline void qv_bench_close_brush_libs(qvVmState *L) {
  brush_lib_free_all(L);
  graphics_free_all(L);
  disp_lib_cleanup(L);
  bgpic_lib_cleanup(L);
  disp_reset();
  bgpic_reset();
  brush_reset();
  gfx_reset_state();
  vm_close(L);
}
