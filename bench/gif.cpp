// The GIF codec beside giflib: opening a 100-frame 640x480 anim and reading
// every frame as ARGB through the reader, against giflib's DGifSlurp of the
// same file plus a plain composite of each frame onto an ARGB canvas
// (target within 1.0x); reading one 1920x1080 256-colour picture as palette
// pixels beside PIL's Image.open().load() of it (target within 1.3x; the
// loads are timed in processor seconds by gif_pil.py beside this file, run
// once with /usr/bin/python3, and reported as that row's iterations), with
// the same read as ARGB and giflib's DGifSlurp reported; writing one
// 1920x1080 8-bit frame against giflib's EGifPutLine of the same pens (time
// within 1.5x; file size within 5%, shown in the "bytes" counters: both
// write the same LZW variant).
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "gfx/store/bitmap.h"
#include "media/gif_reader.h"
#include "media/gif_writer.h"
#include "runtime/vfs/vfs_file.h"

namespace {

constexpr int kAnimWidth = kBenchAnimWidth, kAnimHeight = kBenchAnimHeight, kFrames = kBenchAnimFrames;
constexpr int kWidth = 1920, kHeight = 1080;

void BM_GifReadAnimCodec(benchmark::State &state) {
  const std::string &file = bench_gif_anim_file();
  for (auto _ : state) {
    qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
    int32_t width = 0, height = 0, depth = 0, frames = 0;
    qvGifReader *reader = codec_gif_open(f, 0, &width, &height, &depth, &frames);
    if (reader == nullptr || frames != kFrames) {
      state.SkipWithError("open failed");
      break;
    }
    for (int n = 0; n < frames; n++) {
      int32_t out_depth = 0, pen = 0;
      void *pixels = codec_gif_read_frame(reader, n, nullptr, &out_depth, &pen);
      benchmark::DoNotOptimize(pixels);
      std::free(pixels);
    }
    codec_gif_close(reader);
  }
}

void BM_GifReadAnimGiflib(benchmark::State &state) {
  const std::string &file = bench_gif_anim_file();
  std::vector<uint32_t> canvas(static_cast<size_t>(kAnimWidth) * kAnimHeight);
  for (auto _ : state) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(file.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount != kFrames) {
      state.SkipWithError("giflib failed");
      break;
    }
    for (int n = 0; n < gif->ImageCount; n++) {
      const SavedImage &image = gif->SavedImages[n];
      const GifImageDesc &desc = image.ImageDesc;
      const ColorMapObject *map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      DGifSavedExtensionToGCB(gif, n, &gcb);
      uint32_t colours[256] = {};
      for (int i = 0; i < map->ColorCount && i < 256; i++)
        colours[i] = uint32_t{map->Colors[i].Red} << 16 | map->Colors[i].Green << 8 | map->Colors[i].Blue;
      for (int y = 0; y < desc.Height && desc.Top + y < kAnimHeight; y++) {
        const GifByteType *row = image.RasterBits + static_cast<size_t>(y) * desc.Width;
        uint32_t *out = canvas.data() + static_cast<size_t>(desc.Top + y) * kAnimWidth + desc.Left;
        for (int x = 0; x < desc.Width && desc.Left + x < kAnimWidth; x++)
          if (row[x] != gcb.TransparentColor) out[x] = colours[row[x]];
      }
      benchmark::DoNotOptimize(canvas.data());
    }
    DGifCloseFile(gif, &error);
  }
}

qvBitmap *big_pens() {
  static qvBitmap *pens = [] {
    qvBitmap *b = bmp_alloc_palette(kWidth, kHeight, 1);
    bench_fill_pens(b, kWidth, kHeight, 55, 0);
    return b;
  }();
  return pens;
}

// The 1080p picture, written once by the codec.
const std::string &big_file() {
  static const BenchGifFile file{[] {
    const std::string name = bench_temp_name(".gif");
    qvGifWriter *writer = nullptr;
    if (codec_gif_begin(name.c_str(), kWidth, kHeight, &writer) == 0) {
      codec_gif_write_frame(writer, big_pens(), 0, bench_gif_palette(), 8, -1, false, false);
      codec_gif_finish(writer);
    }
    return name;
  }()};
  return file.path;
}

void read_big(benchmark::State &state, uint32_t flags) {
  for (auto _ : state) {
    qvVfsFile *f = vfs_open(big_file().c_str(), VFS_OPEN_READ, nullptr);
    int32_t width = 0, height = 0, depth = 0, frames = 0;
    qvGifReader *reader = codec_gif_open(f, flags, &width, &height, &depth, &frames);
    void *pixels = reader != nullptr ? codec_gif_read_frame(reader, 0, nullptr, &depth, nullptr) : nullptr;
    if (pixels == nullptr) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    codec_gif_close(reader);
    if (pixels == nullptr) break;
  }
}

void BM_GifRead1080pCodec(benchmark::State &state) { read_big(state, PICREQ_PALETTE); }
void BM_GifRead1080pCodecArgb(benchmark::State &state) { read_big(state, 0); }

void BM_GifRead1080pGiflib(benchmark::State &state) {
  for (auto _ : state) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(big_file().c_str(), &error);
    const bool ok = gif != nullptr && DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1;
    if (ok) benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    if (gif != nullptr) DGifCloseFile(gif, &error);
    if (!ok) {
      state.SkipWithError("giflib failed");
      break;
    }
  }
}

// gif_pil.py's loads, one line of processor seconds each.
std::vector<double> pil_loads(int count) {
  int out[2];
  if (pipe(out) != 0) return {};
  const std::string script = std::string(QV_SOURCE_DIR) + "/bench/gif_pil.py";
  const std::string loads = std::to_string(count);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    char *const argv[] = {const_cast<char *>("python3"), const_cast<char *>(script.c_str()),
                          const_cast<char *>(big_file().c_str()), const_cast<char *>(loads.c_str()), nullptr};
    execv("/usr/bin/python3", argv);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = -1;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<double> seconds;
  for (size_t at = 0; at < text.size();) {
    const size_t line = text.find('\n', at);
    seconds.push_back(std::strtod(text.c_str() + at, nullptr));
    at = line == std::string::npos ? text.size() : line + 1;
  }
  return seconds;
}

void BM_GifRead1080pPil(benchmark::State &state) {
  const std::vector<double> seconds = pil_loads(20);
  if (seconds.empty()) {
    state.SkipWithError("gif_pil.py failed");
    return;
  }
  size_t n = 0;
  for (auto _ : state) state.SetIterationTime(seconds[n++ % seconds.size()]);
}

double size_of(const std::string &file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

void BM_GifWriteCodec(benchmark::State &state) {
  const std::string name = bench_temp_name(".gif");
  for (auto _ : state) {
    qvGifWriter *writer = nullptr;
    if (codec_gif_begin(name.c_str(), kWidth, kHeight, &writer) != 0 ||
        codec_gif_write_frame(writer, big_pens(), 0, bench_gif_palette(), 8, -1, false, false) != 0 ||
        codec_gif_finish(writer) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.counters["bytes"] = size_of(name);
  std::remove(name.c_str());
}

void BM_GifWriteGiflib(benchmark::State &state) {
  const std::string name = bench_temp_name(".gif");
  GifColorType colours[256];
  for (int i = 0; i < 256; i++) {
    const uint32_t c = bench_gif_palette()[i];
    colours[i] =
        GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)};
  }
  ColorMapObject *map = GifMakeMapObject(256, colours);
  qvScopedPlane plane(big_pens(), false);
  for (auto _ : state) {
    int error = 0;
    GifFileType *gif = EGifOpenFileName(name.c_str(), false, &error);
    bool ok = gif != nullptr && EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < kHeight; y++)
      ok = EGifPutLine(gif, plane.data + static_cast<size_t>(y) * plane.row_bytes, kWidth) == GIF_OK;
    if (gif != nullptr && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) {
      state.SkipWithError("giflib failed");
      break;
    }
  }
  GifFreeMapObject(map);
  state.counters["bytes"] = size_of(name);
  std::remove(name.c_str());
}

BENCHMARK(BM_GifReadAnimCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifReadAnimGiflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifRead1080pCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifRead1080pPil)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_GifRead1080pCodecArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifRead1080pGiflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifWriteCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifWriteGiflib)->Unit(benchmark::kMillisecond);

}  // namespace
