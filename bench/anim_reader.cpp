// The anim reader handle beside the GIF codec it reads through: every frame
// of a 100-frame 640x480 GIF anim fetched as ARGB through the handle
// (anim_reader_get_frame, then anim_reader_free_frame_data) against
// codec_gif_read_frame and free alone, on the same file. The handle hands
// out the codec's own array and adds a call per frame to a decode of
// milliseconds: target within 1.1x.
//
// The decode alone, as LoadAnim pays it beside keeping the frames: every
// frame of that GIF and of the anims' benchmark IFF ANIM (operation-5
// deltas) lent by the handle and not copied, a frame an item.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "anim/anim_reader.h"
#include "anim_bench_files.h"
#include "bench_pictures.h"
#include "media/gif_reader.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// The file opened through `open` by the built-in readers, with `expected`
// frames; NULL (and the row skipped) otherwise.
qvAnimReader *open_or_skip(benchmark::State &state, decltype(&anim_reader_open) open, const std::string &file,
                           int32_t expected, int32_t *frames) {
  qvAnimReader *reader = nullptr;
  if (open(file.c_str(), "inbuilt", nullptr, false, false, false, &reader, nullptr, nullptr, frames, nullptr, nullptr,
           nullptr) != 0 ||
      *frames != expected) {
    state.SkipWithError("open failed");
    anim_reader_release(reader);
    return nullptr;
  }
  return reader;
}

void BM_AnimReaderGifFrames(benchmark::State &state) {
  int32_t frames = 0;
  qvAnimReader *reader = open_or_skip(state, anim_reader_open, bench_gif_anim_file(), kBenchAnimFrames, &frames);
  if (reader == nullptr) return;
  for (auto _ : state) {
    for (int32_t n = 0; n < frames; n++) {
      int32_t depth = 0, pen = 0;
      void *pixels = anim_reader_get_frame(reader, n, false, nullptr, &depth, &pen, nullptr);
      benchmark::DoNotOptimize(pixels);
      anim_reader_free_frame_data(reader, pixels);
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
  anim_reader_release(reader);
}

void BM_GifCodecFrames(benchmark::State &state) {
  bench_gif_codec_frames(state, kBenchAnimFrames, [](qvGifReader *reader, int32_t n, int32_t, int32_t) {
    int32_t depth = 0, pen = 0;
    void *pixels = codec_gif_read_frame(reader, n, nullptr, &depth, &pen);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  });
}

// Every frame of the file lent through the handle, as the load reads it.
void lend_frames(benchmark::State &state, const std::string &file, int32_t expected) {
  int32_t frames = 0;
  qvAnimReader *reader = open_or_skip(state, anim_reader_open_to_load, file, expected, &frames);
  if (reader == nullptr) return;
  for (auto _ : state) {
    for (int32_t n = 0; n < frames; n++) {
      int32_t depth = 0, pen = 0;
      bool lent = false;
      const void *pixels = anim_reader_lend_frame(reader, n, false, nullptr, &depth, &pen, nullptr, &lent);
      if (pixels == nullptr || !lent) {
        state.SkipWithError("a frame did not decode");
        break;
      }
      benchmark::DoNotOptimize(pixels);
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
  anim_reader_release(reader);
}

void BM_AnimReaderLendGif(benchmark::State &state) { lend_frames(state, bench_gif_anim_file(), kBenchAnimFrames); }
void BM_AnimReaderLendIff(benchmark::State &state) { lend_frames(state, bench_iff_anim_file(), kBenchIffFrames); }

}  // namespace

BENCHMARK(BM_AnimReaderLendGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimReaderLendIff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimReaderGifFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifCodecFrames)->Unit(benchmark::kMillisecond);
