// One event pump pass with pointer motion over 1,000 simple buttons (the
// hover rule walks them in hit order and hit-tests each) beside a plain loop
// that tests the same rectangles for the pointer: the pass may take at most
// twice the loop. No X server is needed: the display stays closed and its
// last known pointer position is used.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_commands.h"
#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/event/lib_event.h"
#include "platform/os/os_worker_queue.h"
#include "runtime/events/input_queue.h"
#include "vm/vm.h"

namespace {

constexpr int kButtons = 1000;

struct qvButtonBench {
  qvVmState *L = nullptr;
  qvDisplay *display = nullptr;
  std::vector<qvBGPicButton> rects;
};

// Display 1 with a picture holding 1,000 buttons of 16 x 16 pixels in rows
// of 40, newest last on the pointer's path.
qvButtonBench *setup() {
  static qvButtonBench bench;
  static int ready = 0;
  if (ready != 0) return ready == 1 ? &bench : nullptr;
  ready = -1;
  qv_bench_wire();
  if (rt_init_input_queue() != 0 || os_init_worker_queue() != 0) return nullptr;
  bench.L = vm_open();
  vm_push_copy(bench.L, VM_GLOBALS_INDEX);
  const bool registered =
      display_register(bench.L) == 0 && bgpic_register(bench.L) == 0 && event_register(bench.L) == 0;
  vm_pop(bench.L, 1);
  qvDisplayCreate create{};
  if (!registered || disp_new(&bench.display) != 0 ||
      disp_finish_create(bench.L, bench.display, &create, 1, false) != 0 || bench.display->bgpic == nullptr)
    return nullptr;
  bench.display->scale_x = bench.display->scale_y = 1.0;
  for (int i = 0; i < kButtons; ++i) {
    auto *b = static_cast<qvBGPicButton *>(std::calloc(1, sizeof(qvBGPicButton)));
    b->id = qvObjectRef{i + 1, nullptr};
    b->x1 = (i % 40) * 16;
    b->y1 = (i / 40) * 16;
    b->x2 = b->x1 + 15;
    b->y2 = b->y1 + 15;
    b->enabled = 1;
    for (int32_t &h : b->handlers) h = -1;
    b->userdata_ref = -1;
    evt_add_button(bench.display->bgpic, b);
    bench.rects.push_back(*b);
  }
  ready = 1;
  return &bench;
}

// The pointer alternates between two spots near the oldest buttons, which
// the hit order reaches last.
int32_t spot(int64_t n) { return (n & 1) != 0 ? 3 : 20; }

void BM_PumpPassMotionOverButtons(benchmark::State &state) {
  qvButtonBench *bench = setup();
  if (bench == nullptr) {
    state.SkipWithError("setup failed");
    return;
  }
  int64_t n = 0;
  for (auto _ : state) {
    bench->display->mouse_x = spot(n);
    bench->display->mouse_y = spot(n++);
    bench->display->x11.mouse_moved = 1;
    benchmark::DoNotOptimize(evt_pump(bench->L, 1));
  }
}
BENCHMARK(BM_PumpPassMotionOverButtons);

void BM_PlainLoopOverTheSameRectangles(benchmark::State &state) {
  qvButtonBench *bench = setup();
  if (bench == nullptr) {
    state.SkipWithError("setup failed");
    return;
  }
  int64_t n = 0;
  const double scale_x = bench->display->scale_x, scale_y = bench->display->scale_y;
  for (auto _ : state) {
    const int32_t x = static_cast<int32_t>(spot(n) / scale_x);
    const int32_t y = static_cast<int32_t>(spot(n++) / scale_y);
    const qvBGPicButton *hit = nullptr;
    for (auto it = bench->rects.rbegin(); it != bench->rects.rend() && hit == nullptr; ++it) {
      if (x >= it->x1 && x <= it->x2 && y >= it->y1 && y <= it->y2) hit = &*it;
    }
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_PlainLoopOverTheSameRectangles);

}  // namespace
