// A plugin command against the same built-in command: hostprobe.qvp's
// HpAdd reads two numbers and pushes their sum through the host's VM
// table, BuiltinAdd does the same linked into the program. Each run times
// both loops of 10^6 calls in turns (best of nine each) and reports
// their ratio; the host tables should add no cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "host/host_tables.h"
#include "plugins/plugins.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

int32_t builtin_add(qvVmState *L) {
  vm_push_number(L, vm_check_number(L, 1) + vm_check_number(L, 2));
  return 1;
}

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// for i = 1, 10^6 do f(1, 2) end, with f the global `name`.
std::string loop(const char *name) {
  return std::string(
             ".maxstack 8\n"
             "GETGLOBAL r4 k\"") +
         name +
         "\"\n"
         "LOADK r0 k0\n"
         "LOADK r1 k1\n"
         "LOADK r2 k1000000\n"
         "LOADK r3 k1\n"
         "SUB r1 r1 r3\n"
         "JMP test\n"
         "body: MOVE r5 r4\n"
         "LOADK r6 k1\n"
         "LOADK r7 k2\n"
         "CALL r5 3 2\n"
         "test: FORLOOP r1 body\n"
         "RETURN r0 2\n";
}

// One timed run of an assembled loop; -1 on failure.
double run_once(qvVmState *L, const std::vector<uint8_t> &bytes) {
  if (vm_load_buffer(L, bytes.data(), bytes.size(), "=bench") != 0) return -1;
  const double t0 = cpu_ms();
  if (vm_protected_call(L, 0, 0, 0) != 0) return -1;
  return cpu_ms() - t0;
}

// The best CPU times of nine runs of each loop, the two loops taking turns
// so that a busy machine weighs on both alike; false on failure.
bool best_pair(qvVmState *L, double *plugin, double *builtin) {
  std::vector<uint8_t> a, b;
  std::string error;
  if (qvasm_assemble(loop("hpadd").c_str(), a, &error) != 0) return false;
  if (qvasm_assemble(loop("builtinadd").c_str(), b, &error) != 0) return false;
  *plugin = *builtin = 1e300;
  for (int r = 0; r < 9; r++) {
    const double x = run_once(L, a), y = run_once(L, b);
    if (x < 0 || y < 0) return false;
    *plugin = std::min(*plugin, x);
    *builtin = std::min(*builtin, y);
  }
  return true;
}

void BM_PluginCommandVsBuiltin(benchmark::State &state) {
  rt_console_set_quiet(1);
  plugin_host_install();
  qvVmState *L = vm_open();
  qvPluginNode *node = nullptr;
  if (L == nullptr || plugin_load(QV_HOSTPROBE, 0, &node) != 0 || plugin_activate(L, node) != 0) {
    state.SkipWithError("hostprobe.qvp did not load");
    return;
  }
  vm_push_string(L, "builtinadd");
  vm_push_c_function(L, builtin_add);
  vm_set_table(L, VM_GLOBALS_INDEX);
  double plugin = 0, builtin = 0;
  for (auto _ : state) {
    if (!best_pair(L, &plugin, &builtin)) {
      state.SkipWithError("the loop failed");
      break;
    }
  }
  state.counters["plugin_ms"] = plugin;
  state.counters["builtin_ms"] = builtin;
  state.counters["ratio"] = builtin > 0 ? plugin / builtin : 0;
  plugin_free_libraries(L);
  vm_close(L);
  plugin_unload_all();
}
BENCHMARK(BM_PluginCommandVsBuiltin)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
