// Whole programs, as a user meets them: the player started from the shell
// on an applet beside Debian's lua5.4 on the same program written in Lua
// (and luajit -joff, when installed, for information). The programs live
// in bench/programs/, the applets in the assembler's text form, each next
// to its Lua source: recursive fib, numeric loops, a table filled and read
// with string keys, closure creation; each runs 0.3 s or more, so that a
// row measures the interpreter more than the start. Then hello (the
// example applet against `lua5.4 -e 'print("hello")'`): the start itself.
//
// The sides take turns (A B A B, ROUNDS pairs) on one processor (taskset
// -c, the last processor this benchmark may use, or QV_BENCH_CPU), so that
// other work on a shared machine weighs on both alike. Each run's CPU time
// (user + system) and peak resident set come from wait4, as /usr/bin/time
// reports them (%U + %S, %M). luajit -joff takes its turn in every round
// too, after the two sides: its single runs spread by a seventh on a
// loaded machine, and a median of its first three alone followed them
// more than the margin its ratio is read against. A row gives the medians
// of both sides, their ratio (targets: at most 1.0 windowless, 1.05 with a
// window, 1.5 for hello) and the peak RSS of both (targets: hello at most
// 4 MB, the table program at most Lua's).
//
// Windowless rows run without DISPLAY (the applets declare display 1
// hidden); with DISPLAY set the four programs run again with display 1 a
// 320x240 window. A window row runs the hidden applet in the same turns
// too, and gives the window's cost against it (target: at most 1.05x the
// hidden run plus the fixed start cost of a window). That start cost is its
// own row, first: an empty applet (bench/programs/empty.qvs) with display 1
// a window against the same applet hidden, in turns; the difference of the
// medians is the start cost the window rows take off. A last row runs the
// empty windowed applet beside the plain Xlib program of the start-up
// benchmark (xlib_first_frame --exit: a window mapped, one image put, the
// server synced; target: at most 1.5x its CPU time).
//
// The window's slope rows split a window's cost into what grows with the
// work and what it costs once: each program at its length and at a longer
// one (fib one step deeper, the other programs' counts doubled), each
// hidden and as a window, in turns. The slope, (window long - window) /
// (hidden long - hidden), is the window's cost per unit of work against the
// hidden run (target: at most 1.05); the fixed cost, window - slope x
// hidden, is what the window adds once whatever the length (its start, the
// finish of the window after the first frame, and the pointer-poll
// thread's connection), the same at both lengths.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"

namespace {

constexpr int ROUNDS = 5;
// The start rows run programs of a few milliseconds: more turns.
constexpr int START_ROUNDS = 15;
// The slope rows take a difference of medians: more turns than the rows.
constexpr int SLOPE_ROUNDS = 9;

// What a window adds to an empty applet's CPU time, in seconds: set by the
// start row, which runs before the window rows.
double window_start_s = 0;

// One run of a program: its CPU seconds, peak RSS in KB and output.
struct qvRun {
  bool ok = false;
  double cpu = 0;
  long rss_kb = 0;
  std::string out;
};

// Runs `args` pinned to the benchmark's processor, stdout into a pipe,
// without DISPLAY unless `with_display`.
qvRun run_pinned(const std::vector<std::string>& args, bool with_display) {
  const qvPinnedRun run = run_pinned_program(args, with_display);
  return qvRun{run.usage.ok, run.usage.cpu, run.usage.rss_kb, run.out};
}

bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch directory for the assembled applets, made once.
const std::string& scratch() {
  static const std::string dir = [] {
    char name[] = "/tmp/qv-whole-XXXXXX";
    return std::string(mkdtemp(name) != nullptr ? name : "/tmp");
  }();
  return dir;
}

// A program's longer form: every `from` in its applet made `to`.
struct qvLonger {
  const char* from;
  const char* to;
};

// The program's applet, assembled (with display 1 a window when asked, in
// its longer form when given); "" when the assembler failed.
std::string applet(const std::string& program, bool window, const qvLonger* longer = nullptr) {
  std::string text = read_file(std::string(QV_BENCH_PROGRAMS) + "/" + program + ".qvs");
  if (window) {
    const std::string hidden = ".display 1 flags=0x800";
    const size_t at = text.find(hidden);
    if (at == std::string::npos) return "";
    text.replace(at, hidden.size(), ".display 1 width=320 height=240");
  }
  if (longer != nullptr) {
    const std::string from = longer->from, to = longer->to;
    size_t at = text.find(from);
    if (at == std::string::npos) return "";
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  }
  const std::string base = scratch() + "/" + program + (window ? "-window" : "") + (longer != nullptr ? "-long" : "");
  std::ofstream(base + ".qvs") << text;
  int status = 0;
  pid_t pid = fork();
  if (pid == 0) {
    execl(QV_QVASM, QV_QVASM, (base + ".qvs").c_str(), "-o", (base + ".qva").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? base + ".qva" : "";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The last number in a program's output (the player and Lua may write
// integers differently: 4e14 or 400000000000000).
double result_of(const std::string& out) {
  const size_t end = out.find_last_not_of(" \n");
  if (end == std::string::npos) return 0;
  const size_t begin = out.find_last_of(" \n", end);
  return std::strtod(out.c_str() + (begin == std::string::npos ? 0 : begin + 1), nullptr);
}

// ROUNDS pairs of runs, the player first in each; the counters of the row.
// With `hidden` (a window row) the player also runs the hidden applet in
// each turn, and the row gives the window's cost against it.
void compare(benchmark::State& state, const std::vector<std::string>& ours, const std::vector<std::string>& lua,
             bool with_display, bool numeric_result, const std::vector<std::string>* hidden = nullptr) {
  std::vector<double> our_cpu, lua_cpu, hidden_cpu;
  long our_rss = 0, lua_rss = 0;
  const bool luajit = have_program("luajit");
  std::vector<double> jit_cpu;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; round++) {
      const qvRun a = run_pinned(ours, with_display);
      const qvRun b = run_pinned(lua, false);
      if (!a.ok || !b.ok) {
        state.SkipWithError(!a.ok ? "the player failed" : "lua5.4 failed");
        return;
      }
      if (numeric_result ? result_of(a.out) != result_of(b.out) : a.out != b.out) {
        state.SkipWithError(("results differ: " + a.out + " / " + b.out).c_str());
        return;
      }
      our_cpu.push_back(a.cpu);
      lua_cpu.push_back(b.cpu);
      if (hidden != nullptr) {
        const qvRun h = run_pinned(*hidden, false);
        if (!h.ok || result_of(h.out) != result_of(a.out)) {
          state.SkipWithError("the hidden run failed or differs");
          return;
        }
        hidden_cpu.push_back(h.cpu);
      }
      our_rss = std::max(our_rss, a.rss_kb);
      lua_rss = std::max(lua_rss, b.rss_kb);
      if (luajit) {
        std::vector<std::string> jit = lua;
        jit[0] = "luajit";
        jit.insert(jit.begin() + 1, "-joff");
        const qvRun c = run_pinned(jit, false);
        if (c.ok) jit_cpu.push_back(c.cpu);
      }
    }
    state.SetIterationTime(median(our_cpu));
  }
  const double ours_s = median(our_cpu), lua_s = median(lua_cpu);
  state.counters["ours_ms"] = ours_s * 1000;
  state.counters["ours_min_ms"] = *std::min_element(our_cpu.begin(), our_cpu.end()) * 1000;
  state.counters["ours_max_ms"] = *std::max_element(our_cpu.begin(), our_cpu.end()) * 1000;
  state.counters["lua54_ms"] = lua_s * 1000;
  state.counters["lua54_min_ms"] = *std::min_element(lua_cpu.begin(), lua_cpu.end()) * 1000;
  state.counters["lua54_max_ms"] = *std::max_element(lua_cpu.begin(), lua_cpu.end()) * 1000;
  state.counters["x_lua54"] = ours_s / lua_s;
  if (!jit_cpu.empty()) state.counters["x_luajit_joff"] = ours_s / median(jit_cpu);
  if (!hidden_cpu.empty()) {
    const double hidden_s = median(hidden_cpu);
    state.counters["hidden_ms"] = hidden_s * 1000;
    state.counters["x_hidden"] = ours_s / hidden_s;
    state.counters["window_start_ms"] = window_start_s * 1000;
    state.counters["x_hidden_after_start"] = (ours_s - window_start_s) / hidden_s;
  }
  state.counters["ours_rss_kb"] = static_cast<double>(our_rss);
  state.counters["lua54_rss_kb"] = static_cast<double>(lua_rss);
}

void program_row(benchmark::State& state, const char* program, bool window) {
  if (!have_program("lua5.4")) {
    state.SkipWithError("no lua5.4 (scripts/install-deps --bench)");
    return;
  }
  if (window && std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  const std::string qva = applet(program, window);
  if (qva.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  const std::string hidden_qva = window ? applet(program, false) : "";
  const std::vector<std::string> hidden = {QV_PLAYER, hidden_qva, "-QUIET", "-NOSOUND"};
  compare(state, {QV_PLAYER, qva, "-QUIET", "-NOSOUND"},
          {"lua5.4", std::string(QV_BENCH_PROGRAMS) + "/" + program + ".lua"}, window, true,
          window ? &hidden : nullptr);
}

// Median CPU seconds of each side, the sides taking turns; empty when a
// run failed.
std::vector<double> turns(const std::vector<std::pair<std::vector<std::string>, bool>>& sides) {
  std::vector<std::vector<double>> cpu(sides.size());
  for (int round = 0; round < START_ROUNDS; round++) {
    for (size_t i = 0; i < sides.size(); i++) {
      const qvRun run = run_pinned(sides[i].first, sides[i].second);
      if (!run.ok) return {};
      cpu[i].push_back(run.cpu);
    }
  }
  std::vector<double> medians;
  for (const std::vector<double>& side : cpu) medians.push_back(median(side));
  return medians;
}

// The fixed cost of a window: the empty applet as a window and hidden.
void BM_WindowStart(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  const std::string window = applet("empty", true), hidden = applet("empty", false);
  if (window.empty() || hidden.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  for (auto _ : state) {
    const std::vector<double> cpu =
        turns({{{QV_PLAYER, window, "-QUIET", "-NOSOUND"}, true}, {{QV_PLAYER, hidden, "-QUIET", "-NOSOUND"}, false}});
    if (cpu.empty()) {
      state.SkipWithError("the player failed");
      return;
    }
    window_start_s = std::max(0.0, cpu[0] - cpu[1]);
    state.SetIterationTime(cpu[0]);
    state.counters["window_ms"] = cpu[0] * 1000;
    state.counters["hidden_ms"] = cpu[1] * 1000;
    state.counters["window_start_ms"] = window_start_s * 1000;
  }
}
BENCHMARK(BM_WindowStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef QV_XLIB_FLOOR
// The empty windowed applet beside the plain Xlib program.
void BM_EmptyWindowAgainstXlib(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  const std::string window = applet("empty", true);
  if (window.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  for (auto _ : state) {
    const std::vector<double> cpu =
        turns({{{QV_PLAYER, window, "-QUIET", "-NOSOUND"}, true}, {{QV_XLIB_FLOOR, "--exit"}, true}});
    if (cpu.empty()) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(cpu[0]);
    state.counters["ours_ms"] = cpu[0] * 1000;
    state.counters["xlib_ms"] = cpu[1] * 1000;
    state.counters["x_xlib"] = cpu[0] / cpu[1];
  }
}
BENCHMARK(BM_EmptyWindowAgainstXlib)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

void BM_Hello(benchmark::State& state) {
  if (!have_program("lua5.4")) {
    state.SkipWithError("no lua5.4 (scripts/install-deps --bench)");
    return;
  }
  compare(state, {QV_PLAYER, QV_HELLO, "-QUIET", "-NOSOUND"}, {"lua5.4", "-e", "print(\"hello\")"}, false, false);
}
BENCHMARK(BM_Hello)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The window's slope and fixed cost for one program (see the top).
void window_slope_row(benchmark::State& state, const char* program, const qvLonger& longer) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  // Hidden, window, hidden long, window long.
  const std::string qva[4] = {applet(program, false), applet(program, true), applet(program, false, &longer),
                              applet(program, true, &longer)};
  for (const std::string& a : qva) {
    if (a.empty()) {
      state.SkipWithError("the applet did not assemble");
      return;
    }
  }
  std::vector<double> cpu[4];
  for (auto _ : state) {
    for (int round = 0; round < SLOPE_ROUNDS; round++) {
      double result[4] = {};
      for (int i = 0; i < 4; i++) {
        const qvRun run = run_pinned({QV_PLAYER, qva[i], "-QUIET", "-NOSOUND"}, i % 2 == 1);
        if (!run.ok) {
          state.SkipWithError("the player failed");
          return;
        }
        cpu[i].push_back(run.cpu);
        result[i] = result_of(run.out);
      }
      if (result[0] != result[1] || result[2] != result[3]) {
        state.SkipWithError("the window and the hidden run differ");
        return;
      }
    }
    state.SetIterationTime(median(cpu[1]));
  }
  const double hidden = median(cpu[0]), window = median(cpu[1]);
  const double hidden_long = median(cpu[2]), window_long = median(cpu[3]);
  const double slope = (window_long - window) / (hidden_long - hidden);
  state.counters["hidden_ms"] = hidden * 1000;
  state.counters["window_ms"] = window * 1000;
  state.counters["hidden_long_ms"] = hidden_long * 1000;
  state.counters["window_long_ms"] = window_long * 1000;
  state.counters["x_hidden"] = window / hidden;
  state.counters["x_hidden_long"] = window_long / hidden_long;
  state.counters["x_hidden_slope"] = slope;
  state.counters["window_fixed_ms"] = (window - slope * hidden) * 1000;
}

#define QV_WINDOW_SLOPE_ROW(name, from, to)                                                                      \
  void BM_##name##_window_slope(benchmark::State& state) { window_slope_row(state, #name, qvLonger{from, to}); } \
  BENCHMARK(BM_##name##_window_slope)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

#define QV_PROGRAM_ROWS(name)                                                           \
  void BM_##name(benchmark::State& state) { program_row(state, #name, false); }         \
  BENCHMARK(BM_##name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);  \
  void BM_##name##_window(benchmark::State& state) { program_row(state, #name, true); } \
  BENCHMARK(BM_##name##_window)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

QV_PROGRAM_ROWS(fib)
QV_PROGRAM_ROWS(loops)
QV_PROGRAM_ROWS(tables)
QV_PROGRAM_ROWS(closures)

// fib(35) makes 1.62 times the calls of fib(34); the loops' counts double.
QV_WINDOW_SLOPE_ROW(fib, "k34", "k35")
QV_WINDOW_SLOPE_ROW(loops, "k8000", "k16000")
QV_WINDOW_SLOPE_ROW(tables, "k300000", "k600000")
QV_WINDOW_SLOPE_ROW(closures, "k10000000", "k20000000")

}  // namespace
