// LoadAnim through the real player, per frame, beside ffmpeg decoding the
// same file to BGRA and beside the floor of keeping the frames, in one run.
//
// Three files of 640x480 frames: the 100-frame GIF of the GIF benchmarks
// (delta frames as anim saving writes them), a 100-frame IFF ANIM written
// by our writer (operation-5 deltas: a still background, a ball that moves
// and a band of colours that cycles), and a 150-frame Motion-JPEG AVI that
// ffmpeg writes from its test source. An applet assembled beside each file
// calls LoadAnim(1, file) on a hidden display; the player's cost a frame is
// (CPU of that run - CPU of the same applet without the call) / frames.
// ffmpeg's is (CPU of decoding the whole file to BGRA on one thread - CPU of
// decoding its first frame alone) / (frames - 1), so that the starts drop
// out of both. CPU is user + system time from wait4, each program pinned to
// one processor (taskset -c: the last one this benchmark may use, or
// QV_BENCH_CPU); the four runs of a row take turns ROUNDS times (7) and the
// medians are taken.
//
// The floor is what keeping the frames costs with no decoding: the same
// number of frames of the same size made by the anims' allocation path
// (bmp_from_argb of one warm 640x480 ARGB frame into a new RGB bitmap),
// kept, then freed, in a process of its own that makes one such pass, as
// a player that loads once does: this program run again (kFloorArgument),
// pinned as the players are, in the same turns; its CPU time of the pass,
// a frame, is the median of ROUNDS such processes. (Passes made over and
// over in this process ran on whatever processor it was given, unlike the
// players, and each after passes that had mapped, written and unmapped as
// much in the same process; interleaved with passes in processes of their
// own, their median came out some 5% lower on a loaded machine.)
//
// PlayAnim of the loaded anim, once at full speed on the hidden display, is
// timed the same way: play_ms is (CPU of loading and playing - CPU of
// loading) / frames.
//
// With QV_BASE_PLAYER naming another build's player (the one before a
// change), that player runs the same applets in the same turns, and
// base_ms and base_play_ms give its costs a frame beside ours.
//
// PlayAnim beside pygame (BM_PlayAnimPlayerGif, under scripts/with-xvfb):
// the GIF's 100 frames shown kPlayPasses times at full speed in a shown
// 640x480 window. Ours: an applet that calls DisableVWait(), LoadAnim(1,
// file) and PlayAnim(1, 0, 0, #FASTSPEED, passes), each frame drawn onto
// the display and shown; its cost a frame is (CPU of that run - CPU of the
// same applet without PlayAnim) / frames shown. pygame
// (bench/anim_play_pygame.py): the same frames, decoded by ffmpeg to RGB
// beforehand, made surfaces of the window's format at its start, then each
// frame blitted onto the window and flipped, the events pumped between;
// (CPU of showing them all - CPU of showing none) / frames shown. Both
// pinned as above, their turns taken ROUNDS times, medians taken. Target:
// ours within 0.75 ms a frame. Counters: ours_ms, pygame_ms, x_pygame,
// frames, load1.
//
// Targets a frame: the GIF within 1.2x the floor; the IFF ANIM within the
// floor plus 1.5x ffmpeg; the AVI within the floor plus 1.3x ffmpeg.
// Counters: ours_ms, floor_ms, ffmpeg_ms, target_ms, x_target (ours /
// target), x_floor and play_ms, all a frame, and load1 when the row ended.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "anim_bench_files.h"
#include "bench_pictures.h"
#include "bench_process.h"
#include "gfx/image/image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/pixel_store.h"

namespace {

constexpr int ROUNDS = 7;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kIffFrames = kBenchIffFrames, kAviFrames = 150;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The CPU seconds of a pinned run of `args`, or -1 when it failed.
double run_cpu(const std::vector<std::string> &args) {
  static const std::string cpu = bench_cpu();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    unsetenv("DISPLAY");
    std::vector<char *> argv = {const_cast<char *>("taskset"), const_cast<char *>("-c"),
                                const_cast<char *>(cpu.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp("taskset", argv.data());
    _exit(127);
  }
  const qvChildUsage usage = bench_wait_child(pid);
  return usage.ok ? usage.cpu : -1;
}

const std::string &avi_file() {
  static const BenchTempName temp(".avi");
  static const bool made =
      run_program({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25",
                   "-frames:v", std::to_string(kAviFrames), "-c:v", "mjpeg", "-q:v", "3", temp.path},
                  "");
  return made ? temp.path : temp.base;
}

// A scratch directory for the applets, removed with what it holds when
// the program ends.
struct qvScratch {
  std::string dir;
  std::vector<std::string> files;
  qvScratch() {
    char name[] = "/tmp/qv-animload-XXXXXX";
    if (mkdtemp(name) != nullptr) dir = name;
  }
  ~qvScratch() {
    for (const std::string &file : files) std::remove(file.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
};

qvScratch &scratch_dir() {
  static qvScratch scratch;
  return scratch;
}

// A path in the scratch directory, removed at the end.
std::string scratch_file(const std::string &name) {
  qvScratch &scratch = scratch_dir();
  scratch.files.push_back(scratch.dir + "/" + name);
  return scratch.files.back();
}

// An applet on a hidden display that loads `file` into anim 1 (none:
// does nothing) and with `play` plays it once at full speed (PlayAnim(1,
// 0, 0, #FASTSPEED, 1)), assembled; "" when the assembler failed.
std::string applet(const std::string &name, const std::string &file, bool play = false) {
  const std::string base = scratch_dir().dir + "/" + name;
  scratch_file(name + ".qvs");
  scratch_file(name + ".qva");
  std::ofstream text(base + ".qvs");
  text << ".applet version=9.1\n.title \"" << name << "\"\n.display 1 flags=0x800\n.maxstack 8\n";
  if (!file.empty()) text << "GETGLOBAL r1 k\"loadanim\"\nLOADK r2 k1\nLOADK r3 k\"" << file << "\"\nCALL r1 3 1\n";
  if (play)
    text << "GETGLOBAL r1 k\"playanim\"\nLOADK r2 k1\nLOADK r3 k0\nLOADK r4 k0\nLOADK r5 k-2\nLOADK r6 k1\n"
            "CALL r1 6 1\n";
  text << "RETURN r0 1\n";
  text.close();
  return run_program({QV_QVASM, base + ".qvs", "-o", base + ".qva"}, "") ? base + ".qva" : "";
}

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One pass of the floor: `frames` frames made, kept and freed; its CPU
// seconds. The pixel store's kept buffers are given back before and after,
// so that the pass writes fresh pages.
double floor_pass(int frames) {
  static const std::vector<uint32_t> source = [] {
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    return pixels;
  }();
  pix_release_kept();
  std::vector<qvBitmap *> kept(static_cast<size_t>(frames), nullptr);
  const double start = cpu_now();
  for (qvBitmap *&rgb : kept) {
    bmp_from_argb(source.data(), -1, kWidth, kHeight, kWidth, true, 0, nullptr, &rgb, nullptr, nullptr);
    benchmark::DoNotOptimize(rgb);
  }
  for (qvBitmap *rgb : kept) bmp_free_rgb(rgb);
  pix_release_kept();
  return cpu_now() - start;
}

// This program run with this argument and a number of frames makes one
// pass of the floor, prints its CPU seconds and ends (main, below).
constexpr const char *kFloorArgument = "--qv-floor-pass";

// A pass of the floor in a process of its own, pinned: its CPU seconds, or
// -1 when it failed.
double floor_pass_alone(int frames) {
  static const std::string self = [] {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  }();
  const qvPinnedRun run = run_pinned_program({self, kFloorArgument, std::to_string(frames)}, false);
  if (!run.usage.ok || run.out.empty()) return -1;
  return std::atof(run.out.c_str());
}

// What a target adds to the floor: a multiple of the floor (GIF) or of
// ffmpeg's time.
struct qvTarget {
  double floor_factor, ffmpeg_factor;
};

void load_row(benchmark::State &state, const std::string &file, int frames, const char *format, qvTarget target) {
  if (file.size() < 5 || access(file.c_str(), R_OK) != 0) {
    state.SkipWithError("the anim file was not made");
    return;
  }
  const std::string load = applet(std::string("load-") + format, file), empty = applet("empty", "");
  const std::string play = applet(std::string("play-") + format, file, true);
  if (load.empty() || empty.empty() || play.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  std::vector<std::string> ffmpeg = {"ffmpeg", "-threads", "1", "-v", "error", "-nostdin"};
  if (std::string(format) == "iff") ffmpeg.insert(ffmpeg.end(), {"-f", "iff"});
  ffmpeg.insert(ffmpeg.end(), {"-i", file, "-fps_mode", "passthrough"});
  std::vector<std::string> ffmpeg_one = ffmpeg;
  for (std::vector<std::string> *args : {&ffmpeg, &ffmpeg_one}) {
    if (args == &ffmpeg_one) args->insert(args->end(), {"-frames:v", "1"});
    args->insert(args->end(), {"-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null"});
  }
  // ffmpeg must give every frame, or its time is of another decode.
  {
    const std::string check = scratch_file("check.bgra");
    std::vector<std::string> once = ffmpeg;
    once.back() = check;
    const bool ran = run_program(once, "");
    FILE *f = std::fopen(check.c_str(), "rb");
    long bytes = -1;
    if (f != nullptr && std::fseek(f, 0, SEEK_END) == 0) bytes = std::ftell(f);
    if (f != nullptr) std::fclose(f);
    std::remove(check.c_str());
    if (!ran || bytes != static_cast<long>(frames) * kWidth * kHeight * 4) {
      state.SkipWithError(("ffmpeg gave " + std::to_string(bytes / (kWidth * kHeight * 4)) + " frames").c_str());
      return;
    }
  }
  const std::vector<std::string> runs[5] = {
      {QV_PLAYER, load, "-QUIET", "-NOSOUND"}, {QV_PLAYER, empty, "-QUIET", "-NOSOUND"}, ffmpeg, ffmpeg_one,
      {QV_PLAYER, play, "-QUIET", "-NOSOUND"},
  };
  const char *base = std::getenv("QV_BASE_PLAYER");
  const std::vector<std::string> base_runs[3] = {
      {base != nullptr ? base : "", load, "-QUIET", "-NOSOUND"},
      {base != nullptr ? base : "", empty, "-QUIET", "-NOSOUND"},
      {base != nullptr ? base : "", play, "-QUIET", "-NOSOUND"},
  };
  std::vector<double> cpu[6], base_cpu[3];
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      for (int i = 0; base != nullptr && i < 3; ++i) {
        const double seconds = run_cpu(base_runs[i]);
        if (seconds < 0) {
          state.SkipWithError("the base player failed");
          return;
        }
        base_cpu[i].push_back(seconds);
      }
      for (int i = 0; i < 5; ++i) {
        const double seconds = run_cpu(runs[i]);
        if (seconds < 0) {
          state.SkipWithError(i < 2 || i == 4 ? "the player failed" : "ffmpeg failed");
          return;
        }
        cpu[i].push_back(seconds);
      }
      const double floor = floor_pass_alone(frames);
      if (floor < 0) {
        state.SkipWithError("the floor's process failed");
        return;
      }
      cpu[5].push_back(floor);
    }
    state.SetIterationTime((median(cpu[0]) - median(cpu[1])) / frames);
  }
  const double ours = (median(cpu[0]) - median(cpu[1])) / frames;
  const double peer = (median(cpu[2]) - median(cpu[3])) / (frames - 1);
  const double floor = median(cpu[5]) / frames;
  const double goal = floor * target.floor_factor + peer * target.ffmpeg_factor;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["ffmpeg_ms"] = peer * 1e3;
  state.counters["target_ms"] = goal * 1e3;
  state.counters["x_target"] = ours / goal;
  state.counters["x_floor"] = ours / floor;
  state.counters["play_ms"] = (median(cpu[4]) - median(cpu[0])) / frames * 1e3;
  if (base != nullptr) {
    state.counters["base_ms"] = (median(base_cpu[0]) - median(base_cpu[1])) / frames * 1e3;
    state.counters["base_play_ms"] = (median(base_cpu[2]) - median(base_cpu[0])) / frames * 1e3;
  }
  double load1[1] = {0};
  if (getloadavg(load1, 1) == 1) state.counters["load1"] = load1[0];
}

void BM_LoadAnimPlayerGif(benchmark::State &state) {
  load_row(state, bench_gif_anim_file(), kBenchAnimFrames, "gif", {1.2, 0});
}
void BM_LoadAnimPlayerIff(benchmark::State &state) {
  load_row(state, bench_iff_anim_file(), kIffFrames, "iff", {1, 1.5});
}
void BM_LoadAnimPlayerAvi(benchmark::State &state) { load_row(state, avi_file(), kAviFrames, "avi", {1, 1.3}); }

constexpr int kPlayPasses = 5;

// The frames of `file` as packed 640x480 RGB by ffmpeg, made once: the
// path, or "" when ffmpeg failed.
const std::string &rgb_frames(const std::string &file) {
  static const std::string path = [&file] {
    const std::string out = scratch_file("frames.rgb");
    return run_program({"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", file, "-fps_mode", "passthrough", "-f",
                        "rawvideo", "-pix_fmt", "rgb24", out},
                       "")
               ? out
               : std::string();
  }();
  return path;
}

// The applet of the play row: a shown window, the frame wait off, the
// anim loaded and, with `passes`, played that many times at full speed.
std::string play_applet(const std::string &name, const std::string &file, int passes) {
  const std::string base = scratch_dir().dir + "/" + name;
  scratch_file(name + ".qvs");
  scratch_file(name + ".qva");
  std::ofstream text(base + ".qvs");
  text << ".applet version=9.1\n.title \"" << name << "\"\n.display 1 width=640 height=480 title=\"anim_play\"\n"
       << ".maxstack 8\nGETGLOBAL r1 k\"disablevwait\"\nCALL r1 1 1\n"
       << "GETGLOBAL r1 k\"loadanim\"\nLOADK r2 k1\nLOADK r3 k\"" << file << "\"\nCALL r1 3 1\n";
  if (passes > 0)
    text << "GETGLOBAL r1 k\"playanim\"\nLOADK r2 k1\nLOADK r3 k0\nLOADK r4 k0\nLOADK r5 k-2\nLOADK r6 k" << passes
         << "\nCALL r1 6 1\n";
  text << "RETURN r0 1\n";
  text.close();
  return run_program({QV_QVASM, base + ".qvs", "-o", base + ".qva"}, "") ? base + ".qva" : "";
}

void BM_PlayAnimPlayerGif(benchmark::State &state) {
  if (const char *missing = pygame_row_missing()) {
    state.SkipWithError(missing);
    return;
  }
  const std::string &file = bench_gif_anim_file();
  const std::string &frames_file = rgb_frames(file);
  if (frames_file.empty()) {
    state.SkipWithError("ffmpeg did not decode the frames");
    return;
  }
  const std::string played = play_applet("play-shown", file, kPlayPasses), loaded = play_applet("load-shown", file, 0);
  if (played.empty() || loaded.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  const int shown = kBenchAnimFrames * kPlayPasses;
  const std::string peer = std::string(QV_BENCH_DIR) + "/anim_play_pygame.py";
  const std::string count = std::to_string(kBenchAnimFrames);
  const std::vector<std::string> runs[4] = {
      {QV_PLAYER, played, "-QUIET", "-NOSOUND"},
      {QV_PLAYER, loaded, "-QUIET", "-NOSOUND"},
      {"/usr/bin/python3", peer, frames_file, count, std::to_string(shown)},
      {"/usr/bin/python3", peer, frames_file, count, "0"},
  };
  std::vector<double> cpu[4];
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round)
      for (int i = 0; i < 4; ++i) {
        const qvPinnedRun run = run_pinned_program(runs[i]);
        if (!run.usage.ok || (i >= 2 && run.out.find(i == 2 ? std::to_string(shown) : "0") == std::string::npos)) {
          state.SkipWithError(i < 2 ? "the player failed" : "the pygame program failed");
          return;
        }
        cpu[i].push_back(run.usage.cpu);
      }
    state.SetIterationTime((median(cpu[0]) - median(cpu[1])) / shown);
  }
  const double ours = (median(cpu[0]) - median(cpu[1])) / shown;
  const double pygame = (median(cpu[2]) - median(cpu[3])) / shown;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["pygame_ms"] = pygame * 1e3;
  state.counters["x_pygame"] = ours / pygame;
  state.counters["frames"] = shown;
  double load1[1] = {0};
  if (getloadavg(load1, 1) == 1) state.counters["load1"] = load1[0];
}

// The floor alone, a process of one pass of 100 frames an iteration, its
// CPU time a frame; floor_ms is the median.
void BM_LoadAnimFloor(benchmark::State &state) {
  std::vector<double> passes;
  for (auto _ : state) {
    const double seconds = floor_pass_alone(kBenchAnimFrames);
    if (seconds < 0) {
      state.SkipWithError("the floor's process failed");
      return;
    }
    passes.push_back(seconds / kBenchAnimFrames);
    state.SetIterationTime(passes.back());
  }
  state.counters["floor_ms"] = median(passes) * 1e3;
}

}  // namespace

BENCHMARK(BM_LoadAnimFloor)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimPlayerGif)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimPlayerIff)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimPlayerAvi)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayAnimPlayerGif)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The benchmarks, or with kFloorArgument one pass of the floor.
int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == kFloorArgument) {
    const int frames = std::atoi(argv[2]);
    if (frames < 1) return 1;
    std::printf("%.9f\n", floor_pass(frames));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
