// Pictures made and dropped in a loop, as a user meets them: the player on
// an applet (bench/programs/brush_loop.qvs, assembled as the whole-program
// benchmark assembles its programs) that copies a 640x480 brush, scales the
// copy to 1920x1080 (smooth) and frees it, COUNT times, beside pixman
// scaling the same picture bilinear into a reused malloc'd 1920x1080 buffer
// in a process of its own. Each side runs with COUNT calls and with none;
// the difference over COUNT is the cost of a call: CPU time (user +
// system) and page faults (minor + major), both from wait4. Targets: at
// most 1.2x pixman's time a call, and page faults a call under a tenth of
// the 2,300 a call of fresh mappings cost. The peak resident set of the
// looping runs is printed beside the peer's.
//
// The sides take turns (ours, peer; ROUNDS times) on one processor
// (taskset -c, QV_BENCH_CPU or the last processor this benchmark may use);
// medians are given.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pixman.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"

namespace {

constexpr int ROUNDS = 5, COUNT = 200;

using qvUsage = qvChildUsage;

void pin_self() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(std::atoi(bench_cpu().c_str()), &set);
  sched_setaffinity(0, sizeof set, &set);
}

// The player on the applet, pinned, its output discarded, without DISPLAY.
qvUsage run_player(const std::string &qva) {
  const std::string cpu = bench_cpu();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    unsetenv("DISPLAY");
    execlp("taskset", "taskset", "-c", cpu.c_str(), QV_PLAYER, qva.c_str(), "-QUIET", "-NOSOUND",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid > 0 ? bench_wait_child(pid) : qvUsage{};
}

// The peer in a child process: the source made, then `count` bilinear
// scales into one malloc'd buffer.
qvUsage run_peer(int count) {
  pid_t pid = fork();
  if (pid == 0) {
    pin_self();
    constexpr int sw = 640, sh = 480, dw = 1920, dh = 1080;
    auto *src = static_cast<uint32_t *>(std::malloc(size_t{sw} * sh * 4));
    auto *dst = static_cast<uint32_t *>(std::malloc(size_t{dw} * dh * 4));
    if (src == nullptr || dst == nullptr) _exit(1);
    std::fill(src, src + size_t{sw} * sh, 0xFF336699u);
    pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sh, src, sw * 4);
    pixman_image_t *d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dw, dh, dst, dw * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / dw), pixman_double_to_fixed(double(sh) / dh));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (int i = 0; i < count; ++i) pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
    pixman_image_unref(s);
    pixman_image_unref(d);
    _exit(0);
  }
  return pid > 0 ? bench_wait_child(pid) : qvUsage{};
}

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The applet with COUNT set to `count`; "" when it did not assemble.
std::string applet(int count) {
  std::string text = read_file(std::string(QV_BENCH_PROGRAMS) + "/brush_loop.qvs");
  const size_t at = text.find("kCOUNT");
  if (at == std::string::npos) return "";
  text.replace(at, 6, "k" + std::to_string(count));
  static const std::string dir = [] {
    char name[] = "/tmp/qv-brush-XXXXXX";
    return std::string(mkdtemp(name) != nullptr ? name : "/tmp");
  }();
  const std::string base = dir + "/brush_loop_" + std::to_string(count);
  std::ofstream(base + ".qvs") << text;
  pid_t pid = fork();
  if (pid == 0) {
    execl(QV_QVASM, QV_QVASM, (base + ".qvs").c_str(), "-o", (base + ".qva").c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? base + ".qva" : "";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_BrushScaleLoop(benchmark::State &state) {
  const std::string looping = applet(COUNT), empty = applet(0);
  if (looping.empty() || empty.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  std::vector<double> our_ms, our_faults, peer_ms, peer_faults;
  long our_rss = 0, peer_rss = 0;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      const qvUsage a = run_player(looping), a0 = run_player(empty);
      const qvUsage b = run_peer(COUNT), b0 = run_peer(0);
      if (!a.ok || !a0.ok || !b.ok || !b0.ok) {
        state.SkipWithError(!a.ok || !a0.ok ? "the player failed" : "the peer failed");
        return;
      }
      our_ms.push_back((a.cpu - a0.cpu) * 1000 / COUNT);
      our_faults.push_back((a.faults - a0.faults) / COUNT);
      peer_ms.push_back((b.cpu - b0.cpu) * 1000 / COUNT);
      peer_faults.push_back((b.faults - b0.faults) / COUNT);
      our_rss = std::max(our_rss, a.rss_kb);
      peer_rss = std::max(peer_rss, b.rss_kb);
    }
    state.SetIterationTime(median(our_ms) / 1000);
  }
  state.counters["ours_ms_call"] = median(our_ms);
  state.counters["pixman_ms_call"] = median(peer_ms);
  state.counters["x_pixman"] = median(our_ms) / median(peer_ms);
  state.counters["ours_faults_call"] = median(our_faults);
  state.counters["pixman_faults_call"] = median(peer_faults);
  state.counters["ours_rss_kb"] = static_cast<double>(our_rss);
  state.counters["pixman_rss_kb"] = static_cast<double>(peer_rss);
}
BENCHMARK(BM_BrushScaleLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
