// Interpreter benchmark: each row is one workload run in this VM and, as
// the same algorithm written in Lua, in Debian's lua5.4 (the peer whose
// time is the target), lua5.1 (the former peer: no row may lose ground
// against it) and luajit with its compiler off (`-joff`, reported only).
// Each row prints the times and this VM's time divided by each peer's
// (target: at most 1.0 against lua5.4, with no hook installed). The empty
// command is compared with a call of one of Lua's cheapest C functions
// (coroutine.running).
//
// Memory beside time: the bytes an array element and a hash entry take
// once a table holds 10^6 of them, here the VM's exact count of bytes in
// use, in Lua collectgarbage("count"), both after full collections.
//
// Then the cost of the per-line hook: the runtime always installs one, so
// fib and the loop run again with a no-op line hook, against their own time
// without it: once called at every line, and once behind a closed line
// gate, the way the runtime runs it while it has nothing to do (target for
// the gated hook: less than 20% more). Last, the runtime's real line hook:
// the event library's hook behind the runtime's gate, with the socket
// watcher running, a display open and nothing pending (same target; needs
// an X server, which `make bench` provides). A turn takes the best of REPS runs,
// in CPU time on every side; the sides take turns (ROUNDS times) on one
// processor (the peers inherit the pinning), so that a machine shared with
// other work, or processors of unequal speed, weigh on all alike, and the
// row shows the median of the turns.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "event_bench_env.h"
#include "lua_peer.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"
#include "vm/vm_call.h"
#include "vm/vm_convert.h"
#include "vm/vm_debug.h"
#include "vm/vm_gc.h"
#include "vm/vm_state.h"

namespace {

constexpr int REPS = 3;
constexpr int ROUNDS = 5;

struct qvWorkload {
  const char* name;
  const char* chunk;  // assembly text for this VM
  const char* lua;    // the same algorithm in Lua, returning its result
  bool hook_cost;     // also measured with the line hook installed
};

// A Lua interpreter the rows compare with.
struct qvPeer {
  const char* title;        // column heading
  const char* interpreter;  // program name
  const char* option;       // put before the script, or nullptr
  bool target;              // the ratio to it must stay at or under 1.0
};

const qvPeer peers[] = {
    {"lua5.4", "lua5.4", nullptr, true},
    {"lua5.1", "lua5.1", nullptr, false},
    {"luajit -joff", "luajit", "-joff", false},
};
constexpr int PEERS = sizeof peers / sizeof peers[0];

int32_t empty_command(qvVmState*) { return 0; }

void noop_line_hook(qvVmState*, qvVmDebugInfo*, int32_t*) {}

// How a run installs the no-op line hook.
// `runtime` is the runtime's own gated hook with the event library behind it.
enum class qvHookMode { none, every_line, gated, runtime };

// Stays closed: the gated runs measure what the gate costs while shut.
const std::atomic<int32_t> closed_gate{0};

const qvWorkload workloads[] = {
    {"fib(27)",
     R"(
        .function fib
          .linedefined 1
          .params 1
          .maxstack 4
          .line 2
          LT 1 r0 k2
          JMP small
          .line 3
          GETGLOBAL r1 k"fib"
          SUB r2 r0 k1
          CALL r1 2 2
          GETGLOBAL r2 k"fib"
          SUB r3 r0 k2
          CALL r2 2 2
          ADD r1 r1 r2
          RETURN r1 2
          .line 2
   small: RETURN r0 2
        .end
        .maxstack 2
        .line 1
        CLOSURE r0 fib
        SETGLOBAL r0 k"fib"
        .line 5
        LOADK r1 k27
        CALL r0 2 2
        RETURN r0 2
     )",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return fib(27)",
     true},
    {"loop 10^7",
     R"(
        .maxstack 4
        .line 1
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k10000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: ADD r0 r0 r1
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "local s = 0 for i = 1, 10000000 do s = s + i end return s", true},
    {"array 10^6",
     R"(
        .maxstack 6
        NEWTABLE r0 0 0
        LOADK r1 k1
        LOADK r2 k1000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP t1
    b1: SETTABLE r0 r1 r1
    t1: FORLOOP r1 b1
        LOADK r4 k0
        LOADK r1 k1
        SUB r1 r1 r3
        JMP t2
    b2: GETTABLE r5 r0 r1
        ADD r4 r4 r5
    t2: FORLOOP r1 b2
        RETURN r4 2
     )",
     "local t = {} for i = 1, 1000000 do t[i] = i end\n"
     "local s = 0 for i = 1, 1000000 do s = s + t[i] end return s",
     false},
    {"fields 3*10^6",
     R"(
        .maxstack 5
        NEWTABLE r0 0 0
        SETTABLE r0 k"x" k0
        SETTABLE r0 k"y" k0
        LOADK r1 k1
        LOADK r2 k3000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: GETTABLE r4 r0 k"x"
        ADD r4 r4 r1
        SETTABLE r0 k"x" r4
        GETTABLE r4 r0 k"x"
        SETTABLE r0 k"y" r4
  test: FORLOOP r1 body
        GETTABLE r4 r0 k"y"
        RETURN r4 2
     )",
     "local t = {x = 0, y = 0} for i = 1, 3000000 do t.x = t.x + i t.y = t.x end return t.y", false},
    {"globals 10^7",
     R"(
        .maxstack 5
        LOADK r0 k1
        SETGLOBAL r0 k"g"
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k10000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: GETGLOBAL r4 k"g"
        ADD r0 r0 r4
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "g = 1 local s = 0 for i = 1, 10000000 do s = s + g end return s", false},
    {"methods 3*10^6",
     R"(
        .function inc
          .params 2
          .maxstack 3
          GETTABLE r2 r0 k"v"
          ADD r2 r2 r1
          SETTABLE r0 k"v" r2
          RETURN r0 1
        .end
        .maxstack 7
        NEWTABLE r0 0 0
        SETTABLE r0 k"v" k0
        CLOSURE r1 inc
        SETTABLE r0 k"inc" r1
        LOADK r1 k1
        LOADK r2 k3000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: SELF r4 r0 k"inc"
        MOVE r6 r1
        CALL r4 3 1
  test: FORLOOP r1 body
        GETTABLE r4 r0 k"v"
        RETURN r4 2
     )",
     "local o = {v = 0} function o:inc(d) self.v = self.v + d end\n"
     "for i = 1, 3000000 do o:inc(i) end return o.v",
     false},
    {"closures 10^6",
     R"(
        .function add
          .params 1
          .maxstack 2
          GETUPVAL r1 u0
          ADD r1 r0 r1
          RETURN r1 2
        .end
        .maxstack 8
        LOADK r0 k1
        LOADK r1 k0
        LOADK r2 k1
        LOADK r3 k1000000
        LOADK r4 k1
        SUB r2 r2 r4
        JMP test
  body: CLOSURE r5 add capture(r0)
        MOVE r6 r5
        MOVE r7 r2
        CALL r6 2 2
        ADD r1 r1 r6
  test: FORLOOP r2 body
        RETURN r1 2
     )",
     "local c = 1 local s = 0\n"
     "for i = 1, 1000000 do local f = function(x) return x + c end s = s + f(i) end return s",
     false},
    {"strings 3*10^5",
     R"(
        .maxstack 7
        LOADK r0 k""
        LOADK r1 k1
        LOADK r2 k300000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: LOADK r4 k"item"
        MOVE r5 r1
        LOADK r6 k";"
        CONCAT r0 r4 r6
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "local s = '' for i = 1, 300000 do s = 'item' .. i .. ';' end return s", false},
    {"sieve 10^6",
     R"(
        .maxstack 10
        NEWTABLE r0 0 0
        LOADK r2 k2
        LOADK r3 k1000000
        LOADK r4 k1
        SUB r2 r2 r4
        JMP t1
    b1: LOADBOOL r8 1 0
        SETTABLE r0 r2 r8
    t1: FORLOOP r2 b1
        LOADK r1 k0
        LOADK r2 k2
        LOADK r3 k1000000
        LOADK r4 k1
        SUB r2 r2 r4
        JMP t2
    b2: GETTABLE r8 r0 r2
        TEST r8 r8 0
        JMP t2
        ADD r1 r1 k1
        MUL r5 r2 r2
        MOVE r6 r3
        MOVE r7 r2
        SUB r5 r5 r7
        JMP t3
    b3: LOADBOOL r8 0 0
        SETTABLE r0 r5 r8
    t3: FORLOOP r5 b3
    t2: FORLOOP r2 b2
        RETURN r1 2
     )",
     "local n = 1000000 local p = {} for i = 2, n do p[i] = true end\n"
     "local c = 0 for i = 2, n do if p[i] then c = c + 1\n"
     "  for j = i * i, n, i do p[j] = false end end end return c",
     false},
    {"command 10^7",
     R"(
        .maxstack 6
        GETGLOBAL r4 k"empty"
        LOADK r0 k0
        LOADK r1 k1
        LOADK r2 k10000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: MOVE r5 r4
        CALL r5 1 1
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "local f = coroutine.running for i = 1, 10000000 do f() end return 0", false},
};

// A table of 10^6 entries, built by the chunk (which returns it) and by the
// Lua statement (which fills `t`).
struct qvMemoryRow {
  const char* name;
  const char* chunk;
  const char* lua;
};

const qvMemoryRow memory_rows[] = {
    {"array element",
     R"(
        .maxstack 4
        NEWTABLE r0 0 0
        LOADK r1 k1
        LOADK r2 k1000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: SETTABLE r0 r1 r1
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "for i = 1, 1000000 do t[i] = i end"},
    {"hash entry",
     R"(
        .maxstack 5
        NEWTABLE r0 0 0
        LOADK r1 k1
        LOADK r2 k1000000
        LOADK r3 k1
        SUB r1 r1 r3
        JMP test
  body: UNM r4 r1
        SETTABLE r0 r4 r1
  test: FORLOOP r1 body
        RETURN r0 2
     )",
     "for i = 1, 1000000 do t[-i] = i end"},
};

double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string value_text(qvVmState* L, qvValue* v) {
  if (vm_val_is_number(v) || v->tag == VM_TSTRING) {
    qvValue copy = *v;
    if (vm_value_to_string(L, &copy)) return vm_string_bytes(vm_val_string(&copy));
  }
  return "?";
}

// A fresh VM with the empty command as the global "empty" and the chunk
// loaded on its stack, or nullptr.
qvVmState* open_with_chunk(const char* name, const char* chunk) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (qvasm_assemble(chunk, bytes, &error) != 0) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return nullptr;
  }
  qvVmState* L = vm_open();
  if (L == nullptr) return nullptr;
  vm_check_stack(L, 2);
  vm_push_string(L, "empty");
  vm_push_c_function(L, empty_command);
  vm_set_table(L, VM_GLOBALS_INDEX);
  if (vm_load_buffer(L, bytes.data(), bytes.size(), "=bench") != 0) {
    vm_close(L);
    return nullptr;
  }
  return L;
}

// Best time of REPS runs of the chunk in this VM, with the no-op line hook
// installed as `mode` says; result as text. Each run gets a fresh VM, so
// that one run's garbage does not weigh on the next.
bool run_here(const qvWorkload& w, qvHookMode mode, double* best, std::string* result) {
  *best = 1e300;
  for (int r = 0; r < REPS; r++) {
    qvVmState* L = open_with_chunk(w.name, w.chunk);
    if (L == nullptr) return false;
    if (mode == qvHookMode::runtime)
      rt_install_line_hook(L);
    else if (mode != qvHookMode::none)
      vm_set_hook(L, noop_line_hook, VM_MASK_LINE, 0);
    if (mode == qvHookMode::gated) vm_set_line_gate(L, &closed_gate);
    double t0 = cpu_ms();
    bool ok = vm_protected_call(L, 0, 1, 0) == 0;
    double t = cpu_ms() - t0;
    if (t < *best) *best = t;
    *result = value_text(L, L->top - 1);
    vm_close(L);
    if (!ok) return false;
  }
  return true;
}

// Runs the algorithm in a peer; the script times itself so that start-up
// is not counted.
bool run_lua(const qvPeer& peer, const qvWorkload& w, double* best, std::string* result) {
  std::string script = "local function run() ";
  script += w.lua;
  script += " end\nlocal best, r = math.huge\nfor _ = 1, ";
  script += std::to_string(REPS);
  script +=
      " do local t0 = os.clock() r = run() local t = os.clock() - t0\n"
      "  if t < best then best = t end end\n"
      "io.write(string.format('%.3f ', best * 1000), tostring(r), '\\n')\n";
  std::string out;
  if (!lua_peer_run(script, &out, peer.interpreter, peer.option)) return false;
  size_t space = out.find(' ');
  if (space == std::string::npos) return false;
  *best = std::strtod(out.c_str(), nullptr);
  *result = out.substr(space + 1);
  while (!result->empty() && result->back() == '\n') result->pop_back();
  return true;
}

// Bytes per entry of the table the row's chunk builds, counted after full
// collections before and after; negative when the chunk fails.
double memory_here(const qvMemoryRow& m) {
  qvVmState* L = open_with_chunk(m.name, m.chunk);
  if (L == nullptr) return -1;
  vm_collect(L);
  const size_t before = L->g->nblocks;
  const bool ok = vm_protected_call(L, 0, 1, 0) == 0 && L->top[-1].tag == VM_TTABLE;
  vm_collect(L);
  const size_t after = L->g->nblocks;
  vm_close(L);
  return ok ? static_cast<double>(after - before) / 1e6 : -1;
}

double memory_lua(const qvPeer& peer, const qvMemoryRow& m) {
  std::string script =
      "collectgarbage() collectgarbage() local before = collectgarbage('count')\n"
      "local t = {} ";
  script += m.lua;
  script +=
      "\ncollectgarbage() collectgarbage()\n"
      "io.write(string.format('%.6f', (collectgarbage('count') - before) * 1024 / 1e6), "
      "t[1] and '' or '')\n";
  std::string out;
  if (!lua_peer_run(script, &out, peer.interpreter, peer.option)) return -1;
  return std::strtod(out.c_str(), nullptr);
}

// Keeps this process, and the Lua processes it starts, on the processor
// it runs on now. Without it the scheduler may give the sides processors
// of different speed (a busy sibling thread, another core).
void pin_to_current_cpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0)
    std::fprintf(stderr, "could not pin to processor %d: %s\n", cpu, std::strerror(errno));
}

bool selected(const char* name, int argc, char** argv) { return argc <= 1 || std::strstr(name, argv[1]) != nullptr; }

// The heading of the time and memory rows: this VM, then each peer and
// the ratio to it.
void print_heading(const char* first, const char* tail) {
  std::printf("%-16s %10s", first, "quorvanta");
  for (const qvPeer& p : peers) std::printf(" %12s %6s", p.title, "ratio");
  std::printf("%s\n", tail);
}

// The time rows; true when every ratio to a target peer is at most 1.0
// and every result matches.
bool time_rows(int argc, char** argv) {
  print_heading("workload", "   (median ms)");
  bool all_within = true;
  bool missing[PEERS] = {};
  for (const qvWorkload& w : workloads) {
    if (!selected(w.name, argc, argv)) continue;
    std::vector<double> here;
    std::vector<double> lua[PEERS];
    std::string here_result;
    std::string lua_result[PEERS];
    bool here_ok = true;
    bool lua_ok[PEERS];
    std::fill(lua_ok, lua_ok + PEERS, true);
    for (int round = 0; round < ROUNDS && here_ok; round++) {
      double t = 0;
      here_ok = run_here(w, qvHookMode::none, &t, &here_result);
      here.push_back(t);
      for (int p = 0; p < PEERS; p++) {
        if (lua_ok[p] && (lua_ok[p] = run_lua(peers[p], w, &t, &lua_result[p]))) lua[p].push_back(t);
      }
    }
    if (!here_ok) {
      std::printf("%-16s failed in this VM\n", w.name);
      all_within = false;
      continue;
    }
    const double mine = median(here);
    std::printf("%-16s %10.1f", w.name, mine);
    std::string differs;
    for (int p = 0; p < PEERS; p++) {
      if (!lua_ok[p]) {
        std::printf(" %12s %6s", "n/a", "-");
        missing[p] = true;
        if (peers[p].target) all_within = false;
        continue;
      }
      const double theirs = median(lua[p]);
      const double ratio = theirs > 0 ? mine / theirs : 0;
      std::printf(" %12.1f %6.2f", theirs, ratio);
      if (here_result != lua_result[p]) differs += std::string(" ") + peers[p].title;
      if (peers[p].target && (ratio > 1.0 || here_result != lua_result[p])) all_within = false;
    }
    std::printf("%s\n", differs.empty() ? "" : ("  (results differ:" + differs + ")").c_str());
  }
  for (int p = 0; p < PEERS; p++)
    if (missing[p])
      std::printf("%s could not be run (scripts/install-deps --bench installs it)\n", peers[p].interpreter);
  std::printf("%s\n", all_within ? "target met: no ratio to lua5.4 above 1.0"
                                 : "target missed: a ratio to lua5.4 is above 1.0 or a result differs");
  return all_within;
}

void memory_rows_print(int argc, char** argv) {
  std::printf("\n");
  print_heading("bytes per", "");
  bool all_within = true;
  for (const qvMemoryRow& m : memory_rows) {
    if (!selected(m.name, argc, argv) && !selected("memory", argc, argv)) continue;
    const double mine = memory_here(m);
    if (mine < 0) {
      std::printf("%-16s failed in this VM\n", m.name);
      all_within = false;
      continue;
    }
    std::printf("%-16s %10.6f", m.name, mine);
    for (const qvPeer& p : peers) {
      const double theirs = memory_lua(p, m);
      if (theirs <= 0) {
        std::printf(" %12s %6s", "n/a", "-");
        continue;
      }
      std::printf(" %12.6f %6.2f", theirs, mine / theirs);
      if (p.target && mine > theirs) all_within = false;
    }
    std::printf("\n");
  }
  std::printf("%s\n", all_within ? "target met: no table takes more bytes than in lua5.4"
                                 : "target missed: a table takes more bytes than in lua5.4");
}

// The medians of ROUNDS turns over the modes (the first is the plain run)
// and each mode's result; false when a run fails.
bool take_turns(const qvWorkload& w, const std::vector<qvHookMode>& modes, std::vector<double>* medians,
                std::vector<std::string>* results) {
  std::vector<std::vector<double>> times(modes.size());
  results->assign(modes.size(), std::string());
  for (int round = 0; round < ROUNDS; round++) {
    for (size_t m = 0; m < modes.size(); m++) {
      double t = 0;
      if (!run_here(w, modes[m], &t, &(*results)[m])) return false;
      times[m].push_back(t);
    }
  }
  medians->clear();
  for (const std::vector<double>& t : times) medians->push_back(median(t));
  return true;
}

// One row: the plain time, the hooked time and the cost; true when the
// cost stays under 20% and the results agree.
bool print_hook_row(const std::string& name, double plain, double hooked, const std::string& plain_result,
                    const std::string& hooked_result) {
  const double cost = plain > 0 ? (hooked - plain) / plain : 0;
  std::printf("%-22s %10.1f %10.1f %7.0f%%%s\n", name.c_str(), plain, hooked, 100 * cost,
              plain_result == hooked_result ? "" : "  (results differ!)");
  return cost < 0.2 && plain_result == hooked_result;
}

// Each workload gives two rows: the hook called at every line (for
// reference; a call per line cannot stay under 20% of a loop turn) and the
// hook behind its closed gate, which has the target.
void hook_rows(int argc, char** argv) {
  std::printf("\n%-22s %10s %10s %8s\n", "no-op line hook", "plain ms", "hooked ms", "cost");
  bool gated_within = true;
  for (const qvWorkload& w : workloads) {
    if (!w.hook_cost || !selected(w.name, argc, argv)) continue;
    std::vector<double> t;
    std::vector<std::string> r;
    if (!take_turns(w, {qvHookMode::none, qvHookMode::every_line, qvHookMode::gated}, &t, &r)) {
      std::printf("%-22s failed in this VM\n", w.name);
      gated_within = false;
      continue;
    }
    print_hook_row(w.name, t[0], t[1], r[0], r[1]);  // for reference: no target
    if (!print_hook_row(std::string(w.name) + " gated", t[0], t[2], r[0], r[2]) || r[0] != r[1]) gated_within = false;
  }
  std::printf("%s\n", gated_within ? "target met: the gated line hook costs less than 20%"
                                   : "target missed: the gated line hook costs 20% or more, "
                                     "or a result differs");
}

// The runtime's real line hook against no hook, in one run.
void runtime_hook_rows(int argc, char** argv) {
  std::printf("\n%-22s %10s %10s %8s\n", "runtime line hook", "plain ms", "hooked ms", "cost");
  if (!qv_event_bench_setup()) {
    std::printf("skipped: no X server (DISPLAY)\n");
    return;
  }
  bool within = true;
  for (const qvWorkload& w : workloads) {
    if (!w.hook_cost || !selected(w.name, argc, argv)) continue;
    std::vector<double> t;
    std::vector<std::string> r;
    if (!take_turns(w, {qvHookMode::none, qvHookMode::runtime}, &t, &r)) {
      std::printf("%-22s failed in this VM\n", w.name);
      within = false;
      continue;
    }
    if (!print_hook_row(w.name, t[0], t[1], r[0], r[1])) within = false;
  }
  std::printf("%s\n", within ? "target met: the runtime's line hook costs less than 20%"
                             : "target missed: the runtime's line hook costs 20% or more, "
                               "or a result differs");
}

}  // namespace

// An argument runs only the rows whose name contains it ("memory": the
// memory rows).
// With VM_BENCH_ONCE set, each selected row runs once in this VM and in
// no peer, for counting instructions (valgrind --tool=callgrind); the
// chunk's result is printed so that a count belongs to a run that worked.
// VM_BENCH_ONCE=lua prints the row's Lua script instead, to count a peer's
// instructions on the same algorithm.
bool count_runs(int argc, char** argv) {
  const char* once = std::getenv("VM_BENCH_ONCE");
  if (once == nullptr) return false;
  for (const qvWorkload& w : workloads) {
    if (!selected(w.name, argc, argv)) continue;
    if (std::strcmp(once, "lua") == 0) {
      std::printf("%s\n", w.lua);
      continue;
    }
    qvVmState* L = open_with_chunk(w.name, w.chunk);
    if (L == nullptr) continue;
    const bool ok = vm_protected_call(L, 0, 1, 0) == 0;
    std::printf("%-16s %s\n", w.name, ok ? value_text(L, L->top - 1).c_str() : "failed");
    vm_close(L);
  }
  return true;
}

int main(int argc, char** argv) {
  if (count_runs(argc, argv)) return 0;
  pin_to_current_cpu();
  time_rows(argc, argv);
  memory_rows_print(argc, argv);
  hook_rows(argc, argv);
  runtime_hook_rows(argc, argv);
  return 0;
}
