// What the picture benchmarks share: temporary file names, a load through
// the built-in picture back end, and the GIF anim that the GIF codec and the
// anim reader handle are timed on.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "media/gif_reader.h"
#include "media/gif_writer.h"
#include "media/picture_codecs.h"
#include "runtime/vfs/vfs_file.h"

inline std::string bench_temp_name(const char *suffix) {
  char name[] = "/tmp/qv-bench-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return std::string(name) + suffix;
}

// A temporary name with the suffix; both it and the empty file that holds
// the name go when the record does.
struct BenchTempName {
  std::string base, path;
  explicit BenchTempName(const char *suffix) : path(bench_temp_name(suffix)) {
    base = path.substr(0, path.size() - std::strlen(suffix));
  }
  ~BenchTempName() {
    std::remove(path.c_str());
    std::remove(base.c_str());
  }
  BenchTempName(const BenchTempName &) = delete;
  BenchTempName &operator=(const BenchTempName &) = delete;
};

inline void bench_load_through_codec(benchmark::State &state, const std::string &path) {
  for (auto _ : state) {
    qvVfsFile *file = vfs_open(path.c_str(), VFS_OPEN_READ, nullptr);
    qvPictureRequest request{};
    request.pen = -1;
    qvLoadedPicture *loaded = nullptr;
    int32_t w = 0, h = 0;
    if (codec_load_picture(file, 1, &request, &loaded, &w, &h) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(codec_picture_pixels(loaded));
    codec_picture_free(loaded);
    vfs_close(file);
  }
}

// A picture written once per run, removed (with the name mkstemp held)
// when the program ends.
struct BenchGifFile {
  std::string path;
  ~BenchGifFile() {
    std::remove(path.c_str());
    std::remove(path.substr(0, path.size() - 4).c_str());
  }
};

inline const uint32_t *bench_gif_palette() {
  static uint32_t colours[256];
  for (uint32_t i = 0; i < 256; i++) colours[i] = (i * 0x010305u) & 0xFFFFFF;
  return colours;
}

// Pens in broad bands with some noise: runs for LZW to pack and noisy
// stretches that fill its table.
inline void bench_fill_pens(qvBitmap *bitmap, int width, int height, uint32_t seed, int offset) {
  qvScopedPlane plane(bitmap, true);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      seed = seed * 1664525 + 1013904223;
      const uint32_t band = static_cast<uint32_t>((x + offset) / 32 + y / 48);
      // Pen 255 stays free: delta frames make it transparent.
      plane.data[static_cast<size_t>(y) * plane.row_bytes + x] =
          static_cast<uint8_t>(((seed >> 28) == 0 ? seed >> 20 : band) % 255);
    }
  }
}

constexpr int kBenchAnimWidth = 640, kBenchAnimHeight = 480, kBenchAnimFrames = 100;

// A 100-frame 640x480 GIF anim: each frame moves a noisy block over a
// banded background, delta frames of the changed rectangle as anim saving
// writes them.
inline const std::string &bench_gif_anim_file() {
  static const BenchGifFile file{[] {
    const std::string name = bench_temp_name(".gif");
    qvGifWriter *writer = nullptr;
    if (codec_gif_begin(name.c_str(), kBenchAnimWidth, kBenchAnimHeight, &writer) != 0) return name;
    qvBitmap *pens = bmp_alloc_palette(kBenchAnimWidth, kBenchAnimHeight, 1);
    for (int n = 0; n < kBenchAnimFrames; n++) {
      bench_fill_pens(pens, kBenchAnimWidth, kBenchAnimHeight, 7, n * 4);
      {
        qvScopedPlane plane(pens, true);
        uint32_t seed = static_cast<uint32_t>(n) * 77;
        for (int y = 100; y < 260; y++) {
          for (int x = 0; x < 200; x++) {
            seed = seed * 1664525 + 1013904223;
            plane.data[static_cast<size_t>(y) * plane.row_bytes + (x + n * 4) % kBenchAnimWidth] =
                static_cast<uint8_t>((seed >> 24) % 255);
          }
        }
      }
      codec_gif_write_frame(writer, pens, 40, bench_gif_palette(), 8, -1, n > 0, false);
    }
    codec_gif_finish(writer);
    bmp_free_palette(pens);
    return name;
  }()};
  return file.path;
}

// Runs `frame(reader, n, width, height)` over every frame of the benchmark
// GIF through the GIF codec alone, the peer of the anim rows; the state is
// skipped when the file does not open with its frames.
template <class Frame>
void bench_gif_codec_frames(benchmark::State &state, int32_t expected_frames, Frame frame) {
  int32_t width = 0, height = 0, depth = 0, frames = 0;
  qvGifReader *reader = codec_gif_open(vfs_open(bench_gif_anim_file().c_str(), VFS_OPEN_READ, nullptr), 0, &width,
                                       &height, &depth, &frames);
  if (reader == nullptr || frames != expected_frames) {
    state.SkipWithError("open failed");
    codec_gif_close(reader);
    return;
  }
  for (auto _ : state)
    for (int32_t n = 0; n < frames; n++) frame(reader, n, width, height);
  state.SetItemsProcessed(state.iterations() * frames);
  codec_gif_close(reader);
}

// One frame of the GIF through the codec into an RGB bitmap, as the anims
// make theirs: the peer's work per frame.
inline void bench_gif_frame_to_bitmap(qvGifReader *reader, int32_t n, int32_t width, int32_t height) {
  int32_t depth = 0, pen = 0;
  auto *pixels = static_cast<uint32_t *>(codec_gif_read_frame(reader, n, nullptr, &depth, &pen));
  qvBitmap *rgb = nullptr;
  bmp_from_argb(pixels, -1, width, height, width, true, 0, nullptr, &rgb, nullptr, nullptr);
  benchmark::DoNotOptimize(rgb);
  bmp_free_rgb(rgb);
  std::free(pixels);
}
