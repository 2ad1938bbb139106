// What a sprite scene costs a script per frame, through the real player on
// an assembled applet, beside pygame on the same scene in the same run.
//
// The scene (bench/programs/sprites_scene.qvs, bench/sprites_scene_pygame.py):
// a 640x480 window over a background picture, N copies of one 32x32 ball
// with an alpha channel, every ball moved each frame by its own velocity
// and bounced off the edges, the same start positions and velocities on
// both sides. The applet calls DisplaySprite once per ball and frame, then
// VWait (the refresh row puts BeginRefresh(True) ... EndRefresh() around
// each frame's DisplaySprite calls); the pygame program pumps its events,
// updates its Group, blits the background, draws the Group and flips the
// display. Both pictures are made at run time by ImageMagick's convert.
//
// A side's cost per frame is (CPU of a run of F frames - CPU of a run of 0
// frames) / F, so that the start, the loading and the first drawing of the
// scene drop out. CPU is user + system time from wait4, of the program
// alone (taskset -c to one processor: the last one this benchmark may use,
// or QV_BENCH_CPU); the X server, started by scripts/with-xvfb, is not
// pinned to it. The four runs of a row (ours F, ours 0, pygame F, pygame 0)
// take turns, ROUNDS times, so that other work on a shared machine weighs
// on both sides alike; medians are taken. Both sides print the sum of all
// positions after the last frame, which must agree, so that the two really
// ran the same motion. F is 200 (QV_SCENE_FRAMES to change it).
//
// Counters: ours_us and pygame_us per frame, x_pygame (ours / pygame), the
// medians of the four runs in ms, and load1, the one-minute load average
// when the row ended.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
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

int frames() {
  const char* f = std::getenv("QV_SCENE_FRAMES");
  const int n = f != nullptr ? std::atoi(f) : 0;
  return n > 0 ? n : 200;
}

struct qvRun {
  bool ok = false;
  double cpu = 0;
  std::string out;
};

// Runs `args` pinned to the benchmark's processor, stdout into a pipe.
qvRun run_pinned(const std::vector<std::string>& args) {
  const qvPinnedRun run = run_pinned_program(args);
  return qvRun{run.usage.ok, run.usage.cpu, run.out};
}

// The scratch directory with the two pictures, made once; "" when convert
// failed.
const std::string& scene_dir() {
  static const std::string dir = []() -> std::string {
    char name[] = "/tmp/qv-scene-XXXXXX";
    if (mkdtemp(name) == nullptr) return "";
    const std::string d = name;
    if (!run_program({"convert", "-size", "640x480", "gradient:#203060-#80a0d0", "PNG24:" + d + "/scene-bg.png"}, ""))
      return "";
    if (!run_program({"convert", "-size", "32x32", "xc:none", "-fill", "#e04020", "-draw", "circle 15.5,15.5 15.5,1",
                      "PNG32:" + d + "/scene-ball.png"},
                     ""))
      return "";
    return d;
  }();
  return dir;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The scene applet for `count` balls and `frames` frames, assembled beside
// the pictures; "" when it did not assemble.
std::string applet(int count, int frames, bool refresh) {
  std::ifstream in(std::string(QV_BENCH_PROGRAMS) + "/sprites_scene.qvs");
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  replace_all(text, "kCOUNT", "k" + std::to_string(count));
  replace_all(text, "kFRAMES", "k" + std::to_string(frames));
  replace_all(text, "kREFRESH", refresh ? "k1" : "k0");
  const std::string base =
      scene_dir() + "/scene-" + std::to_string(count) + "-" + std::to_string(frames) + (refresh ? "-refresh" : "");
  std::ofstream(base + ".qvs") << text;
  return run_program({QV_QVASM, base + ".qvs", "-o", base + ".qva"}, "") ? base + ".qva" : "";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The last number a program printed.
double result_of(const std::string& out) {
  const size_t end = out.find_last_not_of(" \n");
  if (end == std::string::npos) return -1;
  const size_t begin = out.find_last_of(" \n", end);
  return std::strtod(out.c_str() + (begin == std::string::npos ? 0 : begin + 1), nullptr);
}

void scene_row(benchmark::State& state, int count, bool refresh) {
  if (const char *missing = pygame_row_missing()) {
    state.SkipWithError(missing);
    return;
  }
  if (scene_dir().empty()) {
    state.SkipWithError("convert did not make the pictures");
    return;
  }
  const int f = frames();
  const std::string ours_f = applet(count, f, refresh), ours_0 = applet(count, 0, refresh);
  if (ours_f.empty() || ours_0.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  const std::string peer = std::string(QV_BENCH_DIR) + "/sprites_scene_pygame.py";
  const std::vector<std::string> runs[4] = {
      {QV_PLAYER, ours_f, "-QUIET", "-NOSOUND"},
      {QV_PLAYER, ours_0, "-QUIET", "-NOSOUND"},
      {"/usr/bin/python3", peer, std::to_string(count), std::to_string(f), scene_dir()},
      {"/usr/bin/python3", peer, std::to_string(count), "0", scene_dir()},
  };
  std::vector<double> cpu[4];
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; round++) {
      double result[4];
      for (int i = 0; i < 4; i++) {
        const qvRun run = run_pinned(runs[i]);
        if (!run.ok) {
          state.SkipWithError(i < 2 ? "the player failed" : "the pygame program failed");
          return;
        }
        cpu[i].push_back(run.cpu);
        result[i] = result_of(run.out);
      }
      if (result[0] != result[2] || result[1] != result[3]) {
        state.SkipWithError("the two programs ended with different positions");
        return;
      }
    }
    state.SetIterationTime((median(cpu[0]) - median(cpu[1])) / f);
  }
  const double ours = (median(cpu[0]) - median(cpu[1])) / f;
  const double pygame = (median(cpu[2]) - median(cpu[3])) / f;
  state.counters["ours_us"] = ours * 1e6;
  state.counters["pygame_us"] = pygame * 1e6;
  state.counters["x_pygame"] = ours / pygame;
  state.counters["ours_F_ms"] = median(cpu[0]) * 1000;
  state.counters["ours_0_ms"] = median(cpu[1]) * 1000;
  state.counters["pygame_F_ms"] = median(cpu[2]) * 1000;
  state.counters["pygame_0_ms"] = median(cpu[3]) * 1000;
  state.counters["frames"] = f;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

void BM_SpriteScene(benchmark::State& state) { scene_row(state, static_cast<int>(state.range(0)), false); }
BENCHMARK(BM_SpriteScene)->Arg(200)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SpriteSceneRefresh(benchmark::State& state) { scene_row(state, static_cast<int>(state.range(0)), true); }
BENCHMARK(BM_SpriteSceneRefresh)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
