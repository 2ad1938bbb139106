// The dos library's asynchronous file operations and patches next to their
// reference points: CopyFile of a 256 MiB file (page cache warm) against
// `dd bs=16K` (the same buffer size: `cp` copies inside the kernel, which a
// step machine of reads and writes cannot), DeleteFile of a flat tree of
// 10,000 files against `rm -r`, and ApplyPatch of 64 MiB against a loop of
// getc/putc doing the same XOR. Targets: 1.2x, 2.5x and 1.5x.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "bench_process.h"
#include "libs/dos/lib_dos.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

// The library's commands run inside a VM that each benchmark opens before its loop, while the
// reference points run as external programs or as a plain stdio loop. All of them draw on one
// shared directory of generated files, built on first use. Work that consumes its input, such as
// deleting a tree, has that input made again with the clock stopped before each pass. The times of
// the external programs include starting the process.
constexpr size_t kCopySize = 256u << 20;
constexpr size_t kPatchSize = 64u << 20;
constexpr int kTreeFiles = 10000;

class OpsFiles {
 public:
  OpsFiles() {
    char pattern[] = "/tmp/qv-dos-ops.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    // The patch is half as long as its source, 32 MiB against 64 MiB, so the patch benchmarks
    // cover both the part with patch bytes and the part after they run out.
    ok_ = make(source(), kCopySize) && make(patch_source(), kPatchSize) && make(patch(), kPatchSize / 2);
  }
  ~OpsFiles() {
    // Removal is recursive because the benchmarks leave files and directories here that this class
    // keeps no list of. With no directory made, nothing is run.
    if (!dir_.empty()) run_program({"rm", "-rf", dir_}, "");
  }
  OpsFiles(const OpsFiles &) = delete;
  OpsFiles &operator=(const OpsFiles &) = delete;

  bool ok() const { return ok_; }
  std::string source() const { return dir_ + "/source.bin"; }
  std::string patch_source() const { return dir_ + "/patch-source.bin"; }
  std::string patch() const { return dir_ + "/patch.bin"; }
  std::string out() const { return dir_ + "/out"; }
  std::string tree() const { return dir_ + "/tree"; }

  // A flat directory of small files.
  bool make_tree() const {
    // With -p an existing directory is no error, so this works both after a pass that removed the
    // tree and when it is still there.
    if (!run_program({"mkdir", "-p", tree()}, "")) return false;
    for (int i = 0; i < kTreeFiles; ++i) {
      FILE *f = std::fopen((tree() + "/f" + std::to_string(i)).c_str(), "wb");
      if (f == nullptr) return false;
      std::fputs("x", f);
      std::fclose(f);
    }
    // Reached only with all the files in place; a failure midway returns false and leaves the
    // partial tree to the destructor.
    return true;
  }

 private:
  static bool make(const std::string &path, size_t size) {
    uint32_t seed = 2024;
    return write_generated_file(path, size, [&](std::vector<char> &chunk) {
      for (char &c : chunk) {
        // One step for each byte, wrapping modulo 2^32, with bits 16 to 23 kept because the lowest
        // bits repeat quickly. The first step turns 2024 into 131874305, which gives the byte
        // 0xDC.
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 16);
      }
    });
  }

  std::string dir_;
  bool ok_ = false;
};

OpsFiles &files() {
  static OpsFiles f;
  return f;
}

// A VM with the dos library.
struct DosVm {
  DosVm() {
    rt_console_set_quiet(1);
    L = vm_open();
    qv_bench_add_library(L, dos_register);
  }
  ~DosVm() {
    // The library's cleanup takes the state as its argument, so it must run before the state is
    // closed.
    dos_free_all(L);
    vm_close(L);
  }
  // Calls a command with text arguments; false on an error.
  bool call(const char *name, std::initializer_list<std::string> texts) {
    // The function goes on the stack first and its arguments above it in order, which is the
    // layout the protected call expects. No results are asked for.
    vm_get_global(L, name);
    for (const std::string &text : texts) vm_push_string(L, text.c_str());
    return vm_protected_call(L, static_cast<int>(texts.size()), 0, 0) == 0;
  }
  // OpenFile(id, name, mode).
  void open(int id, const std::string &name, int mode) {
    vm_get_global(L, "openfile");
    vm_push_number(L, id);
    vm_push_string(L, name.c_str());
    vm_push_number(L, mode);
    vm_protected_call(L, 3, 0, 0);
  }
  // Owned by this object and closed in its destructor, so a DosVm must not be copied.
  qvVmState *L;
};

void BM_CopyFile(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  DosVm vm;
  for (auto _ : state) {
    if (!vm.call("copyfile", {files().source(), files().out()})) return state.SkipWithError("CopyFile failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopySize);
}

void BM_Dd16K(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  for (auto _ : state) {
    // At 16 KiB a block, the 256 MiB file takes 16,384 reads and as many writes. status=none
    // silences dd's closing statistics.
    if (!run_program({"dd", "if=" + files().source(), "of=" + files().out() + "/dd.bin", "bs=16K", "status=none"}, ""))
      return state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopySize);
}

void BM_DeleteFileTree(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  DosVm vm;
  for (auto _ : state) {
    // Each pass deletes the tree, so it has to be rebuilt; pausing keeps the creation of 10,000
    // files out of the result.
    state.PauseTiming();
    if (!files().make_tree()) return state.SkipWithError("no tree");
    state.ResumeTiming();
    if (!vm.call("deletefile", {files().tree()})) return state.SkipWithError("DeleteFile failed");
  }
}

void BM_RmTree(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  for (auto _ : state) {
    state.PauseTiming();
    if (!files().make_tree()) return state.SkipWithError("no tree");
    state.ResumeTiming();
    if (!run_program({"rm", "-r", files().tree()}, "")) return state.SkipWithError("rm failed");
  }
}

void BM_ApplyPatch(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  DosVm vm;
  const std::string out = files().out() + "/patched.bin";
  for (auto _ : state) {
    // Files 1, 2 and 3: the source, the patch and the result.
    vm.open(1, files().patch_source(), 1005);
    vm.open(2, files().patch(), 1005);
    vm.open(3, out, 1006);
    vm_get_global(vm.L, "applypatch");
    // The ids are pushed in the order source, patch, result.
    for (int id = 1; id <= 3; ++id) vm_push_number(vm.L, id);
    if (vm_protected_call(vm.L, 3, 0, 0) != 0) return state.SkipWithError("ApplyPatch failed");
    // The files are closed inside the pass because the next one opens the same ids again. Opening
    // and closing are thus part of the measured time, as they are in the stdio loop.
    for (int id = 1; id <= 3; ++id) {
      vm_get_global(vm.L, "closefile");
      vm_push_number(vm.L, id);
      vm_protected_call(vm.L, 1, 0, 0);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPatchSize);
}

void BM_GetcPutcPatch(benchmark::State &state) {
  if (!files().ok()) return state.SkipWithError("no bench file");
  const std::string out = files().out() + "/loop.bin";
  for (auto _ : state) {
    FILE *in = std::fopen(files().patch_source().c_str(), "rb");
    FILE *diff = std::fopen(files().patch().c_str(), "rb");
    FILE *dst = std::fopen(out.c_str(), "wb");
    // An int, so that EOF stays distinct from the data byte 0xFF.
    int c;
    while ((c = std::getc(in)) != EOF) {
      const int d = std::getc(diff);
      // Once the patch has ended, each remaining source byte is XORed with 0xFF, that is inverted:
      // 0xDC becomes 0x23. This applies to the last 32 MiB of the source.
      std::putc(c ^ (d == EOF ? 0xFF : d), dst);
    }
    std::fclose(in);
    std::fclose(diff);
    // Closing writes out what stdio still buffers, so that cost falls within the pass too.
    std::fclose(dst);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPatchSize);
}

}  // namespace

BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Dd16K)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteFileTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RmTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyPatch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetcPutcPatch)->Unit(benchmark::kMillisecond)->Iterations(3);
