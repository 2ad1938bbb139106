// The playback engine's per-picture work at 640x480 beside its peers: a
// 32-bit frame stored into a slot (a buffer swap) and copied into a
// display bitmap, beside one memcpy of the frame; a YUV 4:2:0 frame
// converted into a slot, beside swscale's conversion of the same frame
// (left out when swscale is not installed; `make bench` installs it); and
// the CPU time the engine's threads use a picture while a silent CDXL file
// plays for ten seconds, beside ffmpeg's user and system time a frame for
// decoding the same file. Last, what a script pays for a video frame
// (see there), beside ffmpeg's decode of the same file in the same turns.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_process.h"
#include "gfx/store/bitmap.h"
#include "platform/os/os_time.h"
#include "video/video_engine.h"

#ifdef QV_HAVE_SWSCALE
#include "bench_swscale.h"
#endif

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (auto &b : out) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return out;
}

// An engine record with its slots, as the video server uses it.
struct Engine {
  qvVideoEngine e{};
  std::vector<uint8_t> y = noise(size_t(kWidth) * kHeight, 1), u = noise(size_t(kWidth) * kHeight / 4, 2),
                       v = noise(size_t(kWidth) * kHeight / 4, 3);
  explicit Engine(bool rgb) {
    e.source_width = e.target_width = kWidth;
    e.source_height = e.target_height = kHeight;
    e.rgb_frames = rgb;
    video_alloc_slots(&e);
    if (rgb) {
      e.decode_buffer = static_cast<uint32_t *>(os_alloc(size_t(kWidth + 64) * kHeight * 4, 1));
      e.pitches[0] = kWidth * 4;
    } else {
      e.planes[0] = y.data();
      e.planes[1] = u.data();
      e.planes[2] = v.data();
      e.pitches[0] = kWidth;
      e.pitches[1] = e.pitches[2] = kWidth / 2;
    }
  }
  ~Engine() {
    video_free_slots(&e);
    os_free(e.decode_buffer);
  }
};

void BM_VideoStoreAndDrawRgb32(benchmark::State &state) {
  Engine engine(true);
  qvVideoEngine &e = engine.e;
  for (auto _ : state) {
    video_store_picture(&e, 0, true);
    qvBitmap *bitmap = video_bitmap_of(e.slots[0].pixels, e.slots[0].pitch, kWidth, kHeight);
    benchmark::DoNotOptimize(bitmap);
    bmp_free_rgb(bitmap);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_VideoStoreAndDrawRgb32)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State &state) {
  std::vector<uint32_t> from(size_t(kWidth) * kHeight, 0x01020304), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void BM_VideoStoreYuv420(benchmark::State &state) {
  Engine engine(false);
  for (auto _ : state) {
    video_store_picture(&engine.e, 0, true);
    benchmark::DoNotOptimize(engine.e.slots[0].pixels);
  }
}
BENCHMARK(BM_VideoStoreYuv420)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_SWSCALE
void BM_SwsScaleYuv420ToArgb(benchmark::State &state) {
  Engine engine(false);
  bench_sws_yuv420(state, engine.y.data(), engine.u.data(), engine.v.data(), kWidth, kHeight, AV_PIX_FMT_ARGB);
}
BENCHMARK(BM_SwsScaleYuv420ToArgb)->Unit(benchmark::kMicrosecond);
#endif

double cpu_seconds(void) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// The generator's bench file (320x200, 8 planes, 300 silent chunks at 9.52
// frames a second), made once a run; "" when the generator failed.
const std::string &bench_file() {
  static const std::string path = [] {
    const std::string dir = "/tmp/qv-bench-video";
    const std::string command = "python3 " QV_SOURCE_DIR "/tests/tools/mkcdxl.py " + dir + " bench";
    return std::system(command.c_str()) == 0 ? dir + "/bench.cdxl" : std::string();
  }();
  return path;
}

// Ten seconds of the bench file, silent, without a display: the threads'
// decoding, timing and storing, their CPU time a second ("cpu_percent") and
// a picture ("cpu_ms_per_frame"), and their syscalls come from the waits.
void BM_VideoThreadsCpuWhilePlaying(benchmark::State &state) {
  if (bench_file().empty()) {
    state.SkipWithError("mkcdxl.py failed");
    return;
  }
  qvVideoHandle *handle = nullptr;
  if (video_engine_open(bench_file().c_str(), "inbuilt", nullptr, &handle, nullptr, nullptr, nullptr, nullptr,
                        nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    const double before = cpu_seconds();
    video_engine_start(nullptr, handle, qvObjectRef{1, nullptr}, nullptr, 0, 0, 0, 0, 64, 0, -1, nullptr);
    os_sleep_ms(10000);
    const int32_t drawn = video_engine_of(handle)->counters.drawn.load();
    video_engine_stop(handle, false);
    const double used = cpu_seconds() - before;
    state.SetIterationTime(used);
    state.counters["cpu_percent"] = used / 10.0 * 100;
    state.counters["cpu_ms_per_frame"] = drawn > 0 ? used / drawn * 1000 : 0;
  }
  video_engine_free(handle);
}
BENCHMARK(BM_VideoThreadsCpuWhilePlaying)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer of the row above: ffmpeg decoding the whole bench file to BGRA
// pixels and throwing them away, its user and system time a frame
// ("cpu_ms_per_frame"; a child process, start-up included).
void BM_FfmpegCpuPerFrameOfTheBenchFile(benchmark::State &state) {
  if (bench_file().empty()) {
    state.SkipWithError("mkcdxl.py failed");
    return;
  }
  constexpr int kFrames = 300;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("ffmpeg", "ffmpeg", "-v", "error", "-i", bench_file().c_str(), "-f", "rawvideo", "-pix_fmt", "bgra", "-y",
             "/dev/null", static_cast<char *>(nullptr));
      _exit(127);
    }
    const qvChildUsage usage = bench_wait_child(pid);
    if (pid < 0 || !usage.ok) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    state.SetIterationTime(usage.cpu);
    state.counters["cpu_ms_per_frame"] = usage.cpu / kFrames * 1000;
  }
}
BENCHMARK(BM_FfmpegCpuPerFrameOfTheBenchFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef QV_PLAYER
// PlayVideo through a script: the real player on
// bench/programs/play_video.qvs, display 1 a 640x480 window, the first 60
// chunks of the bench file (320x200, 60 frames at 9.52 a second, no sound)
// sized to 640x480 and played to its end (an OnVideoEnd handler ends the
// script's WaitEvent loop). A frame's cost is (CPU of the run - CPU of the
// same applet without the play) / 60: the window, the open and the start
// drop out. Beside it in the same turns ffmpeg decodes the same file to
// BGRA pixels (-f rawvideo -pix_fmt bgra -y /dev/null): its CPU time / 60
// ("ffmpeg_ms", its start included, as the command costs), and, for
// information, its cost a frame without its start ("ffmpeg_net_ms": the
// whole run less a run of one frame, / 59). CPU is user + system time from
// wait4, every run pinned to one processor (taskset -c, the last one this
// benchmark may use, or QV_BENCH_CPU); the X server is not pinned and not
// counted. Medians of ROUNDS turns; target ours_ms at most 1.5x ffmpeg_ms.
// QV_BENCH_PLAYER names another build of the player to run instead.
constexpr int kPlayRounds = 5;
constexpr int kPlayFrames = 60;
constexpr size_t kBenchChunkBytes = 64544;

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The directory with the 60-frame file, made once; "" on failure.
const std::string &play_dir() {
  static const std::string dir = []() -> std::string {
    if (bench_file().empty()) return "";
    char name[] = "/tmp/qv-play-XXXXXX";
    if (mkdtemp(name) == nullptr) return "";
    const std::string d = name;
    std::vector<char> bytes(kBenchChunkBytes * kPlayFrames);
    FILE *in = std::fopen(bench_file().c_str(), "rb");
    if (in == nullptr) return "";
    const bool read = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    std::fclose(in);
    FILE *out = std::fopen((d + "/video.cdxl").c_str(), "wb");
    if (!read || out == nullptr) return "";
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written ? d : "";
  }();
  return dir;
}

void BM_PlayVideoThroughAScript(benchmark::State &state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  if (play_dir().empty()) {
    state.SkipWithError("the video file could not be made");
    return;
  }
  const std::string played =
      assemble_bench_applet(QV_BENCH_PROGRAMS, "play_video", {{"kPLAY", "k1"}}, QV_QVASM, play_dir() + "/play-1");
  const std::string baseline =
      assemble_bench_applet(QV_BENCH_PROGRAMS, "play_video", {{"kPLAY", "k0"}}, QV_QVASM, play_dir() + "/play-0");
  if (played.empty() || baseline.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  const std::string file = play_dir() + "/video.cdxl";
  const std::vector<std::string> runs[4] = {
      {bench_player(QV_PLAYER), played, "-QUIET", "-NOSOUND"},
      {bench_player(QV_PLAYER), baseline, "-QUIET", "-NOSOUND"},
      {"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null"},
      {"ffmpeg", "-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null"},
  };
  std::vector<double> cpu[4];
  double wall = 0;
  for (auto _ : state) {
    for (int round = 0; round < kPlayRounds; round++) {
      for (int i = 0; i < 4; i++) {
        const double start = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const qvPinnedRun run = run_pinned_program(runs[i]);
        if (i == 0) wall = std::max(wall, std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - start);
        if (!run.usage.ok || (i < 2 && run.out.find("done") == std::string::npos)) {
          state.SkipWithError(i < 2 ? "the player failed" : "ffmpeg failed");
          return;
        }
        cpu[i].push_back(run.usage.cpu);
      }
    }
    state.SetIterationTime((median_of(cpu[0]) - median_of(cpu[1])) / kPlayFrames);
  }
  const double ours = (median_of(cpu[0]) - median_of(cpu[1])) / kPlayFrames;
  const double ffmpeg = median_of(cpu[2]) / kPlayFrames;
  const double ffmpeg_net = (median_of(cpu[2]) - median_of(cpu[3])) / (kPlayFrames - 1);
  state.counters["ours_ms"] = ours * 1000;
  state.counters["ffmpeg_ms"] = ffmpeg * 1000;
  state.counters["x_ffmpeg"] = ours / ffmpeg;
  state.counters["ffmpeg_net_ms"] = ffmpeg_net * 1000;
  state.counters["x_ffmpeg_net"] = ffmpeg_net > 0 ? ours / ffmpeg_net : 0;
  state.counters["ours_play_ms"] = median_of(cpu[0]) * 1000;
  state.counters["ours_0_ms"] = median_of(cpu[1]) * 1000;
  state.counters["play_wall_s_max"] = wall;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}
BENCHMARK(BM_PlayVideoThroughAScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
