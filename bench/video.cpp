// The playback engine's per-picture work at 640x480 beside its peers: a
// 32-bit frame stored into a slot (a buffer swap) and copied into a
// display bitmap, beside one memcpy of the frame; a YUV 4:2:0 frame
// converted into a slot, beside swscale's conversion of the same frame
// (left out when swscale is not installed; `make bench` installs it); and
// the CPU time the engine's threads use a picture while a silent CDXL file
// plays for ten seconds, beside ffmpeg's user and system time a frame for
// decoding the same file.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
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

}  // namespace
