// IFF ANIM files beside ffmpeg and the bare plane conversion, in one run:
// reading every frame of a 200-frame 320x256 8-plane operation-5 anim (our
// writer made it) as ARGB, against ffmpeg decoding the same file to BGRA on
// one thread (a child process; target within 1.2x); and writing the same
// 200 frames through the writer, against codec_pixels_to_planes of the
// same frames alone (target within 2x: the delta encoding costs no more
// than the plane conversion).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "bench_process.h"
#include "gfx/image/image.h"
#include "media/iff_anim.h"
#include "media/ilbm_codec.h"
#include "runtime/vfs/vfs_file.h"

namespace {

constexpr int kWidth = 320, kHeight = 256, kFrames = 200, kDepth = 8;

// Frames as an animation has them: a still background with a ball that
// moves across it and a band of colours that cycles.
struct Frames {
  std::vector<qvImage> images;
  std::vector<uint32_t> palette;
  Frames() : images(kFrames), palette(256) {
    for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x010203u + 0x203040u) & 0xFFFFFF;
    for (int n = 0; n < kFrames; ++n) {
      qvImage &image = images[static_cast<size_t>(n)];
      image.pixels = bmp_alloc_palette(kWidth, kHeight, 1);
      image.width = kWidth;
      image.height = kHeight;
      image.depth = kDepth;
      image.palette = palette.data();
      qvScopedPlane plane(image.pixels, true);
      const double cx = 40 + n * 1.2, cy = 128 + 80 * std::sin(n / 15.0);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t pen = static_cast<uint8_t>((x / 20 + y / 16) * 7 % 128);
          if (y >= 200 && y < 216) pen = static_cast<uint8_t>(128 + (x + n * 3) % 64);
          const double dx = x - cx, dy = y - cy;
          if (dx * dx + dy * dy < 900) pen = static_cast<uint8_t>(200 + (x + y) % 40);
          plane.data[static_cast<size_t>(y) * plane.row_bytes + x] = pen;
        }
    }
  }
  ~Frames() {
    for (qvImage &image : images) bmp_free_palette(image.pixels);
  }
};

const Frames &frames() {
  static const Frames all;
  return all;
}

bool write_anim(const std::string &name) {
  qvIffAnimWriter *writer = nullptr;
  if (codec_iff_anim_begin(name.c_str(), kWidth, kHeight, &writer) != 0) return false;
  bool ok = true;
  for (const qvImage &image : frames().images) ok = ok && codec_iff_anim_write_frame(writer, image, 40) == 0;
  return codec_iff_anim_finish(writer) == 0 && ok;
}

const std::string &anim_file() {
  static const BenchTempName temp(".anim");
  static const bool made = write_anim(temp.path);
  return made ? temp.path : temp.base;
}

void BM_IffAnimReadOurs(benchmark::State &state) {
  const std::string &file = anim_file();
  for (auto _ : state) {
    qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
    int32_t width = 0, height = 0, count = 0;
    qvIffAnimReader *reader =
        f != nullptr ? codec_iff_anim_open(f, false, false, false, &width, &height, &count) : nullptr;
    if (reader == nullptr || count != kFrames) {
      state.SkipWithError("open failed");
      codec_iff_anim_close(reader);
      break;
    }
    for (int n = 0; n < count; ++n) {
      uint32_t *palette = nullptr;
      int32_t depth = 0, pen = 0;
      void *pixels = codec_iff_anim_read_frame(reader, n, &palette, &depth, &pen);
      benchmark::DoNotOptimize(pixels);
      if (pixels == nullptr) state.SkipWithError("frame failed");
      std::free(pixels);
    }
    codec_iff_anim_close(reader);
  }
}

void BM_IffAnimReadFfmpeg(benchmark::State &state) {
  const std::string &file = anim_file();
  for (auto _ : state) {
    if (!run_program({"ffmpeg", "-threads", "1", "-v", "error", "-f", "iff", "-i", file, "-fps_mode", "passthrough",
                      "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null"},
                     "")) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
}

void BM_IffAnimWriteOurs(benchmark::State &state) {
  const BenchTempName temp(".anim");
  frames();
  for (auto _ : state) {
    if (!write_anim(temp.path)) {
      state.SkipWithError("write failed");
      break;
    }
  }
}

void BM_IffAnimPlanesOnly(benchmark::State &state) {
  const Frames &all = frames();
  std::vector<uint8_t> planes(static_cast<size_t>(codec_ilbm_row_bytes(kWidth)) * kHeight * kDepth);
  for (auto _ : state) {
    for (const qvImage &image : all.images) {
      std::fill(planes.begin(), planes.end(), 0);
      qvScopedPlane pens(image.pixels, false);
      codec_pixels_to_planes(pens.data, pens.row_bytes, kWidth, kHeight, kDepth, planes.data());
      benchmark::DoNotOptimize(planes.data());
    }
  }
}

BENCHMARK(BM_IffAnimReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IffAnimReadFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IffAnimWriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IffAnimPlanesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
