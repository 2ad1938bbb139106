// LoadIcon's reader of the built-in format (the picture through the loader
// walk, then the header rows and a copy of every image) on a file with
// entries of 16 to 1024 pixels, each with a selected image, beside the PNG
// codec alone decoding the same file. Target: within 1.2x of the codec.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "icons/icon.h"
#include "icons/icon_file.h"
#include "media/picture_codecs.h"
#include "media/pictures/picture_load.h"
#include "media/png_codec.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// The icon file, written once through SaveIcon's worker.
const std::string &icon_file() {
  static const std::string path = [] {
    media_install_codecs();
    char name[] = "/tmp/qv-bench-icon-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::string();
    close(fd);
    qvIconEntry *entries = nullptr;
    for (int32_t size = 16; size <= 1024; size *= 2) {
      qvIconEntry *e = icon_new_argb_entry(size, size, true);
      const int64_t n = int64_t{size} * size;
      for (int64_t i = 0; i < n; ++i) {
        static_cast<uint32_t *>(e->normal.pixels)[i] = static_cast<uint32_t>(i * 2654435761u);
        static_cast<uint32_t *>(e->selected.pixels)[i] = static_cast<uint32_t>(i * 40503u);
      }
      icon_insert_entry(&entries, e, nullptr);
    }
    qvIcon icon{};
    icon.entries = entries;
    const std::string file = std::string(name) + ".png";
    const int32_t rc = icon_save_file(&icon, file.c_str(), ICNFMT_QUORVANTA_ID, 1);
    icon_free_entries(entries);
    unlink(name);
    return rc == 0 ? file : std::string();
  }();
  return path;
}

void BM_LoadIcon(benchmark::State &state) {
  const std::string &file = icon_file();
  for (auto _ : state) {
    qvIconEntry *entries = nullptr;
    if (file.empty() || icon_load_file(file.c_str(), nullptr, nullptr, &entries, nullptr, nullptr) != 0) {
      state.SkipWithError("load failed");
      return;
    }
    icon_free_entries(entries);
  }
}
BENCHMARK(BM_LoadIcon)->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State &state) {
  const std::string &file = icon_file();
  for (auto _ : state) {
    qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
    int32_t width = 0, height = 0, depth = 0, pen = -1, alpha = 0;
    void *pixels = nullptr;
    uint32_t *palette = nullptr;
    const int32_t rc =
        f != nullptr ? codec_load_png(f, 0, &width, &height, &depth, &pixels, &palette, &pen, &alpha) : 1;
    if (f != nullptr) vfs_close(f);
    if (rc != 0) {
      state.SkipWithError("decode failed");
      return;
    }
    std::free(pixels);
    std::free(palette);
  }
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

}  // namespace
