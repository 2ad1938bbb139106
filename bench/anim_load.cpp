// LoadAnim as a script calls it, on a 100-frame 640x480 GIF: every frame
// decoded into the anim's bitmaps, beside the GIF codec's
// codec_gif_read_frame plus bmp_from_argb of each frame alone (target
// within 1.1x: the library adds no copies). Both sides also report the
// page faults a load takes and the resident size after the loop: a reload
// frees the anim of its id first, so its frames land on the pages the old
// ones left in the pixel store, where fresh pages would cost a fault each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "anim/anim.h"
#include "bench_commands.h"
#include "bench_pictures.h"
#include "bench_process.h"
#include "libs/anim/lib_anim.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per load over the timed loop, and the resident size after it.
struct qvLoadMemory {
  long start = minor_faults();
  void report(benchmark::State &state) const {
    if (state.iterations() == 0) return;
    state.counters["faults_per_load"] =
        static_cast<double>(minor_faults() - start) / static_cast<double>(state.iterations());
    state.counters["resident_mb"] = static_cast<double>(bench_resident_kib()) / 1024;
  }
};

// LoadAnim(1, file): the run stops on its error.
void load_anim(qvVmState *L, const char *file) {
  vm_get_global(L, "loadanim");
  vm_push_number(L, 1);
  vm_push_string(L, file);
  if (const int32_t rc = vm_call(L, 2, 0)) {
    std::fprintf(stderr, "LoadAnim failed with error %d\n", static_cast<int>(rc));
    std::abort();
  }
}

void BM_LoadAnimGif(benchmark::State &state) {
  rt_console_set_quiet(1);
  qvVmState *L = vm_open();
  qv_bench_add_library(L, anim_register);
  const char *file = bench_gif_anim_file().c_str();
  load_anim(L, file);
  qvAnim *anim = nullptr;
  if (anim_get(L, qvObjectRef{1, nullptr}, &anim, 0) != 0 || anim->count != kBenchAnimFrames) {
    state.SkipWithError("no anim");
  } else {
    // Each load frees the anim of the id before it.
    const qvLoadMemory memory;
    for (auto _ : state) load_anim(L, file);
    memory.report(state);
    state.SetItemsProcessed(state.iterations() * kBenchAnimFrames);
  }
  anim_free_all(L);
  vm_close(L);
}

void BM_LoadAnimGif_PeerGifCodecFramesToBitmaps(benchmark::State &state) {
  const qvLoadMemory memory;
  bench_gif_codec_frames(state, kBenchAnimFrames, bench_gif_frame_to_bitmap);
  memory.report(state);
}

}  // namespace

BENCHMARK(BM_LoadAnimGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAnimGif_PeerGifCodecFramesToBitmaps)->Unit(benchmark::kMillisecond);
