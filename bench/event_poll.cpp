// The cost of the event library's poll with nothing pending (what the
// per-line hook runs once the line gate opens) beside the driver's bare
// pass that it wraps, in one run: the poll may take at most twice the
// pass. Needs an X server (DISPLAY); `make bench` runs under Xvfb.
#include <benchmark/benchmark.h>

#include "display/event.h"
#include "event_bench_env.h"

namespace {

void BM_DriverPassNothingPending(benchmark::State &state)
{
    if (!qv_event_bench_setup()) {
        state.SkipWithError("no X server (DISPLAY)");
        return;
    }
    qvVmState *L = qv_event_bench_state();
    int code = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(x11_handle_events(L, &code));
    rt_drop_events(L, -1, 1);
}
BENCHMARK(BM_DriverPassNothingPending);

void BM_EventPollNothingPending(benchmark::State &state)
{
    if (!qv_event_bench_setup()) {
        state.SkipWithError("no X server (DISPLAY)");
        return;
    }
    qvVmState *L = qv_event_bench_state();
    int code = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(evt_poll(L, 1, &code));
    rt_drop_events(L, -1, 1);
}
BENCHMARK(BM_EventPollNothingPending);

} // namespace
