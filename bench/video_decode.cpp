// CDXL decoding beside ffmpeg, in one run: reading and decoding every frame
// of a 320x200 8-plane palette file of 300 chunks (64,544 bytes each) through
// the CDXL driver, against ffmpeg decoding the same file to 0RGB pixels on one
// thread (a child process). ffmpeg's time is taken less its time on the
// file's first two chunks (its start-up, the third row); target within 1.2x.
// The file comes from tests/tools/mkcdxl.py.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "bench_process.h"
#include "video/cdxl_driver.h"

namespace {

constexpr int kChunks = 300;
constexpr size_t kChunkBytes = 64544;

// The file, and a copy of its first two chunks; both go when the run ends.
struct Files {
  std::string dir, full, start;
  Files() {
    char name[] = "/tmp/qv-bench-cdxl-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    dir = name;
    full = dir + "/bench.cdxl";
    start = dir + "/start.cdxl";
    run_program({"python3", QV_SOURCE_DIR "/tests/tools/mkcdxl.py", dir, "bench"}, "");
    std::ifstream in(full, std::ios::binary);
    std::vector<char> head(2 * kChunkBytes);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(start, std::ios::binary).write(head.data(), in.gcount());
  }
  ~Files() {
    std::remove(full.c_str());
    std::remove(start.c_str());
    std::remove(dir.c_str());
  }
};

const Files &files() {
  static const Files f;
  return f;
}

void BM_CdxlDecodeOurs(benchmark::State &state) {
  const std::string &file = files().full;
  for (auto _ : state) {
    qvVideoStreamInfo info{};
    qvCdxlStream *stream = cdxl_open(file.c_str(), &info);
    if (stream == nullptr || cdxl_frame_count(stream) != kChunks) {
      state.SkipWithError("open failed");
      cdxl_close(stream);
      break;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height * 4);
    uint8_t *planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int32_t pitches[4] = {};
    int frames = 0;
    qvVideoPacketInfo packet{};
    while (cdxl_next_packet(stream, &packet) == 0) {
      qvVideoFrameInfo frame{planes, pitches, 0, 0, 0, 0};
      if (cdxl_decode_video(stream, packet.packet, &frame) == 0) frames++;
      benchmark::DoNotOptimize(pixels.data());
      cdxl_free_packet(packet.packet);
    }
    cdxl_close(stream);
    if (frames != kChunks) {
      state.SkipWithError("frames missing");
      break;
    }
  }
}

void ffmpeg_decode(benchmark::State &state, const std::string &file) {
  for (auto _ : state) {
    if (!run_program(
            {"ffmpeg", "-threads", "1", "-v", "error", "-f", "cdxl", "-i", file, "-pix_fmt", "0rgb", "-f", "null", "-"},
            "")) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
}

void BM_CdxlDecodeFfmpeg(benchmark::State &state) { ffmpeg_decode(state, files().full); }
void BM_CdxlFfmpegStartTwoChunks(benchmark::State &state) { ffmpeg_decode(state, files().start); }

}  // namespace

BENCHMARK(BM_CdxlDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CdxlDecodeFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CdxlFfmpegStartTwoChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
