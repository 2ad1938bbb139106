// The cost of the event library's poll with nothing pending (what the
// per-line hook runs once the line gate opens) beside the driver's bare
// pass that it wraps, in one run: the poll may take at most twice the
// pass. Needs an X server (DISPLAY); `make bench` runs under Xvfb.
#include <benchmark/benchmark.h>

#include "display/events/event.h"
#include "event_bench_env.h"

namespace {

// Runs one poll function with nothing pending.
template <int (*poll)(qvVmState *, int *)>
void poll_nothing_pending(benchmark::State &state) {
  if (!qv_event_bench_setup()) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  qvVmState *L = qv_event_bench_state();
  int code = 0;
  for (auto _ : state) benchmark::DoNotOptimize(poll(L, &code));
  rt_drop_events(L, -1, 1);
}

// The line hook's poll: mode 1.
int line_hook_poll(qvVmState *L, int *code) { return evt_poll(L, 1, code); }

void BM_DriverPassNothingPending(benchmark::State &state) { poll_nothing_pending<x11_handle_events>(state); }
BENCHMARK(BM_DriverPassNothingPending);

void BM_EventPollNothingPending(benchmark::State &state) { poll_nothing_pending<line_hook_poll>(state); }
BENCHMARK(BM_EventPollNothingPending);

}  // namespace
