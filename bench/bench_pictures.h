// What the picture benchmarks share: temporary file names and a load
// through the built-in picture back end.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
