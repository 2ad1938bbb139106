// Collector benchmark: an allocation-churn program (10^6 short-lived tables
// while 10^5 stay live in a ring) run in this VM and, as the same
// algorithm, in Debian's lua5.1 in the same run. Printed for both: the
// total time (best of a few runs), the longest pause (the largest gap
// between two loop iterations, in a second pass that reads the CPU clock
// at every iteration on both sides) and the memory in use at the end.
// This VM's collector stops the world; lua5.1's is incremental, so the
// pause column shows what that choice costs.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "lua_peer.h"
#include "vm/vm.h"
#include "vm/vm_call.h"
#include "vm/vm_func.h"
#include "vm/vm_string.h"
#include "vm/vm_table.h"

namespace {

constexpr int REPS = 3;

// The churn: live[i % 100000 + 1] = {i} for i = 0 .. 999999, then the sum
// of live[k][1] as the result. The timed form (clocked) reads clock()
// after every iteration and also returns the largest gap, in ms.
const char* const churn_chunk = R"(
        .maxstack 8
        NEWTABLE r0 0 0
        LOADK r1 k0
        LOADK r2 k999999
        LOADK r3 k1
        SUB r1 r1 r3
        JMP t1
  b1:   MOD r4 r1 k100000
        ADD r4 r4 k1
        NEWTABLE r5 1 0
        SETTABLE r5 k1 r1
        SETTABLE r0 r4 r5
  t1:   FORLOOP r1 b1
        LOADK r6 k0
        LOADK r1 k1
        LOADK r2 k100000
        SUB r1 r1 r3
        JMP t2
  b2:   GETTABLE r5 r0 r1
        GETTABLE r5 r5 k1
        ADD r6 r6 r5
  t2:   FORLOOP r1 b2
        RETURN r6 2
)";

const char* const clocked_chunk = R"(
        .maxstack 10
        NEWTABLE r0 0 0
        GETGLOBAL r6 k"clock"
        CALL r6 1 2
        LOADK r7 k0
        LOADK r1 k0
        LOADK r2 k999999
        LOADK r3 k1
        SUB r1 r1 r3
        JMP t1
  b1:   MOD r4 r1 k100000
        ADD r4 r4 k1
        NEWTABLE r5 1 0
        SETTABLE r5 k1 r1
        SETTABLE r0 r4 r5
        GETGLOBAL r8 k"clock"
        CALL r8 1 2
        SUB r9 r8 r6
        LT 0 r7 r9
        JMP keep
        MOVE r7 r9
  keep: MOVE r6 r8
  t1:   FORLOOP r1 b1
        MUL r7 r7 k1000
        RETURN r7 2
)";

const char* const churn_lua =
    "local live = {}\n"
    "for i = 0, 999999 do live[i % 100000 + 1] = {i} end\n"
    "local s = 0 for k = 1, 100000 do s = s + live[k][1] end\n"
    "return s";

const char* const clocked_lua =
    "local live = {}\n"
    "local last, gap = os.clock(), 0\n"
    "for i = 0, 999999 do\n"
    "  live[i % 100000 + 1] = {i}\n"
    "  local c = os.clock() local d = c - last if gap < d then gap = d end last = c\n"
    "end\n"
    "return gap * 1000";

double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

int32_t clock_command(qvVmState* L) {
  // The same clock as lua5.1's os.clock, in seconds.
  vm_val_set_number(L->top++, static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
  return 1;
}

struct qvRun {
  double ms;      // CPU time of the run
  double result;  // what the chunk returned
  double kb;      // bytes in use at the end, in KB
};

// Runs a chunk in a fresh VM.
bool run_here(const char* chunk, qvRun* out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (qvasm_assemble(chunk, bytes, &error) != 0) {
    std::fprintf(stderr, "assembly: %s\n", error.c_str());
    return false;
  }
  struct Source {
    std::vector<uint8_t>* bytes;
    bool done;
  } src{&bytes, false};
  auto reader = [](qvVmState*, void* data, size_t* size) -> const char* {
    Source* s = static_cast<Source*>(data);
    *size = s->done ? 0 : s->bytes->size();
    s->done = true;
    return *size ? reinterpret_cast<const char*>(s->bytes->data()) : nullptr;
  };
  qvVmState* L = vm_open();
  if (L == nullptr) return false;
  qvVmClosure* cl = vm_new_c_closure(L, 0);
  cl->f = clock_command;
  qvValue key;
  vm_val_set_object(&key, vm_new_cstring(L, "clock"));
  vm_val_set_object(vm_table_set(L, vm_val_table(&L->globals), &key), cl);
  bool ok = vm_load_chunk(L, reader, &src, "=gcbench") == 0;
  if (ok) {
    double t0 = cpu_ms();
    ok = vm_protected_call(L, 0, 1, 0) == 0;
    out->ms = cpu_ms() - t0;
    ok = ok && vm_val_is_number(L->top - 1);
    if (ok) out->result = (L->top - 1)->v.n;
    out->kb = static_cast<double>(L->g->nblocks) / 1024;
  }
  vm_close(L);
  return ok;
}

// Runs the script in lua5.1 (fork/execvp, output through a pipe); it
// times itself, so start-up is not counted.
bool run_lua(const char* body, qvRun* out) {
  std::string script = "local function run() ";
  script += body;
  script +=
      " end\ncollectgarbage() collectgarbage()\n"
      "local t0 = os.clock() local r = run() local t = os.clock() - t0\n"
      "io.write(string.format('%.3f %.17g %.1f\\n', t * 1000, r, collectgarbage('count')))\n";
  std::string text;
  if (!lua_peer_run(script, &text)) return false;
  return std::sscanf(text.c_str(), "%lf %lf %lf", &out->ms, &out->result, &out->kb) == 3;
}

using qvRunner = bool (*)(const char*, qvRun*);

// Best total time of REPS runs (with the result and end memory of the
// last), and the longest pause seen by the clocked form in REPS runs.
bool measure(qvRunner runner, const char* churn, const char* clocked, qvRun* total, double* pause_ms) {
  double best = 1e300;
  for (int r = 0; r < REPS; r++) {
    if (!runner(churn, total)) return false;
    if (total->ms < best) best = total->ms;
  }
  total->ms = best;
  *pause_ms = 1e300;
  for (int r = 0; r < REPS; r++) {
    qvRun clocked_run{};
    if (!runner(clocked, &clocked_run)) return false;
    // The smallest of the runs' longest gaps: a gap stretched by the
    // shared machine is not the collector's.
    if (clocked_run.result < *pause_ms) *pause_ms = clocked_run.result;
  }
  return true;
}

}  // namespace

int main() {
  qvRun here{};
  qvRun lua{};
  double here_pause = 0;
  double lua_pause = 0;
  std::printf("allocation churn: 10^6 short-lived tables, 10^5 live\n");
  std::printf("%-10s %12s %18s %12s %14s\n", "", "total ms", "longest pause ms", "end KB", "result");
  if (!measure(run_here, churn_chunk, clocked_chunk, &here, &here_pause)) {
    std::printf("failed in this VM\n");
    return 1;
  }
  std::printf("%-10s %12.1f %18.2f %12.0f %14.0f\n", "quorvanta", here.ms, here_pause, here.kb, here.result);
  if (!measure(run_lua, churn_lua, clocked_lua, &lua, &lua_pause)) {
    std::printf("lua5.1 could not be run (scripts/install-deps installs it)\n");
    return 0;
  }
  std::printf("%-10s %12.1f %18.2f %12.0f %14.0f%s\n", "lua5.1", lua.ms, lua_pause, lua.kb, lua.result,
              lua.result == here.result ? "" : "  (results differ!)");
  std::printf("ratio      %12.2f %18.2f\n", here.ms / lua.ms, here_pause / lua_pause);
  return 0;
}
