// Start-up and whole runs of the real program, in fresh processes: the time
// from exec to the first instruction of the main chunk (an applet whose
// first instruction ends the run, so start-up plus shutdown), and the whole
// run of examples/hello.qva (with every library the program registers,
// the whole system and arexx tables among them). Target: under 20 ms each
// in a Release build. Then hello beside `lua5.4 -e ''`, the start of a
// small interpreter: the two take turns on one processor, each run's CPU
// time (user + system) and peak resident set from wait4; the medians of
// many pairs (targets: at most 1.5x Lua's CPU time, at most 4 MB). Also the system library's registration alone (140
// commands, 1,182 constants) into a fresh VM: target under 1 ms. These
// rows are windowless: their applets declare display 1 hidden and run
// without DISPLAY.
// With an X server (DISPLAY): process start to the demo's first frame (a
// second connection sees its window mapped and a pixel of the gradient brush
// in it) beside a plain Xlib program that maps a 640x480 window and puts one
// image, each floor row running before the demo rows it is compared with.
// Three rows, each target within 2x of the floor:
// - on DISPLAY, where no window manager runs: no frame-extents probe goes
//   out, so the row is the whole time (x_floor: whole over the floor);
// - with a stand-in window manager that answers the probe: within 2x plus
//   its answer time (x_floor: the whole time less the probe's wait, over
//   the floor);
// - with one that never answers: the probe's 100 ms and no more
//   (over_floor_ms: the whole time less the floor's; over_answered_ms: less
//   the answering row's time without its probe wait, so that the demo's own
//   lead over the floor is not counted as the probe's).
// The managers run on a private Xvfb that this benchmark starts (a manager
// on a shared server makes every other client's first window wait), and
// that server has its own floor row. The program reports the probe's wait
// and the times of its start-up phases on stderr under
// QUORVANTA_TRACE_STARTUP; it probes on its start-up thread, beside the rest
// of its start-up, and reports only the part of the wait its first window
// still waited for: the part that ran beside other work delays nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_process.h"
#include "libs/system/lib_system.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

// The X headers last: their macros (None, Bool, Status) would trip the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/stub_window_manager.h"

namespace {

// Starts the program with stdin and stdout on /dev/null, its DISPLAY
// `display` (none when null), its stderr into `stderr_fd` when that is not
// -1 with its start-up trace on, timed from `start`; its process id.
// Everything the child needs is made before the fork: the stand-in window
// manager's thread may hold a lock of this process at that moment.
pid_t start_program(const std::vector<std::string>& args, const char* display, int stderr_fd = -1,
                    std::chrono::steady_clock::time_point start = {}) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("QUORVANTA_TRACE_STARTUP=", 0) != 0) environment.push_back(text);
  }
  if (display != nullptr) environment.push_back(std::string("DISPLAY=") + display);
  if (stderr_fd != -1) {
    environment.push_back(
        "QUORVANTA_TRACE_STARTUP=" +
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()));
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    if (stderr_fd != -1) dup2(stderr_fd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Runs the program windowless; its exit status.
int run_program(const std::vector<std::string>& args) {
  int status = 0;
  waitpid(start_program(args, nullptr), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The applet whose first instruction is End(): assembled once.
const std::string& end_applet() {
  static const std::string path = [] {
    std::string src = "/tmp/qv-bench-end.qvs", out = "/tmp/qv-bench-end.qva";
    std::ofstream(src)
        << ".applet\n.display 1 flags=0x800\n.source \"main\"\nGETGLOBAL r0 k\"end\"\nCALL r0 1 1\nRETURN r0 1\n";
    run_program({QV_QVASM, src, "-o", out});
    return out;
  }();
  return path;
}

void time_runs(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int status = run_program(args);
    auto end = std::chrono::steady_clock::now();
    if (status != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_StartToFirstInstruction(benchmark::State& state) {
  time_runs(state, {QV_PLAYER, end_applet(), "-QUIET", "-NOSOUND"});
}
BENCHMARK(BM_StartToFirstInstruction)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_HelloWholeRun(benchmark::State& state) { time_runs(state, {QV_PLAYER, QV_HELLO, "-QUIET", "-NOSOUND"}); }
BENCHMARK(BM_HelloWholeRun)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One run of `args` without DISPLAY, pinned to the benchmark's processor
// (set in the child, so that no launcher's start counts with it), its
// standard streams on /dev/null: what it used.
qvChildUsage run_pinned(const std::vector<std::string>& args) {
  static const int cpu = std::atoi(bench_cpu().c_str());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string(*entry).rfind("DISPLAY=", 0) != 0) environment.push_back(*entry);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) return {};
  return bench_wait_child(pid);
}

template <typename T>
T median_of(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Pairs of runs, hello first in each; a run starts in a few milliseconds,
// and the medians of this many stand still on a shared machine.
constexpr int kStartPairs = 201;

void BM_HelloBesideLua(benchmark::State& state) {
  const std::vector<std::string> ours = {QV_PLAYER, QV_HELLO, "-QUIET", "-NOSOUND"};
  const std::vector<std::string> lua = {"lua5.4", "-e", ""};
  for (auto _ : state) {
    std::vector<double> our_cpu, lua_cpu;
    std::vector<long> our_rss, lua_rss;
    for (int i = 0; i < kStartPairs; i++) {
      const qvChildUsage a = run_pinned(ours);
      const qvChildUsage b = run_pinned(lua);
      if (!a.ok || !b.ok) {
        state.SkipWithError(!a.ok ? "the player failed" : "lua5.4 failed (scripts/install-deps --bench)");
        return;
      }
      our_cpu.push_back(a.cpu);
      lua_cpu.push_back(b.cpu);
      our_rss.push_back(a.rss_kb);
      lua_rss.push_back(b.rss_kb);
    }
    const double ours_s = median_of(our_cpu), lua_s = median_of(lua_cpu);
    state.SetIterationTime(ours_s);
    state.counters["ours_ms"] = ours_s * 1000;
    state.counters["lua54_ms"] = lua_s * 1000;
    state.counters["x_lua54"] = ours_s / lua_s;
    state.counters["ours_rss_kb"] = static_cast<double>(median_of(our_rss));
    state.counters["ours_rss_max_kb"] = static_cast<double>(*std::max_element(our_rss.begin(), our_rss.end()));
    state.counters["lua54_rss_kb"] = static_cast<double>(median_of(lua_rss));
  }
}
BENCHMARK(BM_HelloBesideLua)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The top-level window of that title once it is viewable, or 0.
Window viewable_window(Display* display, const char* title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      XWindowAttributes a{};
      if (std::string(name) == title && XGetWindowAttributes(display, children[i], &a) != 0 &&
          a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The pixel at (x, y) of the window as 0xRRGGBB.
unsigned long pixel_at(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

// What the program wrote to `fd`, read to its end once the program is gone.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// The part of the frame-extents probe's wait that the program's first
// window waited for, from its trace, in seconds; 0 when it wrote none.
double probe_wait(const std::string& text) {
  const char kLine[] = "frame-extents probe: ";
  const size_t at = text.find(kLine);
  return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + sizeof kLine - 1, nullptr) / 1000;
}

// Adds each "startup: <phase> <us> us" line of the trace to the phase's sum.
void add_phases(const std::string& text, std::map<std::string, double>* sums) {
  const char kLine[] = "startup: ";
  for (size_t at = text.find(kLine); at != std::string::npos; at = text.find(kLine, at + 1)) {
    const size_t begin = at + sizeof kLine - 1, end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    const size_t blank = line.rfind(' ', line.size() - 4);
    if (blank == std::string::npos) continue;
    (*sums)[line.substr(0, blank)] += std::strtod(line.c_str() + blank + 1, nullptr);
  }
}

// Windows come and go while the program starts (its frame-extents probe):
// one gone between listing and asking is no error here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// How a first-frame row measures and reports.
enum class qvFrameRow {
  kFloor,           // the Xlib program: its mean whole time is the floor
  kNoManager,       // the demo; x_floor is whole over the floor
  kAnsweringProbe,  // the demo; x_floor is (whole - probe wait) over the floor
  kSilentProbe,     // the demo; over_floor_ms is whole less the floor
};

// The floors' mean times to the first frame, DISPLAY's and the private
// server's, once their rows have run.
double display_floor_seconds = 0;
double private_floor_seconds = 0;
// The answering manager's row without its probe wait, once it has run: what
// a manager that never answers costs beyond it is the probe's bound at most.
double answered_seconds = 0;

// From the fork to the window of `title` on `server` showing `colour` at
// (x, y), seen by a second connection; the program is stopped after each
// frame. The iteration time is the whole time; the demo rows read the
// program's trace for the probe's wait and the phases.
void time_first_frame(benchmark::State& state, const std::string& server, const std::vector<std::string>& args,
                      const char* title, int x, int y, unsigned long colour, qvFrameRow row, double* floor_seconds) {
  Display* display = XOpenDisplay(server.c_str());
  if (display == nullptr) {
    state.SkipWithError("no X server");
    return;
  }
  XSetErrorHandler(ignore_x_error);
  // Told of each map on the root: until a window maps there is nothing to
  // look at, and looking every half millisecond would take the core from
  // the program under test (both are pinned to it).
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  const bool traced = row != qvFrameRow::kFloor;
  double whole = 0, waited = 0;
  std::map<std::string, double> phases;
  for (auto _ : state) {
    int trace[2] = {-1, -1};
    if (traced && pipe2(trace, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    XSync(display, True);  // the last run's maps and unmaps
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_program(args, server.c_str(), trace[1], start);
    if (trace[1] != -1) close(trace[1]);
    bool seen = false, looking = false;
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        looking = looking || event.type == MapNotify;
      }
      if (!looking) {
        // Nothing mapped yet: wait for the map, and look every 5 ms anyway.
        pollfd watch{ConnectionNumber(display), POLLIN, 0};
        if (poll(&watch, 1, 5) == 1) continue;
      }
      if (Window w = viewable_window(display, title)) {
        looking = true;
        seen = pixel_at(display, w, x, y) == colour;
      }
      if (!seen && looking) usleep(500);
    }
    const auto end = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string text = trace[0] != -1 ? read_all(trace[0]) : std::string();
    if (trace[0] != -1) close(trace[0]);
    add_phases(text, &phases);
    if (!seen) {
      state.SkipWithError("no first frame within 5 s");
      break;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    whole += seconds;
    waited += probe_wait(text);
    state.SetIterationTime(seconds);
  }
  XCloseDisplay(display);
  const double runs = static_cast<double>(state.iterations());
  if (runs == 0) return;
  if (row == qvFrameRow::kFloor) {
    *floor_seconds = whole / runs;
    return;
  }
  state.counters["whole_ms"] = whole / runs * 1000;
  // Each phase of the way, in milliseconds since the fork (the probe's
  // wait included from the first phase after the main thread's join on:
  // "x connected" and "connection set up" come from the start-up thread).
  for (const auto& [phase, sum] : phases) state.counters["at " + phase] = sum / runs / 1000;
  state.counters["probe_ms"] = waited / runs * 1000;
  if (row == qvFrameRow::kAnsweringProbe) answered_seconds = (whole - waited) / runs;
  if (row == qvFrameRow::kSilentProbe && answered_seconds > 0)
    state.counters["over_answered_ms"] = (whole / runs - answered_seconds) * 1000;
  if (*floor_seconds <= 0) return;
  if (row == qvFrameRow::kNoManager) state.counters["x_floor"] = whole / runs / *floor_seconds;
  if (row == qvFrameRow::kAnsweringProbe) state.counters["x_floor"] = (whole - waited) / runs / *floor_seconds;
  if (row == qvFrameRow::kSilentProbe) state.counters["over_floor_ms"] = (whole / runs - *floor_seconds) * 1000;
}

const char* display_name() {
  const char* name = std::getenv("DISPLAY");
  return name != nullptr ? name : "";
}

void BM_XlibFirstFrameFloor(benchmark::State& state) {
  time_first_frame(state, display_name(), {QV_XLIB_FLOOR}, "Xlib first frame", 240, 195, 0x2050E0, qvFrameRow::kFloor,
                   &display_floor_seconds);
}
BENCHMARK(BM_XlibFirstFrameFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The gradient brush's left edge shows its start colour.
void demo_first_frame(benchmark::State& state, const std::string& server, qvFrameRow row, double* floor_seconds) {
  time_first_frame(state, server, {QV_PLAYER, QV_DEMO, "-QUIET", "-NOSOUND"}, "Quorvanta demo", 240, 195, 0x2050E0, row,
                   floor_seconds);
}

void BM_DemoFirstFrame(benchmark::State& state) {
  demo_first_frame(state, display_name(), qvFrameRow::kNoManager, &display_floor_seconds);
}
BENCHMARK(BM_DemoFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A private Xvfb for the rows with a window manager, started on first use
// (the display number it picks comes back through -displayfd) and stopped
// when the benchmark ends. Its name is empty when it could not start. It
// inherits this process's CPU pin: its floor row and its demo rows share
// one core with the server alike.
class qvPrivateXServer {
 public:
  qvPrivateXServer() {
    int number[2] = {-1, -1};
    if (pipe2(number, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(number[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          "1280x1024x24", "-nolisten",  "tcp",      "-noreset", nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      fcntl(number[1], F_SETFD, 0);  // the one descriptor Xvfb writes to
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execvp(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    close(number[1]);
    std::string text;
    pollfd watch{number[0], POLLIN, 0};
    // The number ends with a newline; end of file means Xvfb is gone.
    while (pid_ > 0 && text.find('\n') == std::string::npos && poll(&watch, 1, 10000) == 1) {
      char buffer[16];
      const ssize_t n = read(number[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    close(number[0]);
    if (text.find('\n') != std::string::npos) name_ = ":" + text.substr(0, text.find('\n'));
  }
  qvPrivateXServer(const qvPrivateXServer&) = delete;
  qvPrivateXServer& operator=(const qvPrivateXServer&) = delete;
  ~qvPrivateXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

const std::string& private_server() {
  static const qvPrivateXServer server;
  return server.name();
}

void BM_XlibFirstFramePrivateFloor(benchmark::State& state) {
  if (private_server().empty()) {
    state.SkipWithError("no private Xvfb");
    return;
  }
  time_first_frame(state, private_server(), {QV_XLIB_FLOOR}, "Xlib first frame", 240, 195, 0x2050E0, qvFrameRow::kFloor,
                   &private_floor_seconds);
}
BENCHMARK(BM_XlibFirstFramePrivateFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The demo on the private server with a stand-in manager that owns "WM_S0"
// and names its window in "_NET_SUPPORTING_WM_CHECK"; `probes` counts the
// frame-extents requests it saw per run (1: the program did probe).
void demo_with_manager(benchmark::State& state, bool answers) {
  if (private_server().empty()) {
    state.SkipWithError("no private Xvfb");
    return;
  }
  const long extents[4] = {3, 5, 20, 4};  // left, right, top, bottom
  qvStubWindowManager manager(private_server(), {true, true, false, answers}, extents);
  if (!manager.running()) {
    state.SkipWithError("the stand-in window manager did not connect");
    return;
  }
  demo_first_frame(state, private_server(), answers ? qvFrameRow::kAnsweringProbe : qvFrameRow::kSilentProbe,
                   &private_floor_seconds);
  if (state.iterations() > 0) state.counters["probes"] = manager.requests() / static_cast<double>(state.iterations());
}

void BM_DemoFirstFrameAnsweringManager(benchmark::State& state) { demo_with_manager(state, true); }
BENCHMARK(BM_DemoFirstFrameAnsweringManager)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DemoFirstFrameSilentManager(benchmark::State& state) { demo_with_manager(state, false); }
BENCHMARK(BM_DemoFirstFrameSilentManager)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SystemRegistration(benchmark::State& state) {
  for (auto _ : state) {
    qvVmState* L = vm_open();
    vm_push_copy(L, VM_GLOBALS_INDEX);
    auto start = std::chrono::steady_clock::now();
    int32_t code = system_register(L);
    auto end = std::chrono::steady_clock::now();
    system_free_all(L);
    vm_close(L);
    rt_reset_registries();
    if (code != 0) {
      state.SkipWithError("the registration failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_SystemRegistration)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
