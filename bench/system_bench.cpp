// Sort benchmark: the system library's Sort on a list of 10^6 random
// numbers, once with the built-in order and once with a script order
// function, against the same work in Debian's lua5.1 (table.sort) in the
// same run. Prints both times and the ratio (this VM's time / lua5.1's;
// the target is at most 1.0). Times are the best of a few runs, CPU time on
// both sides, the sort alone (filling the list is not counted).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "libs/system/lib_system.h"
#include "libs/system/system_tables.h"
#include "lua_peer.h"
#include "vm/vm.h"

namespace {

int ITEMS = 1000000;
constexpr int REPS = 5;

// The order function "less" of the script workload.
const char* const less_source = R"(
    .function less
      .params 2
      .maxstack 3
      LT 0 r0 r1
      JMP no
      LOADK r2 k1
      RETURN r2 2
    no: LOADK r2 k0
      RETURN r2 2
    .end
    .maxstack 2
    CLOSURE r0 less
    SETGLOBAL r0 k"less"
    RETURN r0 1
)";
std::vector<uint8_t> less_chunk;

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Sorts a fresh list of random numbers REPS times; false when something
// failed or the result is out of order.
bool run_here(bool with_function, double* best) {
  *best = 1e300;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  for (int rep = 0; rep < REPS; ++rep) {
    qvVmState* L = vm_open();
    if (L == nullptr) return false;
    vm_check_stack(L, 8);
    vm_push_copy(L, VM_GLOBALS_INDEX);
    vm_register_library(L, nullptr, lib_system_commands, 0);
    vm_set_top(L, 0);
    int32_t load = vm_load_buffer(L, less_chunk.data(), less_chunk.size(), "=bench");
    int32_t run = load == 0 ? vm_protected_call(L, 0, 0, 0) : -1;
    bool ok = load == 0 && run == 0;
    if (!ok) std::fprintf(stderr, "chunk: load %d, run %d\n", load, run);
    vm_get_global(L, "sort");
    vm_new_table_sized(L, ITEMS, 0);
    for (int i = 0; i < ITEMS; ++i) {
      vm_push_number(L, dist(rng));
      vm_raw_set_index(L, -2, i);
    }
    vm_push_copy(L, -1);
    vm_insert(L, 1);  // keep the list at 1 for the check
    if (with_function) vm_get_global(L, "less");
    double t0 = cpu_ms();
    int32_t sorted = ok ? vm_protected_call(L, with_function ? 2 : 1, 0, 0) : -1;
    if (sorted != 0) std::fprintf(stderr, "sort: %d\n", sorted);
    ok = ok && sorted == 0;
    double t = cpu_ms() - t0;
    for (int i = 1; ok && i < ITEMS; ++i) {
      vm_raw_get_index(L, 1, i - 1);
      vm_raw_get_index(L, 1, i);
      ok = vm_to_number(L, -2) <= vm_to_number(L, -1);
      vm_pop(L, 2);
    }
    vm_close(L);
    if (!ok) return false;
    if (t < *best) *best = t;
  }
  return true;
}

bool run_lua(bool with_function, double* best) {
  std::string script = "local N, best = " + std::to_string(ITEMS) +
                       ", math.huge\n"
                       "local less = function(a, b) return a < b end\n"
                       "math.randomseed(42)\n"
                       "for rep = 1, " +
                       std::to_string(REPS) +
                       " do\n"
                       "  local t = {}\n"
                       "  for i = 1, N do t[i] = math.random() end\n"
                       "  local t0 = os.clock()\n";
  script += with_function ? "  table.sort(t, less)\n" : "  table.sort(t)\n";
  script +=
      "  local e = os.clock() - t0\n"
      "  if e < best then best = e end\n"
      "end\n"
      "io.write(best * 1000)\n";
  std::string out;
  if (!lua_peer_run(script, &out)) return false;
  *best = std::strtod(out.c_str(), nullptr);
  return true;
}

}  // namespace

// An argument sets the number of items (for profiling runs).
int main(int argc, char** argv) {
  if (argc > 1 && std::atoi(argv[1]) > 1) ITEMS = std::atoi(argv[1]);
  std::string error;
  if (qvasm_assemble(less_source, less_chunk, &error) != 0) {
    std::fprintf(stderr, "assembling the order function: %s\n", error.c_str());
    return 1;
  }
  std::printf("%-24s %14s %12s %8s\n", "Sort of random numbers", "quorvanta ms", "lua5.1 ms", "ratio");
  bool within = true;
  for (bool with_function : {false, true}) {
    const char* name = with_function ? "script order function" : "built-in order";
    double here = 0;
    double lua = 0;
    if (!run_here(with_function, &here)) {
      std::printf("%-24s failed in this VM\n", name);
      within = false;
      continue;
    }
    if (!run_lua(with_function, &lua)) {
      std::printf("%-24s %14.1f %12s %8s\n", name, here, "n/a", "-");
      continue;
    }
    double ratio = lua > 0 ? here / lua : 0;
    std::printf("%-24s %14.1f %12.1f %8.2f\n", name, here, lua, ratio);
    if (ratio > 1.0) within = false;
  }
  std::printf("%s\n", within ? "target met: no ratio above 1.0" : "target missed: a ratio is above 1.0");
  return 0;
}
