// AVI files beside ffmpeg and the bare JPEG encoder, in one run: reading
// every frame of a 300-frame 640x480 Motion-JPEG file that ffmpeg wrote,
// against ffmpeg decoding the same file to BGRA on one thread (a child
// process; target within 1.2x); writing 300 frames at quality 90 through
// the writer, against codec_encode_jpeg of the same frames plus a write(2)
// of their bytes (target within 1.1x: the container must cost next to
// nothing); and the resident memory while 10,000 frames are written and
// read back (reported in the counters, in KiB: it stays flat).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "bench_process.h"
#include "media/avi_reader.h"
#include "media/avi_writer.h"
#include "media/jpeg_codec.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Five benchmark rows run on shared inputs that are built on first use and then kept for the whole
// process. Both reading rows take the one file from ffmpeg_file(), and both writing rows cycle
// through the pictures of frames(), so each pair handles the same material. These inputs are
// fetched before the timing loop and stay out of the figures, while opening, finishing and closing
// a file fall inside it. The memory row generates its own pixels and reports through counters. A
// row that cannot open or write its file is marked with SkipWithError and leaves its loop.
constexpr int kWidth = 640, kHeight = 480, kFrames = 300;
// Distinct frames written in turn: 300 whole frames would take 370 MB.
constexpr int kDistinct = 12;

// The name lives in a static of its own, so the file stays on disk for both reading rows and is
// removed by the destructor of `temp` at program exit.
const std::string &ffmpeg_file() {
  static const BenchTempName temp(".avi");
  static const std::string path = [] {
    const std::string &name = temp.path;
    // testsrc has no end of its own; -frames:v stops it after 300 frames, which is 12 seconds at
    // 25 a second. -nostdin keeps ffmpeg off the terminal.
    run_program({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25",
                 "-frames:v", std::to_string(kFrames), "-c:v", "mjpeg", "-q:v", "3", name},
                "");
    return name;
  }();
  return path;
}

// Twelve pictures of 640 * 480 * 4 bytes take about 14.7 MB.
const std::vector<std::vector<uint32_t>> &frames() {
  static const std::vector<std::vector<uint32_t>> all = [] {
    std::vector<std::vector<uint32_t>> out(kDistinct, std::vector<uint32_t>(size_t{kWidth} * kHeight));
    for (int n = 0; n < kDistinct; ++n)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const uint32_t r = static_cast<uint32_t>(x * 255 / kWidth);
          const uint32_t g = static_cast<uint32_t>(y * 255 / kHeight);
          // The sine keeps blue between 8 and 248, so the cast never sees a negative value. The 9
          // * n term shifts the pattern, which makes the pictures differ.
          const uint32_t b = static_cast<uint32_t>(128 + 120 * std::sin((x + 2 * y + 9 * n) / 23.0));
          out[n][static_cast<size_t>(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | (b & 0xFF);
        }
    return out;
  }();
  return all;
}

void BM_AviReadOurs(benchmark::State &state) {
  const std::string &file = ffmpeg_file();
  for (auto _ : state) {
    qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
    int32_t width = 0, height = 0, count = 0;
    qvAviReader *reader = f != nullptr ? avi_open(f, &width, &height, &count) : nullptr;
    // A different frame count would make the comparison with ffmpeg unequal, so it stops the row
    // too.
    if (reader == nullptr || count != kFrames) {
      state.SkipWithError("open failed");
      break;
    }
    for (int n = 0; n < count; ++n) {
      uint32_t *pixels = avi_read_frame(reader, n);
      benchmark::DoNotOptimize(pixels);
      if (pixels == nullptr) state.SkipWithError("frame failed");
      // The caller owns each returned frame; freeing here keeps one decoded frame at a time.
      std::free(pixels);
    }
    avi_close(reader);
  }
}

void BM_AviReadFfmpeg(benchmark::State &state) {
  const std::string &file = ffmpeg_file();
  for (auto _ : state) {
    // -threads stands before -i, so it limits the decoder. The time includes starting the process.
    if (!run_program({"ffmpeg", "-threads", "1", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgra", "-y",
                      "/dev/null"},
                     "")) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
}

void BM_AviWriteOurs(benchmark::State &state) {
  const BenchTempName temp(".avi");
  const std::string &name = temp.path;
  const auto &all = frames();
  for (auto _ : state) {
    qvAviWriter *writer = nullptr;
    bool ok = codec_avi_writer_open(name.c_str(), 25, kWidth, kHeight, 90, "bench", &writer) == 0;
    // Picture 300 frames from 12: frame 13 uses index 1 again. The first failure ends the loop.
    for (int n = 0; ok && n < kFrames; ++n)
      ok = codec_avi_write_frame(writer, all[n % kDistinct].data(), kWidth, kHeight) == 0;
    // Finishing also runs after a failed frame, and its own failure counts as well.
    if (writer != nullptr && codec_avi_writer_finish(writer) != 0) ok = false;
    if (!ok) {
      state.SkipWithError("write failed");
      break;
    }
  }
}

void BM_AviWriteEncodeOnly(benchmark::State &state) {
  const BenchTempName temp(".jpgs");
  const std::string &name = temp.path;
  const auto &all = frames();
  for (auto _ : state) {
    // O_TRUNC empties the file on each iteration, so it does not grow from one to the next.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (int n = 0; ok && n < kFrames; ++n) {
      qvJpegEncodeJob job{};
      job.pixels = all[n % kDistinct].data();
      // The pitch is in bytes: 640 * 4 = 2560.
      job.pitch = kWidth * 4;
      job.width = kWidth;
      job.height = kHeight;
      job.quality = 90;
      codec_encode_jpeg(&job);
      // A short write counts as a failure, and nothing is written after an encoding error.
      ok = job.error == 0 && write(fd, job.data, job.size) == static_cast<ssize_t>(job.size);
      codec_free_jpeg_data(job.result);
    }
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) {
      state.SkipWithError("encode failed");
      break;
    }
  }
}

// 10,000 small frames written and read back: the resident size after the
// first 100 and after all of them.
void BM_AviResident10000Frames(benchmark::State &state) {
  constexpr int kSide = 160, kMany = 10000;
  const BenchTempName temp(".avi");
  const std::string &name = temp.path;
  // One 102,400-byte buffer, reused for every frame, so the row's own pixels add no growth.
  std::vector<uint32_t> px(size_t{kSide} * kSide);
  long write_start = 0, write_end = 0, read_start = 0, read_end = 0;
  for (auto _ : state) {
    qvAviWriter *writer = nullptr;
    bool ok = codec_avi_writer_open(name.c_str(), 25, kSide, kSide, 90, "many", &writer) == 0;
    for (int n = 0; ok && n < kMany; ++n) {
      // Each frame adds 0x050301 to every pixel, wrapping at 32 bits, so successive frames differ.
      for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 0x010203u + n * 0x050301u);
      ok = codec_avi_write_frame(writer, px.data(), kSide, kSide) == 0;
      // n == 99 is the 100th frame; start-up allocations are then already part of the baseline.
      if (n == 99) write_start = bench_resident_kib();
    }
    if (writer != nullptr && codec_avi_writer_finish(writer) != 0) ok = false;
    write_end = bench_resident_kib();
    qvVfsFile *f = ok ? vfs_open(name.c_str(), VFS_OPEN_READ, nullptr) : nullptr;
    int32_t width = 0, height = 0, count = 0;
    qvAviReader *reader = f != nullptr ? avi_open(f, &width, &height, &count) : nullptr;
    for (int n = 0; reader != nullptr && n < count; ++n) {
      std::free(avi_read_frame(reader, n));
      if (n == 99) read_start = bench_resident_kib();
    }
    // Taken before avi_close, while the reader still holds its memory.
    read_end = bench_resident_kib();
    avi_close(reader);
    if (!ok || count != kMany) {
      state.SkipWithError("write or read failed");
      break;
    }
  }
  state.counters["write_kib_at_100"] = static_cast<double>(write_start);
  state.counters["write_kib_at_10000"] = static_cast<double>(write_end);
  state.counters["read_kib_at_100"] = static_cast<double>(read_start);
  state.counters["read_kib_at_10000"] = static_cast<double>(read_end);
}

BENCHMARK(BM_AviReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
// The decoding happens in a child process, whose work this process's CPU time would miss; hence
// real time.
BENCHMARK(BM_AviReadFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AviWriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AviWriteEncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass is fixed because the counters keep only the last iteration's sizes.
BENCHMARK(BM_AviResident10000Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
