// The cost of one event-pump pass with nothing pending: the runtime makes
// one at every new script line. Beside it, the plain floor of looking at
// both sources the naive way: one read of the empty wake-up pipe and one
// XPending on the idle connection. Needs an X server (DISPLAY).
#include <benchmark/benchmark.h>

#include "platform/os/os_wakeup.h"
#include "platform/platform_services.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_pump.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"
#include "runtime/events/input_queue.h"

#include <unistd.h>

#include <cstdlib>

namespace {

struct BenchDisplay {
  qvX11DisplayFields fields;
};

BenchDisplay g_display{};

qvDisplay *first_display(void) { return reinterpret_cast<qvDisplay *>(&g_display); }
qvDisplay *next_display(qvDisplay *) { return nullptr; }
qvX11DisplayFields *fields_of(qvDisplay *display) { return &reinterpret_cast<BenchDisplay *>(display)->fields; }

// One open window on the default display; false without an X server.
bool set_up(void) {
  static int state = 0;  // 0 not tried, 1 ready, -1 failed
  if (state != 0) return state == 1;
  state = -1;
  const char *name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  // The pump posts into the runtime's queue, as at start-up, and walks the
  // one display.
  qvPlatformServices services = *os_services();
  services.post_event = rt_post_event;
  qvX11Services x11 = *services.x11;
  x11.display.first_display = first_display;
  x11.display.next_display = next_display;
  x11.display.fields = fields_of;
  services.x11 = &x11;
  os_install_services(&services);
  x11_driver.nomousehook = 1;
  if (rt_init_input_queue() != 0 || x11_startup() != 0 || x11_init_wakeup() != 0) return false;
  qvX11DisplayFields &fields = g_display.fields;
  fields.width = 320;
  fields.height = 200;
  fields.drop_handler = -1;
  fields.clipboard_handler = -1;
  if (x11_alloc_window(nullptr, first_display()) != 0) return false;
  qvX11Connection *connection = nullptr;
  if (x11_get_connection("", &connection) != 0) return false;
  x11_driver.display_pixel_format = connection->pixel_format;
  if (x11_open_display(first_display(), 0, nullptr, nullptr) != 0) return false;
  fields.window_state = X11_WINDOW_SHOWN;
  // Take the events of the opening.
  for (int i = 0; i < 50; ++i) {
    int code = 0;
    x11_handle_events(nullptr, &code);
    rt_drop_events(nullptr, -1, 1);
    usleep(1000);
  }
  state = 1;
  return true;
}

void BM_LinePassNothingPending(benchmark::State &state) {
  if (!set_up()) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  int code = 0;
  for (auto _ : state) benchmark::DoNotOptimize(x11_handle_events(nullptr, &code));
  rt_drop_events(nullptr, -1, 1);
}
BENCHMARK(BM_LinePassNothingPending);

void BM_FloorReadPipeAndXPending(benchmark::State &state) {
  if (!set_up()) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  int read_end = -1;
  os_get_wakeup_pipe(&read_end, nullptr);
  Display *display = x11_driver.connections->display;
  qvWakeMessage message;
  for (auto _ : state) {
    benchmark::DoNotOptimize(read(read_end, &message, sizeof message));
    benchmark::DoNotOptimize(XPending(display));
  }
}
BENCHMARK(BM_FloorReadPipeAndXPending);

}  // namespace
