// Start-up and whole runs of the real program, in fresh processes: the time
// from exec to the first instruction of the main chunk (an applet whose
// first instruction ends the run, so start-up plus shutdown), and the whole
// run of examples/hello.qva (with every library the program registers,
// the whole system and arexx tables among them). Target: under 20 ms each
// in a Release build. Also the system library's registration alone (140
// commands, 1,182 constants) into a fresh VM: target under 1 ms. These
// rows are windowless: their applets declare display 1 hidden and run
// without DISPLAY.
// With an X server (DISPLAY): process start to the demo's first frame (a
// second connection sees its window mapped and a pixel of the gradient brush
// in it) beside a plain Xlib program that maps a 640x480 window and puts one
// image. Target: within 2x of that floor once the frame-extents probe's wait
// (up to 100 ms without a window manager) is taken off, under 200 ms in all.
// The demo's row shows the time without the probe's wait (which the program
// reports on stderr under QUORVANTA_TRACE_STARTUP); its counters give the
// whole time, the wait, and the time without it over the floor's (the floor
// row runs first). The program probes on its start-up thread, beside the
// rest of its start-up, and reports only the part of the wait its first
// window still waited for: the part that ran beside other work delays
// nothing and is not taken off.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "libs/system/lib_system.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

// The X headers last: their macros (None, Bool, Status) would trip the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Starts the program with stdin and stdout on /dev/null, without DISPLAY
// unless `with_display`, its stderr into `stderr_fd` when that is not -1
// with its start-up trace on, timed from `start`; its process id.
pid_t start_program(const std::vector<std::string>& args, bool with_display, int stderr_fd = -1,
                    std::chrono::steady_clock::time_point start = {}) {
  // Made before the fork: the child only sets it.
  const std::string trace_start =
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    if (stderr_fd != -1) {
      dup2(stderr_fd, 2);
      setenv("QUORVANTA_TRACE_STARTUP", trace_start.c_str(), 1);
    }
    if (!with_display) unsetenv("DISPLAY");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs the program windowless; its exit status.
int run_program(const std::vector<std::string>& args) {
  int status = 0;
  waitpid(start_program(args, false), &status, 0);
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

// The floor's mean time to its first frame, once its row has run.
double floor_seconds = 0;

// From the fork to the window of `title` showing `colour` at (x, y), seen
// by a second connection; the program is stopped after each frame. With
// `probe_apart` the iteration time is that less the program's frame-extents
// probe wait, and the counters give the whole time and the wait.
// Windows come and go while the program starts (its frame-extents probe):
// one gone between listing and asking is no error here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

void time_first_frame(benchmark::State& state, const std::vector<std::string>& args, const char* title, int x, int y,
                      unsigned long colour, bool probe_apart) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  XSetErrorHandler(ignore_x_error);
  double whole = 0, waited = 0;
  std::map<std::string, double> phases;
  for (auto _ : state) {
    int trace[2] = {-1, -1};
    if (probe_apart && pipe2(trace, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_program(args, true, trace[1], start);
    if (trace[1] != -1) close(trace[1]);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      if (Window w = viewable_window(display, title)) seen = pixel_at(display, w, x, y) == colour;
      if (!seen) usleep(500);
    }
    const auto end = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string text = trace[0] != -1 ? read_all(trace[0]) : std::string();
    if (trace[0] != -1) close(trace[0]);
    const double probe = probe_wait(text);
    add_phases(text, &phases);
    if (!seen) {
      state.SkipWithError("no first frame within 5 s");
      break;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    whole += seconds;
    waited += probe;
    state.SetIterationTime(seconds - probe);
  }
  XCloseDisplay(display);
  const double runs = static_cast<double>(state.iterations());
  if (runs == 0) return;
  if (!probe_apart) {
    floor_seconds = whole / runs;
    return;
  }
  state.counters["whole_ms"] = whole / runs * 1000;
  // Each phase of the way, in milliseconds since the fork (the probe's
  // wait included from the first phase after the main thread's join on:
  // "x connected" and "connection set up" come from the start-up thread).
  for (const auto& [phase, sum] : phases) state.counters["at " + phase] = sum / runs / 1000;
  state.counters["probe_ms"] = waited / runs * 1000;
  if (floor_seconds > 0) state.counters["x_floor"] = (whole - waited) / runs / floor_seconds;
}

void BM_XlibFirstFrameFloor(benchmark::State& state) {
  time_first_frame(state, {QV_XLIB_FLOOR}, "Xlib first frame", 240, 195, 0x2050E0, false);
}
BENCHMARK(BM_XlibFirstFrameFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The time is without the probe's wait; the gradient brush's left edge shows
// its start colour.
void BM_DemoFirstFrame(benchmark::State& state) {
  time_first_frame(state, {QV_PLAYER, QV_DEMO, "-QUIET", "-NOSOUND"}, "Quorvanta demo", 240, 195, 0x2050E0, true);
}
BENCHMARK(BM_DemoFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
