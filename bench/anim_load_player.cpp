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
// The floor is what keeping the frames costs with no decoding: in this
// process, the same number of frames of the same size made by the anims'
// allocation path (bmp_from_argb of one warm 640x480 ARGB frame into a new
// RGB bitmap), kept, then freed, with the pixel store's kept buffers given
// back after each pass so that every pass writes fresh pages, as a player
// that loads once does. Its CPU time a frame is the median of ROUNDS passes.
//
// PlayAnim of the loaded anim, once at full speed on the hidden display, is
// timed the same way: play_ms is (CPU of loading and playing - CPU of
// loading) / frames.
//
// With QV_BASE_PLAYER naming another build's player (the one before a
// change), that player runs the same applets in the same turns, and
// base_ms and base_play_ms give its costs a frame beside ours.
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "bench_process.h"
#include "gfx/image/image.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/pixel_store.h"
#include "media/iff_anim.h"

namespace {

constexpr int ROUNDS = 7;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kIffFrames = 100, kAviFrames = 150;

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

// The IFF ANIM: pens in tiles, a band that cycles, a ball that moves.
bool write_iff(const std::string &name) {
  std::vector<uint32_t> palette(256);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x010203u + 0x203040u) & 0xFFFFFF;
  qvIffAnimWriter *writer = nullptr;
  if (codec_iff_anim_begin(name.c_str(), kWidth, kHeight, &writer) != 0) return false;
  qvImage image{};
  image.pixels = bmp_alloc_palette(kWidth, kHeight, 1);
  image.width = kWidth;
  image.height = kHeight;
  image.depth = 8;
  image.palette = palette.data();
  bool ok = image.pixels != nullptr;
  for (int n = 0; ok && n < kIffFrames; ++n) {
    {
      qvScopedPlane plane(image.pixels, true);
      const double cx = 80 + n * 4.5, cy = 240 + 150 * std::sin(n / 15.0);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t pen = static_cast<uint8_t>((x / 20 + y / 16) * 7 % 128);
          if (y >= 400 && y < 432) pen = static_cast<uint8_t>(128 + (x + n * 3) % 64);
          const double dx = x - cx, dy = y - cy;
          if (dx * dx + dy * dy < 3600) pen = static_cast<uint8_t>(200 + (x + y) % 40);
          plane.data[static_cast<size_t>(y) * plane.row_bytes + x] = pen;
        }
    }
    ok = codec_iff_anim_write_frame(writer, image, 40) == 0;
  }
  bmp_free_palette(image.pixels);
  return codec_iff_anim_finish(writer) == 0 && ok;
}

const std::string &iff_file() {
  static const BenchTempName temp(".anim");
  static const bool made = write_iff(temp.path);
  return made ? temp.path : temp.base;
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
// seconds.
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
      cpu[5].push_back(floor_pass(frames));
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
void BM_LoadAnimPlayerIff(benchmark::State &state) { load_row(state, iff_file(), kIffFrames, "iff", {1, 1.5}); }
void BM_LoadAnimPlayerAvi(benchmark::State &state) { load_row(state, avi_file(), kAviFrames, "avi", {1, 1.3}); }

// The floor alone, a pass of 100 frames an iteration, its CPU time a frame.
void BM_LoadAnimFloor(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(floor_pass(kBenchAnimFrames) / kBenchAnimFrames);
}

}  // namespace

BENCHMARK(BM_LoadAnimFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimPlayerGif)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimPlayerIff)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimPlayerAvi)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
