// Reading a 256 MiB file through the virtual file layer byte-wise,
// line-wise and in blocks, next to read(2) with the same block size and
// stdio's fgetc and fgets. The file is made in a fresh temporary directory
// on first use and removed at exit. The target: block reads within 1.2x of
// read(2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/vfs/vfs_file.h"

namespace {

// 268,435,456 bytes, which is exactly 256 of the 1 MiB chunks the constructor writes. The writing
// loop stops only on a whole chunk, so a size that is not a multiple of the chunk would make a
// longer file and fail the check in finish().
constexpr size_t kFileSize = 256u << 20;

// Text lines of 0 to 119 characters, so that line-wise reading has lines to
// find.
class BenchFile {
 public:
  // Each early return leaves ok_ false, while dir_ and path_ already name what was made so far, so
  // the destructor can still remove it.
  BenchFile() {
    char pattern[] = "/tmp/qv-vfs-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    path_ = dir_ + "/data.txt";
    FILE *f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) return;
    std::vector<char> chunk(1 << 20);
    // Both counters live outside the chunk loop, so a line can run across a chunk boundary.
    size_t line = 0, column = 0;
    for (size_t written = 0; written < kFileSize; written += chunk.size()) {
      for (char &c : chunk) {
        if (column == line % 120) {
          c = '\n';
          line++;
          column = 0;
        } else {
          c = static_cast<char>('a' + (line + column++) % 26);
        }
      }
      if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
        std::fclose(f);
        return;
      }
    }
    // Buffered bytes may reach the disk only at fclose, so the file counts as good only once that
    // succeeds.
    ok_ = std::fclose(f) == 0;
  }
  ~BenchFile() {
    // The file goes first, because rmdir removes only an empty directory.
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  BenchFile(const BenchFile &) = delete;
  BenchFile &operator=(const BenchFile &) = delete;

  bool ok() const { return ok_; }
  const char *path() const { return path_.c_str(); }

 private:
  std::string dir_;
  std::string path_;
  bool ok_ = false;
};

const BenchFile &bench_file() {
  // Built on the first call and destroyed at exit. A failed build is not tried again, so every
  // later benchmark is skipped too.
  static BenchFile file;
  return file;
}

// Called ahead of the timed loop, which keeps the making of the file out of the measurement.
bool ready(benchmark::State &state) {
  if (bench_file().ok()) return true;
  state.SkipWithError("cannot create the 256 MiB file");
  return false;
}

// The total covers the last iteration alone, since each one starts again from zero; the byte count
// is scaled by the iterations instead.
void finish(benchmark::State &state, size_t total) {
  if (total != kFileSize) state.SkipWithError("short read");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}

void BM_vfs_getc(benchmark::State &state) {
  if (!ready(state)) return;
  size_t total = 0;
  for (auto _ : state) {
    qvVfsFile *file = vfs_open(bench_file().path(), VFS_OPEN_READ, nullptr);
    total = 0;
    while (vfs_getc(file) >= 0) total++;
    vfs_close(file);
  }
  finish(state, total);
}

void BM_fgetc(benchmark::State &state) {
  if (!ready(state)) return;
  size_t total = 0;
  for (auto _ : state) {
    FILE *f = std::fopen(bench_file().path(), "rb");
    total = 0;
    while (std::fgetc(f) != EOF) total++;
    std::fclose(f);
  }
  finish(state, total);
}

// Lines as a text reader of the dos library reads them: byte by byte up to
// the line feed, into a line buffer.
void BM_vfs_lines(benchmark::State &state) {
  if (!ready(state)) return;
  size_t total = 0;
  std::vector<char> line(4096);
  for (auto _ : state) {
    qvVfsFile *file = vfs_open(bench_file().path(), VFS_OPEN_READ, nullptr);
    total = 0;
    size_t lines = 0;
    for (;;) {
      size_t n = 0;
      int c;
      while ((c = vfs_getc(file)) >= 0) {
        // Bytes beyond the buffer would be dropped and missing from the total, but the longest
        // line here is 120 bytes with its feed.
        if (n < line.size()) line[n++] = static_cast<char>(c);
        if (c == '\n') break;
      }
      // Added before the end check because the file stops inside a line: its last 30 characters
      // have no feed, yet belong to the total.
      total += n;
      if (c < 0) break;
      lines++;
    }
    benchmark::DoNotOptimize(lines);
    vfs_close(file);
  }
  finish(state, total);
}

void BM_fgets(benchmark::State &state) {
  if (!ready(state)) return;
  size_t total = 0;
  std::vector<char> line(4096);
  for (auto _ : state) {
    FILE *f = std::fopen(bench_file().path(), "rb");
    total = 0;
    // fgets keeps the line feed and the text holds no zero bytes, so the string lengths add up to
    // the file size.
    while (std::fgets(line.data(), static_cast<int>(line.size()), f) != nullptr)
      total += std::char_traits<char>::length(line.data());
    std::fclose(f);
  }
  finish(state, total);
}

void BM_vfs_read_blocks(benchmark::State &state) {
  if (!ready(state)) return;
  size_t block = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(block);
  size_t total = 0;
  for (auto _ : state) {
    qvVfsFile *file = vfs_open(bench_file().path(), VFS_OPEN_READ, nullptr);
    total = 0;
    size_t n;
    while ((n = vfs_read(file, buffer.data(), block)) > 0) total += n;
    vfs_close(file);
  }
  finish(state, total);
}

void BM_read2_blocks(benchmark::State &state) {
  if (!ready(state)) return;
  size_t block = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(block);
  size_t total = 0;
  for (auto _ : state) {
    int fd = open(bench_file().path(), O_RDONLY | O_CLOEXEC);
    total = 0;
    // Signed, so that an error's -1 ends the loop as the end of file does; the short total then
    // shows up in finish().
    ssize_t n;
    while ((n = read(fd, buffer.data(), block)) > 0) total += static_cast<size_t>(n);
    close(fd);
  }
  finish(state, total);
}

}  // namespace

BENCHMARK(BM_vfs_getc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgetc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_read_blocks)->Arg(4096)->Arg(16384)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read2_blocks)->Arg(4096)->Arg(16384)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
