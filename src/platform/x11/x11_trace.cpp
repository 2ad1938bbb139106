// The start-up phase trace (x11_trace.h).
#include "platform/x11/x11_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Once this many different phases are recorded, further ones are dropped without output.
constexpr int kMaxPhases = 32;

// The start-up thread writes phases too.
struct qvStartupTrace {
  std::mutex mutex;
  bool checked = false;
  bool on = false;
  int64_t start_ns = 0;
  clockid_t clock = CLOCK_MONOTONIC;
  const char *written[kMaxPhases] = {};
  int count = 0;
};

qvStartupTrace trace;

int64_t now_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Field 22 of /proc/self/stat: the start in clock ticks since boot, which
// CLOCK_BOOTTIME counts from too.
int64_t kernel_start_ns(void) {
  FILE *file = std::fopen("/proc/self/stat", "r");
  // Every failure here returns 0, which makes the reported times count from boot.
  if (file == nullptr) return 0;
  char text[1024] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  // The command name may hold blanks and parentheses: count from its end.
  const char *at = std::strrchr(text, ')');
  if (at == nullptr) return 0;
  // The parenthesis ends field 2, so the first pass stops at the blank before field 3 and the
  // twentieth at the one before field 22.
  for (int field = 2; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
  if (at == nullptr) return 0;
  const long long ticks = std::strtoll(at + 1, nullptr, 10);
  const long hz = sysconf(_SC_CLK_TCK);
  // At 100 ticks a second each tick is 10,000,000 ns, so 250 ticks give 2,500,000,000.
  return hz > 0 ? ticks * (1000000000 / hz) : 0;
}

void check(void) {
  std::lock_guard<std::mutex> lock(trace.mutex);
  if (trace.checked) return;
  trace.checked = true;
  const char *value = std::getenv("QUORVANTA_TRACE_STARTUP");
  if (value == nullptr) return;
  trace.on = true;
  const long long given = std::strtoll(value, nullptr, 10);
  // A value such as "1", or text that parses to 0, only switches tracing on.
  if (given > 1000000) {
    trace.start_ns = given;
    trace.clock = CLOCK_MONOTONIC;
  } else {
    trace.start_ns = kernel_start_ns();
    trace.clock = CLOCK_BOOTTIME;
  }
}

}  // namespace

bool x11_tracing_startup(void) {
  check();
  // Needs no lock: `on` never changes once check() has run.
  return trace.on;
}

void x11_trace_startup(const char *phase) {
  if (!x11_tracing_startup()) return;
  // Taken only after check() has released it, as this mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> lock(trace.mutex);
  if (trace.count == kMaxPhases) return;
  for (int i = 0; i < trace.count; ++i)
    if (std::strcmp(trace.written[i], phase) == 0) return;
  trace.written[trace.count++] = phase;
  const int64_t since = now_ns(trace.clock) - trace.start_ns;
  std::fprintf(stderr, "startup: %s %lld us\n", phase, static_cast<long long>(since / 1000));
}
