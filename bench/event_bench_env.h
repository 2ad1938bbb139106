// The event library as a running script has it, for the benchmarks that
// measure the per-line hook and the poll: the program's wiring installed,
// the X11 driver started, the display and event libraries registered (the
// line hook and the socket watcher), and display 1 open in a window with
// nothing pending. Needs an X server (DISPLAY).
#pragma once

#include <unistd.h>

#include <cstdlib>

#include "bench_commands.h"
#include "display/events/event.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "libs/display/lib_display.h"
#include "libs/event/lib_event.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_pump.h"
#include "platform/x11/x11_window.h"
#include "runtime/events/input_queue.h"
#include "vm/vm.h"

// The state the libraries were registered with (kept open for the run).
inline qvVmState *&qv_event_bench_state() {
  static qvVmState *state = nullptr;
  return state;
}

// Once: true when everything is in place, false without an X server.
inline bool qv_event_bench_setup() {
  static int ready = 0;  // 0 not tried, 1 ready, -1 failed
  if (ready != 0) return ready == 1;
  ready = -1;
  const char *name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  qv_bench_wire();
  if (rt_init_input_queue() != 0 || x11_startup() != 0 || x11_init_wakeup() != 0) return false;
  qvVmState *L = vm_open();
  if (L == nullptr) return false;
  qv_event_bench_state() = L;
  vm_push_copy(L, VM_GLOBALS_INDEX);
  const bool registered = display_register(L) == 0 && event_register(L) == 0;
  vm_pop(L, 1);
  if (!registered) return false;
  qvDisplay *display = nullptr;
  qvDisplayCreate create{};
  if (disp_new(&display) != 0 || disp_finish_create(L, display, &create, 1, false) != 0) return false;
  qvX11Connection *connection = nullptr;
  if (x11_get_connection("", &connection) != 0) return false;
  x11_driver.display_pixel_format = connection->pixel_format;
  display->x11.x = 20;
  display->x11.y = 20;
  if (x11_open_display(display, 0, nullptr, nullptr) != 0) return false;
  display->state = DISPSTATE_OPEN;
  display->x11.window_state = X11_WINDOW_SHOWN;
  // Take the events of the opening.
  for (int i = 0; i < 50; ++i) {
    int code = 0;
    x11_handle_events(L, &code);
    rt_drop_events(L, -1, 1);
    usleep(1000);
  }
  ready = 1;
  return true;
}
