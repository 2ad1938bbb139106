// The dos library's whole-file paths next to their reference points:
// FileToString of a 256 MiB file against one read(2) of it, CompressFile
// against `gzip -6` on the same 32 MiB file, and MD5 against `md5sum` on
// the 256 MiB file. Files are made in a fresh temporary directory on first
// use and removed at exit. Targets: CompressFile within 1.1x of gzip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "bench_process.h"
#include "libs/dos/codecs/dos_codec.h"
#include "libs/dos/codecs/dos_pack.h"
#include "libs/dos/lib_dos.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

// Pairs of benchmarks do the same job on the same generated input, one through the library and one
// through a plain system call or an external program. They share one lazily built set of files,
// and each checks it before its timed loop, so that generating the data is not measured.
// Throughput is reported from the input size in both halves of a pair, which keeps the rates
// comparable whatever the output size.
constexpr size_t kLargeSize = 256u << 20;
constexpr size_t kPackSize = 32u << 20;

// Text-like data that compresses about as well as source code does.
class BenchFiles {
 public:
  // mkdtemp writes the final name into its argument, hence a local array and not a string literal.
  // If it fails, dir_ stays empty and ok_ false. The second file is not attempted when the first
  // one fails.
  BenchFiles() {
    char pattern[] = "/tmp/qv-dos-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    ok_ = make(large(), kLargeSize) && make(pack_source(), kPackSize);
  }
  ~BenchFiles() {
    for (const std::string &name : {large(), pack_source(), out()}) unlink(name.c_str());
    // rmdir removes only an empty directory, so the files have to be unlinked first.
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  // A copy would delete the same files and directory a second time, while the other object still
  // relies on them.
  BenchFiles(const BenchFiles &) = delete;
  BenchFiles &operator=(const BenchFiles &) = delete;

  bool ok() const { return ok_; }
  std::string large() const { return dir_ + "/large.txt"; }
  std::string pack_source() const { return dir_ + "/pack.txt"; }
  std::string out() const { return dir_ + "/out"; }

 private:
  // The fixed seed makes the text repeatable from run to run. The lambda holds it by reference, so
  // the sequence goes on from one chunk to the next instead of restarting.
  static bool make(const std::string &path, size_t size) {
    uint32_t seed = 12345;
    static const char *const words[] = {"local ", "function ", "end\n", "return ", "if ", "then\n", "x",  "y",
                                        "= ",     "+ 1 ",      "table", "(",       ")",   "\n",     "  ", "brush"};
    return write_generated_file(path, size, [&](std::vector<char> &chunk) {
      size_t at = 0;
      while (at < chunk.size()) {
        // The product wraps modulo 2^32. The index comes from bits 16 to 19 because the low bits
        // of such a generator repeat after very few steps. The first step turns 12345 into
        // 3554416254; shifted right by 16 that is 54236, and its low four bits give 12, the word
        // ")".
        seed = seed * 1103515245 + 12345;
        const char *w = words[(seed >> 16) & 15];
        // A word that does not fit is cut at the end of the chunk, and its rest is not carried
        // over.
        for (; *w != 0 && at < chunk.size(); w++) chunk[at++] = *w;
      }
    });
  }

  std::string dir_;
  bool ok_ = false;
};

// The static is built on the first call, so a run that filters out these benchmarks never writes
// the files. Its destructor cleans up at normal exit.
BenchFiles &files() {
  static BenchFiles f;
  return f;
}

void BM_ReadOnce(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  for (auto _ : state) {
    // A fresh buffer each time, as FileToString needs one.
    std::unique_ptr<char[]> buffer(new char[kLargeSize]);
    int fd = open(files().large().c_str(), O_RDONLY);
    size_t total = 0;
    // read may return fewer bytes than asked for, so the loop goes on from the current total; end
    // of file or an error ends it early.
    while (total < kLargeSize) {
      ssize_t n = read(fd, buffer.get() + total, kLargeSize - total);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeSize);
}

void BM_FileToString(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  rt_console_set_quiet(1);
  qvVmState *L = vm_open();
  qv_bench_add_library(L, dos_register);
  for (auto _ : state) {
    vm_get_global(L, "filetostring");
    vm_push_string(L, files().large().c_str());
    if (vm_protected_call(L, 1, 2, 0) != 0) return state.SkipWithError("FileToString failed");
    // Two results were asked for, so index -2 is the first of them.
    benchmark::DoNotOptimize(vm_string_length(L, -2));
    // The stack is emptied before the threshold is lowered, so that it no longer refers to the
    // results of this pass.
    vm_set_top(L, 0);
    vm_set_gc_threshold_kb(L, 0);
  }
  dos_free_all(L);
  vm_close(L);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeSize);
}

void BM_CompressFile(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  // The strings live outside the loop because the job holds only their c_str() pointers.
  std::string source = files().pack_source(), dest = files().out();
  for (auto _ : state) {
    qvDosDeflate job{DOS_PACK_MAGIC, source.c_str(), dest.c_str(), nullptr, 0};
    if (dos_deflate_container(&job) != 0) return state.SkipWithError("CompressFile failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackSize);
}

void BM_Gzip6(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  for (auto _ : state) {
    if (!run_program({"gzip", "-6", "-c", files().pack_source()}, files().out()))
      return state.SkipWithError("gzip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackSize);
}

void BM_Md5File(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  // 32 hexadecimal digits for the 16-byte digest, and the terminating zero.
  char hex[33];
  for (auto _ : state) {
    if (dos_md5_file(files().large().c_str(), hex) != 0) return state.SkipWithError("MD5 failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeSize);
}

void BM_Md5sum(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  for (auto _ : state) {
    if (!run_program({"md5sum", files().large()}, files().out())) return state.SkipWithError("md5sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeSize);
}

}  // namespace

// The fixed counts keep the library from searching for an iteration count on passes this long:
// three passes here already read 768 MiB.
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileToString)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompressFile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->Iterations(2);
